// Ultimate bending of a concrete section by the EN 1992 pivot method: the strain
// plane turns about pivot B (concrete at eps_cu), A (steel at eps_ud) or C (eps_c at
// a fixed depth), whichever governs, for one neutral-axis direction and axial force.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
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
// curvature `rate` per unit t. Where a law has a corner at the uniform strain the
// tangent it reports lies between its two slopes: the slope read is then at most the
// true one, and a side is searched that might not have needed it.
PivotCSlopes pivot_c_slopes(const SectionIntegral& uniform, double s, double c, double y_c, double y_o, double rate);

// theta turns the section so that the compressed side lies towards the largest
// y' = y cos(theta) - x sin(theta); `prestress` empty leaves the tendons out (they
// still count for the depths). Every n between the pivot-A tension end and the
// compression end of pivot_c_end has a plane: the direction's own pivot-B, A and C
// planes, and past the uniform strain the other side's pivot-C planes up to the end
// (so a direction and its opposite meet there; such a plane compresses the other side
// more, and d_n is measured from that side). Fails for a section without depth in that
// direction ("zero-depth section"), an axial force no pivot plane reaches, a plane that
// integrated again on the section as drawn misses n by more than 1e-7 of the force
// scale, or a non-finite theta or n.
Result<UltimateResult> ultimate_bending_inner(const ConcreteSection& section,
                                              std::span<const ResolvedTendon> prestress, double theta,
                                              double n);

// The strain of the ultimate plane at the gross centroid against eps_c2.
struct Pivot3Verdict {
    double eps_centroid = 0.0;
    double eps_limit = 0.0;
    bool ok = false;
};

Pivot3Verdict pivot3_verdict(const ConcreteSection& section, const UltimateResult& ultimate);

// The limits of the pivot diagram that `plane` passes, as ultimate bending draws them:
// the most compressed fibre beyond eps_cu, the strain at the pivot-C depth
// (1 - eps_c / eps_cu) h below it beyond eps_c (fibres and h over the outer contour's
// vertices, the bars and the tendons, along the plane's gradient), a bar whose card sets an ultimate strain (hardening, or
// with_eps_ud) stretched past it, and with `prestress` a tendon whose total strain
// passes its strand's eps_ud. Labels name the strain, e.g. "concrete (eps_cu2)",
// "bar 0 (eps_ud)"; empty within the diagram.
std::vector<std::string> ultimate_limits_passed(const ConcreteSection& section, const StrainPlane& plane,
                                                std::span<const ResolvedTendon> prestress);

}  // namespace varnok::rc
