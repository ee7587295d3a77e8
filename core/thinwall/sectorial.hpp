// Principal sectorial coordinate about the shear centre, for open and closed walls,
// and the warping constant.
#pragma once

#include <utility>
#include <vector>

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

// Whether a section of warping constant `i_omega` warps: above rounding relative to
// I_p R^2, I_p the polar moment of `moments` about its centroid.
bool warps(double i_omega, const AreaMoments& moments, const WallGraph& graph);

// Node values of a sectorial coordinate from its increment along each wall (node j
// less node i), zero at node 0. The increments must close round every cell.
std::vector<double> node_values(const WallGraph& graph, const std::vector<double>& increment);

// `shear_centre` is the offset of the pole from the centroid of `moments`.
Sectorial solve_sectorial(const WallGraph& graph, const AreaMoments& moments,
                          const torsion::UniformTorsion& torsion, std::pair<double, double> shear_centre);

}  // namespace varnok::thinwall::sectorial
