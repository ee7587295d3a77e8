// The finite-element warping and shear solve: one modulus-weighted Laplacian,
// factorised once, solved for the warping function and the two shear functions.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "core/error.hpp"
#include "core/linalg/sparse_cholesky.hpp"
#include "core/mesh/mesh.hpp"

namespace varnok::fea {

// Area moments in the order (A, cx, cy, Ixx, Iyy, Ixy), second moments about the centroid.
using AreaMoments = std::array<double, 6>;

struct Solve {
    std::vector<double> omega;    // warping function, 0 at node 0
    std::vector<double> psi;      // shear function carrying vx, 0 at node 0
    std::vector<double> phi;      // shear function carrying vy, 0 at node 0
    std::vector<double> f_omega;  // torsion load vector before pinning
};

// The assembled, pinned system: lower-triangle triplets and the three loads.
struct Assembly {
    std::size_t n = 0;
    linalg::Triplets lower;                     // node 0 pinned
    std::array<std::vector<double>, 3> loads;   // f_omega, f_psi, f_phi before pinning
    linalg::Layout layout;                      // the nodes, for the ordering
};

// The steps of the weighted solve, exposed for the benchmarks' phase timings.
// `shear_nu` is the Poisson's ratio of the shear denominator 2 (1 + nu) D that the
// shear functions are later divided by; by default each element's own. Where the
// elements' ratios differ it must be that one scalar: the shear stresses balance the
// shear force only when the shear loads are E (Ixx x - Ixy y) times one factor.
Result<Assembly> assemble(const mesh::Mesh& mesh, const AreaMoments& moments,
                          const std::vector<double>& moduli,
                          const std::vector<double>& poissons_ratios,
                          std::optional<double> shear_nu = std::nullopt);

// The factorisation's failure as the engine's error. A non-positive pivot also names
// the mesh node it fell on and where that node sits and, where the elements' moduli
// differ, the ratio of the largest to the smallest: a contrast near 1/epsilon leaves
// the system numerically singular.
Error factor_error(const linalg::SparseFailure& failure, const mesh::Mesh& mesh, const std::vector<double>& moduli);

// Per-element moduli and Poisson's ratios (at least one entry per element);
// `shear_nu` as for `assemble`.
Result<Solve> assemble_and_solve_weighted(const mesh::Mesh& mesh, const AreaMoments& moments,
                                          const std::vector<double>& moduli,
                                          const std::vector<double>& poissons_ratios,
                                          std::optional<double> shear_nu = std::nullopt);
// Unit modulus and one Poisson's ratio for every element.
Result<Solve> assemble_and_solve(const mesh::Mesh& mesh, const AreaMoments& moments, double nu);

// The three columns solved with one factorisation, in the order given.
Result<std::array<std::vector<double>, 3>> solve_three(const linalg::CholeskyFactor& factor,
                                                       std::size_t n,
                                                       std::array<std::vector<double>, 3> rhs);

}  // namespace varnok::fea
