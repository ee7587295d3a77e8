// What touches what in a mesh: elements that share an edge are one body; a point
// shared without an edge joins nothing, since a single point carries no shear flow.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

#include "core/cancel.hpp"
#include "core/geometry/ring_position.hpp"
#include "core/mesh/mesh.hpp"
#include "core/union_find.hpp"

namespace varnok::mesh {

namespace {

constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

// Uses of each midside node, saturating at 2: an edge whose midside one element uses
// lies on the boundary.
std::vector<std::uint8_t> midside_uses(const Mesh& mesh) {
    std::vector<std::uint8_t> uses(mesh.nodes.size(), 0);
    for (const Tri6& e : mesh.elements)
        for (int k = 3; k < 6; ++k) uses[e[k]] = static_cast<std::uint8_t>(std::min(uses[e[k]] + 1, 2));
    return uses;
}

bool share_an_edge(const Tri6& a, const Tri6& b, std::uint64_t at) {
    for (int i = 0; i < 3; ++i)
        if (a[i] != at && (b[0] == a[i] || b[1] == a[i] || b[2] == a[i])) return true;
    return false;
}

// Twice the signed area of a closed loop, summed about its first point.
double twice_area(const Ring& r) {
    double a = 0.0;
    for (std::size_t i = 1; i + 1 < r.size(); ++i)
        a += (r[i].x - r[0].x) * (r[i + 1].y - r[0].y) - (r[i + 1].x - r[0].x) * (r[i].y - r[0].y);
    return a;
}

}  // namespace

void split_pinches(Mesh& mesh) {
    // A node where the elements around it form one fan has at most two boundary edges;
    // only nodes with more can be pinches, and only those are grouped.
    const std::vector<std::uint8_t> uses = midside_uses(mesh);
    std::vector<std::uint8_t> ends(mesh.nodes.size(), 0);
    bool any = false;
    for (const Tri6& e : mesh.elements)
        for (int k = 0; k < 3; ++k)
            if (uses[e[3 + k]] == 1)
                for (const std::uint64_t v : {e[k], e[(k + 1) % 3]}) {
                    ends[v] = static_cast<std::uint8_t>(std::min(ends[v] + 1, 4));
                    any = any || ends[v] == 4;
                }
    if (!any) return;

    std::vector<std::pair<std::uint64_t, std::size_t>> around;  // (node, element)
    for (std::size_t i = 0; i < mesh.elements.size(); ++i)
        for (int j = 0; j < 3; ++j)
            if (ends[mesh.elements[i][j]] == 4) around.emplace_back(mesh.elements[i][j], i);
    std::sort(around.begin(), around.end());
    UnionFind sets;
    for (std::size_t lo = 0; lo < around.size();) {
        cancel::poll();
        const std::uint64_t v = around[lo].first;
        std::size_t hi = lo;
        while (hi < around.size() && around[hi].first == v) ++hi;
        const std::size_t m = hi - lo;
        sets.reset(m);
        for (std::size_t a = 0; a < m; ++a)
            for (std::size_t b = a + 1; b < m; ++b)
                if (share_an_edge(mesh.elements[around[lo + a].second], mesh.elements[around[lo + b].second], v))
                    sets.join(a, b);
        // The group of the first element keeps the node; every other group gets a copy.
        std::vector<std::uint64_t> copy(m, kNone);
        copy[sets.find(0)] = v;
        for (std::size_t a = 0; a < m; ++a) {
            std::uint64_t& node = copy[sets.find(a)];
            if (node == kNone) {
                node = mesh.nodes.size();
                mesh.nodes.push_back(mesh.nodes[v]);
                ++mesh.n_corner_nodes;
            }
            if (node == v) continue;
            Tri6& e = mesh.elements[around[lo + a].second];
            for (int j = 0; j < 3; ++j)
                if (e[j] == v) e[j] = node;
        }
        lo = hi;
    }
}

Bodies bodies(const Mesh& mesh) {
    UnionFind sets(mesh.nodes.size());
    for (const Tri6& e : mesh.elements) {
        const std::size_t r = sets.find(e[0]);
        for (int k = 1; k < 6; ++k) sets.join(r, e[k]);
    }
    Bodies out;
    std::vector<std::size_t> number(sets.size(), kNone);
    out.of_element.reserve(mesh.elements.size());
    for (const Tri6& e : mesh.elements) {
        std::size_t& n = number[sets.find(e[0])];
        if (n == kNone) n = out.count++;
        out.of_element.push_back(n);
    }
    return out;
}

std::vector<geometry::Polygons> body_outlines(const Mesh& mesh, const Bodies& bodies) {
    // Each boundary node of a mesh without pinches starts one boundary edge, run with
    // the material on its left (elements counter-clockwise).
    const std::vector<std::uint8_t> uses = midside_uses(mesh);
    std::vector<std::uint64_t> next(mesh.nodes.size(), kNone);
    std::vector<std::size_t> body_at(mesh.nodes.size(), kNone);
    for (std::size_t i = 0; i < mesh.elements.size(); ++i) {
        const Tri6& e = mesh.elements[i];
        for (int k = 0; k < 3; ++k)
            if (uses[e[3 + k]] == 1) {
                next[e[k]] = e[(k + 1) % 3];
                body_at[e[k]] = bodies.of_element[i];
            }
    }
    std::vector<std::vector<Ring>> exteriors(bodies.count), holes(bodies.count);
    for (std::size_t start = 0; start < next.size(); ++start) {
        if (next[start] == kNone) continue;
        Ring loop;
        for (std::uint64_t v = start; next[v] != kNone;) {
            loop.push_back(mesh.nodes[v]);
            const std::uint64_t w = next[v];
            next[v] = kNone;
            v = w;
        }
        if (loop.size() < 3) continue;
        (twice_area(loop) > 0.0 ? exteriors : holes)[body_at[start]].push_back(std::move(loop));
    }
    std::vector<geometry::Polygons> out(bodies.count);
    for (std::size_t b = 0; b < bodies.count; ++b) {
        for (Ring& r : exteriors[b]) out[b].push_back(geometry::Polygon{std::move(r), {}});
        for (Ring& h : holes[b]) {
            std::size_t k = 0;
            while (k + 1 < out[b].size() && geometry::ring_position(out[b][k].exterior, h.front()) < 0) ++k;
            if (k < out[b].size()) out[b][k].holes.push_back(std::move(h));
        }
    }
    return out;
}

}  // namespace varnok::mesh
