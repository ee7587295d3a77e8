/*
 * Validates and evaluates a stress-strain law made of one cubic per strain interval. make checks
 * the break-points and coefficient sets and stores them. interval picks the set for a strain, and
 * value and derivative evaluate that set's cubic in the strain itself.
 */
#include "core/material/piecewise.hpp"

#include <cmath>

#include "core/format.hpp"

namespace varnok::material {

Result<PiecewiseCubic> PiecewiseCubic::make(std::vector<double> breaks, std::vector<Cubic> coeffs,
                                            double eps_min, double eps_max) {
    if (breaks.size() < 2)
        return error::unsupported("PiecewiseCubic needs at least two break-points (one interval)");
    if (coeffs.size() != breaks.size() - 1)
        return error::unsupported(
            fmt::format("PiecewiseCubic: {} coefficient sets for {} break-points (need breaks - 1)",
                        coeffs.size(), breaks.size()));
    // Strictly increasing keeps each interval non-empty, so interval gives each strain exactly one
    // set.
    for (std::size_t i = 1; i < breaks.size(); ++i)
        if (breaks[i] <= breaks[i - 1])
            return error::unsupported("PiecewiseCubic break-points must be strictly increasing");
    if (eps_min >= eps_max) return error::unsupported("PiecewiseCubic needs eps_max > eps_min");
    // A NaN slips through every comparison above; it must not reach the law.
    for (std::size_t i = 0; i < breaks.size(); ++i)
        if (!std::isfinite(breaks[i]))
            return error::unsupported(fmt::format(
                "PiecewiseCubic break-point {} must be a finite value, got {}", i, breaks[i]));
    for (std::size_t i = 0; i < coeffs.size(); ++i)
        for (double c : coeffs[i])
            if (!std::isfinite(c))
                return error::unsupported(fmt::format(
                    "PiecewiseCubic coefficient set {} must hold finite values, got {}", i, c));
    VARNOK_CHECK(require_finite("PiecewiseCubic", "eps_min", eps_min));
    VARNOK_CHECK(require_finite("PiecewiseCubic", "eps_max", eps_max));

    PiecewiseCubic law;
    // Only the inner break-points are reported as breakpoints; the outer two just bound the table.
    law.interior.assign(breaks.begin() + 1, breaks.end() - 1);
    law.breaks = std::move(breaks);
    law.coeffs = std::move(coeffs);
    law.eps_min = eps_min;
    law.eps_max = eps_max;
    return law;
}

std::size_t PiecewiseCubic::interval(double eps) const {
    // The guard covers a default-built law, whose sets are empty.
    const std::size_t last = coeffs.empty() ? 0 : coeffs.size() - 1;
    // Scans from the top down. With breaks {-0.0035, -0.002, 0, 0.01} and three sets, 0.02 finds i
    // = 3 and is clamped to set 2, while -0.01 matches nothing and falls to set 0.
    for (std::size_t i = breaks.size(); i-- > 0;)
        if (eps >= breaks[i]) return i < last ? i : last;
    return 0;
}

double PiecewiseCubic::value(double eps) const {
    const Cubic& c = coeffs[interval(eps)];
    // Horner's form of c0 + c1 eps + c2 eps² + c3 eps³.
    return ((c[3] * eps + c[2]) * eps + c[1]) * eps + c[0];
}

double PiecewiseCubic::derivative(double eps) const {
    const Cubic& c = coeffs[interval(eps)];
    // The derivative c1 + 2 c2 eps + 3 c3 eps² in Horner's form.
    return (3.0 * c[3] * eps + 2.0 * c[2]) * eps + c[1];
}

}  // namespace varnok::material
