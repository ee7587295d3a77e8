// The whole cross-section analysis of a wall graph.
#pragma once

#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/thinwall/graph.hpp"

namespace varnok::thinwall {

struct ThinWallResults {
    std::vector<double> i_omega_k;
    std::vector<double> phi;
    std::vector<double> b_k;
    std::vector<double> omega;
    std::pair<double, double> shear_centre;  // offset from the centroid
    double k0 = 0.0;
    double k1 = 0.0;
    double k = 0.0;
    std::pair<double, double> a_red;  // (A_sx, A_sy)
    double a_sxy = 0.0;
    double i_omega = 0.0;
    double s_omega = 0.0;
    double ic = 0.0;
};

// Uniform torsion, shear constants and sectorial constants, each solve run once.
Result<ThinWallResults> analyze(const WallGraph& graph);

}  // namespace varnok::thinwall
