/*
 * Adapts a solved homogeneous section to the stress routines. view_of spans the section's
 * centroidal nodes, mesh elements and solved omega, psi and phi, and constants_of builds constants
 * from its area moments, torsion constant and Poisson's ratio. Each request runs on these two.
 */
#include "core/stress/solved.hpp"

#include "core/stress/locate.hpp"

namespace varnok::stress {

namespace {

FieldView view_of(const section::SolvedSection& s) {
    return {s.centroidal_nodes, s.mesh.elements, s.solve.omega, s.solve.psi, s.solve.phi};
}

}  // namespace

StressConstants constants_of(const section::SolvedSection& s) {
    return make_constants(s.area_moments, s.warping.j, s.poissons_ratio);
}

Result<StressResult> stress(const section::SolvedSection& s, const LoadCase& load) {
    return nodal_stress(view_of(s), constants_of(s), load);
}

Result<std::vector<PointStress>> stress_at(const section::SolvedSection& s,
                                           std::span<const Point> points, const LoadCase& load) {
    const FieldView f = view_of(s);
    // Area moments 1 and 2 are the centroid, which point_stress subtracts to bring global points
    // into the centroidal frame of the nodes.
    return point_stress(f, s.locator.get(f.nodes, f.elements), constants_of(s),
                        {s.area_moments[1], s.area_moments[2]}, points, load);
}

}  // namespace varnok::stress
