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

// Looks up a nature word with parse_nature, which gives an empty optional for an unknown word. In
// that case raise_bare gets the library's own unknown-word message. The dereference below assumes
// that call does not return.
comb::Nature nature_word(const std::string& w) {
    auto v = comb::parse_nature(w);
    if (!v) raise_bare(comb::unknown_nature_message(w));
    return *v;
}

// Same lookup-or-raise pattern for situation tokens such as "service" or "accidentelle".
comb::Situation situation_word(const std::string& w) {
    auto v = comb::parse_situation(w);
    if (!v) raise_bare(comb::unknown_situation_message(w));
    return *v;
}

// Same lookup-or-raise pattern for limit-state tokens; a "_non_fissure" suffix is resolved by
// parse_limit_state, not here.
comb::LimitState limit_state_word(const std::string& w) {
    auto v = comb::parse_limit_state(w);
    if (!v) raise_bare(comb::unknown_limit_state_message(w));
    return *v;
}

// Moves each C++ result into a new Python object. The list is sized up front and filled by index,
// so its order is the vector's order. The items are left moved-from, which is why the parameter
// takes an rvalue.
template <class T>
pyb::list objects_of(std::vector<T>&& items) {
    pyb::list out(items.size());
    // pyb::cast of an rvalue hands the element to pybind11 by move.
    for (std::size_t k = 0; k < items.size(); ++k) out[k] = pyb::cast(std::move(items[k]));
    return out;
}

const char* const kSollicitationDoc =
    "A named action set: G/P/Q efforts tagged with a design situation and a\n"
    "limit state, combined by the pondération engine and the situation x limit-state matrix.\n"
    "\n"
    "`name` labels the set; `section` optionally names the section it belongs to; `frame` is the\n"
    "frame the actions' moments are given in: \"brut\" (the default) the gross centroid and the\n"
    "gross principal axes (`ConcreteSection.brut_frame()`), \"geometrique\" (or \"geometric\",\n"
    "\"net\") the net centroid and principal axes, \"section\" (or \"drawing\") the drawing origin\n"
    "(0, 0) and the drawing axes. Forces in N, moments in N mm, compression negative;\n"
    "`m_x` is the integral of sigma y dA and `m_y` that of sigma x dA, so a sagging moment (top\n"
    "fibre compressed) has `m_x < 0`.\n"
    "\n"
    "Combination rules (`combine`): actions group by (situation, limit state). In each group\n"
    "every G action gives one base term, or two (`label[fav]`, `label[def]`) when its favourable\n"
    "and unfavourable weights differ; G actions are never summed together. So each G action is one\n"
    "complete permanent state: permanent loads that act together (self-weight and finishes, say) go\n"
    "into one G action, as their sum; given as separate G actions they are never combined, and the\n"
    "justification misses the EN 1990 (6.10) case of all of them at once. With P actions every\n"
    "base is joined with each term of each P action in turn (one P per combination). Every base\n"
    "is then emitted alone and with each Q action in turn: at most one Q per combination, at its\n"
    "unfavourable weight, with no psi factors. Default weights (favourable / unfavourable):\n"
    "\n"
    "    limit state                  G              P          Q\n"
    "    ULS durable (elu)            0.95 / 1.4175  1.0 / 1.0  1.35\n"
    "    ULS accidental               1.0  / 1.0     1.0 / 1.0  1.0\n"
    "    SLS (every els_ word)        0.95 / 1.05    0.9 / 1.1  1.0\n"
    "\n"
    "(1.4175 = 1.35 x 1.05.) A `pre_weighted` action takes weight 1; `set_ponderation` overrides\n"
    "a cell and `ponderations` lists the overrides. A group of situation \"service\", \"infinie\"\n"
    "or \"construction\" is active for every SLS and for the durable ULS; \"accidentelle\" and\n"
    "\"seisme\" groups only for the accidental ULS; an inactive group adds no combination. Every\n"
    "group that holds an action, active or not, needs at least one G action: a group without one\n"
    "is refused rather than dropped.";

const char* const kAddActionDoc =
    "Add an effort. `nature` is G (permanent), P (prestress) or Q (variable); `situation` and `limit_state`\n"
    "are tokens such as \"service\", \"elu\", \"els_freq\" or \"els_char_non_fissure\"; `rho` is the tendon\n"
    "overstress share of a P effort, in [0, 1]; `pre_weighted` True marks an effort already weighted\n"
    "(the value is taken as-is, factor 1).\n"
    "\n"
    "`n` (N, compression negative), `m_x` and `m_y` (N mm) are given in the set's `frame`.\n"
    "Words (ASCII case-insensitive):\n"
    "- `nature`: \"G\"/\"permanent\", \"P\"/\"prestress\", \"Q\"/\"variable\".\n"
    "- `situation`: \"service\" (or \"mise_en_service\", \"exploitation_service\") the persistent\n"
    "  service situation; \"infinie\" (or \"temps_infini\", \"exploitation_infinie\") the long-term\n"
    "  one; \"construction\" the transient construction stage; \"accidentelle\" (or \"accident\")\n"
    "  an accidental situation; \"seisme\" (or \"seismic\") the seismic situation.\n"
    "- `limit_state`: \"elu\" (or \"elu_dur\", \"elu_durable\") the ultimate limit state in a\n"
    "  persistent or transient situation; \"elu_accidentel\" (or \"elu_acc\") the accidental\n"
    "  ultimate limit state; \"els_caracteristique\" (or \"els\", \"els_char\",\n"
    "  \"els_characteristic\") the characteristic service combination; \"els_frequent\" (or\n"
    "  \"els_freq\") the frequent one; \"els_qp\" (or \"els_quasi\", \"els_quasipermanent\") the\n"
    "  quasi-permanent one. A service word suffixed \"_non_fissure\" (or \"_nonfissure\",\n"
    "  \"_nf\") checks the section uncracked; the suffix has no effect on an \"elu\" word.\n"
    "`label` names the action in the combination labels (default: its nature letter).";

const char* const kSetPonderationDoc =
    "Override a `(limit_state, nature)` pondération cell\n"
    "\n"
    "`favorable` and `defavorable` replace the default weights (see the class docstring) of every\n"
    "action of that nature in groups of exactly that limit state (\"elu\" and \"elu_non_fissure\"\n"
    "are one cell; \"els_char\" and \"els_char_non_fissure\" are two). A Q action uses only\n"
    "`defavorable`, and 0 leaves it out of those groups. A second override of the same cell\n"
    "replaces the first. Words as in `add_action`.";

// The stored triple order [n, m_y, m_x] here matches the constructor below, which puts m_x into
// effort.sy and m_y into effort.sx.
const char* const kSizingTargetDoc =
    "One named *already-combined* design force for multi-zone automatic sizing (the sizing target):\n"
    "a generalized force `(n, m_x, m_y)` the reinforcement must develop. Same `(n, m_x, m_y)`\n"
    "convention as the other `ConcreteSection` methods (`m_x = integral sigma y`,\n"
    "`m_y = integral sigma x`); stored internally as the analysis triple `[n, m_y, m_x]`. The full\n"
    "action set with pondération and the situation x limit-state matrix is `Sollicitation`;\n"
    "a `Sollicitation.combine()` produces these `SizingTarget`s.\n"
    "\n"
    "`n` in N (compression negative), moments in N mm about the drawing origin (0, 0): the sizer\n"
    "moves no effort, so targets from a `Sollicitation` in another frame are first moved with\n"
    "`ConcreteSection.effort_to_analysis`.";

}  // namespace

VARNOK_CLASS(SizingTarget) {
    pyb::class_<SizingTarget>(m, "SizingTarget", pyb::is_final(),
                              doc("SizingTarget(name, n=0.0, m_x=0.0, m_y=0.0)", kSizingTargetDoc).c_str())
        .def(pyb::init([](pyb::handle name, pyb::handle n, pyb::handle m_x, pyb::handle m_y) {
                 // Each argument is converted with its own name for the error text. A wrong type
                 // for n is therefore reported as "n", not as a generic constructor failure.
                 SizingTarget t;
                 t.name = to_str(name, "name");
                 t.effort.n = to_f64(n, "n");
                 // The swap is deliberate: m_x (integral of sigma y) goes to sy and m_y to sx. The
                 // read-only properties below undo it, so SizingTarget("a", 0, 5, 7).m_x reads
                 // back 5.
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
                 // The factory returns a unique_ptr so pybind11 takes ownership of the new
                 // PySollicitation as its holder.
                 auto s = std::make_unique<S>();
                 s->value.name = to_str(name, "name");
                 s->value.section = optional_of(section, to_str, "section");
                 // to_frame turns the frame word into the set's frame. Omitting the argument gives
                 // "brut", the gross centroid and principal axes.
                 s->value.frame = to_frame(frame, "frame");
                 return s;
             }),
             pyb::arg("name"), pyb::arg("section") = pyb::none(), pyb::arg("frame") = "brut")
        .def_property_readonly("name",
                               [](const S& s) {
                                   // Every read takes a SharedHold on the object's flag, pairing
                                   // with the ExclusiveHold in add_action and set_ponderation. The
                                   // name is copied out while the hold is alive.
                                   SharedHold hold(s.flag);
                                   return s.value.name;
                               })
        .def_property_readonly("section",
                               [](const S& s) {
                                   // The optional section name is returned as a copy under the
                                   // same shared hold; it is None when the constructor got None.
                                   SharedHold hold(s.flag);
                                   return s.value.section;
                               })
        .def(
            "add_action",
            [](S& s, pyb::handle nature, pyb::handle n, pyb::handle m_x, pyb::handle m_y,
               pyb::handle situation, pyb::handle limit_state, pyb::handle rho,
               pyb::handle pre_weighted, pyb::handle label) {
                // All conversions run before any parsing, and parsing runs before the hold is
                // taken. For example, add_action("G", n="x") fails on "n" before any word is
                // looked up. A failure at any step leaves the action list untouched, and the
                // exclusive hold covers only the push_back.
                const std::string nature_w = to_str(nature, "nature");
                comb::Action a;
                // n, m_x and m_y must be finite numbers; they are stored in the set's frame as
                // given, with no swap, unlike SizingTarget.
                a.n = to_finite_f64(n, "n");
                a.m_x = to_finite_f64(m_x, "m_x");
                a.m_y = to_finite_f64(m_y, "m_y");
                const std::string situation_w = to_str(situation, "situation");
                const std::string limit_state_w = to_str(limit_state, "limit_state");
                // rho must be finite and in the range 0 to 1; the doc reads it as the tendon
                // overstress share of a P effort.
                a.rho = range_arg(to_finite_f64(rho, "rho"), "rho", 0.0, 1.0);
                a.pre_weighted = to_bool(pre_weighted, "pre_weighted");
                // An empty label is kept as given; the doc says the nature letter is then used in
                // combination labels.
                a.label = to_str(label, "label");
                // The words are parsed only after every numeric and boolean argument converted, so
                // an unknown word is reported only for otherwise valid calls.
                a.nature = nature_word(nature_w);
                a.situation = situation_word(situation_w);
                a.limit_state = limit_state_word(limit_state_w);
                // The exclusive hold is taken last and held only for the append, so readers under
                // SharedHold never see a partly pushed action.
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
                // Both weights must be non-negative. Zero is accepted: per the doc, a Q
                // defavorable of 0 drops that nature from the matching groups.
                const double fav = to_non_negative_f64(favorable, "favorable");
                const double def = to_non_negative_f64(defavorable, "defavorable");
                // Token parsing follows the numeric checks, as in add_action, so a bad weight is
                // reported before an unknown word.
                const comb::LimitState ls = limit_state_word(limit_state_w);
                const comb::Nature nat = nature_word(nature_w);
                ExclusiveHold hold(s.flag);
                // with_override builds a new Ponderation from the current one with the cell
                // replaced, and assigns it back under the exclusive hold. A repeated cell keeps
                // only the latest weights.
                s.value.ponderation = comb::Ponderation::with_override(s.value.ponderation, ls, nat, fav, def);
            },
            pyb::arg("limit_state"), pyb::arg("nature"), pyb::arg("favorable"), pyb::arg("defavorable"),
            doc("set_ponderation($self, limit_state, nature, favorable, defavorable)", kSetPonderationDoc)
                .c_str())
        .def_property_readonly(
            "ponderations",
            [](const S& s) {
                // Builds a fresh list on each access, so the caller cannot modify the stored
                // overrides through it.
                SharedHold hold(s.flag);
                pyb::list out;
                // The cells are listed in their stored order, which the property doc gives as the
                // order set.
                for (const auto& c : s.value.ponderation.cells)
                    out.append(pyb::make_tuple(comb::limit_state_str(c.limit_state),
                                               std::string(1, "GPQ"[static_cast<int>(c.nature)]), c.favorable,
                                               c.defavorable));
                return out;
            },
            "The weights set by `set_ponderation`: a new list of `(limit_state, nature, favorable, "
            "defavorable)`\ntuples in the order set, `limit_state` as its token and `nature` its letter; "
            "empty while\nevery cell keeps its default weights (see the class docstring).")
        .def(
            "combine",
            [](const S& s) {
                // The shared hold spans the whole combine call, so no add_action or
                // set_ponderation can change the set while it is being combined.
                SharedHold hold(s.flag);
                // unwrap takes the value out of combine's Result. objects_of then turns each
                // CombinedAction into a new Python object, in group order.
                return objects_of(unwrap(comb::Sollicitation::combine(s.value)));
            },
            doc("combine($self)",
                "Run the pondération engine: the weighted combinations gated by the activation matrix\n"
                "(rules in the class docstring), as new `CombinedAction` objects in group order.")
                .c_str())
        .def(
            "sizing_targets",
            [](const S& s) {
                // Same hold-then-unwrap path as combine. The targets keep the set's frame; nothing
                // here moves them to the drawing origin.
                SharedHold hold(s.flag);
                return objects_of(unwrap(comb::Sollicitation::sizing_targets(s.value)));
            },
            doc("sizing_targets($self)",
                "The combined sizing targets (envelope input to `size_reinforcement_zones`).\n"
                "Their moments are in the set's `frame`, which the sizer does not move: build the set in the\n"
                "\"section\" frame to size against moments about the drawing origin.")
                .c_str());
}

VARNOK_CLASS(CombinedAction) {
    using C = comb::CombinedAction;
    // The properties mirror SizingTarget's swap: m_x reads effort.sy and m_y reads effort.sx.
    // target returns the raw engine order (n, sx, sy), which is (n, m_y, m_x).
    pyb::class_<C>(m, "CombinedAction", pyb::is_final(),
                   "A weighted combination produced by the pondération engine.\n\n"
                   "`n` (N, compression negative), `m_x`, `m_y` and `moment` = hypot(m_x, m_y) (N mm) are in\n"
                   "the frame of the `Sollicitation` that made it; `target` is the same effort in the engine\n"
                   "order `(n, m_y, m_x)`. `label` joins the term labels (`g[def]+P+q`), `rho` is the tendon\n"
                   "overstress share of its P action (0 without one), `situation` and `limit_state` are the\n"
                   "group's tokens.")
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
    // Registered on the attribute looked up from the module after the class_ above has been
    // created, so the class must already be bound at this point.
    add_value_protocols<C>(m.attr("CombinedAction"));
}
