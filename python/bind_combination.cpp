// Sollicitation (the mutable action set), CombinedAction and SizingTarget.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "bind_combination.hpp"
#include "convert.hpp"
#include "docs.hpp"
#include "errors.hpp"
#include "record.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using namespace varnok::py;
namespace comb = varnok::rc::combination;
using varnok::rc::EffortTriple;
using varnok::rc::ec2::sizing::SizingTarget;

namespace {

comb::Nature nature_word(const std::string& w) {
    auto v = comb::parse_nature(w);
    if (!v) raise_bare(comb::unknown_nature_message(w));
    return *v;
}

comb::Situation situation_word(const std::string& w) {
    auto v = comb::parse_situation(w);
    if (!v) raise_bare(comb::unknown_situation_message(w));
    return *v;
}

comb::LimitState limit_state_word(const std::string& w) {
    auto v = comb::parse_limit_state(w);
    if (!v) raise_bare(comb::unknown_limit_state_message(w));
    return *v;
}

template <class T>
pyb::list objects_of(std::vector<T>&& items) {
    pyb::list out(items.size());
    for (std::size_t k = 0; k < items.size(); ++k) out[k] = pyb::cast(std::move(items[k]));
    return out;
}

const char* const kSollicitationDoc =
    "A named the reference engine `SOLLICITATIONS` action-set: G/P/Q efforts tagged with a design "
    "situation and a\n"
    "limit state, combined by the pondération engine and the situation x limit-state matrix.";

const char* const kAddActionDoc =
    "Add an effort. `nature` is G (permanent), P (prestress) or Q (variable); `situation` and `limit_state`\n"
    "are tokens such as \"service\", \"elu\", \"els_freq\" or \"els_char_non_fissure\"; `rho` is the tendon\n"
    "overstress share of a P effort; `pre_weighted` = the reference engine `PONDERES` (the value is taken as-is, factor 1).";

const char* const kSizingTargetDoc =
    "One named *already-combined* design force for multi-zone automatic sizing (the sizing target):\n"
    "a generalized force `(n, m_x, m_y)` the reinforcement must develop. Same `(n, m_x, m_y)`\n"
    "convention as the other `ConcreteSection` methods (`m_x = integral sigma y`,\n"
    "`m_y = integral sigma x`); stored internally as the analysis triple `[n, m_y, m_x]`. The full\n"
    "the reference engine action-set with pondération and the situation x limit-state matrix is "
    "`Sollicitation`\n"
    "(M7.3); a `Sollicitation.combine()` produces these `SizingTarget`s.";

}  // namespace

VARNOK_CLASS(SizingTarget) {
    pyb::class_<SizingTarget>(m, "SizingTarget", pyb::is_final(),
                              doc("SizingTarget(name, n=0.0, m_x=0.0, m_y=0.0)", kSizingTargetDoc).c_str())
        .def(pyb::init([](pyb::handle name, pyb::handle n, pyb::handle m_x, pyb::handle m_y) {
                 SizingTarget t;
                 t.name = to_str(name, "name");
                 t.effort.n = to_f64(n, "n");
                 t.effort.sy = to_f64(m_x, "m_x");
                 t.effort.sx = to_f64(m_y, "m_y");
                 return t;
             }),
             pyb::arg("name"), pyb::arg("n") = 0.0, pyb::arg("m_x") = 0.0, pyb::arg("m_y") = 0.0)
        .def_property_readonly("name", [](const SizingTarget& t) { return t.name; })
        .def_property_readonly("n", [](const SizingTarget& t) { return t.effort.n; })
        .def_property_readonly("m_x", [](const SizingTarget& t) { return t.effort.sy; })
        .def_property_readonly("m_y", [](const SizingTarget& t) { return t.effort.sx; });
    add_value_protocols<SizingTarget>(m.attr("SizingTarget"));
}

VARNOK_CLASS(Sollicitation) {
    using S = PySollicitation;
    pyb::class_<S>(m, "Sollicitation", pyb::is_final(),
                   doc("Sollicitation(name, section=None, frame=\"brut\")", kSollicitationDoc).c_str())
        .def(pyb::init([](pyb::handle name, pyb::handle section, pyb::handle frame) {
                 auto s = std::make_unique<S>();
                 s->value.name = to_str(name, "name");
                 s->value.section = optional_of(section, to_str, "section");
                 s->value.frame = to_frame(frame, "frame");
                 return s;
             }),
             pyb::arg("name"), pyb::arg("section") = pyb::none(), pyb::arg("frame") = "brut")
        .def_property_readonly("name",
                               [](const S& s) {
                                   SharedHold hold(s.flag);
                                   return s.value.name;
                               })
        .def_property_readonly("section",
                               [](const S& s) {
                                   SharedHold hold(s.flag);
                                   return s.value.section;
                               })
        .def(
            "add_action",
            [](S& s, pyb::handle nature, pyb::handle n, pyb::handle m_x, pyb::handle m_y,
               pyb::handle situation, pyb::handle limit_state, pyb::handle rho,
               pyb::handle pre_weighted, pyb::handle label) {
                const std::string nature_w = to_str(nature, "nature");
                comb::Action a;
                a.n = to_f64(n, "n");
                a.m_x = to_f64(m_x, "m_x");
                a.m_y = to_f64(m_y, "m_y");
                const std::string situation_w = to_str(situation, "situation");
                const std::string limit_state_w = to_str(limit_state, "limit_state");
                a.rho = to_f64(rho, "rho");
                a.pre_weighted = to_bool(pre_weighted, "pre_weighted");
                a.label = to_str(label, "label");
                a.nature = nature_word(nature_w);
                a.situation = situation_word(situation_w);
                a.limit_state = limit_state_word(limit_state_w);
                ExclusiveHold hold(s.flag);
                s.value.actions.push_back(std::move(a));
            },
            pyb::arg("nature"), pyb::arg("n") = 0.0, pyb::arg("m_x") = 0.0, pyb::arg("m_y") = 0.0,
            pyb::arg("situation") = "service", pyb::arg("limit_state") = "elu", pyb::arg("rho") = 0.0,
            pyb::arg("pre_weighted") = false, pyb::arg("label") = "",
            doc("add_action($self, nature, n=0.0, m_x=0.0, m_y=0.0, situation=\"service\", "
                "limit_state=\"elu\", rho=0.0, pre_weighted=False, label=\"\")",
                kAddActionDoc)
                .c_str())
        .def(
            "set_ponderation",
            [](S& s, pyb::handle limit_state, pyb::handle nature, pyb::handle favorable,
               pyb::handle defavorable) {
                const std::string limit_state_w = to_str(limit_state, "limit_state");
                const std::string nature_w = to_str(nature, "nature");
                const double fav = to_f64(favorable, "favorable");
                const double def = to_f64(defavorable, "defavorable");
                const comb::LimitState ls = limit_state_word(limit_state_w);
                const comb::Nature nat = nature_word(nature_w);
                ExclusiveHold hold(s.flag);
                s.value.ponderation = comb::Ponderation::with_override(s.value.ponderation, ls, nat, fav, def);
            },
            pyb::arg("limit_state"), pyb::arg("nature"), pyb::arg("favorable"), pyb::arg("defavorable"),
            doc("set_ponderation($self, limit_state, nature, favorable, defavorable)",
                "Override a `(limit_state, nature)` pondération cell (the reference engine `PONDERATIONS`)")
                .c_str())
        .def(
            "combine",
            [](const S& s) {
                SharedHold hold(s.flag);
                return objects_of(unwrap(comb::Sollicitation::combine(s.value)));
            },
            doc("combine($self)",
                "Run the pondération engine: the weighted combinations gated by the activation matrix")
                .c_str())
        .def(
            "sizing_targets",
            [](const S& s) {
                SharedHold hold(s.flag);
                return objects_of(unwrap(comb::Sollicitation::sizing_targets(s.value)));
            },
            doc("sizing_targets($self)",
                "The combined sizing targets (envelope input to `size_reinforcement_zones`).")
                .c_str());
}

VARNOK_CLASS(CombinedAction) {
    using C = comb::CombinedAction;
    pyb::class_<C>(m, "CombinedAction", pyb::is_final(),
                   "A weighted combination produced by the pondération engine (the reference engine).")
        .def_property_readonly("label", [](const C& c) { return c.label; })
        .def_property_readonly("target",
                               [](const C& c) { return pyb::make_tuple(c.effort.n, c.effort.sx, c.effort.sy); })
        .def_property_readonly("n", [](const C& c) { return c.effort.n; })
        .def_property_readonly("m_x", [](const C& c) { return c.effort.sy; })
        .def_property_readonly("m_y", [](const C& c) { return c.effort.sx; })
        .def_property_readonly("moment", [](const C& c) { return std::hypot(c.effort.sy, c.effort.sx); })
        .def_property_readonly("rho", [](const C& c) { return c.rho; })
        .def_property_readonly("situation",
                               [](const C& c) { return std::string(comb::situation_name(c.situation)); })
        .def_property_readonly("limit_state", [](const C& c) { return comb::limit_state_str(c.limit_state); })
        .def(
            "sizing_target", [](const C& c) { return SizingTarget{c.label, c.effort}; },
            doc("sizing_target($self)", "The combination as a `SizingTarget` named by its label.").c_str());
    add_value_protocols<C>(m.attr("CombinedAction"));
}
