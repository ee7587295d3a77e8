// Non-uniform (warping) torsion of a prismatic member whose section is a wall graph.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/material/elastic.hpp"
#include "core/thinwall/analysis.hpp"
#include "core/thinwall/graph.hpp"
#include "core/thinwall/shear.hpp"

namespace varnok::thinwall::warping {

enum class EndCondition { Clamped = 0, Free = 1, Forked = 2 };

std::string_view display_name(EndCondition end);

struct MemberLoad {
    double m_z = 0.0;      // distributed torque, N mm / mm
    double t_left = 0.0;   // end torque taken at a free left end
    double t_right = 0.0;  // end torque taken at a free right end
};

struct WarpingField {
    std::vector<double> x;
    std::vector<double> theta;
    std::vector<double> theta_prime;
    std::vector<double> bimoment;
    std::vector<double> t3;
    std::vector<double> chi_prime;
    double a = 0.0;            // decay parameter lambda, 1/mm; infinite where the section does not warp
    double k = 1.0;            // Benscoter factor
    double i_omega_eff = 0.0;  // modulus-weighted warping constant

    // Per-wall mid-fibre torsion shear at one station: the secondary stress alone, or
    // with the primary term. The secondary is the flow in equilibrium with the warping
    // stresses (zero where the section does not warp), the primary the Bredt flow of
    // GK theta' in the cells (zero at the mid-fibre of open walls). On a closed profile
    // the far field gives the flow of shear_stress(mzz=T).
    Result<std::vector<WallStress>> torsion_shear(std::size_t station, const WallGraph& graph,
                                                  const ThinWallResults& results, std::size_t n_wall, double e,
                                                  double nu, bool total) const;
};

// A closed part carries torque by circulation (Benscoter); without one the profile is
// open (Vlasov, chi = theta).
bool has_closed_part(const ThinWallResults& results);

Result<WarpingField> solve_member(const WallGraph& graph, const ThinWallResults& results,
                                  const material::Material& material, const MemberLoad& load, EndCondition left,
                                  double length, EndCondition right, std::size_t n);

}  // namespace varnok::thinwall::warping
