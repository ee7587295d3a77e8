// Multi-material sections: exact modulus-weighted properties, first-yield moments,
// and the finite-element warping solve with per-element moduli, kept for stresses.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "core/composite/region.hpp"
#include "core/error.hpp"
#include "core/fea/solve.hpp"
#include "core/mesh/mesh.hpp"
#include "core/properties/warping.hpp"
#include "core/stress/locate.hpp"
#include "core/stress/stress.hpp"

namespace varnok::composite {

// "e_" values are sums of E_i times the region's geometric quantity (N, N·mm²).
struct CompositeProperties {
    double area = 0, ea = 0, ga = 0, mass = 0, cx = 0, cy = 0;
    double e_ixx_g = 0, e_iyy_g = 0, e_ixy_g = 0;
    double e_ixx_c = 0, e_iyy_c = 0, e_ixy_c = 0;
    double e_i11 = 0, e_i22 = 0, phi_deg = 0;
    double e_zxx_plus = 0, e_zxx_minus = 0, e_zyy_plus = 0, e_zyy_minus = 0;
    double rx = 0, ry = 0;
    double e_eff = 0, g_eff = 0, nu_eff = 0;
    double perimeter = 0;
};

// Moments (N·mm) about the centroidal x, y and principal 1, 2 axes at which the
// most utilised vertex first reaches its own region's yield strength.
struct YieldMoments {
    double my_xx = 0, my_yy = 0, my_11 = 0, my_22 = 0;
};

// The weighted warping set (j is E·J, cw is E·Cw, shear areas E-weighted) and the
// composite torsional rigidity (GJ)_eff.
struct CompositeWarpingProperties {
    properties::WarpingProperties w;
    double gj = 0;
};

// Modulus-weighted (A, cx, cy, Ixx, Iyy, Ixy) = (ea, cx, cy, e_ixx_c, e_iyy_c, e_ixy_c).
fea::AreaMoments weighted_moments(const CompositeProperties& p);

// Of a non-empty resolved region list.
Result<CompositeProperties> composite_results(const std::vector<MaterialRegion>& regions);

struct RegionStress {
    std::string material;
    stress::StressResult stress;
};

struct CompositePointStress {
    std::string material;
    std::uint64_t region = 0;
    double x = 0, y = 0;
    double sig_zz = 0, sig_zx = 0, sig_zy = 0, sig_zxy = 0, sig_11 = 0, sig_33 = 0, sig_vm = 0;
};

// Refuses torsion with a vanishing weighted torsion constant and shear with a
// vanishing shear denominator.
Status gate_composite_load(const stress::StressConstants& c, const stress::LoadCase& load);

class CompositeSolvedSection {
public:
    mesh::Mesh mesh;                                   // global frame
    std::vector<geometry::Point> centroidal_nodes;     // minus the weighted centroid
    fea::Solve solve;
    // Torsion: the warping function of the shear-modulus-weighted solve where the
    // regions' Poisson's ratios differ, and per element G_e ej / gj, the factor of the
    // torsion stress mzz / ej (grad w - ...); both empty where the ratios agree, for
    // solve.omega and element_moduli.
    std::vector<double> torsion_omega;
    std::vector<double> element_torsion_moduli;
    std::vector<double> element_moduli;
    std::vector<double> element_poissons_ratios;
    std::vector<std::string> material_names;           // one per resolved region
    stress::StressConstants stress_constants;
    CompositeProperties composite;
    CompositeWarpingProperties warping;
    stress::LocatorCache locator;  // stress_at's point index over centroidal_nodes

    // One per-node stress field per region; interface nodes average only that
    // region's elements.
    Result<std::vector<RegionStress>> stress(const stress::LoadCase& load) const;
    // Combined stress at global points, each tagged with the region that holds it.
    Result<std::vector<CompositePointStress>> stress_at(std::span<const geometry::Point> points,
                                                        const stress::LoadCase& load) const;
};

class CompositeSection {
public:
    // Resolves the regions and computes the weighted properties.
    static Result<CompositeSection> make(const CompositeGeometry& geometry);

    const std::vector<MaterialRegion>& regions() const noexcept { return regions_; }
    const CompositeProperties& composite() const noexcept { return composite_; }

    YieldMoments yield_moments() const;
    // region_mesh_sizes[i] is the largest element area in resolved region i; the
    // list must have one entry per resolved region.
    Result<mesh::Mesh> mesh(std::span<const double> region_mesh_sizes, const mesh::MeshOptions& options) const;
    Result<CompositeSolvedSection> analyze(std::span<const double> region_mesh_sizes,
                                           const mesh::MeshOptions& options) const;

private:
    CompositeSection(std::vector<MaterialRegion> regions, CompositeProperties p)
        : regions_(std::move(regions)), composite_(p) {}

    std::vector<MaterialRegion> regions_;
    CompositeProperties composite_;
};

}  // namespace varnok::composite
