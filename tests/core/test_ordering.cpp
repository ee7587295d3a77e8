// The nested-dissection order: the same at any thread count, its fill against
// minimum degree's, and degenerate coordinates.
#include <gtest/gtest.h>
#include <suitesparse/cholmod.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>

#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "core/cancel.hpp"
#include "core/linalg/ordering.hpp"
#include "core/linalg/symbolic.hpp"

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


namespace {

// Entries of L, diagonal included, for the order: the exact fill, without
// amalgamation's explicit zeros.
double fill(const linalg::Adjacency& graph, const std::vector<std::int64_t>& order) {
    linalg::Amalgamation exact;
    exact.columns = {0, 0, 0};
    exact.zeros = {0.0, 0.0, 0.0};
    return linalg::analyse_symbolic(graph, order, exact).entries;
}

// The reference order: approximate minimum degree, from CHOLMOD.
std::vector<std::int64_t> minimum_degree(const linalg::Adjacency& graph) {
    const std::size_t n = graph.start.size() - 1;
    cholmod_common c;
    cholmod_l_start(&c);
    c.print = 0;
    // Both triangles of the pattern plus the diagonal, as an unsymmetric-stored
    // symmetric matrix: the ordering reads the pattern only.
    std::vector<std::int64_t> start{0}, row;
    for (std::size_t j = 0; j < n; ++j) {
        std::vector<std::int64_t> col(graph.index.begin() + graph.start[j], graph.index.begin() + graph.start[j + 1]);
        col.push_back(static_cast<std::int64_t>(j));
        std::sort(col.begin(), col.end());
        row.insert(row.end(), col.begin(), col.end());
        start.push_back(static_cast<std::int64_t>(row.size()));
    }
    cholmod_sparse a{};
    a.nrow = a.ncol = n;
    a.nzmax = row.size();
    a.p = start.data();
    a.i = row.data();
    a.stype = 1;
    a.itype = CHOLMOD_LONG;
    a.xtype = CHOLMOD_PATTERN;
    a.dtype = CHOLMOD_DOUBLE;
    a.sorted = 1;
    a.packed = 1;
    std::vector<std::int64_t> perm(n);
    EXPECT_TRUE(cholmod_l_amd(&a, nullptr, 0, reinterpret_cast<SuiteSparse_long*>(perm.data()), &c));
    cholmod_l_finish(&c);
    return perm;
}

void expect_permutation(const std::vector<std::int64_t>& order, std::size_t n) {
    ASSERT_EQ(order.size(), n);
    std::vector<char> seen(n, 0);
    for (const std::int64_t v : order) {
        ASSERT_TRUE(v >= 0 && v < static_cast<std::int64_t>(n));
        ASSERT_FALSE(seen[static_cast<std::size_t>(v)]) << "unknown " << v << " twice";
        seen[static_cast<std::size_t>(v)] = 1;
    }
}

// Two grids side by side with no edge between them: the second's unknowns follow
// the first's.
Grid two_grids(int nx, int ny) {
    Grid a = jittered_grid(nx, ny), b = jittered_grid(nx, ny);
    const auto offset = static_cast<std::int64_t>(a.x.size());
    for (std::size_t k = 0; k < b.x.size(); ++k) {
        a.x.push_back(b.x[k] + nx + 10.0);
        a.y.push_back(b.y[k]);
    }
    for (std::size_t v = 0; v + 1 < b.graph.start.size(); ++v) {
        for (auto e = b.graph.start[v]; e < b.graph.start[v + 1]; ++e) a.graph.index.push_back(b.graph.index[static_cast<std::size_t>(e)] + offset);
        a.graph.start.push_back(static_cast<std::int64_t>(a.graph.index.size()));
    }
    return a;
}

struct FillCase {
    const char* name;
    Grid (*mesh)();
    double bound;  // of the fill, as a multiple of minimum degree's
};

class NestedDissectionFill : public ::testing::TestWithParam<FillCase> {};

}  // namespace

// Cuts of a set below 2^16 unknowns run on one thread, larger ones on the pool in
// chunks: on a mesh of each size, and on two meshes apart, the fill stays within a
// bound of minimum degree's. On a planar mesh nested dissection's fill grows as
// n log n and overtakes minimum degree's from some ten thousand unknowns on (ratios
// 1.07, 0.95 and 1.21 here); a cut that lands off its best place shows above the bound.
TEST_P(NestedDissectionFill, StaysWithinItsBoundOfMinimumDegree) {
    const FillCase& c = GetParam();
    const Grid g = c.mesh();
    const std::vector<std::int64_t> order = linalg::nested_dissection(g.graph, g.x, g.y);
    expect_permutation(order, g.x.size());
    const double nd = fill(g.graph, order), md = fill(g.graph, minimum_degree(g.graph));
    EXPECT_LT(nd, c.bound * md) << "nested dissection " << nd << ", minimum degree " << md;
}

INSTANTIATE_TEST_SUITE_P(
    Meshes, NestedDissectionFill,
    ::testing::Values(FillCase{"serial_cuts_12k", [] { return jittered_grid(120, 100); }, 1.12},
                      FillCase{"parallel_cuts_79k", [] { return jittered_grid(330, 240); }, 1.0},
                      FillCase{"disconnected", [] { return two_grids(80, 60); }, 1.27}),
    [](const auto& info) { return std::string(info.param.name); });

// Coordinates that no straight cut can part, or that part badly, still give a
// permutation: all points at one place, all on one line, and sets too small to cut.
TEST(NestedDissection, PermutesDegenerateCoordinates) {
    Grid g = jittered_grid(40, 30);
    const std::size_t n = g.x.size();
    std::vector<double> zero(n, 0.0), line(n);
    for (std::size_t k = 0; k < n; ++k) line[k] = static_cast<double>(k);
    expect_permutation(linalg::nested_dissection(g.graph, zero, zero), n);
    expect_permutation(linalg::nested_dissection(g.graph, line, line), n);
    expect_permutation(linalg::nested_dissection(g.graph, line, zero), n);
    for (const int side : {1, 3, 8}) {
        const Grid small = jittered_grid(side, side);
        expect_permutation(linalg::nested_dissection(small.graph, small.x, small.y), small.x.size());
    }
    const linalg::Adjacency none{{0}, {}};
    EXPECT_TRUE(linalg::nested_dissection(none, {}, {}).empty());
}

namespace {

tbb::task_group_context* group_to_cancel = nullptr;

// A scope's check that cancels the caller's task group, as a caller on another
// thread would, and lets the work go on to see it.
bool cancel_the_group() {
    group_to_cancel->cancel_group_execution();
    return false;
}

}  // namespace

// The caller's task group cancelled before the ordering or at its first poll, on
// one thread or several: the loops left to come are skipped, and the order comes
// back empty rather than built from lists they never wrote. Sets below 2^16
// unknowns take their first pass on one thread, larger ones on the pool.
TEST(NestedDissection, EmptyWhenItsTaskGroupIsCancelled) {
    for (const Grid& g : {jittered_grid(200, 150), jittered_grid(330, 240)})
        for (const int threads : {1, 3, 8})
            for (const bool before : {true, false}) {
                SCOPED_TRACE(testing::Message() << g.x.size() << " unknowns, " << threads << " threads, "
                                                << (before ? "before" : "while it runs"));
                tbb::task_arena narrowed(threads);
                std::vector<std::int64_t> order{-1};  // kept if the call throws
                tbb::task_group_context context;
                group_to_cancel = &context;
                const tbb::task_group_status status = narrowed.execute([&] {
                    tbb::task_group group(context);
                    return group.run_and_wait([&] {
                        if (before) context.cancel_group_execution();
                        // The first poll on this thread, past the scope's interval, cancels the group.
                        cancel::Scope scope(cancel_the_group);
                        std::this_thread::sleep_for(std::chrono::milliseconds(30));
                        order = linalg::nested_dissection(g.graph, g.x, g.y);
                    });
                });
                EXPECT_EQ(status, tbb::task_group_status::canceled);
                EXPECT_TRUE(order.empty()) << (order == std::vector<std::int64_t>{-1} ? "the call threw"
                                                                                       : "an order of the wrong size");
            }
}
