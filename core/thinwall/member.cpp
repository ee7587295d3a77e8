/*
 * Recomputes the section constants for a member whose walls differ in material, each wall weighted
 * by its E and G relative to `reference`. When no wall has a material, or every given material
 * matches the reference in both moduli, `section` comes back unchanged. Otherwise uniform torsion
 * is solved again with the G ratios, and a sectorial coordinate is built wall by wall from the
 * geometric shear centre. That coordinate is made principal with the E ratios, and ic is summed
 * again about the resulting centre.
 */
#include "core/thinwall/member.hpp"

#include <cmath>
#include <vector>

#include "core/thinwall/sectorial.hpp"
#include "core/thinwall/torsion.hpp"

namespace varnok::thinwall {

Result<ThinWallResults> member_constants(const WallGraph& graph, const ThinWallResults& section,
                                         const material::Material& reference) {
    const auto& mats = graph.wall_materials();
    if (mats.empty()) return section;
    const auto& nodes = graph.nodes();
    const auto& walls = graph.walls();
    const std::size_t m = walls.size();
    std::vector<double> ek(m, 1.0), gk(m, 1.0);
    bool weighted = false;
    for (std::size_t k = 0; k < m; ++k)
        if (mats[k]) {
            ek[k] = mats[k]->elastic_modulus / reference.elastic_modulus;
            gk[k] = mats[k]->shear_modulus() / reference.shear_modulus();
            // A wall with no material keeps ratio 1, so only a wall whose moduli differ from the
            // reference sets `weighted`.
            weighted |= ek[k] != 1.0 || gk[k] != 1.0;
        }
    if (!weighted) return section;
    VARNOK_TRY(torsion::UniformTorsion ut, torsion::uniform_torsion(graph, gk));

    // Along wall k the warping grows by r ds less the shear strain of the cell flows,
    // K phi / (g_k t) ds: a softer wall lets its cell warp more.
    const AreaMoments am = graph.area_moments();
    // shear_centre is stored as an offset from the unweighted centroid, so it is added back here
    // to give the pole in node coordinates.
    const Point pole{am.cx + section.shear_centre.first, am.cy + section.shear_centre.second};
    sectorial::AlongWalls along{std::vector<double>(m), std::vector<double>(m), std::vector<double>(m)};
    std::vector<double> l(m), increment(m);
    for (std::size_t k = 0; k < m; ++k) {
        // c is twice the signed area of the triangle from the pole to the wall, so c / l is the
        // pole's signed distance to the wall's line.
        const double c = cross(sub(nodes[walls[k].i], pole), sub(nodes[walls[k].j], pole));
        l[k] = graph.wall_length(k);
        along.slope[k] = c / l[k];
        along.circ[k] = ut.k * ut.phi[k] / gk[k];
        // wall_s is the integral of ds/t along the wall, so this subtracts the whole circulation
        // term from r ds over the wall's length.
        increment[k] = c - along.circ[k] * graph.wall_s(k);
    }
    const std::vector<double> node_omega = sectorial::node_values(graph, increment);
    for (std::size_t k = 0; k < m; ++k) along.start[k] = node_omega[walls[k].i];
    // Principal with the weights E_k t: about the weighted centroid and shear centre.
    VARNOK_TRY(sectorial::Principal p, sectorial::principal(graph, node_omega, std::move(along), ek));

    ThinWallResults out = section;
    out.phi = ut.phi;
    out.k0 = ut.k0;
    out.k1 = ut.k1;
    out.k = ut.k;
    out.i_omega = p.i_omega;
    out.s_omega = p.s_omega;
    out.i_omega_k = std::move(p.i_omega_k);
    out.omega = std::move(p.omega);
    // The weighted shear centre lies at the geometric pole moved by the shift that principal
    // reports.
    const Point centre{pole.x + p.pole_shift.x, pole.y + p.pole_shift.y};
    out.shear_centre = {centre.x - am.cx, centre.y - am.cy};
    out.ic = 0.0;
    for (std::size_t k = 0; k < m; ++k) {
        // r is the distance from the new centre to wall k's line, and ic accumulates G_k/G times
        // the wall's area times r squared.
        const double r = cross(sub(nodes[walls[k].i], centre), sub(nodes[walls[k].j], centre)) / l[k];
        out.ic += gk[k] * graph.wall_area(k) * r * r;
    }
    return out;
}

}  // namespace varnok::thinwall
