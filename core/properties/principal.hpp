// The principal-axis angle shared by every property and stress routine.
#pragma once

#include <cmath>

namespace varnok::properties {

// Angle (radians) from the x axis to the major principal axis 1, for second
// moments about the centroid (Ixx = int y^2, Iyy = int x^2, Ixy = int xy), in
// [-pi/2, pi/2). Well conditioned whatever Ixy is: 0 for Ixy = 0 with Ixx >= Iyy
// (every axis is principal when Ixx = Iyy), -pi/2 for Ixy = 0 with Ixx < Iyy.
// An Ixy at the rounding level of the moments (a symmetric section turned by 90
// degrees, or moved far from the origin) counts as 0, so that the axis direction,
// and with it the sign of every value along it, does not follow the noise.
inline double principal_angle(double ixx, double iyy, double ixy) {
    if (std::abs(ixy) <= 1e-12 * (std::abs(ixx) + std::abs(iyy))) ixy = 0.0;
    if (ixx == iyy && ixy == 0.0) return 0.0;
    const double a = 0.5 * std::atan2(-2.0 * ixy, ixx - iyy);
    return a == 0.0 ? 0.0 : a;  // never -0
}

}  // namespace varnok::properties
