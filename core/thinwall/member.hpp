// The section constants that a member's stiffness sees when its walls are of several
// materials.
#pragma once

#include "core/error.hpp"
#include "core/material/elastic.hpp"
#include "core/thinwall/analysis.hpp"
#include "core/thinwall/graph.hpp"

namespace varnok::thinwall {

// `section` (the geometric constants of `graph`) as the member sees them, in units of
// the `reference` material: each wall's torsion weighted by G_k / G (k0, k1, k, phi),
// its warping by E_k / E, the sectorial coordinate made principal about the weighted
// shear centre (omega, i_omega_k, i_omega, s_omega, shear_centre) and ic weighted by
// G_k / G about that centre. Walls all of the reference material keep `section`.
Result<ThinWallResults> member_constants(const WallGraph& graph, const ThinWallResults& section,
                                         const material::Material& reference);

}  // namespace varnok::thinwall
