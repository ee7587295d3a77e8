// Stress requests on a solved homogeneous section.
#pragma once

#include <span>
#include <vector>

#include "core/error.hpp"
#include "core/section/analysis.hpp"
#include "core/stress/stress.hpp"

namespace varnok::stress {

// Area, second moments, torsion constant and Poisson's ratio of the solved section.
StressConstants constants_of(const section::SolvedSection& s);

Result<StressResult> stress(const section::SolvedSection& s, const LoadCase& load);

// Points in the section's own (global) frame.
Result<std::vector<PointStress>> stress_at(const section::SolvedSection& s,
                                           std::span<const Point> points, const LoadCase& load);

}  // namespace varnok::stress
