/*
 * Recovers stresses on a solved multi-material section, either as per-node fields split by region
 * or interpolated at given points. Both entry points pass the load through gate_composite_load
 * first, then read one field view: the centroidal nodes, the elements, the warping functions and
 * the per-element moduli. The torsion warping function and torsion moduli come from the
 * shear-modulus-weighted solve when it was kept, and otherwise from the main solve.
 */
#include <cmath>

#include "core/composite/section.hpp"
#include "core/format.hpp"
#include "core/stress/locate.hpp"
#include "core/stress/per_region.hpp"

namespace varnok::composite {

namespace {

bool nonzero(double v) { return !(v == 0.0); }  // NaN counts as not zero

// Takes torsion_omega when it is non-empty, so only the torsion terms use the
// shear-modulus-weighted warping function; psi and phi always come from the main solve.
stress::FieldView view_of(const CompositeSolvedSection& s) {
    return {s.centroidal_nodes, s.mesh.elements, s.torsion_omega.empty() ? s.solve.omega : s.torsion_omega,
            s.solve.psi, s.solve.phi};
}

std::span<const double> torsion_moduli(const CompositeSolvedSection& s) {
    return s.element_torsion_moduli.empty() ? s.element_moduli : s.element_torsion_moduli;
}

}  // namespace

Status gate_composite_load(const stress::StressConstants& c, const stress::LoadCase& load) {
    // The threshold scales with ixx + iyy: for 1e8 torsion is refused when |j| is below 1e-4, and
    // sections where that sum is below 1 use the fixed floor 1e-12.
    if (nonzero(load.mzz) &&
        (!std::isfinite(c.j) || std::abs(c.j) < std::max(std::abs(c.ixx + c.iyy), 1.0) * 1e-12))
        return error::singular_system("torsion stress: ej ~ 0");
    if ((nonzero(load.vx) || nonzero(load.vy)) && (c.delta_s == 0.0 || !std::isfinite(c.delta_s)))
        return error::singular_system("shear stress: delta_s ~ 0");
    return stress::check_finite_load(load);
}

Result<std::vector<RegionStress>> CompositeSolvedSection::stress(const stress::LoadCase& load) const {
    VARNOK_CHECK(gate_composite_load(stress_constants, load));
    std::vector<stress::StressResult> fields = stress::recover_nodal_per_region(
        view_of(*this), stress_constants, mesh.regions, element_moduli, torsion_moduli(*this), element_poissons_ratios,
        material_names.size(), load);
    // A non-finite nodal value in any region fails the whole call, so no partial set of fields is
    // returned.
    for (const stress::StressResult& field : fields) VARNOK_CHECK(stress::check_finite_result(field));
    std::vector<RegionStress> out;
    out.reserve(fields.size());
    for (std::size_t r = 0; r < fields.size(); ++r) out.push_back({material_names[r], std::move(fields[r])});
    return out;
}

Result<std::vector<CompositePointStress>> CompositeSolvedSection::stress_at(std::span<const geometry::Point> points,
                                                                            const stress::LoadCase& load) const {
    // The load is gated before the empty check, so an invalid load fails even when no points are
    // given.
    VARNOK_CHECK(gate_composite_load(stress_constants, load));
    std::vector<CompositePointStress> out;
    if (points.empty()) return out;
    out.reserve(points.size());
    const stress::FieldView f = view_of(*this);
    const std::span<const double> g = torsion_moduli(*this);
    // The grid finds the same element as a scan in element order: the first that holds the point.
    const stress::ElementLocator& locator = this->locator.get(centroidal_nodes, mesh.elements);
    for (const geometry::Point& p : points) {
        // Points come in the global frame and are shifted by the weighted centroid into the frame
        // of centroidal_nodes; one point outside the mesh fails the whole batch.
        const auto at = locator.locate({p.x - composite.cx, p.y - composite.cy});
        if (!at) return error::outside_domain(fmt::format("point ({}, {}) is outside the section mesh", p.x, p.y));
        const std::size_t e = at->element;
        const stress::ElementNodeStress s = stress::element_node_stress(
            stress::element_input(f, e), stress_constants, element_moduli[e], g[e],
            element_poissons_ratios[e], load);
        const double l0 = at->l[0], l1 = at->l[1], l2 = at->l[2];
        // Quadratic shape functions in area coordinates, in the element's node order: at l = (0.5,
        // 0.5, 0) every term is zero except the midside 0-1 term, which is 1.
        const double shape[6] = {l0 * (2 * l0 - 1), l1 * (2 * l1 - 1), l2 * (2 * l2 - 1),
                                 4 * l0 * l1,       4 * l1 * l2,       4 * l2 * l0};
        double zz = 0, zx = 0, zy = 0;
        for (std::size_t k = 0; k < 6; ++k) {
            const stress::NodeComponents& v = s[k];
            using enum stress::Base;
            zz += shape[k] * (v[zz_n] + v[zz_mxx] + v[zz_myy] + v[zz_m11] + v[zz_m22]);
            zx += shape[k] * (v[zx_mzz] + v[zx_vx] + v[zx_vy]);
            zy += shape[k] * (v[zy_mzz] + v[zy_vx] + v[zy_vy]);
        }
        const double zxy = std::hypot(zx, zy);
        // Principal stresses with a single normal component: zz = 0 and zxy = 10 give root 10,
        // sig_11 = 10, sig_33 = -10 and von Mises sqrt(300), about 17.3.
        const double root = std::sqrt((zz / 2) * (zz / 2) + zxy * zxy);
        for (double v : {zz, zxy, root})
            if (!std::isfinite(v))
                return error::unsupported(fmt::format(
                    "stress at point ({}, {}) is not finite ({}): the actions are beyond double precision", p.x, p.y,
                    v));
        const std::uint64_t r = mesh.regions[e];
        out.push_back({material_names[r], r, p.x, p.y, zz, zx, zy, zxy, zz / 2 + root, zz / 2 - root,
                       std::sqrt(zz * zz + 3 * zxy * zxy)});
    }
    return out;
}

}  // namespace varnok::composite
