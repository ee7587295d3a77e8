// The 4-point triangle rule and the quadratic 6-node shape functions at its points,
// shared by the warping solve and the property recovery.
#pragma once

#include <array>

namespace varnok::fea {

struct QuadPoint {
    std::array<double, 6> dxi;   // dN/dxi
    std::array<double, 6> deta;  // dN/deta
    std::array<double, 6> n;     // N
    double weight;
};

// Node order: corner 0, corner 1, corner 2, midsides 0-1, 1-2, 2-0;
// L1 = xi, L2 = eta, L3 = 1 - xi - eta.
constexpr QuadPoint quad_point(double xi, double eta, double weight) {
    const double l1 = xi, l2 = eta, l3 = 1.0 - xi - eta;
    return QuadPoint{
        {4.0 * l1 - 1.0, 0.0, -(4.0 * l3 - 1.0), 4.0 * l2, -4.0 * l2, 4.0 * l3 - 4.0 * l1},
        {0.0, 4.0 * l2 - 1.0, -(4.0 * l3 - 1.0), 4.0 * l1, 4.0 * l3 - 4.0 * l2, -4.0 * l1},
        {l1 * (2.0 * l1 - 1.0), l2 * (2.0 * l2 - 1.0), l3 * (2.0 * l3 - 1.0), 4.0 * l1 * l2,
         4.0 * l2 * l3, 4.0 * l3 * l1},
        weight};
}

inline constexpr std::array<QuadPoint, 4> kRule = {
    quad_point(1.0 / 3.0, 1.0 / 3.0, -27.0 / 48.0),
    quad_point(0.6, 0.2, 25.0 / 48.0),
    quad_point(0.2, 0.6, 25.0 / 48.0),
    quad_point(0.2, 0.2, 25.0 / 48.0),
};

// The isoparametric map of one element at one rule point.
struct PointMap {
    double x = 0, y = 0;     // the point
    double det = 0;          // signed Jacobian determinant
    std::array<double, 6> dx{}, dy{};  // dN/dx, dN/dy
};

inline PointMap map_point(const QuadPoint& q, const std::array<double, 6>& xs,
                          const std::array<double, 6>& ys) {
    double xxi = 0, yxi = 0, xeta = 0, yeta = 0;
    PointMap m;
    for (int i = 0; i < 6; ++i) {
        xxi += q.dxi[i] * xs[i];
        yxi += q.dxi[i] * ys[i];
        xeta += q.deta[i] * xs[i];
        yeta += q.deta[i] * ys[i];
        m.x += q.n[i] * xs[i];
        m.y += q.n[i] * ys[i];
    }
    m.det = xxi * yeta - yxi * xeta;
    for (int i = 0; i < 6; ++i) {
        m.dx[i] = (yeta * q.dxi[i] - yxi * q.deta[i]) / m.det;
        m.dy[i] = (xxi * q.deta[i] - xeta * q.dxi[i]) / m.det;
    }
    return m;
}

}  // namespace varnok::fea
