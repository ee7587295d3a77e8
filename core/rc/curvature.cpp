#include "core/rc/curvature.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/format.hpp"
#include "core/parallel.hpp"
#include "core/rc/equilibrium.hpp"
#include "core/rc/monomial.hpp"

namespace varnok::rc {

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;
constexpr int kYieldBisections = 100;

Status check_call(std::uint64_t steps, double theta, double n) {
    if (steps > kMaxCurvatureSteps)
        return error::unsupported(fmt::format("moment-curvature steps must be at most {}, got {}",
                                              kMaxCurvatureSteps, steps));
    if (!std::isfinite(theta) || !std::isfinite(n))
        return error::unsupported(
            fmt::format("moment-curvature theta and n must be finite, got ({}, {})", theta, n));
    return {};
}

// Gross-section cracking: the extreme tensile fibre at f_ctm under n plus bending.
std::optional<std::pair<double, double>> cracking_marker(const ConcreteSection& section,
                                                         double s, double c, double n) {
    const auto& card = section.material;
    const SectionProperties p = section.properties(false);
    if (!(card.e_cm > 0.0) || !(card.f_ctm > 0.0) || !(p.area > 0.0)) return std::nullopt;
    const double f = card.f_ctm - n / p.area;
    if (!(f > 0.0) || section.outer.empty()) return std::nullopt;
    double e = -std::numeric_limits<double>::infinity();
    for (const auto& v : section.outer) e = std::max(e, (v.x - p.cx) * s - (v.y - p.cy) * c);
    if (!(e > 0.0)) return std::nullopt;
    const double kappa = f / (e * card.e_cm);
    const double chi_x = kappa * s, chi_y = -kappa * c;
    const double m = card.e_cm * std::hypot(chi_x * p.i_yy + chi_y * p.i_xy, chi_x * p.i_xy + chi_y * p.i_xx);
    return std::pair{kappa, m};
}

struct SweepPoint {
    double moment = 0.0;
    double yield_ratio = 0.0;
};

}  // namespace

double MomentCurvature::moment_at(double k) const {
    if (kappa.empty()) return 0.0;
    if (k <= kappa.front()) return moment.front();
    for (std::size_t i = 0; i + 1 < kappa.size(); ++i) {
        if (k <= kappa[i + 1])
            return moment[i] + (moment[i + 1] - moment[i]) * (k - kappa[i]) / (kappa[i + 1] - kappa[i]);
    }
    return moment.back();
}

Result<MomentCurvature> moment_curvature_inner(
    const ConcreteSection& section, std::uint64_t steps, const UltimateResult& ultimate,
    std::optional<std::span<const ResolvedTendon>> given, double theta, double n) {
    VARNOK_CHECK(check_call(steps, theta, n));
    const std::span<const ResolvedTendon> prestress = given.value_or(std::span<const ResolvedTendon>{});
    steps = std::max<std::uint64_t>(steps, 2);
    const double s = std::sin(theta), c = std::cos(theta);
    // Moments are taken about the gross centroid, as the cracking marker is: about
    // the drawing origin an axial force would add n times the centroid's offset, and
    // the curve would change when the section is moved.
    VARNOK_TRY(const SectionProperties gross, section.moment_reference());
    const auto about_centroid = [&](double n_, double sx, double sy) {
        return std::hypot(sx - n_ * gross.cx, sy - n_ * gross.cy);
    };

    MomentCurvature out;
    out.n = n;
    out.kappa_ult = std::hypot(ultimate.plane.chi_x, ultimate.plane.chi_y);
    out.moment_ult = about_centroid(ultimate.n, ultimate.m_y, ultimate.m_x);

    const std::size_t count = static_cast<std::size_t>(steps) + 1;
    out.kappa.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        out.kappa[i] = static_cast<double>(i) * out.kappa_ult / static_cast<double>(steps);

    // One point of the curve: the uniform strain that holds n at curvature kappa, the
    // moment and the largest bar yield ratio.
    const auto point_at = [&](double kappa) -> Result<SweepPoint> {
        const double chi_x = kappa * s, chi_y = -kappa * c;
        VARNOK_TRY(const double eps0, solve_axial_inner(section, prestress, chi_x, chi_y, n));
        const StrainPlane plane{eps0, chi_x, chi_y};
        const SectionIntegral r = integrate_prestressed(section, plane, prestress);
        double ratio = -std::numeric_limits<double>::infinity();
        for (const Bar& bar : section.bars) {
            const double eps_yd = bar.steel.eps_yd;
            if (eps_yd > 0.0) ratio = std::max(ratio, plane.at(bar.x, bar.y) / eps_yd);
        }
        return SweepPoint{about_centroid(r.n, r.sx, r.sy), ratio};
    };

    // Every point is its own root-find: they run on the pool, each into its slot.
    std::vector<SweepPoint> points(count);
    std::vector<std::optional<Error>> failures(count);
    parallel::for_each(
        count,
        [&](std::size_t i) {
            if (parallel::stopping()) return;
            auto p = point_at(out.kappa[i]);
            if (!p.ok())
                failures[i] = std::move(p).error();
            else
                points[i] = p.value();
        },
        1);
    for (auto& failure : failures)
        if (failure) return std::move(*failure);

    out.moment.resize(count);
    for (std::size_t i = 0; i < count; ++i) out.moment[i] = points[i].moment;

    // First yield is solved where the governing bar reaches eps_yd, not read off the
    // step grid: bisection on the curvature between the two steps that straddle it.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (!(points[i + 1].yield_ratio >= 1.0 && points[i].yield_ratio < 1.0)) continue;
        double lo = out.kappa[i], hi = out.kappa[i + 1];
        SweepPoint at_hi = points[i + 1];
        for (int step = 0; step < kYieldBisections && hi - lo > kEpsilon * hi; ++step) {
            const double mid = 0.5 * (lo + hi);
            VARNOK_TRY(const SweepPoint p, point_at(mid));
            if (p.yield_ratio >= 1.0) {
                hi = mid;
                at_hi = p;
            } else {
                lo = mid;
            }
        }
        out.first_yield = std::pair{hi, at_hi.moment};
        break;
    }
    if (!given) out.cracking = cracking_marker(section, s, c, n);
    return out;
}

namespace {

// Past the uniform strain the ultimate plane of a direction may compress the other
// side, which no curvature of this direction's sweep reaches.
Status sweeps_to(const UltimateResult& ultimate, double theta) {
    if (ultimate.plane.chi_x * std::sin(theta) - ultimate.plane.chi_y * std::cos(theta) < 0.0)
        return error::singular_system("ultimate bending: axial force outside the section capacity");
    return {};
}

}  // namespace

Result<MomentCurvature> moment_curvature(const ConcreteSection& section, std::uint64_t steps,
                                         double theta, double n) {
    VARNOK_CHECK(check_call(steps, theta, n));
    VARNOK_TRY(const UltimateResult ultimate, ultimate_bending_inner(section, {}, theta, n));
    VARNOK_CHECK(sweeps_to(ultimate, theta));
    return moment_curvature_inner(section, steps, ultimate, std::nullopt, theta, n);
}

Result<MomentCurvature> moment_curvature_prestressed(const ConcreteSection& section,
                                                     std::uint64_t steps,
                                                     const PrestressState& state, double theta,
                                                     double n) {
    VARNOK_CHECK(check_call(steps, theta, n));
    const auto resolved = resolve(section, state);
    VARNOK_TRY(const UltimateResult ultimate,
               ultimate_bending_inner(section, resolved, theta, n));
    VARNOK_CHECK(sweeps_to(ultimate, theta));
    return moment_curvature_inner(section, steps, ultimate, std::span<const ResolvedTendon>(resolved),
                                  theta, n);
}

}  // namespace varnok::rc
