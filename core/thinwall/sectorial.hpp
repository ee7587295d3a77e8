// Principal sectorial coordinate about the shear centre, for open and closed walls,
// and the warping constant.
#pragma once

#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/thinwall/graph.hpp"
#include "core/thinwall/torsion.hpp"

namespace varnok::thinwall::sectorial {

struct Sectorial {
    std::vector<double> i_omega_k;  // per wall, integral of (omega - mean)^2 t ds
    std::vector<double> omega;      // per node, omega minus its mean
    double i_omega = 0.0;  // zero, with omega, when the section does not warp
    double s_omega = 0.0;  // integral of (omega - mean) t ds: zero up to rounding
    double ic = 0.0;       // sum of wall area times squared distance from the shear centre
    std::pair<double, double> shear_centre;
};

// I_w is the square of a sectorial coordinate of size R^2 at most (R the reach of the
// section from its centroid). Below this share of I_p R^2 the coordinate is under
// 1e-7 R^2: its rounding (1e-16 R^2 times the conditioning of the solves) is far
// below, and the member's end disturbance fades within a hair of the end.
inline constexpr double kNoWarping = 1e-14;

// A sectorial coordinate along the walls: on wall k, w(s) = start[k] + slope[k] s -
// circ[k] psi_k(s), psi_k the integral of ds/t from the wall's start. The circulation
// term (the cells' shear strain) makes w logarithmic along a tapered cell wall.
struct AlongWalls {
    std::vector<double> start, slope, circ;
};

// A sectorial coordinate made principal with wall weights.
struct Principal {
    AlongWalls along;               // the principal coordinate
    std::vector<double> omega;      // per node
    std::vector<double> i_omega_k;  // weight_k times the integral of w^2 t ds
    double i_omega = 0.0;
    double s_omega = 0.0;           // weighted integral of w t ds: zero up to rounding
    Point pole_shift;               // taking a x + b y off w moves its pole by (b, -a)
};

// `node` and `along` (whose starts `node` gives) less their fit on (1, x, y) weighted
// by weight_k t (no weights: 1), so orthogonal to 1, x and y over the transformed
// section: of zero mean, about its centroid and its shear centre. Integrals exact along
// tapered walls. A coordinate whose I_w is rounding of the weighted section's own
// scale (below kNoWarping I_p R^2, I_p its polar moment about its centroid and R the
// reach of a node from it) is zero, with omega: walls meeting at one point, a box
// whose walls' lengths over their (weighted) thicknesses are equal.
Result<Principal> principal(const WallGraph& graph, const std::vector<double>& node, AlongWalls along,
                            const std::vector<double>& weight);

// Node values of a sectorial coordinate from its increment along each wall (node j
// less node i), zero at node 0. The increments must close round every cell.
std::vector<double> node_values(const WallGraph& graph, const std::vector<double>& increment);

// `shear_centre` is the offset of the pole from the centroid of `moments`.
Result<Sectorial> solve_sectorial(const WallGraph& graph, const AreaMoments& moments,
                          const torsion::UniformTorsion& torsion, std::pair<double, double> shear_centre);

}  // namespace varnok::thinwall::sectorial
