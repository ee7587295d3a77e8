#include "core/properties/records.hpp"

#include <cmath>

#include "core/properties/principal.hpp"

namespace varnok::properties {

GeometricProperties from_moments(double area, double cx, double cy, double ixx, double iyy,
                                 double ixy, const Extremes& e, double perimeter) {
    GeometricProperties g;
    g.area = area;
    g.cx = cx;
    g.cy = cy;
    g.ixx_c = ixx;
    g.iyy_c = iyy;
    g.ixy_c = ixy;
    const double h = (ixx + iyy) / 2.0;
    const double l = std::sqrt(ixy * ixy + ((ixx - iyy) / 2.0) * ((ixx - iyy) / 2.0));
    g.i11 = h + l;
    g.i22 = h - l;
    // The shared principal angle (0 for a polar-symmetric section, whose principal
    // direction is arbitrary), so that phi_deg names the axis the 11/22 values use.
    g.phi_deg = principal_angle(ixx, iyy, ixy) * 57.29577951308232;
    g.zxx_plus = ixx / (e.y_max - cy);
    g.zxx_minus = ixx / (cy - e.y_min);
    g.zyy_plus = iyy / (e.x_max - cx);
    g.zyy_minus = iyy / (cx - e.x_min);
    g.rx = std::sqrt(ixx / area);
    g.ry = std::sqrt(iyy / area);
    g.perimeter = perimeter;
    return g;
}

}  // namespace varnok::properties
