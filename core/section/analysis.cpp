#include "core/section/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "core/cancel.hpp"
#include "core/fea/quadrature.hpp"
#include "core/properties/properties.hpp"

namespace varnok::section {

namespace {

// The section's rings joined by the touching rule, which the mesh covers, and their
// area moments: a solve on the mesh recovers its properties against these, so that a
// hole within the tolerance of the outline counts as open in both (and the answer is
// CompositeSection's, which works on the joined rings too).
struct Joined {
    std::vector<mesh::PolygonRings> rings;
    fea::AreaMoments moments;
};

Result<Joined> joined(const geometry::Geometry& g) {
    Joined out{mesh::joined_rings(g, mesh::touching_tolerance(g)), {}};
    geometry::Polygons polygons;
    polygons.reserve(out.rings.size());
    for (const mesh::PolygonRings& rings : out.rings)
        polygons.push_back({rings.front(), std::vector<geometry::Ring>(rings.begin() + 1, rings.end())});
    geometry::AreaMoments m;
    if (polygons.empty()) {
        m = g.area_moments();  // nothing to mesh: the mesher says so
    } else {
        VARNOK_TRY(const geometry::Geometry joined_geometry, geometry::Geometry::from_region(std::move(polygons)));
        m = joined_geometry.area_moments();
    }
    out.moments = {m.area, m.cx, m.cy, m.ixx_c, m.iyy_c, m.ixy_c};
    return out;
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

// The bodies' outlines on the section's (joined) ring points alone, in the order of
// the rings. The mesher's points along ring edges go: they carry the rounding of the
// way back from its frame. Each body comes by the first ring edge it runs along, its
// ends numbered by their first place in the rings.
std::vector<geometry::Polygons> in_ring_order(const std::vector<mesh::PolygonRings>& rings,
                                              std::vector<geometry::Polygons> outlines) {
    struct Hash {
        std::size_t operator()(const geometry::Point& p) const noexcept {
            return std::hash<double>()(p.x + 0.0) * 0x9E3779B97F4A7C15ull ^ std::hash<double>()(p.y + 0.0);
        }
    };
    std::unordered_map<geometry::Point, std::size_t, Hash> place;
    for (const mesh::PolygonRings& poly : rings)
        for (const geometry::Ring& r : poly)
            for (const geometry::Point& p : r) place.try_emplace({p.x + 0.0, p.y + 0.0}, place.size());
    constexpr std::size_t kLast = std::numeric_limits<std::size_t>::max();
    auto at = [&](const geometry::Point& p) {
        const auto it = place.find({p.x + 0.0, p.y + 0.0});
        return it == place.end() ? kLast : it->second;
    };
    std::vector<std::pair<std::size_t, std::size_t>> first(outlines.size(), {kLast, kLast});
    for (std::size_t b = 0; b < outlines.size(); ++b) {
        auto visit = [&](geometry::Ring& r) {
            geometry::Ring kept;
            for (const geometry::Point& p : r)
                if (at(p) != kLast) kept.push_back(p);
            if (kept.size() >= 3) r = std::move(kept);
            for (std::size_t i = 0; i < r.size(); ++i)
                first[b] = std::min(first[b], std::pair{at(r[i]), at(r[(i + 1) % r.size()])});
        };
        for (geometry::Polygon& p : outlines[b]) {
            visit(p.exterior);
            for (geometry::Ring& h : p.holes) visit(h);
        }
    }
    std::vector<std::size_t> order(outlines.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return first[a] < first[b]; });
    std::vector<geometry::Polygons> out;
    out.reserve(outlines.size());
    for (const std::size_t b : order) out.push_back(std::move(outlines[b]));
    return out;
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
    VARNOK_TRY(const Joined j, joined(section.geometry));
    VARNOK_TRY(mesh::Mesh m, mesh::generate_with_seeds(section.geometry, j.rings, options, {}));
    return solve_meshed(section, std::move(m), j.moments, poissons_ratio(section));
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
    VARNOK_TRY(const Joined j, joined(section.geometry));
    const fea::AreaMoments& am = j.moments;
    const double nu = poissons_ratio(section);
    mesh::MeshOptions options = options_for(initial_mesh_size);
    options.size_name = "initial_mesh_size";
    std::vector<geometry::Point> seeds;
    double j_prev = std::numeric_limits<double>::quiet_NaN();
    const std::uint64_t passes = std::max<std::uint64_t>(1, max_iters);
    std::optional<SolvedSection> best;
    for (std::uint64_t k = 1; k <= passes; ++k) {
        cancel::poll();
        VARNOK_TRY(mesh::Mesh m, mesh::generate_with_seeds(section.geometry, j.rings, options, seeds));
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
    // The bodies are those of the section's own mesh, so that `analyze` sees the same.
    // The unrefined triangulation shows them at little cost (refined, it would chase
    // the narrow gaps between bodies that no body's mesh has), and its boundary
    // outlines each body for a mesh of its own, finer where it is small.
    auto size_for = [&](const geometry::Geometry& g) {
        mesh::MeshOptions o = options;
        o.max_area = std::min(options.max_area, g.area() / 200.0);
        return o;
    };
    mesh::MeshOptions coarse = options;
    coarse.max_area = section.geometry.area();
    coarse.min_angle_deg = 0.0;
    coarse.refine = false;
    VARNOK_TRY(const mesh::Mesh outline_mesh, mesh::generate_with_seeds(section.geometry, coarse, {}));
    const mesh::Bodies found = mesh::bodies(outline_mesh);
    if (found.count == 1) {
        VARNOK_TRY(SolvedSection s, analyze(section, size_for(section.geometry)));
        return std::vector<properties::WarpingProperties>{s.warping};
    }
    std::vector<properties::WarpingProperties> out;
    for (geometry::Polygons& outline :
         in_ring_order(mesh::joined_rings(section.geometry, mesh::touching_tolerance(section.geometry)),
                       mesh::body_outlines(outline_mesh, found))) {
        VARNOK_TRY(geometry::Geometry part, geometry::Geometry::from_region(std::move(outline)));
        const mesh::MeshOptions o = size_for(part);
        VARNOK_TRY(SolvedSection s, analyze(Section{std::move(part), section.material}, o));
        out.push_back(s.warping);
    }
    return out;
}

}  // namespace varnok::section
