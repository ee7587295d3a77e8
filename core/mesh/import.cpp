// Meshes made by an outside tool: 3-node triangles get shared midside nodes,
// 6-node triangles are taken as they are; every element is turned counter-clockwise.
#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/format.hpp"
#include "core/mesh/import.hpp"

namespace varnok::mesh {

namespace {

using geometry::Point;

double twice_area(const Tri6& e, std::span<const Point> nodes) {
    const Point &p0 = nodes[e[0]], &p1 = nodes[e[1]], &p2 = nodes[e[2]];
    return (p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x);
}

// A writer may list corners clockwise; the solve needs them counter-clockwise.
// Swapping corners 1 and 2 (and so midsides 0-1 and 2-0) keeps the same element.
void orient_counter_clockwise(Tri6& e, std::span<const Point> nodes) {
    if (twice_area(e, nodes) < 0.0) {
        std::swap(e[1], e[2]);
        std::swap(e[3], e[5]);
    }
}

struct EdgeHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& k) const noexcept {
        return std::hash<std::uint64_t>()(k.first * 0x9E3779B97F4A7C15ull ^ k.second);
    }
};

struct CornerHash {
    std::size_t operator()(const std::array<std::uint64_t, 3>& k) const noexcept {
        return std::hash<std::uint64_t>()((k[0] * 0x9E3779B97F4A7C15ull ^ k[1]) * 0xC2B2AE3D27D4EB4Full ^ k[2]);
    }
};

// The same triangle listed twice would count its area and stiffness twice.
// `corners(i)` gives the corner indices of element i.
template <class Corners>
Status check_distinct(std::size_t count, Corners&& corners) {
    std::unordered_map<std::array<std::uint64_t, 3>, std::size_t, CornerHash> seen;
    seen.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::array<std::uint64_t, 3> key = corners(i);
        std::sort(key.begin(), key.end());
        auto [it, added] = seen.try_emplace(key, i);
        if (!added)
            return error::import_failed(
                fmt::format("imported elements {} and {} are the same triangle", it->second, i));
    }
    return {};
}

// Counter-clockwise elements that run along one edge in the same direction lie on the
// same side of it and overlap: the section would count the overlap twice. Elements of
// no area have no side. An edge is found by its midside node, which the elements along
// it share, and its direction.
Status check_no_overlap(const Mesh& m) {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> along(2 * m.nodes.size(), kNone);
    for (std::size_t i = 0; i < m.elements.size(); ++i) {
        const Tri6& e = m.elements[i];
        if (!(twice_area(e, m.nodes) > 0.0)) continue;
        for (int k = 0; k < 3; ++k) {
            const std::uint64_t a = e[k], b = e[(k + 1) % 3];
            std::size_t& first = along[2 * e[3 + k] + (a < b ? 0 : 1)];
            if (first == kNone) {
                first = i;
                continue;
            }
            const Tri6& f = m.elements[first];
            for (int j = 0; j < 3; ++j)
                if (f[3 + j] == e[3 + k] && f[j] == a && f[(j + 1) % 3] == b)
                    return error::import_failed(fmt::format(
                        "imported elements {} and {} overlap: both lie on the same side of their common edge",
                        first, i));
        }
    }
    return {};
}

}  // namespace

Mesh finish_imported(std::vector<Point> nodes, std::vector<Tri6> elements,
                     std::vector<std::uint64_t> regions, std::uint64_t n_corner_nodes,
                     double min_angle_deg, double max_area) {
    Mesh m;
    m.min_angle_deg = min_angle_deg;
    m.max_area = max_area;
    // Copied into the engine's own arrays: a copy is little beside reading the file.
    m.nodes.assign(nodes.begin(), nodes.end());
    m.elements.assign(elements.begin(), elements.end());
    if (regions.size() == elements.size())
        m.regions.assign(regions.begin(), regions.end());
    else
        m.regions.assign(elements.size(), 0);
    m.n_corner_nodes = n_corner_nodes;
    return m;
}

namespace {

// Quality figures from the corners as given, then every element turned counter-clockwise,
// overlapping elements refused and the pinches split.
Result<Mesh> finished(std::vector<Point> nodes, std::vector<Tri6> elements, std::vector<std::uint64_t> regions,
                      std::uint64_t n_corner_nodes) {
    Mesh m = finish_imported(std::move(nodes), std::move(elements), std::move(regions), n_corner_nodes,
                             180.0, 0.0);
    update_quality(m);
    for (auto& e : m.elements) orient_counter_clockwise(e, m.nodes);
    VARNOK_CHECK(check_no_overlap(m));
    split_pinches(m);
    return m;
}

}  // namespace

Result<Mesh> from_t3(std::vector<Point> nodes, const std::vector<std::array<std::uint64_t, 3>>& triangles,
                     std::vector<std::uint64_t> regions) {
    if (triangles.empty()) return error::empty_mesh("no triangles in imported mesh");
    const std::uint64_t n = nodes.size();
    VARNOK_CHECK(check_distinct(triangles.size(), [&](std::size_t i) { return triangles[i]; }));
    std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t, EdgeHash> midsides;
    midsides.reserve(triangles.size() * 2);
    std::vector<Tri6> elements;
    elements.reserve(triangles.size());
    for (const auto& t : triangles) {
        if (t[0] >= n || t[1] >= n || t[2] >= n)
            return error::import_failed(
                fmt::format("imported triangle references node index out of range (n_nodes = {})", n));
        auto midside = [&](std::uint64_t a, std::uint64_t b) {
            auto [it, added] = midsides.try_emplace({std::min(a, b), std::max(a, b)}, nodes.size());
            if (added) nodes.push_back({(nodes[a].x + nodes[b].x) * 0.5, (nodes[a].y + nodes[b].y) * 0.5});
            return it->second;
        };
        const std::uint64_t m01 = midside(t[0], t[1]);
        const std::uint64_t m12 = midside(t[1], t[2]);
        const std::uint64_t m20 = midside(t[2], t[0]);
        elements.push_back({t[0], t[1], t[2], m01, m12, m20});
    }
    return finished(std::move(nodes), std::move(elements), std::move(regions), n);
}

Result<Mesh> from_tri6(std::vector<Point> nodes, std::vector<Tri6> elements,
                       std::vector<std::uint64_t> regions) {
    if (elements.empty()) return error::empty_mesh("no triangles in imported mesh");
    const std::uint64_t n = nodes.size();
    std::unordered_set<std::uint64_t> corners;
    for (const auto& e : elements) {
        for (int k = 0; k < 6; ++k)
            if (e[k] >= n)
                return error::import_failed(fmt::format(
                    "imported T6 element references node index out of range (n_nodes = {})", n));
        corners.insert({e[0], e[1], e[2]});
    }
    VARNOK_CHECK(check_distinct(elements.size(), [&](std::size_t i) {
        return std::array<std::uint64_t, 3>{elements[i][0], elements[i][1], elements[i][2]};
    }));
    return finished(std::move(nodes), std::move(elements), std::move(regions), corners.size());
}

}  // namespace varnok::mesh
