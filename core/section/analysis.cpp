#include "core/section/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/cancel.hpp"
#include "core/fea/quadrature.hpp"
#include "core/properties/properties.hpp"

namespace varnok::section {

namespace {

fea::AreaMoments moments_of(const geometry::Geometry& g) {
    const auto m = g.area_moments();
    return {m.area, m.cx, m.cy, m.ixx_c, m.iyy_c, m.ixy_c};
}

// Steps after meshing, shared by the plain and the adaptive drivers.
Result<SolvedSection> solve_meshed(const Section& section, mesh::Mesh mesh, const fea::AreaMoments& am,
                                   double nu) {
    VARNOK_TRY(fea::Solve solve, fea::assemble_and_solve(mesh, am, nu));
    auto centroidal = properties::centroidal(mesh.nodes, am);
    VARNOK_TRY(properties::WarpingProperties warping,
               properties::recover_warping(solve, mesh.elements, centroidal, nu, am));
    auto geometric = properties::geometric(section.geometry);
    return SolvedSection{section.geometry, std::move(mesh), std::move(centroidal), std::move(solve), am,
                         geometric, warping, nu, {}};
}

mesh::MeshOptions options_for(double max_area) {
    mesh::MeshOptions o;
    o.max_area = max_area;
    o.min_angle_deg = 30.0;
    o.max_added_vertices = 200000;
    return o;
}

}  // namespace

double poissons_ratio(const Section& section) {
    return section.material ? section.material->poissons_ratio : 0.0;
}

Result<SolvedSection> analyze(const Section& section, const mesh::MeshOptions& options) {
    VARNOK_TRY(mesh::Mesh m, mesh::generate_with_seeds(section.geometry, options, {}));
    return solve_meshed(section, std::move(m), moments_of(section.geometry), poissons_ratio(section));
}

std::vector<geometry::Point> refinement_seeds(const SolvedSection& s) {
    const auto& elements = s.mesh.elements;
    const auto& nodes = s.centroidal_nodes;
    const auto& omega = s.solve.omega;
    const std::size_t ne = elements.size();

    // Gradient of omega and area weight at each element's centroid.
    constexpr fea::QuadPoint centre = fea::quad_point(1.0 / 3.0, 1.0 / 3.0, 1.0);
    std::vector<std::array<double, 2>> grad(ne);
    std::vector<double> weight(ne);
    for (std::size_t e = 0; e < ne; ++e) {
        std::array<double, 6> xs, ys;
        for (int i = 0; i < 6; ++i) {
            xs[i] = nodes[elements[e][i]].x;
            ys[i] = nodes[elements[e][i]].y;
        }
        const fea::PointMap m = fea::map_point(centre, xs, ys);
        double gx = 0, gy = 0;
        for (int i = 0; i < 6; ++i) {
            gx += m.dx[i] * omega[elements[e][i]];
            gy += m.dy[i] * omega[elements[e][i]];
        }
        grad[e] = {gx, gy};
        weight[e] = std::abs(m.det) / 2.0;
    }

    // Area-weighted nodal averages of the element gradients.
    std::vector<std::array<double, 2>> node_sum(nodes.size(), {0.0, 0.0});
    std::vector<double> node_weight(nodes.size(), 0.0);
    for (std::size_t e = 0; e < ne; ++e)
        for (int i = 0; i < 6; ++i) {
            const auto n = elements[e][i];
            node_sum[n][0] += weight[e] * grad[e][0];
            node_sum[n][1] += weight[e] * grad[e][1];
            node_weight[n] += weight[e];
        }
    std::vector<std::array<double, 2>> node_grad(nodes.size(), {0.0, 0.0});
    for (std::size_t n = 0; n < nodes.size(); ++n)
        if (node_weight[n] != 0.0)
            node_grad[n] = {node_sum[n][0] / node_weight[n], node_sum[n][1] / node_weight[n]};

    std::vector<double> eta(ne);
    double eta_max = 0.0;
    for (std::size_t e = 0; e < ne; ++e) {
        double ax = 0, ay = 0;
        for (int i = 0; i < 6; ++i) {
            ax += node_grad[elements[e][i]][0];
            ay += node_grad[elements[e][i]][1];
        }
        eta[e] = std::hypot(grad[e][0] - ax / 6.0, grad[e][1] - ay / 6.0) * std::sqrt(weight[e]);
        if (eta[e] > eta_max) eta_max = eta[e];  // NaN never wins
    }

    std::vector<geometry::Point> seeds;
    if (eta_max > 0.0)
        for (std::size_t e = 0; e < ne; ++e)
            if (eta[e] >= 0.5 * eta_max) {
                const auto& p0 = s.mesh.nodes[elements[e][0]];
                const auto& p1 = s.mesh.nodes[elements[e][1]];
                const auto& p2 = s.mesh.nodes[elements[e][2]];
                seeds.push_back({(p0.x + p1.x + p2.x) / 3.0, (p0.y + p1.y + p2.y) / 3.0});
            }
    return seeds;
}

Result<SolvedSection> analyze_adaptive(const Section& section, double initial_mesh_size, double target_rel,
                                       std::uint64_t max_iters) {
    const fea::AreaMoments am = moments_of(section.geometry);
    const double nu = poissons_ratio(section);
    const mesh::MeshOptions options = options_for(initial_mesh_size);
    std::vector<geometry::Point> seeds;
    double j_prev = std::numeric_limits<double>::quiet_NaN();
    const std::uint64_t passes = std::max<std::uint64_t>(1, max_iters);
    std::optional<SolvedSection> best;
    for (std::uint64_t k = 1; k <= passes; ++k) {
        cancel::poll();
        VARNOK_TRY(mesh::Mesh m, mesh::generate_with_seeds(section.geometry, options, seeds));
        VARNOK_TRY(SolvedSection s, solve_meshed(section, std::move(m), am, nu));
        const double j = s.warping.j;
        if (std::isfinite(j_prev) && std::abs(j) * target_rel >= std::abs(j - j_prev)) return s;
        if (k < passes) {
            auto more = refinement_seeds(s);
            seeds.insert(seeds.end(), more.begin(), more.end());
        }
        best = std::move(s);
        j_prev = j;
    }
    return std::move(*best);
}

Result<std::vector<properties::WarpingProperties>> warping_per_region(const Section& section,
                                                                      const mesh::MeshOptions& options) {
    // Bodies by the rule of the mesher, on the whole section's tolerance: parts joined
    // there are meshed and solved together, as `analyze` would.
    const mesh::JoinedRings joined = mesh::joined_rings(section.geometry, mesh::touching_tolerance(section.geometry));
    std::vector<geometry::Polygons> bodies(joined.bodies);
    for (std::size_t i = 0; i < joined.polygons.size(); ++i) {
        const mesh::PolygonRings& rings = joined.polygons[i];
        bodies[joined.body[i]].push_back(
            geometry::Polygon{rings.front(), std::vector<geometry::Ring>(rings.begin() + 1, rings.end())});
    }
    std::vector<properties::WarpingProperties> out;
    for (geometry::Polygons& polygons : bodies) {
        VARNOK_TRY(geometry::Geometry part, geometry::Geometry::from_region(std::move(polygons)));
        mesh::MeshOptions o = options;
        o.max_area = std::min(options.max_area, part.area() / 200.0);
        VARNOK_TRY(SolvedSection s, analyze(Section{std::move(part), section.material}, o));
        out.push_back(s.warping);
    }
    return out;
}

}  // namespace varnok::section
