// Warping and shear properties recovered from a finite-element solve.
#pragma once

#include <span>
#include <vector>

#include "core/error.hpp"
#include "core/fea/solve.hpp"
#include "core/geometry/point.hpp"
#include "core/mesh/mesh.hpp"

namespace varnok::properties {

// The 14 element-integral sums of the recovery; s_x and s_y carry each element's nu / 2.
struct Recovery {
    double a_e = 0, q_w = 0, i_ww = 0, i_xw = 0, i_yw = 0, s_x = 0, s_y = 0;
    double k_x = 0, k_y = 0, k_xy = 0, m_x = 0, m_y = 0, m_11 = 0, m_22 = 0;

    Recovery& operator+=(const Recovery& o);
};

struct WarpingProperties {
    double j = 0, cw = 0;
    double x_se = 0, y_se = 0, x_st = 0, y_st = 0;
    double a_sx = 0, a_sy = 0, a_sxy = 0;
    double beta_x_plus = 0, beta_x_minus = 0, beta_y_plus = 0, beta_y_minus = 0;
    double x11_se = 0, y22_se = 0, x11_st = 0, y22_st = 0;
    double a_s11 = 0, a_s22 = 0;
    double beta_11_plus = 0, beta_11_minus = 0, beta_22_plus = 0, beta_22_minus = 0;
};

// Parallel sums over the elements; the same bits at any thread count. The moments
// of the warping (q_w, i_ww, i_xw, i_yw) are taken of `warping`, one value per node,
// by default solve.omega.
Recovery recover_scalars(const fea::Solve& solve, std::span<const mesh::Tri6> elements,
                         const std::vector<geometry::Point>& centroidal_nodes,
                         const fea::AreaMoments& moments, const std::vector<double>& moduli,
                         const std::vector<double>& poissons_ratios, std::span<const double> warping = {});

// `warping` as for recover_scalars: the warping constant and the Trefftz centre are
// of that function (a composite's twist warps it with the shear moduli), the torsion
// constant always of solve.omega, the solution of its own loads.
Result<WarpingProperties> recover_warping_weighted(const fea::Solve& solve,
                                                   std::span<const mesh::Tri6> elements,
                                                   const std::vector<geometry::Point>& centroidal_nodes,
                                                   double nu, const fea::AreaMoments& moments,
                                                   const std::vector<double>& moduli,
                                                   const std::vector<double>& poissons_ratios,
                                                   std::span<const double> warping = {});

Result<WarpingProperties> recover_warping(const fea::Solve& solve, std::span<const mesh::Tri6> elements,
                                          const std::vector<geometry::Point>& centroidal_nodes, double nu,
                                          const fea::AreaMoments& moments);

// Nodes moved by (-cx, -cy).
std::vector<geometry::Point> centroidal(std::span<const geometry::Point> nodes,
                                        const fea::AreaMoments& moments);

// Solve and recovery for a bare mesh (unit modulus).
Result<WarpingProperties> warping(const mesh::Mesh& mesh, const fea::AreaMoments& moments, double nu);

}  // namespace varnok::properties
