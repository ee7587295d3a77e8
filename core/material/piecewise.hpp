// A user stress-strain law: one cubic in the strain itself per strain interval.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "core/material/constitutive.hpp"

namespace varnok::material {

// (c0, c1, c2, c3): stress = c0 + c1 eps + c2 eps^2 + c3 eps^3.
using Cubic = std::array<double, 4>;

struct PiecewiseCubic {
    std::vector<double> breaks;    // n >= 2, strictly increasing
    std::vector<Cubic> coeffs;     // n - 1 sets; set i starts at breaks[i]
    std::vector<double> interior;  // breaks without the first and the last
    double eps_min = 0.0;          // crushing strain (negative)
    double eps_max = 0.0;

    // Checks, first failure winning: at least two break-points, one set per interval,
    // strictly increasing break-points, eps_min < eps_max, every value finite.
    static Result<PiecewiseCubic> make(std::vector<double> breaks, std::vector<Cubic> coeffs,
                                       double eps_min, double eps_max);

    // The interval that holds eps: the last break-point at or below it, clamped to the
    // last set; below the first break-point (or NaN) the first set. Never clamps eps.
    std::size_t interval(double eps) const;
    double value(double eps) const;
    double derivative(double eps) const;

    double stress(double eps) const { return value(eps); }
    double tangent(double eps) const { return derivative(eps); }
    std::span<const double> breakpoints() const { return interior; }
};

static_assert(StressStrainProfile<PiecewiseCubic>);

}  // namespace varnok::material
