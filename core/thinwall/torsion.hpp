// Saint-Venant torsion of a wall graph: open branches and closed cells in one solve.
#pragma once

#include <vector>

#include "core/error.hpp"
#include "core/thinwall/graph.hpp"

namespace varnok::thinwall::torsion {

struct UniformTorsion {
    std::vector<double> phi;  // closed-cell flow per unit torque, i -> j positive, 1/mm^2
    std::vector<double> b_k;  // twice the area swept by each wall about the mid-point centroid
    double k0 = 0.0;          // open part, sum of the walls' t^3/3 integrals
    double k1 = 0.0;          // closed-cell part
    double k = 0.0;
};

// Whether the cells carry torque by circulation: K1 above this share of K is more
// than the rounding of an open profile's K1 (zero in exact arithmetic).
inline constexpr double kClosedShare = 1e-6;
inline bool has_cells(double k1, double k) { return k1 > kClosedShare * k; }

Result<UniformTorsion> uniform_torsion(const WallGraph& graph);
// With wall k's stiffness scaled by weight[k] (its shear modulus over the reference
// one): K is then sum(G_k K_k) / G, and phi the flows of that torque.
Result<UniformTorsion> uniform_torsion(const WallGraph& graph, const std::vector<double>& weight);

}  // namespace varnok::thinwall::torsion
