// Ultimate bending of a concrete section by the EN 1992 pivot method: the strain
// plane turns about pivot B (concrete at eps_cu), A (steel at eps_ud) or C (eps_c at
// a fixed depth), whichever governs, for one neutral-axis direction and axial force.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/rc/monomial.hpp"
#include "core/rc/prestress.hpp"
#include "core/rc/section.hpp"

namespace varnok::rc {

enum class Pivot : std::uint8_t { A = 0, B = 1, C = 2 };

struct UltimateResult {
    // Neutral-axis depth below the most compressed fibre (mm); +inf for a plane
    // without curvature.
    double d_n = 0.0;
    // d_n / d, d the effective depth; NaN when d <= 0.
    double k_u = 0.0;
    double n = 0.0;
    // Sy and Sx of the final plane about the section origin (the Python order).
    double m_x = 0.0;
    double m_y = 0.0;
    StrainPlane plane;
    Pivot pivot = Pivot::B;
};

// The concrete strain pair (eps_c, eps_cu) of the pivot diagram, positive magnitudes:
// from the base card's law, or (eps_c2, eps_c2) for a caisson when `caisson_kind`.
std::pair<double, double> pivot_strains(const ConcreteSection& section, bool caisson_kind);

// The pivot strain pair of one concrete card, as pivot_strains reads the base card's.
std::pair<double, double> card_pivot_strains(const material::ConcreteMaterial& m, const SectionType& kind,
                                             bool caisson_kind);

// The concrete limits of the pivot diagram along y' = y c - x s, where several
// concretes share the section: each concrete's reach below ymax (d_top) and above ymin
// (d_bottom), over the vertices bounding the area it governs and, with `with_steel`,
// the bars and tendons it holds, with its own eps_cu; and the uniform strain eps_c,
// the least of the concretes' eps_c (no concrete is shortened past its own).
struct PivotLimits {
    struct Reach {
        double d_top = 0.0;
        double d_bottom = 0.0;
        double eps_cu = 0.0;
        const material::ConcreteMaterial* card = nullptr;
    };
    std::vector<Reach> reach;
    double eps_c = 0.0;
    double ymax = 0.0;
    double ymin = 0.0;
    // Pivot B: the curvature of the plane whose neutral axis lies x below ymax (above
    // ymin for `from_bottom`) that brings the first concrete to its own eps_cu.
    double kappa(double x, bool from_bottom = false) const;
};

PivotLimits pivot_limits(const ConcreteSection& section, double s, double c, bool caisson_kind, bool with_steel);

// The least eps_c of the section's concretes: the uniform strain of pivot C.
double uniform_pivot_strain(const ConcreteSection& section, bool caisson_kind);

// The least eps_c2 of the section's concretes, whatever their laws.
double least_eps_c2(const ConcreteSection& section);

// The uniform strain of the tension end: where the first steel reaches its ultimate
// strain (a bar whose card sets one, or a tendon under prestress), else the largest
// bar yield strain; none for a section with neither.
std::optional<double> tension_end_strain(const ConcreteSection& section, std::span<const ResolvedTendon> prestress);

// The one-sided slopes dN/d|t| of the axial force at t = 0 of pivot_c_end's family,
// towards t < 0 and towards t > 0.
struct PivotCSlopes {
    double below = 0.0;
    double above = 0.0;
};

// The pivot-C planes of both sides of a direction as one family of parameter t in
// [-1, 1]: t = -1 the plane with its neutral axis at the far fibre of the side the
// direction compresses, t = 0 the uniform -eps_c, t = 1 the same plane for the other
// side (each side's planes turning about its own pivot-C level). Given the axial force
// along t, returns where the family is most compressed: the section's compression end
// in that direction; 0 when the uniform strain is the end. With `slopes` (where
// pivot_c_convex holds) a side whose slope is not negative ends at the uniform strain
// unsearched and the others are searched over the whole side; without them both sides
// are scanned at 33 points and the end sought within a step of the best (taken as
// unimodal along the family). Each search stops once the best force lies within 1e-12
// of itself above the bound that convexity puts under the force.
// The end lies off the uniform strain where steel still elastic at eps_c lies nearer
// one face than that side's pivot-C level (bars at the soffit only, say).
double pivot_c_end(const std::function<double(double)>& n_of, std::optional<PivotCSlopes> slopes = std::nullopt);

// Whether the axial force is convex along each side of the pivot-C family of the
// direction (s, c) over the depths [ymin, ymax] of y' = y c - x s: every concrete card
// parabola-rectangle, bilinear or linear (stresses convex in the strain over the
// family's [-eps_cu, 0]), no tendon under prestress, and every bar within the depths
// (in compression throughout, where a bar's law is convex).
bool pivot_c_convex(const ConcreteSection& section, std::span<const ResolvedTendon> prestress, double s, double c,
                    double ymin, double ymax);

// pivot_c_end's slopes read from the tangent stiffness of the uniform plane, for the
// family turning about the levels y_c (t < 0) and y_o (t > 0) of y' = y c - x s by
// curvature `rate_below` (t < 0) and `rate_above` (t > 0) per unit t. Where a law has a corner at the uniform strain the
// tangent it reports lies between its two slopes: the slope read is then at most the
// true one, and a side is searched that might not have needed it.
PivotCSlopes pivot_c_slopes(const SectionIntegral& uniform, double s, double c, double y_c, double y_o,
                            double rate_below, double rate_above);

// theta turns the section so that the compressed side lies towards the largest
// y' = y cos(theta) - x sin(theta); `prestress` empty leaves the tendons out (they
// still count for the depths). Every n between the pivot-A tension end and the
// compression end of pivot_c_end has a plane: the direction's own pivot-B, A and C
// planes, and past the uniform strain the other side's pivot-C planes up to the end
// (so a direction and its opposite meet there; such a plane compresses the other side
// more, and d_n is measured from that side). Fails for a section without depth in that
// direction ("zero-depth section"), an axial force no pivot plane reaches (one that
// misses either end, the uniform tension plane of tension_end_strain or the
// compression end, by no more than 1e-9 of the force there is carried by that end's
// plane), a plane that
// integrated again on the section as drawn misses n by more than 1e-7 of the force
// scale, or a non-finite theta or n.
Result<UltimateResult> ultimate_bending_inner(const ConcreteSection& section,
                                              std::span<const ResolvedTendon> prestress, double theta,
                                              double n);

// The strain of the ultimate plane at the gross centroid against eps_c2 (the least of
// the concretes').
struct Pivot3Verdict {
    double eps_centroid = 0.0;
    double eps_limit = 0.0;
    bool ok = false;
};

Pivot3Verdict pivot3_verdict(const ConcreteSection& section, const UltimateResult& ultimate);

// The strain limits of an ultimate state, read on a plane by strain_limits_passed.
// Bars are held either as ultimate bending holds them (Card: a bar whose card sets an
// ultimate strain, hardening or with_eps_ud, at that strain), every bar at its card's
// eps_ud (Every), or within a design band (Band: every bar that carries area and
// every vertex of the outline within [-eps_cu, eps_max], and no bar past its eps_ud).
enum class BarLimit : std::uint8_t { Card = 0, Every = 1, Band = 2 };

struct StrainLimits {
    double eps_cu = 0.0;  // shortening of the most compressed fibre, a positive magnitude
    // With eps_c > 0, pivot C: the strain (1 - eps_c / eps_cu) h below the most
    // compressed fibre no shorter than -eps_c.
    double eps_c = 0.0;
    BarLimit bars = BarLimit::Card;
    double eps_max = 0.0;  // the band's elongation limit (BarLimit::Band)
};

// One limit a plane passes, and the strain by which it passes it.
struct StrainExcess {
    enum class Kind : std::uint8_t { Concrete = 0, PivotC = 1, Bar = 2, Tendon = 3 };
    Kind kind = Kind::Concrete;
    std::size_t index = 0;  // the bar or tendon
    double excess = 0.0;
};

// A strain past its limit by no more than this fraction of the limit counts as on it:
// a converged plane reaches a limit only to its round-off.
inline constexpr double kStrainLimitTolerance = 1e-7;

// Whether `strain` lies past `limit`, beyond the tolerance, on the side `sign` (+1
// elongation past an upper limit, -1 shortening past a lower one).
inline bool past_limit(double strain, double limit, double sign) {
    return sign * (strain - limit) > kStrainLimitTolerance * std::abs(limit);
}

// The limits `plane` passes: the most compressed fibre, and pivot C over the depth,
// both over the outer contour's vertices, the bars and the tendons, along the plane's
// gradient; the bars as `limits.bars` says; and with `prestress` a tendon whose total
// strain passes its strand's eps_ud. In the order concrete, pivot C, bars, tendons;
// empty within the limits.
std::vector<StrainExcess> strain_limits_passed(const ConcreteSection& section, const StrainPlane& plane,
                                               std::span<const ResolvedTendon> prestress,
                                               const StrainLimits& limits);

// "concrete (<concrete>)", "pivot C (<pivot_c>)", "bar i (eps_ud)", "tendon i (eps_ud)".
std::string excess_label(const StrainExcess& excess, std::string_view concrete, std::string_view pivot_c);

// The limits of the pivot diagram that `plane` passes, as ultimate bending draws them:
// the most compressed fibre beyond eps_cu, the strain at the pivot-C depth
// (1 - eps_c / eps_cu) h below it beyond eps_c (fibres and h over the outer contour's
// vertices, the bars and the tendons, along the plane's gradient), a bar whose card sets an ultimate strain (hardening, or
// with_eps_ud) stretched past it, and with `prestress` a tendon whose total strain
// passes its strand's eps_ud (strain_limits_passed). Labels name the strain, and
// pivot C its depth, e.g. "concrete (eps_cu2)", "pivot C (eps_c2 at 0.429 h)",
// "bar 0 (eps_ud)"; empty within the diagram. Where several concretes share the
// section, each is held to its own eps_cu at its own extreme fibre, and pivot C is read
// at the level ultimate bending turns it about, against the least eps_c (PivotLimits).
std::vector<std::string> ultimate_limits_passed(const ConcreteSection& section, const StrainPlane& plane,
                                                std::span<const ResolvedTendon> prestress);

}  // namespace varnok::rc
