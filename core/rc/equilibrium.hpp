// The strain plane at which a concrete section carries a given action.
#pragma once

#include <cstdint>
#include <span>

#include "core/error.hpp"
#include "core/rc/monomial.hpp"
#include "core/rc/prestress.hpp"
#include "core/rc/section.hpp"

namespace varnok::rc {

struct PlaneSolution {
    StrainPlane plane;       // the converged plane
    EffortTriple reached;    // the resultants integrated at `plane` (not the target)
    std::uint64_t iterations = 0;  // Newton updates applied before convergence
    SectionIntegral integral;      // the section integrated at `plane`, its tangent with it
    SectionIntegral concrete;      // the concrete's share of it (integrate_concrete)
};

// The uniform strain eps0 at which the plane (eps0, chi_x, chi_y) carries the axial
// force `n_target`: bracketing from +-0.05 outwards, then bisection.
Result<double> solve_axial_inner(const ConcreteSection& section, std::span<const ResolvedTendon> prestress,
                                 double chi_x, double chi_y, double n_target);

// The plane (eps0, chi_x, chi_y) whose resultants (N, Sx, Sy) equal `target`: Newton
// on the 3 x 3 section tangent from `start`, at most `updates` updates, each with a line
// search along the step and, where yielded bars or cracked concrete leave the tangent
// singular, the tangent regularised with the gross elastic stiffness. A target that
// no plane reaches is reported as beyond the section's capacity. `start_concrete`, when
// given, is the concrete's share integrated at `start` (integrate_concrete), which the
// solve then need not integrate again.
Result<PlaneSolution> solve_plane_inner(const ConcreteSection& section, const EffortTriple& target,
                                        const StrainPlane& start, std::span<const ResolvedTendon> prestress,
                                        std::uint64_t updates = 100,
                                        const SectionIntegral* start_concrete = nullptr);

}  // namespace varnok::rc
