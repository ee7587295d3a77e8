// The principal-axis angle shared by every property, stress, effort-frame and crack
// routine.
#pragma once

#include <cmath>
#include <numbers>

namespace varnok::properties {

// Below this share of Ixx + Iyy the principal moments count as equal and the
// section as isotropic (a square, a regular polygon, a circle): its principal axes
// are then set by round-off and by coordinates given to a few decimals (a 400 mm
// square drawn at a turn and rounded to 1e-6 mm differs by ~1e-9, a 50 mm one by
// ~1e-8), not by its shape. At 1e-7 a rectangle counts as square when its sides
// differ by less than 0.1 ppm, far below any drawing or construction tolerance.
inline constexpr double kIsotropicShare = 1e-7;
// Below this share a component is round-off (a section drawn far from the origin or
// turned by 90 degrees) and counts as zero, so that exact turns give exact axes.
inline constexpr double kRoundOffShare = 1e-12;

struct PrincipalAxes {
    // Radians from the x axis to the major principal axis 1, in [-pi/2, pi/2).
    double angle = 0.0;
    // Both principal moments equal: every axis is principal, the drawing's are taken.
    bool isotropic = false;
};

// For second moments about the centroid (Ixx = int y^2, Iyy = int x^2, Ixy = int xy).
// Guarded on both Ixy and Ixx - Iyy relative to Ixx + Iyy: 0 where the section is
// isotropic, 0 for Ixy = 0 with Ixx > Iyy, -pi/2 for Ixy = 0 with Ixx < Iyy.
inline PrincipalAxes principal_axes(double ixx, double iyy, double ixy) {
    const double scale = std::abs(ixx) + std::abs(iyy);
    double diff = ixx - iyy;
    if (std::hypot(0.5 * diff, ixy) <= 0.5 * kIsotropicShare * scale) return {0.0, true};
    if (std::abs(ixy) <= kRoundOffShare * scale) ixy = 0.0;
    if (std::abs(diff) <= kRoundOffShare * scale) diff = 0.0;
    const double a = 0.5 * std::atan2(-2.0 * ixy, diff);
    // atan2(+-0, negative) is +-pi: keep the half-open range and never give -0.
    if (a >= 0.5 * std::numbers::pi) return {a - std::numbers::pi, false};
    return {a == 0.0 ? 0.0 : a, false};
}

inline double principal_angle(double ixx, double iyy, double ixy) { return principal_axes(ixx, iyy, ixy).angle; }

// The principal angle folded into (-pi/4, pi/4]: the principal axis nearest the
// drawing's x axis, as the effort frames take it.
inline double folded_principal_angle(double ixx, double iyy, double ixy) {
    constexpr double quarter = std::numbers::pi / 4.0;
    double a = principal_angle(ixx, iyy, ixy);
    if (a > quarter)
        a -= 2.0 * quarter;
    else if (a <= -quarter)
        a += 2.0 * quarter;
    return a;
}

}  // namespace varnok::properties
