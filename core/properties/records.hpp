// The mesh-free section property records, shared by the polygon and mesh routes.
#pragma once

namespace varnok::properties {

struct GeometricProperties {
    double area = 0.0;
    double cx = 0.0;
    double cy = 0.0;
    double ixx_c = 0.0;
    double iyy_c = 0.0;
    double ixy_c = 0.0;
    double i11 = 0.0;
    double i22 = 0.0;
    double phi_deg = 0.0;
    double zxx_plus = 0.0;
    double zxx_minus = 0.0;
    double zyy_plus = 0.0;
    double zyy_minus = 0.0;
    double rx = 0.0;
    double ry = 0.0;
    double perimeter = 0.0;
};

struct PlasticProperties {
    double y_pna = 0.0;
    double x_pna = 0.0;
    double sxx = 0.0;
    double syy = 0.0;
    double sf_xx = 0.0;
    double sf_yy = 0.0;
};

// Bounding extremes of the outline that the section moduli measure to.
struct Extremes {
    double x_min = 0.0;
    double x_max = 0.0;
    double y_min = 0.0;
    double y_max = 0.0;
};

// Fills the record from the area moments, the bounding extremes and the perimeter.
GeometricProperties from_moments(double area, double cx, double cy, double ixx, double iyy,
                                 double ixy, const Extremes& extremes, double perimeter);

}  // namespace varnok::properties
