// ConcreteSection: the mutable concrete section model, its properties, frames and
// forward resultants; ReinfZone; the module function transform_effort.
#include "bind_concrete_section.hpp"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "convert.hpp"
#include "core/format.hpp"
#include "core/geometry/geometry.hpp"
#include "core/material/ec2_concrete.hpp"
#include "core/material/ec2_steel.hpp"
#include "core/material/ec2_strand.hpp"
#include "core/rc/efforts.hpp"
#include "core/rc/monomial.hpp"
#include "core/rc/symmetry.hpp"
#include "docs.hpp"
#include "errors.hpp"
#include "record.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using namespace varnok::py;
namespace rc = varnok::rc;
using varnok::fmt::format;
using varnok::material::ConcreteMaterial;
using varnok::material::SteelMaterial;
using varnok::material::StrandMaterial;

namespace varnok::py {

pyb::class_<PyConcreteSection> concrete_section_class(pyb::module_& m) {
    return pyb::reinterpret_borrow<pyb::class_<PyConcreteSection>>(m.attr("ConcreteSection"));
}

// Effort frames whose named kind is Explicit never warn. Gross frames are judged on the gross
// properties, and every other kind on the net ones. The check is one of two doubts, and it returns
// quietly when the frame's angle is well set.
void warn_unsteady_frame(const rc::EffortFrame& frame, const rc::ConcreteSection& section) {
    if (frame.kind == rc::EffortFrame::Kind::Explicit) return;
    const bool gross = frame.kind == rc::EffortFrame::Kind::Gross;
    const rc::SectionProperties p = section.properties(!gross);
    const rc::FrameDoubt doubt = rc::principal_frame_doubt(p);
    if (doubt == rc::FrameDoubt::None) return;
    // Two significant digits are all the reason needs.
    const auto brief = [](double v) {
        // Non-positive and NaN values both fail the negated test and report 0. Example: v =
        // 0.000345 gives floor(log10 v) = -4 and scale 1e5, so 34.5 rounds to 35 and the result is
        // 0.00035.
        if (!(v > 0.0)) return 0.0;
        const double scale = std::pow(10.0, 1.0 - std::floor(std::log10(v)));
        return std::round(v * scale) / scale;
    };
    // The gap I1 - I2 between the principal moments is the diameter of Mohr's circle, 2·hypot((Ixx
    // - Iyy)/2, Ixy). For example, Ixx = Iyy = 100 with Ixy = 0 gives 0, a fully isotropic
    // section.
    const double i1_i2 = 2.0 * std::hypot(0.5 * (p.i_xx - p.i_yy), p.i_xy);
    // Near isotropy reports the gap as a share of |Ixx| + |Iyy|. The other doubt reports how far
    // the principal angle lies from pi/4, where the folded angle can jump from one end of its
    // range to the other.
    const std::string why =
        doubt == rc::FrameDoubt::NearIsotropy
            ? fmt::format("its principal moments differ by {:g} of their sum (less than 1e-4)",
                          brief(i1_i2 / (std::abs(p.i_xx) + std::abs(p.i_yy))))
            : fmt::format("its principal axes lie {:g} rad from 45 degrees, where the frame's angle folds (less "
                          "than 1e-4)",
                          brief(std::numbers::pi / 4.0 - std::abs(rc::principal_frame_angle(p))));
    // The frame is called "brut" only for the gross kind, so any other kind that reaches here is
    // named "geometrique". The whole call only warns; the effort is still moved by the caller.
    warn(fmt::format("effort frame \"{}\": {}, so a hair's change of the drawing can turn the frame by a finite "
                     "angle and the actions with it; give them in the drawing's frame (frame=\"section\", origin "
                     "and axes of the drawing) to read them as drawn",
                     gross ? "brut" : "geometrique", why));
}

// If no state is given and none is required, the constructor returns at once and nothing is held
// or resolved. Otherwise a hold on the state's flag is kept in hold_ for as long as this argument
// lives. Every entry is then checked before rc::resolve sees the state.
PrestressArg::PrestressArg(pyb::handle prestress, const rc::ConcreteSection& section, const char* name,
                           bool required) {
    if (prestress.is_none() && !required) return;
    state_ = &to_instance<PyPrestressState>(prestress, name, "PrestressState");
    hold_.emplace(state_->flag);
    // A state built by the engine (after losses, say) may carry what `set` refuses.
    const auto& st = state_->state;
    // Entries beyond the tendons mean the state was meant for another section: refused,
    // not ignored. A tendon without an entry carries no tension, as documented.
    if (st.entries.size() > section.tendons.size())
        raise_bare(format("{}: the state has {} tendon entries but the section has {} tendons; it may have at "
                          "most one per tendon",
                          name, st.entries.size(), section.tendons.size()));
    // Indexing section.tendons[i] stays in range because the size test above lets entries be at
    // most as many as tendons.
    for (std::size_t i = 0; i < st.entries.size(); ++i) {
        const auto& e = st.entries[i];
        if (!std::isfinite(e.tension))
            raise_bare(format("{}: the tension of tendon {} must be finite, got {}", name, i, e.tension));
        const double f_pk = section.tendons[i].strand.f_pk;
        // This range test follows the finiteness test, so its message only ever reports a finite
        // out-of-range tension. For example, a tension of -5 or one above f_pk lands here.
        if (!(e.tension >= 0.0 && e.tension <= f_pk))
            raise_bare(format("{}: the tension of tendon {} must lie in [0, {}] MPa (f_pk of its strand), got {}",
                              name, i, f_pk, e.tension));
        // The characteristic law stops at its top: a tension above it would be read as
        // the top stress by the analyses but in full by the isostatic action.
        const double cap = rc::tension_limit(section.tendons[i].strand);
        if (e.tension > cap)
            raise_bare(format("{}: the tension of tendon {} must not exceed {} MPa, the most the characteristic law "
                              "of its strand carries (f_p0.1k under a horizontal top), got {}",
                              name, i, cap, e.tension));
        // The negated form also refuses a NaN rho, which neither comparison would catch.
        if (!(e.rho >= 0.0 && e.rho <= 1.0))
            raise_bare(format("{}: the rho of tendon {} must lie in [0, 1], got {}", name, i, e.rho));
    }
    // xi_1 is optional: when absent it is not checked. When present it only has to be finite.
    if (st.xi_1 && !std::isfinite(*st.xi_1))
        raise_bare(format("{}: xi_1 must be finite, got {}", name, *st.xi_1));
    // The state is resolved only once every entry has passed. A refusal therefore raises before
    // any resolved data exists.
    resolved_ = rc::resolve(section, st);
}

const PyPrestressState& prestress_state_arg(pyb::handle obj, const char* name) {
    return to_instance<PyPrestressState>(obj, name, "PrestressState");
}

// None means no reconciliation and gives an empty optional. Any other object must be a
// Reconciliation, and its r member is returned by value.
std::optional<rc::Reconciliation> reconciliation_arg(pyb::handle obj, const char* name) {
    if (obj.is_none()) return std::nullopt;
    return to_instance<PyReconciliation>(obj, name, "Reconciliation").r;
}

// to_finite_f64 has already refused non-finite input by name. Zero passes, so a creep coefficient
// of 0 is accepted.
double creep_phi_arg(pyb::handle phi, const char* name) {
    const double ph = to_finite_f64(phi, name);
    if (ph < 0.0) raise_bare(format("{} must be a non-negative creep coefficient, got {}", name, ph));
    return ph;
}

// The moments go into the triple positionally as m_y then m_x. effort_to_py reads sy then sx to
// give back (n, m_x, m_y). The two orders must change together, or the moments come out swapped.
rc::EffortTriple effort_args(pyb::handle n, pyb::handle m_x, pyb::handle m_y) {
    const double vn = to_finite_f64(n, "n");
    const double vmx = to_finite_f64(m_x, "m_x");
    const double vmy = to_finite_f64(m_y, "m_y");
    return rc::EffortTriple{vn, vmy, vmx};
}

}  // namespace varnok::py

namespace {

// Holds its own copy of a zone. Objects made from the `zones` getter therefore keep the zone as it
// was when read, whatever later happens to the section.
struct PyReinfZone {
    rc::ReinfZone zone;
};

// Each point is tested in turn, and the first non-finite coordinate raises with that point's
// values. This function checks only finiteness: no winding, closure or self-crossing.
varnok::geometry::Ring finite_ring(pyb::handle obj, const char* name) {
    auto ring = to_ring(obj, name);
    for (const auto& p : ring)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            raise_bare(format("{}: coordinates must be finite, got ({}, {})", name, p.x, p.y));
    return ring;
}

// The outline and its holes: a ring of (x, y) points, or a Geometry of one polygon
// (a library shape, a drawing import) whose holes become the section's holes.
std::pair<varnok::geometry::Ring, std::vector<varnok::geometry::Ring>> outline_arg(pyb::handle outer) {
    // A plain ring is taken as the outline with no holes. A Geometry must split into exactly one
    // outer contour, whose holes are moved into the result. For example, a Geometry of two
    // polygons is refused with the count 2.
    if (!pyb::isinstance<varnok::geometry::Geometry>(outer)) return {finite_ring(outer, "outer"), {}};
    auto [outers, holes] = outer.cast<const varnok::geometry::Geometry&>().contours();
    if (outers.size() != 1)
        raise_bare(format("outer: a Geometry outline must be one polygon, got {} polygons", outers.size()));
    return {std::move(outers[0]), std::move(holes)};
}

// The source is read under a shared hold, so no method holding the flag exclusively changes it
// while it is copied. The copy is built from self.section alone.
std::unique_ptr<varnok::py::PyConcreteSection> copy_section(const varnok::py::PyConcreteSection& self) {
    SharedHold hold(self.flag);
    return std::make_unique<varnok::py::PyConcreteSection>(self.section);
}

// pi d² / 4. For example, d = 20 mm gives 314.16 mm², and d = 0 gives 0.
double bar_area(double dia) { return M_PI * dia * dia * 0.25; }

// A bar or tendon centre outside the concrete is refused; one in a void (a duct, say)
// is kept with one warning for the call.
void check_centres(const rc::ConcreteSection& s, std::span<const varnok::geometry::Point> pts, const char* name,
                   const char* what) {
    // Any centre outside the concrete raises at once, naming that centre, and nothing has been
    // added at that point. Centres in a void are counted. The post-increment is zero only for the
    // first one, so first_void keeps its index.
    const auto places = rc::place_points(s, pts);
    std::size_t in_void = 0, first_void = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (places[i] == rc::Place::Outside)
            raise_bare(format("{}: the {} centre ({}, {}) lies outside the concrete; it must lie within the "
                              "outline or on its edge",
                              name, what, pts[i].x, pts[i].y));
        if (places[i] == rc::Place::Void && in_void++ == 0) first_void = i;
    }
    // At most one warning per call, whatever the number of centres in voids. It gives the count
    // and the first such centre.
    if (in_void > 0)
        warn(format("{}: {} {} centre(s) lie in a void (the first at ({}, {})); kept, as in a duct", name, in_void,
                    what, pts[first_void].x, pts[first_void].y));
}

// Wraps a single point as a span of length one, so single additions share the batch checks and
// report under the label "x, y".
void check_centre(const rc::ConcreteSection& s, double x, double y, const char* what) {
    const varnok::geometry::Point p{x, y};
    check_centres(s, {&p, 1}, "x, y", what);
}

// A tendon's direction: components in [-1, 1] that leave it a share normal to the
// section (with none it would silently drop out of every analysis).
std::pair<double, double> direction_args(pyb::handle alpha_y, pyb::handle alpha_z) {
    // Each component is first limited to [-1, 1]. Then the sum of squares must be strictly below 1
    // so that sqrt(1 - ay² - az²) stays positive. Example: 0.6 and 0.8 sum to 1.0 and are refused,
    // while 0.6 and 0.7 sum to 0.85 and leave a normal share of about 0.387.
    const double ay = range_arg(to_f64(alpha_y, "alpha_y"), "alpha_y", -1.0, 1.0);
    const double az = range_arg(to_f64(alpha_z, "alpha_z"), "alpha_z", -1.0, 1.0);
    if (!(ay * ay + az * az < 1.0))
        raise_bare(format("alpha_y² + alpha_z² must be below 1 (the tendon must cross the section), got {}",
                          ay * ay + az * az));
    return {ay, az};
}

// Refuses `added` mm² of bars or tendons (`bars` and `tendons` more of them) that would
// bring the section's steel to its gross concrete area or beyond: such steel cannot be
// placed in it, and every result read from it would be one no section can have.
void check_steel(varnok::py::PyConcreteSection& self, double added, std::size_t bars, std::size_t tendons,
                 const char* name) {
    // self.steel caches the total steel area together with the counts it was summed for. It is
    // rebuilt from every bar and tendon whenever either count differs from the section's lists.
    const rc::ConcreteSection& s = self.section;
    auto& tally = self.steel;
    if (tally.bars != s.bars.size() || tally.tendons != s.tendons.size()) {
        tally = {s.bars.size(), s.tendons.size(), 0.0};
        for (const auto& b : s.bars) tally.area += b.area;
        for (const auto& t : s.tendons) tally.area += t.area;
    }
    const double steel = tally.area + added;
    // The limit is the gross area: outline minus holes, with no tendon deduction. Example: a 300 ×
    // 300 section has 90000 mm². With 2000 mm² already placed, adding 88000 reaches exactly 90000
    // and is refused, since the steel must be strictly less.
    const double concrete = s.properties(false).area;
    if (!(steel < concrete))
        raise_bare(format("{}: the section would hold {} mm² of bars and tendons in {} mm² of concrete; the steel "
                          "must take less room than the section",
                          name, steel, concrete));
    // The tally is set to the counts the caller is about to reach, so each caller must add exactly
    // `bars` bars and `tendons` tendons right after. If they don't arrive, the counts differ on
    // the next call and the tally is summed afresh.
    tally = {s.bars.size() + bars, s.tendons.size() + tendons, steel};
}

// A positive duct diameter deducts the whole duct hole. A zero or negative one falls back to the
// strand area.
double deduction(const rc::Tendon& t) { return t.duct_dia > 0.0 ? bar_area(t.duct_dia) : t.area; }

// Refuses ducts of `dia` for `changed` tendons that, with the `others` mm² the other
// tendons deduct, would leave the net section no area.
void check_ducts(const rc::ConcreteSection& s, double dia, std::size_t changed, double others, const char* name) {
    // Nothing to check when no positive duct is set, which includes 0 (strand deduction restored)
    // and NaN, or when no tendon changes.
    if (!(dia > 0.0) || changed == 0) return;
    const double gross = s.properties(false).area;
    const double room = gross - others;
    // Example: gross 90000 mm², others 0, two ducts. A 200 mm duct deducts 2 × 31416 = 62832 and
    // passes. A 250 mm duct deducts 98175 and is refused, with the bound sqrt(4 × 90000 / (2 pi))
    // ≈ 239.4 mm. An infinite diameter always fails here.
    if (changed * bar_area(dia) < room) return;
    // When the other tendons already use up the gross area, the reported bound is 0.
    const double most = room > 0.0 ? std::sqrt(4.0 * room / (M_PI * static_cast<double>(changed))) : 0.0;
    raise_bare(format("{} must be below {} mm (larger ducts leave the section no net area), got {}", name, most, dia));
}

// Sums the deductions of every tendon except index `skip`. With the default SIZE_MAX no index
// matches, so every tendon is counted.
double deducted(const rc::ConcreteSection& s, std::size_t skip = SIZE_MAX) {
    double a = 0.0;
    for (std::size_t i = 0; i < s.tendons.size(); ++i)
        if (i != skip) a += deduction(s.tendons[i]);
    return a;
}

// The bars and tendons already placed that a new hole would leave in a void.
void warn_covered(const rc::ConcreteSection& s, const varnok::geometry::Ring& hole) {
    // Bar centres come first, then tendon centres. The warning reports only the total found
    // inside.
    std::vector<varnok::geometry::Point> pts;
    pts.reserve(s.bars.size() + s.tendons.size());
    for (const auto& b : s.bars) pts.push_back({b.x, b.y});
    for (const auto& t : s.tendons) pts.push_back({t.x, t.y});
    // With no bars or tendons there is nothing a new hole could cover, so the point test is
    // skipped.
    if (pts.empty()) return;
    const auto inside = rc::points_inside(hole, pts);
    const auto n = static_cast<std::size_t>(std::count(inside.begin(), inside.end(), true));
    // The hole is still added by the caller after this warning.
    if (n > 0) warn(format("hole: {} bar or tendon centre(s) placed before lie in it; kept, as in a duct", n));
}

// Tuple order matches the documented (area, cx, cy, i_xx, i_yy, i_xy).
pyb::tuple props_to_py(const rc::SectionProperties& p) {
    return pyb::make_tuple(p.area, p.cx, p.cy, p.i_xx, p.i_yy, p.i_xy);
}

pyb::tuple frame_to_py(const rc::ResolvedFrame& f) { return pyb::make_tuple(f.x0, f.y0, f.angle); }

// Reads sy before sx to give (n, m_x, m_y), matching the positional construction of the triples in
// this file.
pyb::tuple effort_to_py(const rc::EffortTriple& e) { return pyb::make_tuple(e.n, e.sy, e.sx); }

// The comparison is made in 64 bits before narrowing. An index that passes is below count, a
// size_t, so the cast cannot truncate.
std::size_t checked_index(std::uint64_t index, std::size_t count, const char* what, const char* plural) {
    if (index >= count)
        raise_bare(format("{} index {} out of range (the section has {} {})", what, index, count, plural));
    return static_cast<std::size_t>(index);
}

// The words match those the docstrings use. Normal, and any kind not listed, reads "normal".
const char* kind_word(rc::SectionType::Kind k) {
    switch (k) {
        case rc::SectionType::Kind::Pile: return "pieu";
        case rc::SectionType::Kind::Caisson: return "caisson";
        default: return "normal";
    }
}

constexpr const char* kConcreteSectionDoc =
    "A reinforced or prestressed concrete cross-section: the outer contour `outer` (a ring of\n"
    "(x, y) points, mm) of the concrete card `concrete` (a `ConcreteMaterial`), to which holes,\n"
    "nested regions of other concretes, bars, tendons and reinforcement zones are added. The\n"
    "outline must not cross itself and needs at least three distinct corners and an area\n"
    "(VarnokError otherwise).\n"
    "\n"
    "Units: lengths in mm, areas in mm², forces in N, moments in N mm, stresses in MPa.\n"
    "Signs: compression negative (N, strains, stresses) unless a docstring says a value is a\n"
    "magnitude; `m_x` is the integral of sigma y dA and `m_y` that of sigma x dA, so bending that\n"
    "compresses the top (+y) face gives m_x < 0 and bending that compresses the +x face m_y < 0.\n"
    "\n"
    "Reference points: `ultimate_bending`, `biaxial`, `section_forces`, `nonlinear_stress`, the\n"
    "elastic and service stress checks and `size_reinforcement` take and return moments about\n"
    "the drawing origin (0, 0); `moment_interaction`, `bounded_strain_interaction` and\n"
    "`moment_curvature` about the gross centroid; `justify` reads its deck's moments in the\n"
    "deck's frame (by default the gross centroid and principal axes). `effort_to_analysis` and\n"
    "`transform_effort` move an effort between frames: about the origin, M = M_centroid +\n"
    "N (cy, cx) for (m_x, m_y).";

// Appended to the documentation of every method that takes a duct diameter, so they all describe
// the same rule.
constexpr const char* kDuctNote =
    " A positive duct diameter makes the net section deduct the whole duct hole (pi d² / 4); 0 restores "
    "the deduction of the strand area. Ducts so wide that they leave the section no net area are refused.";

using S = PyConcreteSection;
using ConcreteSectionClass = pyb::class_<S>;

// Holes and nested regions of other concretes (exclusive hold).
void bind_outline_changes(ConcreteSectionClass& cls) {
    // Each method here takes the exclusive hold before reading the section. The checks then run
    // against the section as it stands, with no change from another caller in between.
    cls
        .def(
            "add_hole",
            [](S& self, pyb::handle hole) {
                ExclusiveHold hold(self.flag);
                // Converted and checked before anything is stored. A refused hole leaves the
                // section unchanged.
                auto ring = finite_ring(hole, "hole");
                unwrap(rc::check_hole(self.section, ring, "hole"));
                // Warns about earlier bars and tendons the hole covers, then keeps them. The hole
                // is pushed only after both the check and the warning.
                warn_covered(self.section, ring);
                self.section.holes.push_back(std::move(ring));
            },
            pyb::arg("hole"), doc("add_hole($self, hole)",
                "Add a void: a ring of (x, y) points. It must not cross itself, must lie inside the outline "
                "(its edges may run along it) and must share no area with another hole; VarnokError "
                "otherwise. Bars and tendons placed before that fall inside it are kept, with one warning.")
                .c_str())
        .def(
            "add_region",
            [](S& self, pyb::handle polygon, pyb::handle material) {
                ExclusiveHold hold(self.flag);
                auto ring = finite_ring(polygon, "polygon");
                const auto& card = to_instance<ConcreteMaterial>(material, "material", "ConcreteMaterial");
                // The region is checked against the outline and the regions already present before
                // it is appended, so the nesting rule holds for every region stored.
                unwrap(rc::check_region(self.section, ring, "polygon"));
                self.section.regions.push_back(rc::ConcreteRegion{card, std::move(ring)});
            },
            pyb::arg("polygon"), pyb::arg("material"),
            doc("add_region($self, polygon, material)",
                "Add a nested region of another concrete. It carries load with its own law; where regions "
                "nest the innermost governs. Regions do not change the geometric properties. The ring must not "
                "cross itself, must lie inside the outline and must nest in or hold every region it shares "
                "area with; VarnokError otherwise.")
                .c_str());
}

// Bars, one by one or along a line (exclusive hold).
void bind_bars(ConcreteSectionClass& cls) {
    cls
        .def(
            "add_bar",
            [](S& self, pyb::handle x, pyb::handle y, pyb::handle area, pyb::handle material,
               pyb::handle confined) {
                // Every argument is converted before any geometric check, and every check runs
                // before the push. Any refusal therefore leaves the bars, and the steel tally's
                // counts, as they were.
                ExclusiveHold hold(self.flag);
                const double xv = to_finite_f64(x, "x"), yv = to_finite_f64(y, "y"), a = to_non_negative_f64(area, "area");
                const auto& steel = to_instance<SteelMaterial>(material, "material", "SteelMaterial");
                const bool c = to_bool(confined, "confined");
                // The centre check runs before the steel check. A centre outside the concrete is
                // refused before the area is weighed.
                check_centre(self.section, xv, yv, "bar");
                check_steel(self, a, 1, 0, "area");
                self.section.bars.push_back(rc::Bar{steel, xv, yv, a, c});
            },
            pyb::arg("x"), pyb::arg("y"), pyb::arg("area"), pyb::arg("material"), pyb::arg("confined") = false,
            doc("add_bar($self, x, y, area, material, confined=False)",
                "Add a reinforcing bar of `area` mm² at (x, y) with its own copy of the steel card. An "
                "unconfined bar (the default) carries no compression; a confined one (held by links) does. "
                "A centre outside the concrete is refused; one on its edge is accepted, and one in a void "
                "(a duct, say) is kept with a warning, once per call. Bars or tendons that would take as much room "
                "as the section's gross concrete area, or more, are refused (here and by the other `add_` "
                "methods of bars and tendons).")
                .c_str())
        .def(
            "add_bar_dia",
            [](S& self, pyb::handle x, pyb::handle y, pyb::handle dia, pyb::handle material,
               pyb::handle confined) {
                ExclusiveHold hold(self.flag);
                const double xv = to_finite_f64(x, "x"), yv = to_finite_f64(y, "y"), d = to_non_negative_f64(dia, "dia");
                const auto& steel = to_instance<SteelMaterial>(material, "material", "SteelMaterial");
                const bool c = to_bool(confined, "confined");
                check_centre(self.section, xv, yv, "bar");
                // The same bar_area(d) is checked here and stored below, so the tally and the
                // stored bar agree.
                check_steel(self, bar_area(d), 1, 0, "dia");
                self.section.bars.push_back(rc::Bar{steel, xv, yv, bar_area(d), c});
            },
            pyb::arg("x"), pyb::arg("y"), pyb::arg("dia"), pyb::arg("material"), pyb::arg("confined") = false,
            doc("add_bar_dia($self, x, y, dia, material, confined=False)",
                "As `add_bar`, with the area pi d² / 4 of a bar of diameter `dia` mm.")
                .c_str())
        .def(
            "add_bar_array",
            [](S& self, pyb::handle positions, pyb::handle area, pyb::handle material, pyb::handle confined) {
                ExclusiveHold hold(self.flag);
                // The positions reuse the ring converter, so every coordinate must be finite. No
                // outline rules are applied here.
                auto pts = finite_ring(positions, "positions");
                const double a = to_non_negative_f64(area, "area");
                const auto& steel = to_instance<SteelMaterial>(material, "material", "SteelMaterial");
                const bool c = to_bool(confined, "confined");
                check_centres(self.section, pts, "positions", "bar");
                // The tally is told pts.size() new bars. This relies on add_bar_array adding one
                // bar per position, as its documentation states.
                check_steel(self, a * static_cast<double>(pts.size()), pts.size(), 0, "area");
                self.section.add_bar_array(pts, steel, c, a);
            },
            pyb::arg("positions"), pyb::arg("area"), pyb::arg("material"), pyb::arg("confined") = false,
            doc("add_bar_array($self, positions, area, material, confined=False)",
                "Add one bar per (x, y) position, in order, all with the same area, steel card and flag.")
                .c_str())
        .def(
            "add_bar_array_dia",
            [](S& self, pyb::handle positions, pyb::handle dia, pyb::handle material, pyb::handle confined) {
                ExclusiveHold hold(self.flag);
                auto pts = finite_ring(positions, "positions");
                const double d = to_non_negative_f64(dia, "dia");
                const auto& steel = to_instance<SteelMaterial>(material, "material", "SteelMaterial");
                const bool c = to_bool(confined, "confined");
                check_centres(self.section, pts, "positions", "bar");
                // Total area is bar_area(d) times the number of positions. For example, ten 16 mm
                // bars weigh 10 × 201.06 = 2010.6 mm².
                check_steel(self, bar_area(d) * static_cast<double>(pts.size()), pts.size(), 0, "dia");
                self.section.add_bar_array(pts, steel, c, bar_area(d));
            },
            pyb::arg("positions"), pyb::arg("dia"), pyb::arg("material"), pyb::arg("confined") = false,
            doc("add_bar_array_dia($self, positions, dia, material, confined=False)",
                "As `add_bar_array`, with the area pi d² / 4 of a bar of diameter `dia` mm.")
                .c_str());
}

// Tendons and their ducts (exclusive hold).
void bind_tendons(ConcreteSectionClass& cls) {
    cls
        .def(
            "add_tendon",
            [](S& self, pyb::handle x, pyb::handle y, pyb::handle area, pyb::handle material, pyb::handle bond,
               pyb::handle alpha_y, pyb::handle alpha_z, pyb::handle duct_dia) {
                // The checks run in order: ducts, then centre, then steel. The steel tally is
                // updated last, immediately before the push.
                ExclusiveHold hold(self.flag);
                const double xv = to_finite_f64(x, "x"), yv = to_finite_f64(y, "y"), a = to_non_negative_f64(area, "area");
                const auto& strand = to_instance<StrandMaterial>(material, "material", "StrandMaterial");
                const rc::TendonBond b = to_bond(bond, "bond");
                const auto [ay, az] = direction_args(alpha_y, alpha_z);
                // Read with to_f64, not the finite converter. An infinite diameter is refused by
                // check_ducts, while NaN or a non-positive value passes it and is stored as 0
                // below.
                const double duct = to_f64(duct_dia, "duct_dia");
                // The new tendon's duct is weighed against the deductions of all the tendons
                // already present.
                check_ducts(self.section, duct, 1, deducted(self.section), "duct_dia");
                check_centre(self.section, xv, yv, "tendon");
                check_steel(self, a, 0, 1, "area");
                self.section.tendons.push_back(
                    rc::Tendon{strand, xv, yv, a, ay, az, duct > 0.0 && std::isfinite(duct) ? duct : 0.0, b});
            },
            pyb::arg("x"), pyb::arg("y"), pyb::arg("area"), pyb::arg("material"), pyb::arg("bond") = "bonded",
            pyb::arg("alpha_y") = 0.0, pyb::arg("alpha_z") = 0.0, pyb::arg("duct_dia") = 0.0,
            doc("add_tendon($self, x, y, area, material, bond=\"bonded\", alpha_y=0.0, alpha_z=0.0, duct_dia=0.0)",
                std::string("Add a prestressing tendon of strand area `area` mm² at (x, y) with its own copy of "
                            "the strand card. `bond`: \"bonded\"/\"injected\" (grouted in the section) or "
                            "\"unbonded\"/\"external\"/\"non_injected\" (free to slip); `alpha_y`, `alpha_z`: the tendon "
                            "direction components along the section axes, each in [-1, 1] with alpha_y² + alpha_z² "
                            "below 1 (the force normal to the section is scaled by sqrt(1 - alpha_y² - alpha_z²)). "
                            "Its centre is placed as a bar's: refused outside the concrete, kept with a warning in "
                            "a void.") +
                    kDuctNote)
                .c_str())
        .def(
            "add_tendon_array",
            [](S& self, pyb::handle positions, pyb::handle area, pyb::handle material, pyb::handle bond,
               pyb::handle duct_dia) {
                // Same checks as `add_tendon`, with the duct check counting one duct per position.
                ExclusiveHold hold(self.flag);
                auto pts = finite_ring(positions, "positions");
                const double a = to_non_negative_f64(area, "area");
                const auto& strand = to_instance<StrandMaterial>(material, "material", "StrandMaterial");
                const rc::TendonBond b = to_bond(bond, "bond");
                const double duct = to_f64(duct_dia, "duct_dia");
                check_ducts(self.section, duct, pts.size(), deducted(self.section), "duct_dia");
                check_centres(self.section, pts, "positions", "tendon");
                check_steel(self, a * static_cast<double>(pts.size()), 0, pts.size(), "area");
                auto& tendons = self.section.tendons;
                // The previous count marks where the new tendons start. Only the tendons appended
                // by this call get the duct diameter.
                const std::size_t first = tendons.size();
                self.section.add_tendon_array(pts, strand, b, a);
                if (duct > 0.0 && std::isfinite(duct))
                    for (std::size_t i = first; i < tendons.size(); ++i) tendons[i].duct_dia = duct;
            },
            pyb::arg("positions"), pyb::arg("area"), pyb::arg("material"), pyb::arg("bond") = "bonded",
            pyb::arg("duct_dia") = 0.0,
            doc("add_tendon_array($self, positions, area, material, bond=\"bonded\", duct_dia=0.0)",
                std::string("Add one tendon per (x, y) position, in order, with the same area, strand card and "
                            "bond, and no inclination.") +
                    kDuctNote)
                .c_str())
        .def(
            "set_duct_dia",
            [](S& self, pyb::handle index, pyb::handle dia) {
                ExclusiveHold hold(self.flag);
                // The diameter must be finite, but a negative one is not refused. deduction treats
                // any non-positive value like 0.
                const std::uint64_t i = to_u64(index, "index");
                const double d = to_finite_f64(dia, "dia");
                auto& tendons = self.section.tendons;
                // The index is checked before `deducted` skips it. The changed tendon's own
                // current deduction is left out of `others`.
                const std::size_t k = checked_index(i, tendons.size(), "tendon", "tendons");
                // No steel check is needed: a duct changes only the net deduction, not the steel
                // area.
                check_ducts(self.section, d, 1, deducted(self.section, k), "dia");
                tendons[k].duct_dia = d;
            },
            pyb::arg("index"), pyb::arg("dia"),
            doc("set_duct_dia($self, index, dia)",
                std::string("Set the duct diameter of tendon `index` (mm).") + kDuctNote)
                .c_str())
        .def(
            "set_all_duct_dia",
            [](S& self, pyb::handle dia) {
                ExclusiveHold hold(self.flag);
                const double d = to_finite_f64(dia, "dia");
                // `others` is 0 because every tendon's deduction is replaced. With no tendons,
                // check_ducts returns and the loop sets nothing.
                check_ducts(self.section, d, self.section.tendons.size(), 0.0, "dia");
                for (auto& t : self.section.tendons) t.duct_dia = d;
            },
            pyb::arg("dia"),
            doc("set_all_duct_dia($self, dia)", std::string("Set the duct diameter of every tendon (mm).") + kDuctNote)
                .c_str());
}

// Reinforcement zones and the section's type (exclusive hold).
void bind_zones_and_type(ConcreteSectionClass& cls) {
    cls
        .def(
            "add_zone",
            [](S& self, pyb::handle name, pyb::handle bars, pyb::handle dimensionable) {
                ExclusiveHold hold(self.flag);
                std::string n = to_str(name, "name");
                auto indices = to_list(bars, "bars", to_u64);
                const bool dim = to_bool(dimensionable, "dimensionable");
                // Every index is checked against the current bar count before the zone is stored.
                // One bad index refuses the whole zone.
                for (std::uint64_t i : indices) checked_index(i, self.section.bars.size(), "bar", "bars");
                self.section.add_zone(std::move(n), std::move(indices), dim);
            },
            pyb::arg("name"), pyb::arg("bars"), pyb::arg("dimensionable") = true,
            doc("add_zone($self, name, bars, dimensionable=True)",
                "Declare a reinforcement zone: a named group of bar indices whose areas scale together. A "
                "dimensionable zone's total area is a free variable of `size_reinforcement_zones`; a zone "
                "declared with `dimensionable` False keeps its area (its bars still carry load).")
                .c_str())
        .def(
            "add_zone_band",
            [](S& self, pyb::handle name, pyb::handle axis, pyb::handle lo, pyb::handle hi) {
                ExclusiveHold hold(self.flag);
                std::string n = to_str(name, "name");
                // The axis word is lower-cased, so "X" and "x" both map to index 0 and "y" to 1.
                // Any other word is refused after the bounds are read.
                const std::string folded = to_lower_word(axis, "axis");
                const double l = to_f64(lo, "lo"), h = to_f64(hi, "hi");
                if (folded != "x" && folded != "y")
                    raise_bare("unknown axis " + varnok::fmt::quoted(folded) + " (expected 'x' or 'y')");
                self.section.add_zone_band(std::move(n), folded == "x" ? 0 : 1, l, h);
            },
            pyb::arg("name"), pyb::arg("axis"), pyb::arg("lo"), pyb::arg("hi"),
            doc("add_zone_band($self, name, axis, lo, hi)",
                "Declare a dimensionable zone of every bar whose x (axis \"x\") or y (axis \"y\") lies in "
                "[lo, hi], both ends included, in bar order.")
                .c_str())
        .def(
            "set_pile",
            [](S& self, pyb::handle k3, pyb::handle fck_star) {
                ExclusiveHold hold(self.flag);
                // k3 and fck_star only need to be finite here. The pile caps they set are applied
                // by the service checks.
                const double k = to_finite_f64(k3, "k3"), f = to_finite_f64(fck_star, "fck_star");
                self.section.kind = {rc::SectionType::Kind::Pile, k, f};
            },
            pyb::arg("k3"), pyb::arg("fck_star"),
            doc("set_pile($self, k3, fck_star)",
                "Make the section a pile (\"pieu\"): the service concrete compression is capped at 0.3 k3 fck* "
                "(mean) and min(0.6 k3 fck*, 0.6 f_ck) (maximum). `k3` is the pile's execution factor and "
                "`fck_star`\nits reduced characteristic strength fck* (MPa).")
                .c_str())
        .def(
            "set_caisson",
            [](S& self) {
                ExclusiveHold hold(self.flag);
                // A caisson carries no pile parameters, so both factors are reset to 0.
                self.section.kind = {rc::SectionType::Kind::Caisson, 0.0, 0.0};
            },
            doc("set_caisson($self)",
                "Make the section a box girder (\"caisson\"): ultimate bending takes eps_c2 as both concrete "
                "strain limits, so pivot B gives way to pivot C with the most compressed fibre at eps_c2.")
                .c_str())
        .def(
            "set_normal",
            [](S& self) {
                ExclusiveHold hold(self.flag);
                // The value-initialised section type, which kind_word reports as "normal" and
                // which clears any pile factors.
                self.section.kind = {};
            },
            doc("set_normal($self)", "Make the section a normal one.").c_str());
}

// What the section holds (shared hold).
void bind_getters(ConcreteSectionClass& cls) {
    cls
        .def_property_readonly(
            "outer",
            [](S& self) {
                // Getters copy the section's data into new Python objects under a shared hold.
                // Values read earlier do not follow later changes.
                SharedHold hold(self.flag);
                return ring_to_py(self.section.outer);
            },
            "The outer contour as stored: a list of (x, y) tuples.")
        .def_property_readonly(
            "holes",
            [](S& self) {
                SharedHold hold(self.flag);
                pyb::list out;
                for (const auto& h : self.section.holes) out.append(ring_to_py(h));
                return out;
            },
            "The voids: a list of rings of (x, y) tuples.")
        .def_property_readonly(
            "bars",
            [](S& self) {
                SharedHold hold(self.flag);
                pyb::list out;
                for (const auto& b : self.section.bars) out.append(pyb::make_tuple(b.x, b.y, b.area, b.confined));
                return out;
            },
            "The bars as (x, y, area, confined) tuples, in declaration order.")
        .def_property_readonly(
            "n_bars",
            [](S& self) {
                SharedHold hold(self.flag);
                return self.section.bars.size();
            },
            "The number of bars.")
        .def_property_readonly(
            "zones",
            [](S& self) {
                SharedHold hold(self.flag);
                pyb::list out;
                // Each zone is copied into a new wrapper, as PyReinfZone holds its zone by value.
                for (const auto& z : self.section.zones) out.append(pyb::cast(PyReinfZone{z}));
                return out;
            },
            "The reinforcement zones as new `ReinfZone` objects, in declaration order.")
        .def_property_readonly(
            "steel_area",
            [](S& self) {
                // Sums bars only, directly from the list: tendons are reported by `tendon_area`,
                // and the cached steel tally is not used.
                SharedHold hold(self.flag);
                double a = 0.0;
                for (const auto& b : self.section.bars) a += b.area;
                return a;
            },
            "The sum of the bar areas (mm²).")
        .def_property_readonly(
            "tendon_area",
            [](S& self) {
                SharedHold hold(self.flag);
                double a = 0.0;
                for (const auto& t : self.section.tendons) a += t.area;
                return a;
            },
            "The sum of the tendon strand areas (mm²).")
        .def_property_readonly(
            "section_type",
            [](S& self) {
                SharedHold hold(self.flag);
                return kind_word(self.section.kind.kind);
            },
            "The section type: \"normal\", \"pieu\" (a pile, `set_pile`) or \"caisson\" (a box girder, "
            "`set_caisson`).")
        .def_static(
            "rebar_area", [](pyb::handle dia) { return bar_area(to_f64(dia, "dia")); }, pyb::arg("dia"),
            doc("rebar_area(dia)", "The area pi d² / 4 of a bar of diameter `dia` (mm²).").c_str());
}

// Properties and frames (shared hold).
void bind_properties(ConcreteSectionClass& cls) {
    cls
        .def(
            "gross_properties",
            [](const S& self) {
                SharedHold hold(self.flag);
                // false asks for the gross properties, with no tendon deduction.
                return props_to_py(self.section.properties(false));
            },
            doc("gross_properties($self)",
                "(area, cx, cy, i_xx, i_yy, i_xy) of the outer contour minus the holes; second moments about "
                "the centroid, i_xx the integral of (y - cy)².")
                .c_str())
        .def(
            "net_properties",
            [](const S& self) {
                SharedHold hold(self.flag);
                // true asks for the net properties, with the tendon deductions that `deduction`
                // gives.
                return props_to_py(self.section.properties(true));
            },
            doc("net_properties($self)",
                "As `gross_properties`, with every tendon deducted as a point area: its duct hole when it has "
                "a duct diameter, else its strand area.")
                .c_str())
        .def(
            "homog_properties",
            [](const S& self, pyb::handle n) {
                SharedHold hold(self.flag);
                // The modular ratio only needs to be finite here.
                const double ratio = to_finite_f64(n, "n");
                return props_to_py(self.section.homog_properties(ratio));
            },
            pyb::arg("n"),
            doc("homog_properties($self, n)",
                "The homogenised section for the modular ratio `n`: the net section plus n times the area of "
                "every bar and every tendon strand.")
                .c_str())
        .def(
            "brut_frame",
            [](const S& self) {
                SharedHold hold(self.flag);
                return frame_to_py(rc::resolve_frame({rc::EffortFrame::Kind::Gross}, self.section));
            },
            doc("brut_frame($self)",
                "The gross principal frame (x0, y0, angle): the gross centroid and the principal-axis angle in "
                "radians, folded into (-pi/4, pi/4]; 0, the drawing's axes, where the two principal moments\n"
                "differ by less than 1e-7 of their sum (a square, a regular polygon), whose axes round-off "
                "would set.")
                .c_str())
        .def(
            "geometric_frame",
            [](const S& self) {
                SharedHold hold(self.flag);
                return frame_to_py(rc::resolve_frame({rc::EffortFrame::Kind::Net}, self.section));
            },
            doc("geometric_frame($self)",
                "The net principal frame (x0, y0, angle): the net centroid and the principal-axis angle in "
                "radians, folded into (-pi/4, pi/4]; 0 where the section is isotropic, as `brut_frame`.")
                .c_str());
}

// Efforts, resultants, symmetry and copies (shared hold).
void bind_resultants(ConcreteSectionClass& cls) {
    cls
        .def(
            "effort_to_analysis",
            [](const S& self, pyb::handle n, pyb::handle mx, pyb::handle my, pyb::handle frame) {
                // The numbers are read with to_f64, so non-finite values are not refused here.
                SharedHold hold(self.flag);  // first: held for the whole call
                const rc::EffortTriple e{to_f64(n, "n"), to_f64(my, "my"), to_f64(mx, "mx")};
                const std::string word = to_str(frame, "frame");
                const auto parsed = rc::parse_frame(word);
                // An unknown frame word sets an error of the package's value-error type and throws
                // error_already_set, which pybind11 passes on to Python as that error.
                if (!parsed) {
                    PyErr_SetString(varnok_value_error_type().ptr(), rc::unknown_frame_message(word).c_str());
                    throw pyb::error_already_set();
                }
                // With both moments zero, the angle of the frame does not enter the moved moments,
                // which take only n times the origin. An unsteady angle then cannot change the
                // result, so no warning is given.
                if (e.sx != 0.0 || e.sy != 0.0) warn_unsteady_frame(*parsed, self.section);
                return effort_to_py(rc::transform_effort(e, rc::resolve_frame(*parsed, self.section)));
            },
            pyb::arg("n"), pyb::arg("mx"), pyb::arg("my"), pyb::arg("frame"),
            doc("effort_to_analysis($self, n, mx, my, frame)",
                "Move an effort (n, m_x, m_y) given in the frame named by `frame` (\"brut\", \"geometrique\" "
                "or \"section\") into the analysis frame: moments about the section origin along the drawing "
                "axes, m_x the integral of sigma y and m_y of sigma x. Returns (n, m_x, m_y).\n\n"
                "Frames: \"brut\" the gross centroid and gross principal axes (`brut_frame()`); \"geometrique\" "
                "(or\n\"geometric\", \"net\") the net centroid and net principal axes (`geometric_frame()`); "
                "\"section\" (or\n\"drawing\") the drawing origin and axes, which returns the effort unchanged. "
                "N in N, moments\nin N mm. The analysis frame is the one `ultimate_bending`, `nonlinear_stress` "
                "and the stress\nchecks read.")
                .c_str())
        .def(
            "section_forces",
            [](const S& self, pyb::handle eps0, pyb::handle chi_x, pyb::handle chi_y) {
                SharedHold hold(self.flag);
                // The strain at (x, y) is eps0 + chi_x x + chi_y y. All three terms must be
                // finite, and tendons do not enter the integration.
                const rc::StrainPlane plane{to_finite_f64(eps0, "eps0"), to_finite_f64(chi_x, "chi_x"),
                                            to_finite_f64(chi_y, "chi_y")};
                return effort_to_py(rc::efforts_of(rc::integrate(self.section, plane)));
            },
            pyb::arg("eps0"), pyb::arg("chi_x"), pyb::arg("chi_y"),
            doc("section_forces($self, eps0, chi_x, chi_y)",
                "The forward section resultants (n, m_x, m_y) of the imposed strain plane, the strain at "
                "(x, y) being eps0 + chi_x x + chi_y y, integrated with the section's own laws by the "
                "mesh-free integrator (concrete, nested regions and bars; tendons take no part). It is the "
                "forward counterpart of `nonlinear_stress`: it reads the capacity of a chosen rupture or "
                "curvature plane directly, for instance for a user concrete curve that carries tension.\n\n"
                "x and y in mm from the drawing origin, chi_x and chi_y in 1/mm, strain compression negative; "
                "the\nresult in N and N mm, moments about the drawing origin (0, 0).")
                .c_str())
        .def(
            "complete_symmetry",
            [](const S& self, pyb::handle sym) {
                SharedHold hold(self.flag);
                const std::string word = to_str(sym, "sym");
                // An unknown symmetry word and a failed completion both raise through unwrap.
                // Otherwise the mirrored section is wrapped in a new Python object, and this one
                // is left unchanged.
                const auto s = unwrap(varnok::symmetry::Symmetry::parse(word));
                return std::make_unique<S>(unwrap(rc::complete_symmetry(self.section, s)));
            },
            pyb::arg("sym"),
            doc("complete_symmetry($self, sym)",
                "The whole section from a half or a quarter: \"y\" mirrors across y = 0, \"z\" across x = 0, "
                "\"yz\" across both. Returns a new section; the bars and tendons given keep their indices and "
                "their mirror images follow, so zones stay valid.")
                .c_str())
        .def("copy", &copy_section, doc("copy($self)", "An independent copy of the section.").c_str());
}

}  // namespace

VARNOK_CLASS(ConcreteSection) {
    // Final, so Python cannot subclass it. The constructor converts the outline first and checks
    // only the outer ring with check_outline. The material card is converted after that.
    ConcreteSectionClass cls(m, "ConcreteSection", pyb::is_final(),
                             doc("ConcreteSection(outer, concrete)", kConcreteSectionDoc).c_str());
    cls
        .def(pyb::init([](pyb::handle outer, pyb::handle concrete) {
                 auto [ring, holes] = outline_arg(outer);
                 unwrap(rc::check_outline(ring, "outer"));
                 const auto& card = to_instance<ConcreteMaterial>(concrete, "concrete", "ConcreteMaterial");
                 // Built positionally from the card, the outline ring and the holes taken from the
                 // outline argument. The other members start empty, so a new section holds no bars
                 // or tendons.
                 rc::ConcreteSection s{card, {}, std::move(ring), std::move(holes), {}, {}, {}, {}};
                 return std::make_unique<S>(std::move(s));
             }),
             pyb::arg("outer"), pyb::arg("concrete"));
    // Each helper attaches its group of methods to this same class object. The value protocols are
    // added after all of them.
    bind_outline_changes(cls);
    bind_bars(cls);
    bind_tendons(cls);
    bind_zones_and_type(cls);
    bind_getters(cls);
    bind_properties(cls);
    bind_resultants(cls);
    // Three callables are passed in: one returns a section's value state, read under a shared
    // hold; one builds a new section from such a state; one makes an independent copy through
    // copy_section.
    add_value_protocols(
        m.attr("ConcreteSection"),
        [](pyb::handle self) {
            const auto& s = self.cast<const S&>();
            SharedHold hold(s.flag);
            return value_state(s.section);
        },
        [](pyb::handle st) { return pyb::cast(std::make_unique<S>(value_from_state<rc::ConcreteSection>(st))); },
        [](pyb::handle self) { return pyb::cast(copy_section(self.cast<const S&>())); });
}

VARNOK_CLASS(ReinfZone) {
    using Z = PyReinfZone;
    // Final, and with no init bound, so Python cannot construct it directly. Here its objects come
    // from the `zones` getter, and they take no holds because each holds its own copy.
    pyb::class_<Z>(m, "ReinfZone", pyb::is_final(),
                   "A declared dimensionable reinforcement zone: a named group of bar indices whose areas scale "
                   "together by one zone factor during sizing.")
        .def_property_readonly("name", [](const Z& z) { return z.zone.name; }, "The zone name.")
        .def_property_readonly(
            "bars",
            [](const Z& z) {
                pyb::list out;
                // The bar indices are copied into a new list. Changing that list does not touch
                // the zone.
                for (auto i : z.zone.bars) out.append(i);
                return out;
            },
            "The indices into `ConcreteSection` bars that scale together.")
        .def_property_readonly(
            "dimensionable", [](const Z& z) { return z.zone.dimensionable; },
            "Whether the zone's total area is a free variable of the zone sizing.")
        .def_property_readonly(
            "control_points", [](const Z& z) { return ring_to_py(z.zone.control_points); },
            "Explicit strain-limit control points `(x, y)` (empty => the sizer auto-selects).");
    add_value_protocols<Z>(m.attr("ReinfZone"));
}

// A free function with no section and no hold. Its arguments become an explicit frame and an
// effort triple, built in the same positional order as `effort_to_analysis`.
VARNOK_FUNCTION(transform_effort) {
    m.def(
        "transform_effort",
        [](pyb::handle n, pyb::handle mx, pyb::handle my, pyb::handle x0, pyb::handle y0, pyb::handle angle) {
            // By the docstring's formula, n = -1000, mx = my = 0, x0 = 50, y0 = 100 and angle = 0
            // give m_y = -50000 and m_x = -100000. The call returns (-1000, -100000, -50000).
            const rc::EffortTriple e{to_f64(n, "n"), to_f64(my, "my"), to_f64(mx, "mx")};
            const rc::ResolvedFrame f{to_f64(x0, "x0"), to_f64(y0, "y0"), to_f64(angle, "angle")};
            return effort_to_py(rc::transform_effort(e, f));
        },
        pyb::arg("n"), pyb::arg("mx"), pyb::arg("my"), pyb::arg("x0"), pyb::arg("y0"), pyb::arg("angle"),
        doc("transform_effort(n, mx, my, x0, y0, angle)",
            "Transform an effort triple `[N, Mx, My]` from a source frame (origin `(x0, y0)` in\nsection "
            "coordinates, axes rotated by `angle` radians) into the Varnok analysis frame\n(moments about the "
            "section coordinate origin). Pair with\n"
            "`ConcreteSection.brut_frame()` / `geometric_frame()`.\n\n"
            "N in N, moments in N mm, `mx` the integral of sigma y dA and `my` that of sigma x dA. Returns\n"
            "(n, m_x, m_y) with m_y = my cos(angle) - mx sin(angle) + n x0 and\n"
            "m_x = my sin(angle) + mx cos(angle) + n y0.")
            .c_str());
}
