#include "core/composite/section.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "core/fault.hpp"
#include "core/format.hpp"
#include "core/mesh/composite.hpp"
#include "core/properties/principal.hpp"

namespace varnok::composite {

namespace {

constexpr double kDeg = 57.29577951308232;

// Area moments of a resolved region's polygons.
Result<geometry::AreaMoments> moments_of(const MaterialRegion& r) {
    VARNOK_TRY(geometry::Geometry g, geometry::Geometry::from_region(r.polygons));
    return g.area_moments();
}

struct FactoredSolve {
    fea::Solve solve;
    linalg::CholeskyFactor factor;
};

Result<fea::Solve> solve_with(const linalg::CholeskyFactor& factor, std::array<std::vector<double>, 3>&& loads) {
    fea::Solve s;
    s.f_omega = loads[0];
    for (auto& f : loads) f[0] = 0.0;
    VARNOK_TRY(auto x, fea::solve_three(factor, factor.size(), std::move(loads)));
    s.omega = std::move(x[0]);
    s.psi = std::move(x[1]);
    s.phi = std::move(x[2]);
    s.omega[0] = s.psi[0] = s.phi[0] = 0.0;  // the pinned node, exact
    return s;
}

// The weighted solve where Poisson's ratios differ, its factor kept for the
// shear-modulus solve, which shares its pattern.
Result<FactoredSolve> factored_solve(const mesh::Mesh& m, const fea::AreaMoments& moments,
                                     const std::vector<double>& moduli, const std::vector<double>& nus,
                                     double shear_nu) {
    VARNOK_TRY(fea::Assembly a, fea::assemble(m, moments, moduli, nus, shear_nu));
    auto made = linalg::cholesky_lower(a.n, std::move(a.lower), a.layout);
    if (auto* fail = std::get_if<linalg::SparseFailure>(&made)) return fea::factor_error(*fail, m, moduli);
    linalg::CholeskyFactor factor = std::get<linalg::CholeskyFactor>(std::move(made));
    VARNOK_TRY(fea::Solve s, solve_with(factor, std::move(a.loads)));
    return FactoredSolve{std::move(s), std::move(factor)};
}

// The G-weighted torsion solve on the factor of the E-weighted one: same mesh, same
// pattern, so only the numeric factorisation is repeated.
Result<fea::Solve> shear_modulus_solve(linalg::CholeskyFactor& factor, const mesh::Mesh& m,
                                       const fea::AreaMoments& moments, const std::vector<double>& moduli,
                                       const std::vector<double>& nus) {
    VARNOK_TRY(fea::Assembly a, fea::assemble(m, moments, moduli, nus));
    if (auto fail = factor.refactorise(std::move(a.lower))) return fea::factor_error(*fail, m, moduli);
    return solve_with(factor, std::move(a.loads));
}

}  // namespace

fea::AreaMoments weighted_moments(const CompositeProperties& p) {
    return {p.ea, p.cx, p.cy, p.e_ixx_c, p.e_iyy_c, p.e_ixy_c};
}

Result<CompositeProperties> composite_results(const std::vector<MaterialRegion>& regions) {
    VARNOK_ASSERT(!regions.empty(), "composite properties of no region");
    CompositeProperties p;
    // Moments about the first region's centroid, a point of the section: about the
    // origin, the centroidal moments of a section far from it would be the small
    // difference of large ones (a 1 mm section at 1e6 mm kept three digits).
    double ox = 0.0, oy = 0.0, e_sx = 0.0, e_sy = 0.0, e_ixx = 0.0, e_iyy = 0.0, e_ixy = 0.0;
    for (const MaterialRegion& r : regions) {
        VARNOK_TRY(const geometry::AreaMoments m, moments_of(r));
        if (&r == &regions.front()) {
            ox = m.cx;
            oy = m.cy;
        }
        const double e = r.material.elastic_modulus;
        const double dx = m.cx - ox, dy = m.cy - oy;
        p.area += m.area;
        p.ea += e * m.area;
        p.ga += r.material.shear_modulus() * m.area;
        p.mass += r.material.density * m.area;
        e_sx += e * m.area * dx;
        e_sy += e * m.area * dy;
        e_ixx += e * (m.area * dy * dy + m.ixx_c);
        e_iyy += e * (m.area * dx * dx + m.iyy_c);
        e_ixy += e * (m.area * dx * dy + m.ixy_c);
    }
    const double ux = e_sx / p.ea, uy = e_sy / p.ea;
    p.cx = ox + ux;
    p.cy = oy + uy;
    p.e_ixx_c = e_ixx - p.ea * uy * uy;
    p.e_iyy_c = e_iyy - p.ea * ux * ux;
    p.e_ixy_c = e_ixy - p.ea * ux * uy;
    p.e_ixx_g = p.e_ixx_c + p.ea * p.cy * p.cy;
    p.e_iyy_g = p.e_iyy_c + p.ea * p.cx * p.cx;
    p.e_ixy_g = p.e_ixy_c + p.ea * p.cx * p.cy;
    const double mid = (p.e_ixx_c + p.e_iyy_c) / 2.0;
    const double rad = std::sqrt(p.e_ixy_c * p.e_ixy_c + ((p.e_ixx_c - p.e_iyy_c) / 2.0) * ((p.e_ixx_c - p.e_iyy_c) / 2.0));
    p.e_i11 = mid + rad;
    p.e_i22 = mid - rad;
    p.phi_deg = properties::principal_angle(p.e_ixx_c, p.e_iyy_c, p.e_ixy_c) * kDeg;
    if (p.phi_deg == 0.0) p.phi_deg = 0.0;  // never -0

    const CompositeGeometry resolved{regions};
    const geometry::Bounds b = resolved.bounds();
    p.e_zxx_plus = p.e_ixx_c / (b.ymax - p.cy);
    p.e_zxx_minus = p.e_ixx_c / (p.cy - b.ymin);
    p.e_zyy_plus = p.e_iyy_c / (b.xmax - p.cx);
    p.e_zyy_minus = p.e_iyy_c / (p.cx - b.xmin);
    p.rx = std::sqrt(p.e_ixx_c / p.ea);
    p.ry = std::sqrt(p.e_iyy_c / p.ea);
    p.e_eff = p.ea / p.area;
    p.g_eff = p.ga / p.area;
    p.nu_eff = p.ea / (2.0 * p.ga) - 1.0;
    VARNOK_TRY(p.perimeter, resolved.perimeter());
    return p;
}

Result<CompositeSection> CompositeSection::make(const CompositeGeometry& geometry) {
    VARNOK_TRY(std::vector<MaterialRegion> regions, geometry.resolved_regions());
    VARNOK_TRY(CompositeProperties p, composite_results(regions));
    return CompositeSection(std::move(regions), p);
}

YieldMoments CompositeSection::yield_moments() const {
    const CompositeProperties& p = composite_;
    const double d = p.e_ixx_c * p.e_iyy_c - p.e_ixy_c * p.e_ixy_c;
    const double i11 = (p.e_ixx_c + p.e_iyy_c) / 2.0 +
                       std::sqrt(0.25 * (p.e_ixx_c - p.e_iyy_c) * (p.e_ixx_c - p.e_iyy_c) + p.e_ixy_c * p.e_ixy_c);
    // The shared principal angle: exact for Ixy = 0, where atan2 of a rounded
    // difference would pick an arbitrary axis of a doubly symmetric section.
    const double theta = properties::principal_angle(p.e_ixx_c, p.e_iyy_c, p.e_ixy_c);
    const double c = std::cos(theta), s = std::sin(theta);
    double u_xx = 0.0, u_yy = 0.0, u_11 = 0.0, u_22 = 0.0;
    auto raise = [](double& max, double v) {
        if (v > max) max = v;  // NaN never wins
    };
    for (const MaterialRegion& r : regions_) {
        const double e = r.material.elastic_modulus;
        const double fy = r.material.yield_strength;
        auto visit = [&](const geometry::Ring& ring) {
            for (const geometry::Point& pt : ring) {
                const double dx = pt.x - p.cx, dy = pt.y - p.cy;
                raise(u_xx, std::abs((dy * p.e_iyy_c - dx * p.e_ixy_c) * e / d / fy));
                raise(u_yy, std::abs((dy * p.e_ixy_c - dx * p.e_ixx_c) * e / d / fy));
                raise(u_11, std::abs((dy * c - dx * s) * e / i11 / fy));
                raise(u_22, std::abs((dy * s + dx * c) * e / p.e_i22 / fy));
            }
        };
        for (const geometry::Polygon& poly : r.polygons) {
            visit(poly.exterior);
            for (const auto& h : poly.holes) visit(h);
        }
    }
    return {1.0 / u_xx, 1.0 / u_yy, 1.0 / u_11, 1.0 / u_22};
}

Result<mesh::Mesh> CompositeSection::mesh(std::span<const double> region_mesh_sizes,
                                          const mesh::MeshOptions& options) const {
    std::vector<mesh::RegionOutline> outlines;
    outlines.reserve(regions_.size());
    for (const MaterialRegion& r : regions_) {
        mesh::RegionOutline outline;
        outline.reserve(r.polygons.size());
        for (const geometry::Polygon& poly : r.polygons) {
            mesh::PolygonRings rings;
            rings.reserve(poly.holes.size() + 1);
            rings.push_back(poly.exterior);
            rings.insert(rings.end(), poly.holes.begin(), poly.holes.end());
            outline.push_back(std::move(rings));
        }
        outlines.push_back(std::move(outline));
    }
    mesh::MeshOptions named = options;
    named.size_name = "region_mesh_sizes";
    return mesh::generate_composite(outlines, region_mesh_sizes, named);
}

Result<CompositeSolvedSection> CompositeSection::analyze(std::span<const double> region_mesh_sizes,
                                                         const mesh::MeshOptions& options) const {
    const CompositeProperties& p = composite_;
    // The mesher lets a region without a size (NaN) take the coarsest; an analysis
    // needs every size, as the single-material one does.
    for (std::size_t r = 0; r < region_mesh_sizes.size(); ++r)
        if (std::isnan(region_mesh_sizes[r]) || std::isinf(region_mesh_sizes[r]))
            return error::unsupported(
                fmt::format("region_mesh_sizes[{}] must be positive and finite, got {}", r, region_mesh_sizes[r]));
    CompositeSolvedSection out;
    VARNOK_TRY(out.mesh, mesh(region_mesh_sizes, options));

    const std::size_t n_el = out.mesh.elements.size();
    out.element_moduli.resize(n_el);
    out.element_poissons_ratios.resize(n_el);
    for (std::size_t e = 0; e < n_el; ++e) {
        const std::uint64_t r = out.mesh.regions[e];
        VARNOK_ASSERT(r < regions_.size(), "element region outside the region list");
        out.element_moduli[e] = regions_[r].material.elastic_modulus;
        out.element_poissons_ratios[e] = regions_[r].material.poissons_ratio;
    }

    bool same_nu = true;
    const double nu0 = regions_.front().material.poissons_ratio;
    for (const MaterialRegion& r : regions_) {
        if (!(std::abs(r.material.poissons_ratio - nu0) < 1e-12)) same_nu = false;
    }
    const fea::AreaMoments m_e = weighted_moments(p);
    std::optional<linalg::CholeskyFactor> factor;
    // The shear loads take nu_eff, the ratio of the shear denominator the recovery and
    // the stresses divide by: with each element's own, the shear stresses of regions of
    // different ratios would not add up to the shear force.
    if (same_nu) {
        VARNOK_TRY(out.solve, fea::assemble_and_solve_weighted(out.mesh, m_e, out.element_moduli,
                                                               out.element_poissons_ratios, p.nu_eff));
    } else {
        VARNOK_TRY(FactoredSolve b, factored_solve(out.mesh, m_e, out.element_moduli, out.element_poissons_ratios,
                                                   p.nu_eff));
        out.solve = std::move(b.solve);
        factor.emplace(std::move(b.factor));
    }
    out.centroidal_nodes = properties::centroidal(out.mesh.nodes, m_e);

    std::vector<double> element_g;
    if (!same_nu) {
        // Shear moduli no longer scale the elastic ones: torsion needs its own
        // G-weighted solve about the same (modulus-weighted) centroid.
        double gixx = 0.0, giyy = 0.0, gixy = 0.0;
        std::vector<double> region_g(regions_.size());
        for (std::size_t i = 0; i < regions_.size(); ++i) {
            VARNOK_TRY(const geometry::AreaMoments m, moments_of(regions_[i]));
            const double g = regions_[i].material.shear_modulus();
            region_g[i] = g;
            const double dx = m.cx - p.cx, dy = m.cy - p.cy;
            gixx += g * (m.area * dy * dy + m.ixx_c);
            giyy += g * (m.area * dx * dx + m.iyy_c);
            gixy += g * (m.area * dx * dy + m.ixy_c);
        }
        element_g.resize(n_el);
        for (std::size_t e = 0; e < n_el; ++e) element_g[e] = region_g[out.mesh.regions[e]];
        const fea::AreaMoments m_g = {p.ga, p.cx, p.cy, gixx, giyy, gixy};
        VARNOK_TRY(fea::Solve solve_g,
                   shear_modulus_solve(*factor, out.mesh, m_g, element_g, out.element_poissons_ratios));
        double dot = 0.0;
        for (std::size_t k = 0; k < solve_g.omega.size(); ++k) dot += solve_g.omega[k] * solve_g.f_omega[k];
        out.warping.gj = gixx + giyy - dot;
        // A twist shears every material at its own G: it warps the section by w_G of
        // this solve, whose E-weighted moments give the warping constant and the
        // Trefftz centre, and the torsion stress is G_e (mzz / gj) (grad w_G - ...).
        out.torsion_omega = std::move(solve_g.omega);
    }
    VARNOK_TRY(out.warping.w,
               properties::recover_warping_weighted(out.solve, out.mesh.elements, out.centroidal_nodes, p.nu_eff,
                                                    m_e, out.element_moduli, out.element_poissons_ratios,
                                                    out.torsion_omega));
    const double ej = out.warping.w.j;
    if (same_nu) {
        out.warping.gj = p.ga * ej / p.ea;
    } else {
        out.element_torsion_moduli.resize(n_el);
        for (std::size_t e = 0; e < n_el; ++e) out.element_torsion_moduli[e] = element_g[e] * ej / out.warping.gj;
    }

    out.stress_constants = stress::make_constants(m_e, ej, p.nu_eff);
    out.stress_constants.phi = properties::principal_angle(p.e_ixx_c, p.e_iyy_c, p.e_ixy_c);
    out.material_names.reserve(regions_.size());
    for (const MaterialRegion& r : regions_) out.material_names.push_back(r.material.name);
    out.composite = p;
    return out;
}

}  // namespace varnok::composite
