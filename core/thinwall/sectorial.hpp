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
    double i_omega = 0.0;
    double s_omega = 0.0;  // integral of (omega - mean) t ds: zero up to rounding
    double ic = 0.0;       // sum of wall area times squared distance from the shear centre
    std::pair<double, double> shear_centre;
};

// `shear_centre` is the offset of the pole from the centroid of `moments`.
Sectorial solve_sectorial(const WallGraph& graph, const AreaMoments& moments,
                          const torsion::UniformTorsion& torsion, std::pair<double, double> shear_centre);

}  // namespace varnok::thinwall::sectorial
