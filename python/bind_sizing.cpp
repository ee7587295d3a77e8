// Reinforcement sizing: SizingResult, SizingOptions, ZoneSizingResult and the
// ConcreteSection methods size_reinforcement, size_reinforcement_zones and m_a_column.
#include <pybind11/pybind11.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "bind_concrete_section.hpp"
#include "convert.hpp"
#include "core/format.hpp"
#include "core/rc/ec2/sizing.hpp"
#include "docs.hpp"
#include "errors.hpp"
#include "record.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using namespace varnok::py;
namespace sz = varnok::rc::ec2::sizing;

namespace {

// PySizingResult, PySizingOptions and PyZoneSizingResult each hold a single core value, so that
// pybind11 registers Python types of their own around the core sizing structs. Only the field is
// reached from the bindings below.
struct PySizingResult {
    sz::SizingResult r;
};
struct PySizingOptions {
    sz::SizingOptions o;
};
struct PyZoneSizingResult {
    sz::ZoneSizingResult r;
};

// Passes obj through optional_of with to_f64 as the converter, so the caller gets either an empty
// optional or a double; name labels the argument in conversion errors. It is used for
// crack_control_min_area, whose default is None.
std::optional<double> optional_f64(pyb::handle obj, const char* name) { return optional_of(obj, to_f64, name); }

// Raises a Python RuntimeWarning carrying the result's cause, at stack level 1.
void warn_unconverged(const sz::ZoneSizingResult& r) {
    const std::string text = varnok::fmt::format("size_reinforcement_zones did not converge: {}", r.cause);
    // PyErr_WarnEx returns non-zero when the warning is turned into an exception (for instance by
    // a warnings filter set to error). The pending Python error is then rethrown as
    // error_already_set, so the caller sees that exception instead of a result.
    if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) != 0) throw pyb::error_already_set();
}

// Attaches the three sizing methods to the class returned by concrete_section_class; it is called
// from the SizingResult registration below.
void add_section_methods(pyb::module_& m) {
    concrete_section_class(m)
        .def(
            "size_reinforcement",
            [](const PyConcreteSection& self, pyb::handle n, pyb::handle m_x, pyb::handle m_y, pyb::handle theta,
               pyb::handle prestress, pyb::handle reconciliation) {
                // The hold is built before any argument is converted and lives until the lambda
                // returns, so whatever it guards on self.flag spans conversion, sizing and
                // wrapping of the result.
                SharedHold hold(self.flag);
                // effort_args gathers n, m_x and m_y into the single target that both sizing
                // routes take.
                const auto target = effort_args(n, m_x, m_y);
                const double t = to_f64(theta, "theta");
                // PrestressArg is built against this section; the branch below tests given() to
                // tell whether tendons were supplied.
                PrestressArg ps(prestress, self.section);
                const auto rec = reconciliation_arg(reconciliation);
                // The lambda captures by reference, so self, target, t, ps and rec must outlive
                // the call; they are locals of this lambda and do. This route goes through
                // interruptible, while the zone sizing below goes through without_gil.
                auto r = interruptible([&] {
                    // Prestress switches to the prestressed sizer, which also takes the tendon
                    // state and the reconciliation. A reconciliation left as None becomes a
                    // value-initialised Reconciliation{}.
                    return ps.given() ? sz::size_reinforcement_prestressed(self.section, target, t, ps.state(),
                                                                           rec.value_or(varnok::rc::Reconciliation{}))
                                      : sz::size_reinforcement(self.section, target, t);
                });
                // r is moved into unwrap, and the SizingResult it yields is wrapped in
                // PySizingResult, the type registered below as SizingResult.
                return PySizingResult{unwrap(std::move(r))};
            },
            pyb::arg("n"), pyb::arg("m_x"), pyb::arg("m_y"), pyb::arg("theta") = 0.0,
            pyb::arg("prestress") = pyb::none(), pyb::arg("reconciliation") = pyb::none(),
            doc("size_reinforcement($self, n, m_x, m_y, theta=0.0, prestress=None, reconciliation=None)",
                "Size reinforcement to a target moment at `(n, theta)` by one common factor on every bar: the "
                "bars keep the ratios of their areas (a bar without area counts as 1 mm²), and the result is the "
                "least factor whose ultimate moment at the axial force `n` and neutral-axis direction `theta` "
                "(radians; 0 compresses the top), measured along the target moment `(m_x, m_y)` with both taken "
                "about the gross centroid, reaches that moment's magnitude, wherever the section is drawn, while the ultimate "
                "moment at `theta + pi` along it does not pass that magnitude (with unequal steel on the two sides, in "
                "tension or past the uniform -eps_c2, every ultimate state bends one way, and a target on the other "
                "side of them is not carried). A zero target (or one under a billionth of the larger of |n| and the "
                "squash load times the outline's extent, which the ultimate states do not resolve) is measured "
                "along the moment that `theta` gives a doubly symmetric section, `(m_y, m_x)` along `(sin theta, -cos theta)`. No bar is sized on its own: bars that the "
                "ultimate plane leaves in compression grow with the others. A `theta` whose ultimate moment acts "
                "against the target (theta 0 under a hogging m_x > 0; theta = pi compresses the soffit) and a "
                "target beyond every factor are refused as non-dimensionnable, as is a least steel past the gross concrete "
                "area. With `prestress` the tendons (and "
                "their predeformation) contribute to the capacity.\n\n"
                "`n` in N (compression negative), `m_x` and `m_y` in N mm about the drawing origin (0, 0), "
                "as\n`ultimate_bending` returns them. Areas in mm².")
                .c_str())
        .def(
            "size_reinforcement_zones",
            [](const PyConcreteSection& self, pyb::handle solls, pyb::handle options, pyb::handle prestress,
               pyb::handle reconciliation) {
                // Taken before the list and the options are converted, so options read from
                // self.section (the eurocode default) see the section under the same hold as the
                // solve.
                SharedHold hold(self.flag);  // first: held for the whole call
                // Each item is converted with to_instance on the core SizingTarget directly, not
                // through a Py wrapper as the options are. An item of another type fails
                // conversion and names "solls" with "SizingTarget".
                auto targets = to_list(solls, "solls", [](pyb::handle item, const char* name) {
                    return to_instance<sz::SizingTarget>(item, name, "SizingTarget");
                });
                // With None, the band comes from SizingOptions::eurocode for this section, the
                // same value that SizingOptions.eurocode(section) returns. Otherwise the o field
                // of the given SizingOptions is taken.
                const sz::SizingOptions opts =
                    options.is_none() ? sz::SizingOptions::eurocode(self.section)
                                      : to_instance<PySizingOptions>(options, "options", "SizingOptions").o;
                PrestressArg ps(prestress, self.section);
                reconciliation_arg(reconciliation);
                // ps.resolved() is passed whether or not prestress was given, unlike
                // size_reinforcement, which branches on given(). The solve runs inside
                // without_gil.
                auto r = without_gil([&] { return sz::size_zones_inner(self.section, targets, opts, ps.resolved()); });
                PyZoneSizingResult out{unwrap(std::move(r))};
                // The warning is raised only after unwrap has succeeded, so refused targets raise
                // without a warning. An unconverged result is still returned unless the warning
                // itself raises.
                if (!out.r.converged) warn_unconverged(out.r);
                return out;
            },
            pyb::arg("solls"), pyb::arg("options") = pyb::none(), pyb::arg("prestress") = pyb::none(),
            pyb::arg("reconciliation") = pyb::none(),
            doc("size_reinforcement_zones($self, solls, options=None, prestress=None, reconciliation=None)",
                "Size every dimensionable zone to develop all `solls` (`SizingTarget`s, for instance "
                "`Sollicitation.sizing_targets()`) simultaneously with the minimum total steel (the envelope), "
                "wiring the simplex into the Newton sizing loop. `options` defaults to the ULS Eurocode strain "
                "band for this section. With `prestress` the tendons contribute (staged \"P then Q\"): the "
                "passive steel is the minimum that, together with the prestress, develops all targets. Each "
                "dimensionable zone needs a name and bars of its own; a frozen zone may share them.\n\n"
                "The strains are held within `[eps_min, eps_max]` at the bars (the hull of each zone's control "
                "points, and the other bars that carry area) and above `eps_min` at every vertex of the "
                "concrete's convex hull; on a plane that compresses the whole depth, pivot C (EN 1992-1-1 "
                "6.1(5)) holds the strain at eps_c / eps_cu of the depth from the least compressed fibre at or "
                "above -eps_c (-2 per mille for a C30 section in pure compression). Before returning, every "
                "target is checked on the sized section by another route: its strain plane solved afresh, read "
                "at every vertex of the outline, every bar that carries area (within the band, and within its "
                "own eps_ud), every tendon (its rupture strain) and pivot C, by the section's own plane solver. Settled areas that fail "
                "this check grow by the least common factor, to within `tol`, that passes it. Then come the "
                "closing moves, each kept only where every target passes the check on its areas: each zone in "
                "turn is cut by the most that keeps every target passing (bisected to within `tol` of the "
                "larger of its area and the sizing's area scale), and steel is moved from one zone to another "
                "where the other needs less of it: a zone gives 1/64 of its area (or more, doubling), and the "
                "move is kept where the other zone then needs at most 7/8 of what was given and the total falls "
                "by more than `tol` of the larger of the total and the area scale. The moves sweep the zones "
                "and their pairs until none is kept, 50 sweeps at most. The result converges when a sweep keeps "
                "none: no cut of a zone and no such transfer between two lowers the total with every target "
                "held. Otherwise (`max_iter` 0, or the sweeps ran out) it says so (`converged` False) and warns "
                "with a RuntimeWarning naming the cause; its areas still hold every target. The areas "
                "reported are the ones checked: raised to `crack_control_min_area` first, and grown by the "
                "least common factor where that floor leaves a target outside the limits.\n\n"
                "The result is locally least, not the least of all: where the targets admit several "
                "arrangements each least among its neighbours, a hair's change of a target or of the drawing "
                "can move the result from one to another, and the total then changes by the difference between "
                "them. Elsewhere a hair's change of a target "
                "changes the areas by about the grain of the moves.\n\n"
                "Refused (VarnokError, \"section non-dimensionnable: ...\") rather than returned: a target "
                "that has no strain plane with every zone at one area up to the concrete area, or whose plane "
                "the areas grown up to the concrete area cannot bring within the limits, named; a linear "
                "programme without solution, naming the first target whose rows alone have none; least areas "
                "whose total passes the gross concrete area, naming the target that governs them.\n\n"
                "The targets' moments are taken about the drawing origin (0, 0) (N, N mm, compression "
                "negative);\nthe sizer moves no effort between frames. Areas in mm².")
                .c_str())
        .def(
            "m_a_column",
            [](const PyConcreteSection& self, pyb::handle zone_bars, pyb::handle eps0, pyb::handle chi_x,
               pyb::handle chi_y) {
                SharedHold hold(self.flag);
                // Each entry of zone_bars is converted by to_u64 into a list of bar indices.
                const auto bars = to_list(zone_bars, "zone_bars", to_u64);
                // StrainPlane is filled positionally in the order eps0, chi_x, chi_y, matching the
                // Python argument order.
                const varnok::rc::StrainPlane plane{to_f64(eps0, "eps0"), to_f64(chi_x, "chi_x"),
                                                    to_f64(chi_y, "chi_y")};
                const auto d = unwrap(sz::m_a_column(self.section, bars, plane));
                // The tuple puts d.sy second and d.sx third, so the d_m_x seen from Python is the
                // field sy and d_m_y is the field sx. Swapping them would exchange the two moment
                // components.
                return pyb::make_tuple(d.n, d.sy, d.sx);
            },
            pyb::arg("zone_bars"), pyb::arg("eps0"), pyb::arg("chi_x"), pyb::arg("chi_y"),
            doc("m_a_column($self, zone_bars, eps0, chi_x, chi_y)",
                "The sizing-sensitivity column dR/dS_z of the zone bars `zone_bars` at the strain plane "
                "`(eps0, chi_x, chi_y)`: the change in the developed `(n, m_x, m_y)` per unit zone area, the "
                "area spread over the bars by their current shares. Exact (linear in the area at a fixed plane).\n\n"
                "Returns `(d_n, d_m_x, d_m_y)` in N/mm² and N mm/mm², moments about the drawing origin (0, 0).")
                .c_str());
}

}  // namespace

VARNOK_CLASS(SizingResult) {
    using R = PySizingResult;
    // pyb::is_final stops Python code from subclassing SizingResult.
    pyb::class_<R>(m, "SizingResult", pyb::is_final(), "Reinforcement-sizing result.")
        .def_property_readonly(
            "areas",
            [](const R& r) {
                // Builds a fresh list on every access, so changing the returned list leaves the
                // stored areas untouched; an empty areas vector gives an empty list.
                pyb::list out;
                for (double a : r.r.areas) out.append(a);
                return out;
            },
            "The sized area of every bar (mm²), in bar order.")
        .def_property_readonly("total", [](const R& r) { return r.r.total; }, "The sum of `areas` (mm²).");
    // The ConcreteSection sizing methods are added as part of registering SizingResult, so they
    // exist whenever this class does.
    add_section_methods(m);
    // The value protocols are added to the Python class object fetched back from the module
    // attribute that class_ has just created.
    add_value_protocols<R>(m.attr("SizingResult"));
}

VARNOK_CLASS(SizingOptions) {
    using O = PySizingOptions;
    // The defaults written in this signature text repeat the pyb::arg defaults given after the
    // init lambda; the two must be changed together.
    pyb::class_<O>(m, "SizingOptions", pyb::is_final(),
                   doc("SizingOptions(eps_min=-3.5e-3, eps_max=45e-3, max_iter=60, tol=1e-4, "
                       "crack_control_min_area=None)",
                       "Options for `ConcreteSection.size_reinforcement_zones`: the ULS strain band "
                       "`[eps_min, eps_max]` (steel within both ends, concrete above `eps_min`; pivot C at "
                       "eps_c / -eps_min of the depth), plus the Newton/LP iteration controls.")
                       .c_str())
        .def(pyb::init([](pyb::handle eps_min, pyb::handle eps_max, pyb::handle max_iter, pyb::handle tol,
                          pyb::handle crack_control_min_area) {
                 // The five fields below are each set from their argument, every one through a
                 // checked conversion that names the argument on failure.
                 sz::SizingOptions o;
                 o.eps_min = to_f64(eps_min, "eps_min");
                 o.eps_max = to_f64(eps_max, "eps_max");
                 // to_u64 takes max_iter as an unsigned count, and 0 is accepted. The zone sizing
                 // documents that max_iter 0 ends with converged False.
                 o.max_iter = to_u64(max_iter, "max_iter");
                 o.tol = to_f64(tol, "tol");
                 // None leaves crack_control_min_area empty, meaning no floor on the zone areas.
                 o.crack_control_min_area = optional_f64(crack_control_min_area, "crack_control_min_area");
                 return O{o};
             }),
             pyb::arg("eps_min") = -0.0035, pyb::arg("eps_max") = 0.045, pyb::arg("max_iter") = 60,
             pyb::arg("tol") = 1e-4, pyb::arg("crack_control_min_area") = pyb::none())
        .def_static(
            "eurocode",
            [](pyb::handle section) {
                // The argument is converted before the hold is taken, since the hold needs the
                // section's flag.
                const auto& s = to_instance<PyConcreteSection>(section, "section", "ConcreteSection");
                SharedHold hold(s.flag);
                return O{sz::SizingOptions::eurocode(s.section)};
            },
            pyb::arg("section"),
            doc("eurocode(section)",
                "The ULS band from the section's materials: `eps_min = -eps_cu2` (concrete crush) and "
                "`eps_max = eps_ud` (the most ductile bar's design rupture strain; 0.045 without bars; the "
                "sizing holds every bar within its own eps_ud as well); "
                "max_iter 60, tol 1e-4, no crack-control area.")
                .c_str())
        .def(
            "with_crack_control_min",
            [](const O& self, pyb::handle as_min) {
                // Works on a copy, so the options it is called on keep their floor; chained calls
                // each return a new SizingOptions.
                O out = self;
                // to_f64 accepts no None here, so the copy always carries an engaged floor.
                // Clearing it means building new options.
                out.o.crack_control_min_area = to_f64(as_min, "as_min");
                return out;
            },
            pyb::arg("as_min"),
            doc("with_crack_control_min($self, as_min)",
                "A copy with the EN 1992 7.3.2 crack-control minimum area `as_min` (mm²) floored on every "
                "dimensionable zone; compute it with `varnok.crack_control_min_as`.")
                .c_str())
        .def_property_readonly("eps_min", [](const O& o) { return o.o.eps_min; }, "Lower strain limit.")
        .def_property_readonly("eps_max", [](const O& o) { return o.o.eps_max; }, "Upper strain limit.")
        .def_property_readonly("max_iter", [](const O& o) { return o.o.max_iter; },
                               "The most linear programmes solved.")
        .def_property_readonly("tol", [](const O& o) { return o.o.tol; },
                               "Relative change of the zone areas below which the iteration stops.")
        .def_property_readonly(
            "crack_control_min_area", [](const O& o) { return optional_to_py(o.o.crack_control_min_area); },
            "The floor on every zone's reported area (mm²), or None.");
    add_value_protocols<O>(m.attr("SizingOptions"));
}

VARNOK_CLASS(ZoneSizingResult) {
    using R = PyZoneSizingResult;
    // Final like the other two types; its properties read the wrapped ZoneSizingResult and never
    // change it.
    pyb::class_<R>(m, "ZoneSizingResult", pyb::is_final(),
                   "The sized result of `ConcreteSection.size_reinforcement_zones`: the minimum-steel area per "
                   "dimensionable zone that develops every sollicitation (the envelope).")
        .def_property_readonly(
            "per_zone",
            [](const R& r) {
                pyb::list out;
                // Each (name, area) pair becomes a Python tuple, in the order that per_zone holds
                // them.
                for (const auto& [name, area] : r.r.per_zone) out.append(pyb::make_tuple(name, area));
                return out;
            },
            "Sized total area per dimensionable zone as `(name, area)` pairs.")
        .def_property_readonly("total", [](const R& r) { return r.r.total; },
                               "Total added reinforcement area over all dimensionable zones.")
        .def_property_readonly("iterations", [](const R& r) { return r.r.iterations; },
                               "The linear programmes solved.")
        .def_property_readonly("converged", [](const R& r) { return r.r.converged; },
                               "Whether the closing moves ended where no cut of a zone and no transfer of steel "
                               "between two zones lowers the total with every target held (see "
                               "`ConcreteSection.size_reinforcement_zones`). Otherwise the call also warns "
                               "(RuntimeWarning) with the cause; the areas hold every target either way.")
        .def_property_readonly("residual", [](const R& r) { return r.r.residual; },
                               "The worst excess found by the check of the returned areas: the largest strain by "
                               "which a target's plane, solved afresh on the sized section, lies past a limit (the "
                               "band, a tendon's rupture strain or pivot C), a strain past a limit by no more than "
                               "1e-7 of it counting as on it. Always 0.0: areas that fail the check are refused.");
    // Adds the same value protocols to ZoneSizingResult as to the other two sizing types.
    add_value_protocols<R>(m.attr("ZoneSizingResult"));
}
