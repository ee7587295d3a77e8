// The nested-dissection order on a mesh large enough that its first cuts run on the pool.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/linalg/ordering.hpp"

using namespace varnok;

namespace {

// An nx x ny grid of points, each cell split by a diagonal; every fourth column
// sits on one exact x (as nodes along a straight edge do), the others are jittered.
struct Grid {
    linalg::Adjacency graph;
    std::vector<double> x, y;
};

Grid jittered_grid(int nx, int ny) {
    Grid g;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            g.x.push_back(i % 4 == 0 ? i : i + jitter(random));
            g.y.push_back(0.5 * j + 0.5 * jitter(random));
        }
    const int step[6][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, -1}};
    g.graph.start.push_back(0);
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            for (const auto& s : step) {
                const int a = i + s[0], b = j + s[1];
                if (a >= 0 && a < nx && b >= 0 && b < ny) g.graph.index.push_back(std::int64_t{b} * nx + a);
            }
            g.graph.start.push_back(static_cast<std::int64_t>(g.graph.index.size()));
        }
    return g;
}

}  // namespace

TEST(NestedDissection, PermutationTheSameAtOneAndFourThreads) {
    const Grid g = jittered_grid(330, 240);  // 79 200 unknowns
    std::vector<std::vector<std::int64_t>> orders;
    for (const int threads : {1, 4}) {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        orders.push_back(linalg::nested_dissection(g.graph, g.x, g.y));
    }
    std::vector<char> seen(g.x.size(), 0);
    ASSERT_EQ(orders[0].size(), g.x.size());
    for (const std::int64_t v : orders[0]) {
        ASSERT_TRUE(v >= 0 && v < static_cast<std::int64_t>(g.x.size()));
        ASSERT_FALSE(seen[static_cast<std::size_t>(v)]) << "unknown " << v << " twice";
        seen[static_cast<std::size_t>(v)] = 1;
    }
    EXPECT_EQ(orders[0], orders[1]);
}

