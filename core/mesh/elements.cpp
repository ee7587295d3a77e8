// The 6-node elements of the refined triangulation, numbered on the pool.
#include "core/mesh/triangulation.hpp"
#include "core/mesh/frame.hpp"

namespace varnok::mesh::detail {

// The 6-node elements of `faces` (regions[k] for faces[k]), numbering nodes in
// order of first appearance: per face, its new corners, then its new midsides.
// Uses the node and midside slots of a triangulation that has not numbered before,
// and the faces' level slots (free once the material is marked).
// Runs on the pool in four sweeps over fixed chunks of faces, so the numbering is
// the sequential one at any thread count: each vertex learns the first face that
// uses it; each face counts the corners and edges it is first to meet; the counts'
// running sum numbers the new nodes; each element then reads its numbers.
Mesh tri6_mesh(std::span<const FaceHandle> faces, memory::Vector<std::uint64_t> regions, const Frame& frame) {
    const std::size_t n = faces.size();
    constexpr std::size_t kChunk = 4096;
    const std::size_t chunks = (n + kChunk - 1) / kChunk;
    auto each_face = [&](auto&& body) {
        parallel::for_each(chunks, [&](std::size_t c) {
            for (std::size_t i = c * kChunk, end = std::min(n, i + kChunk); i < end; ++i) body(i);
        }, 1);
    };
    each_face([&](std::size_t i) {
        faces[i]->info().level = static_cast<std::int64_t>(i);
        for (int j = 0; j < 3; ++j) {
            std::atomic_ref<std::uint64_t> first(faces[i]->vertex(j)->info().node);
            std::uint64_t seen = first.load(std::memory_order_relaxed);
            while (i < seen && !first.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
            }
        }
    });
    // Bit j: corner j is new here; bit 3 + j: the edge opposite corner j is.
    std::vector<std::uint8_t> fresh(n);
    std::vector<std::uint64_t> counts(chunks + 1, 0);
    parallel::for_each(chunks, [&](std::size_t c) {
        std::uint64_t count = 0;
        for (std::size_t i = c * kChunk, end = std::min(n, i + kChunk); i < end; ++i) {
            const FaceHandle& f = faces[i];
            std::uint8_t bits = 0;
            for (int j = 0; j < 3; ++j) {
                if (f->vertex(j)->info().node == i) bits |= 1 << j;
                const FaceHandle g = f->neighbor(j);
                const std::int64_t l = g->info().level;
                const bool earlier = l >= 0 && static_cast<std::size_t>(l) < i && faces[l] == g;
                if (!earlier) bits |= 8 << j;
            }
            fresh[i] = bits;
            count += std::popcount(bits);
        }
        counts[c + 1] = count;
    }, 1);
    for (std::size_t c = 0; c < chunks; ++c) counts[c + 1] += counts[c];

    Mesh mesh;
    mesh.nodes.resize(counts[chunks]);
    mesh.elements.resize(n);
    std::vector<std::uint64_t> corners_in(chunks, 0);
    parallel::for_each(chunks, [&](std::size_t c) {
        std::uint64_t next = counts[c];
        for (std::size_t i = c * kChunk, end = std::min(n, i + kChunk); i < end; ++i) {
            const FaceHandle& f = faces[i];
            const std::uint8_t bits = fresh[i];
            for (int j = 0; j < 3; ++j) {
                if (!(bits & (1 << j))) continue;
                const VertexHandle v = f->vertex(j);
                mesh.nodes[next] = frame.back(v->point().x(), v->point().y());
                v->info().node = next++;
                ++corners_in[c];
            }
            // Edge k runs from vertex k to vertex k+1 and lies opposite vertex k+2.
            for (int k = 0; k < 3; ++k) {
                const int opp = (k + 2) % 3;
                if (bits & (8 << opp)) f->info().mid[opp] = next++;
            }
        }
    }, 1);
    each_face([&](std::size_t i) {
        const FaceHandle& f = faces[i];
        const std::uint8_t bits = fresh[i];
        Tri6& e = mesh.elements[i];
        for (int j = 0; j < 3; ++j) e[j] = f->vertex(j)->info().node;
        for (int k = 0; k < 3; ++k) {
            const int opp = (k + 2) % 3;
            if (bits & (8 << opp)) {
                const std::uint64_t mid = f->info().mid[opp];
                const Point& a = mesh.nodes[e[k]];
                const Point& b = mesh.nodes[e[(k + 1) % 3]];
                mesh.nodes[mid] = {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5};
                e[3 + k] = mid;
            } else {
                const FaceHandle g = f->neighbor(opp);
                e[3 + k] = g->info().mid[g->index(f)];
            }
        }
    });
    mesh.regions = std::move(regions);
    for (std::uint64_t c : corners_in) mesh.n_corner_nodes += c;
    split_pinches(mesh);
    update_quality(mesh);
    return mesh;
}

}  // namespace varnok::mesh::detail
