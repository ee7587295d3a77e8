#include "core/rc/equilibrium.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/format.hpp"
#include "core/linalg/dense.hpp"

namespace varnok::rc {

namespace {

constexpr double kStartBracket = 0.05;
constexpr int kBracketTests = 41;
constexpr int kBisectionSteps = 200;
constexpr double kBisectionWidth = 1e-14;
constexpr std::uint64_t kNewtonUpdates = 100;
constexpr double kRelativeTolerance = 1e-9;

Error non_finite_target(double n, double sx, double sy) {
    return error::unsupported(
        fmt::format("equilibrium target must be finite, got ({}, {}, {})", n, sx, sy));
}

// Width and height of the bounding box of the outer contour's vertices.
std::pair<double, double> outer_extent(const ConcreteSection& section) {
    if (section.outer.empty()) return {0.0, 0.0};
    double x0 = section.outer.front().x, x1 = x0;
    double y0 = section.outer.front().y, y1 = y0;
    for (const auto& p : section.outer) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return {x1 - x0, y1 - y0};
}

}  // namespace

Result<double> solve_axial_inner(const ConcreteSection& section, std::span<const ResolvedTendon> prestress,
                                 double chi_x, double chi_y, double n_target) {
    if (!std::isfinite(n_target)) return non_finite_target(n_target, 0.0, 0.0);
    auto f = [&](double e) {
        return integrate_prestressed(section, StrainPlane{e, chi_x, chi_y}, prestress).n - n_target;
    };
    double lo = -kStartBracket, hi = kStartBracket;
    double f_lo = f(lo), f_hi = f(hi);
    // A NaN resultant never counts as a sign change: bisecting on it would return an
    // arbitrary end as if it were a root.
    int tests = 1;
    while (!(f_lo * f_hi <= 0.0)) {
        if (tests == kBracketTests)
            return error::singular_system("axial root-find: could not bracket the target force");
        lo *= 2.0;
        hi *= 2.0;
        f_lo = f(lo);
        f_hi = f(hi);
        ++tests;
    }
    for (int step = 0; step < kBisectionSteps; ++step) {
        const double mid = 0.5 * (lo + hi);
        // The width test comes first: the mid returned is the same, one integration less.
        if (std::fabs(hi - lo) <= kBisectionWidth) return mid;
        const double f_mid = f(mid);
        if (f_mid == 0.0) return mid;
        if (f_lo * f_mid <= 0.0) {
            hi = mid;
        } else {
            lo = mid;
            f_lo = f_mid;
        }
    }
    return 0.5 * (lo + hi);
}

Result<PlaneSolution> solve_plane_inner(const ConcreteSection& section, const EffortTriple& target,
                                        const StrainPlane& start, std::span<const ResolvedTendon> prestress) {
    if (!std::isfinite(target.n) || !std::isfinite(target.sx) || !std::isfinite(target.sy))
        return non_finite_target(target.n, target.sx, target.sy);

    const auto [w, h] = outer_extent(section);
    const double length = std::max({w, h, 1.0});
    const double force = std::max(w * h * section.material.f_cd, 1.0);
    const double tol_n = (std::fabs(target.n) + force) * kRelativeTolerance;
    const double tol_sx = (std::fabs(target.sx) + length * force) * kRelativeTolerance;
    const double tol_sy = (std::fabs(target.sy) + length * force) * kRelativeTolerance;

    StrainPlane plane = start;
    std::uint64_t count = 0;
    for (;;) {
        const SectionIntegral s = integrate_prestressed(section, plane, prestress);
        const double r_n = target.n - s.n;
        const double r_sx = target.sx - s.sx;
        const double r_sy = target.sy - s.sy;
        // Written so that a NaN residual fails the test.
        if (std::fabs(r_n) <= tol_n && std::fabs(r_sx) <= tol_sx && std::fabs(r_sy) <= tol_sy)
            return PlaneSolution{plane, EffortTriple{s.n, s.sx, s.sy}, count};
        std::vector<double> k = {s.k00, s.k01, s.k02,  //
                                 s.k01, s.k11, s.k12,  //
                                 s.k02, s.k12, s.k22};
        VARNOK_TRY(const std::vector<double> d, linalg::solve_dense(std::move(k), {r_n, r_sx, r_sy}, 3));
        plane.eps0 += d[0];
        plane.chi_x += d[1];
        plane.chi_y += d[2];
        if (!std::isfinite(plane.eps0) || !std::isfinite(plane.chi_x) || !std::isfinite(plane.chi_y))
            return error::singular_system("equilibrium diverged (non-finite deformation)");
        if (++count == kNewtonUpdates)
            return error::singular_system("plane-section equilibrium did not converge");
    }
}

}  // namespace varnok::rc
