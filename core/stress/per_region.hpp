// Nodal stresses of a multi-material mesh: every element with its own modulus and
// Poisson's ratio, and nodal averages that never mix materials.
#pragma once

#include <span>
#include <vector>

#include "core/stress/stress.hpp"

namespace varnok::stress {

// One 25-field result per region r < n_regions, over all nodes; a node that no
// element of region r uses holds zeros in r's result. No load check is made here.
std::vector<StressResult> recover_nodal_per_region(const FieldView& f, const StressConstants& c,
                                                   std::span<const std::uint64_t> element_regions,
                                                   std::span<const double> moduli,
                                                   std::span<const double> torsion_moduli,
                                                   std::span<const double> poissons_ratios,
                                                   std::size_t n_regions, const LoadCase& load);

}  // namespace varnok::stress
