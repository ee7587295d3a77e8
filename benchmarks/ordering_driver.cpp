// Timings of the nested-dissection ordering alone on the warping system of a mesh:
//   varnok_ordering_driver CASE MESH_SIZE [REPEATS]
// Prints the best time over the repeats and a hash of the order (equal at every
// thread count).
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "benchmarks/driver_outlines.hpp"
#include "core/fea/solve.hpp"
#include "core/linalg/ordering.hpp"
#include "core/mesh/mesh.hpp"
#include "core/parallel.hpp"

using namespace varnok;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s CASE MESH_SIZE [REPEATS]\n", argv[0]);
        return 2;
    }
    // REPEATS defaults to 3; atoi gives 0 for unreadable text, so no timing runs.
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 3;
    // An empty parallel loop over 65536 items, grain 1, starts the worker pool before anything is
    // timed.
    parallel::for_each(1 << 16, [](std::size_t) {}, 1);
    mesh::MeshOptions options;
    options.max_area = std::atof(argv[2]);
    auto generated = mesh::generate_with_seeds(bench::outline(argv[1]), options, {});
    if (!generated.ok()) return 1;
    const mesh::Mesh m = std::move(generated).value();
    const auto am = mesh::area_moments(m);
    const std::size_t ne = m.elements.size();
    // Unit weights and a fixed ratio of 0.3; only the sparsity pattern and the layout coordinates
    // are used below.
    auto assembled = fea::assemble(m, am, std::vector<double>(ne, 1.0), std::vector<double>(ne, 0.3));
    if (!assembled.ok()) return 1;
    const fea::Assembly& a = *assembled;
    const std::size_t n = a.n;
    // Both triangles of the pattern, without the diagonal or repeats.
    linalg::Adjacency g;
    // Counts each off-diagonal entry at both endpoints, offset by one so that the prefix sum
    // yields row starts.
    g.start.assign(n + 1, 0);
    for (std::size_t k = 0; k < a.lower.size(); ++k)
        if (a.lower.rows[k] != a.lower.cols[k]) {
            ++g.start[a.lower.rows[k] + 1];
            ++g.start[a.lower.cols[k] + 1];
        }
    // The prefix sum turns counts into offsets: counts 0,2,1,3 become 0,2,3,6.
    for (std::size_t j = 0; j < n; ++j) g.start[j + 1] += g.start[j];
    // next holds one write cursor per row, starting at that row's offset.
    std::vector<std::int64_t> raw(g.start[n]), next(g.start.begin(), g.start.end() - 1);
    for (std::size_t k = 0; k < a.lower.size(); ++k) {
        const auto r = a.lower.rows[k], c = a.lower.cols[k];
        if (r == c) continue;
        // Each entry is stored in both rows, giving the full symmetric pattern.
        raw[next[r]++] = c;
        raw[next[c]++] = r;
    }
    g.index.reserve(raw.size());
    memory::Vector<std::int64_t> start(n + 1, 0);
    // Rows are sorted and deduplicated because the lower triangle may list a pair more than once;
    // start is rebuilt from the compacted lengths.
    for (std::size_t j = 0; j < n; ++j) {
        auto b = raw.begin() + g.start[j], e = raw.begin() + g.start[j + 1];
        std::sort(b, e);
        e = std::unique(b, e);
        g.index.insert(g.index.end(), b, e);
        start[j + 1] = static_cast<std::int64_t>(g.index.size());
    }
    g.start = std::move(start);

    // Process CPU time summed over all threads, so cpu above nd shows parallel work.
    auto cpu = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    };
    double best = 1e30, best_cpu = 1e30;
    std::vector<std::int64_t> order;
    // Wall time and CPU time are minimised separately over the repeats.
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = Clock::now();
        const double c0 = cpu();
        order = linalg::nested_dissection(g, a.layout.x, a.layout.y);
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
        best_cpu = std::min(best_cpu, cpu() - c0);
    }
    std::uint64_t h = 0xcbf29ce484222325ull;
    // Hashes each whole 64-bit value rather than its bytes, so the order hashes to the same value
    // at every thread count.
    for (const std::int64_t v : order) {
        h ^= static_cast<std::uint64_t>(v);
        h *= 0x100000001b3ull;
    }
    // The order is valid only if it has n entries, each in range and none repeated.
    std::vector<char> seen(n, 0);
    bool valid = order.size() == n;
    for (const std::int64_t v : order) {
        if (v < 0 || static_cast<std::size_t>(v) >= n || seen[v]) valid = false;
        else seen[v] = 1;
    }
    // Edges are index entries halved, since every edge appears in both of its rows.
    std::printf("n=%zu edges=%zu nd=%.3f cpu=%.3f valid=%d hash=%016llx\n", n, g.index.size() / 2, best, best_cpu, valid ? 1 : 0,
                static_cast<unsigned long long>(h));
    // An invalid order gives exit status 1.
    return valid ? 0 : 1;
}
