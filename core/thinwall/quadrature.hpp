// Integrals along a wall of linearly varying thickness whose integrand may hold the
// logarithm of the thickness: the warping of a tapered wall that circulates.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

#include "core/gauss.hpp"

namespace varnok::thinwall {

// The points s and weights of the integral over [a, b] of a wall whose thickness is
// t_a at a and t_b at b, each handed to visit(s, weight): one pass for many sums.
// The integrands are polynomials in s and ln t(s), times 1/t(s) at most, analytic but
// for t = 0 outside the wall: on pieces over which t changes by a quarter at most
// that point lies nine half-pieces away, and 8 Gauss points leave an error below
// 1e-19 of the integrand, exact in double precision. A uniform wall is one piece,
// exact for degree 15.
template <class Visit>
void wall_points(double a, double b, double t_a, double t_b, Visit&& visit) {
    if (!(b > a)) return;
    const double lo = std::fmin(t_a, t_b), hi = std::fmax(t_a, t_b);
    const double pieces = std::ceil(std::log(hi / lo) / std::log(1.25));
    const std::size_t n = pieces > 1.0 ? static_cast<std::size_t>(pieces) : 1;
    // Piece ends spaced so that t grows by one ratio per piece.
    const double q = n > 1 ? std::pow(t_b / t_a, 1.0 / static_cast<double>(n)) : 1.0;
    double left = a, tp = t_a;
    for (std::size_t p = 0; p < n; ++p) {
        tp *= q;
        const double right = p + 1 == n ? b : a + (b - a) * (tp - t_a) / (t_b - t_a);
        const double mid = (left + right) / 2.0, half = (right - left) / 2.0;
        for (std::size_t g = 0; g < kGauss8X.size(); ++g) {
            visit(mid - half * kGauss8X[g], half * kGauss8W[g]);
            visit(mid + half * kGauss8X[g], half * kGauss8W[g]);
        }
        left = right;
    }
}

// Integral of f(s) over [a, b] along such a wall.
template <class F>
double along_wall(double a, double b, double t_a, double t_b, F&& f) {
    double sum = 0.0;
    wall_points(a, b, t_a, t_b, [&](double s, double w) { sum += w * f(s); });
    return sum;
}

}  // namespace varnok::thinwall
