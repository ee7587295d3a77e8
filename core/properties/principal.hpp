// The principal-axis angle shared by every property and stress routine.
#pragma once

#include <cmath>

namespace varnok::properties {

// Angle (radians) from the x axis to the major principal axis 1, for second
// moments about the centroid (Ixx = int y^2, Iyy = int x^2, Ixy = int xy).
// Well conditioned whatever Ixy is: exactly 0 for Ixy = 0 with Ixx >= Iyy (and for
// Ixx = Iyy, where every axis is principal), -pi/2 for Ixy = 0 with Ixx < Iyy.
inline double principal_angle(double ixx, double iyy, double ixy) {
    if (ixx == iyy && ixy == 0.0) return 0.0;
    const double a = 0.5 * std::atan2(-2.0 * ixy, ixx - iyy);
    return a == 0.0 ? 0.0 : a;  // never -0
}

}  // namespace varnok::properties
