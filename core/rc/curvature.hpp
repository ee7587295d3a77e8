// Moment-curvature response of a concrete section at a constant axial force.
#pragma once

#include <cstdint>
#include <span>
#include <optional>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/rc/prestress.hpp"
#include "core/rc/section.hpp"
#include "core/rc/ultimate.hpp"

namespace varnok::rc {

// The most points a sweep may be asked for: every step is an axial root-find.
inline constexpr std::uint64_t kMaxCurvatureSteps = 100000;

struct MomentCurvature {
    std::optional<std::pair<double, double>> cracking;     // (kappa_cr, M_cr)
    std::optional<std::pair<double, double>> first_yield;  // (kappa_y, M_y)
    std::vector<double> kappa;   // ascending from 0 (1/mm)
    std::vector<double> moment;  // magnitude about the gross centroid (N mm)
    double n = 0.0;
    double kappa_ult = 0.0;
    double moment_ult = 0.0;

    // Linear interpolation; the end moments beyond either end, 0 for an empty curve.
    double moment_at(double kappa) const;
};

// The sweep from zero to the curvature of `ultimate` (computed for the same theta,
// n and prestress) in `steps` equal steps (at least 2). Without a prestress (none,
// not an empty one) the curve carries the gross-section cracking marker.
Result<MomentCurvature> moment_curvature_inner(
    const ConcreteSection& section, std::uint64_t steps, const UltimateResult& ultimate,
    std::optional<std::span<const ResolvedTendon>> prestress, double theta, double n);

// Ultimate bending without prestress, then the sweep.
Result<MomentCurvature> moment_curvature(const ConcreteSection& section, std::uint64_t steps,
                                         double theta, double n);

// The same with the tendons of `state`.
Result<MomentCurvature> moment_curvature_prestressed(const ConcreteSection& section,
                                                     std::uint64_t steps,
                                                     const PrestressState& state, double theta,
                                                     double n);

}  // namespace varnok::rc
