// Engine checks of the supernodal triangular solves on factors built here: a small
// symbolic analysis gives the supernodes, factor_supernodal the values.
#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/cancel.hpp"
#include "core/memory.hpp"
#include "core/linalg/ordering.hpp"
#include "core/linalg/tile_kernels.hpp"
#include "core/linalg/supernodal.hpp"

using namespace varnok;
using linalg::LowerColumns;
using Index = std::int64_t;

namespace {

// The lower triangle of a symmetric matrix as (row, column, value), row >= column.
struct Entry {
    Index row, col;
    double value;
};

LowerColumns compress(std::size_t n, const std::vector<Entry>& entries) {
    LowerColumns a;
    a.start.assign(n + 1, 0);
    for (const Entry& e : entries) ++a.start[static_cast<std::size_t>(e.col) + 1];
    for (std::size_t j = 0; j < n; ++j) a.start[j + 1] += a.start[j];
    a.row.resize(entries.size());
    a.value.resize(entries.size());
    std::vector<Index> next(a.start.begin(), a.start.end() - 1);
    for (const Entry& e : entries) {
        const auto at = static_cast<std::size_t>(next[static_cast<std::size_t>(e.col)]++);
        a.row[at] = e.row;
        a.value[at] = e.value;
    }
    return a;
}

// The 5-point Laplacian (plus a small diagonal shift) of a g x g grid, in nested-
// dissection order, so that its supernodal tree has several levels.
LowerColumns grid_laplacian(Index g) {
    const auto n = static_cast<std::size_t>(g * g);
    linalg::Adjacency graph;
    std::vector<double> x, y;
    std::vector<Entry> natural;
    graph.start.push_back(0);
    for (Index j = 0; j < g; ++j)
        for (Index i = 0; i < g; ++i) {
            const Index k = j * g + i;
            x.push_back(static_cast<double>(i));
            y.push_back(static_cast<double>(j));
            natural.push_back({k, k, 4.01});
            if (i > 0) natural.push_back({k, k - 1, -1.0});
            if (j > 0) natural.push_back({k, k - g, -1.0});
            for (Index nb : {k - 1, k + 1, k - g, k + g})
                if (nb >= 0 && nb < g * g && (nb / g == j || nb % g == i)) graph.index.push_back(nb);
            graph.start.push_back(static_cast<Index>(graph.index.size()));
        }
    const std::vector<Index> order = linalg::nested_dissection(graph, x, y);
    std::vector<Index> position(n);
    for (std::size_t k = 0; k < n; ++k) position[static_cast<std::size_t>(order[k])] = static_cast<Index>(k);
    std::vector<Entry> permuted;
    for (const Entry& e : natural) {
        const Index a = position[static_cast<std::size_t>(e.row)], b = position[static_cast<std::size_t>(e.col)];
        permuted.push_back({std::max(a, b), std::min(a, b), e.value});
    }
    return compress(n, permuted);
}

// A dense SPD matrix: one supernode holds all of it.
LowerColumns dense_spd(Index n) {
    std::vector<Entry> e;
    for (Index j = 0; j < n; ++j)
        for (Index i = j; i < n; ++i) e.push_back({i, j, i == j ? 2.0 * static_cast<double>(n) : 1.0 / static_cast<double>(1 + i + j)});
    return compress(static_cast<std::size_t>(n), e);
}

// Independent dense blocks of 16 unknowns, each tied to a few of a final dense block
// of 400: the final block's first supernode is large enough to be solved tile by
// tile, with independent subtrees below it.
LowerColumns arrow() {
    constexpr Index blocks = 40, size = 16, last = 400, n = blocks * size + last;
    std::vector<Entry> e;
    for (Index b = 0; b < blocks; ++b)
        for (Index j = b * size; j < (b + 1) * size; ++j) {
            for (Index i = j; i < (b + 1) * size; ++i) e.push_back({i, j, i == j ? 40.0 : -0.5});
            e.push_back({blocks * size + (7 * j) % 300, j, -1.0});
        }
    for (Index j = blocks * size; j < n; ++j)
        for (Index i = j; i < n; ++i) e.push_back({i, j, i == j ? 2.0 * last : 1.0 / static_cast<double>(1 + i - j)});
    return compress(static_cast<std::size_t>(n), e);
}

// The supernodes of L: column patterns from the elimination tree, and column j
// joins j - 1's supernode when its pattern is j - 1's without j - 1, up to
// `widest` columns.
struct Factor {
    std::vector<Index> first_column, row_start, value_start, rows;
    std::vector<double> values;
    linalg::SupernodalStructure st;
    int depth = 0;  // supernodes on the longest leaf-to-root path
};

Factor factorise(const LowerColumns& a, Index widest = 1 << 30) {
    const std::size_t n = a.start.size() - 1;
    std::vector<std::vector<Index>> pattern(n);
    std::vector<std::vector<Index>> children(n);
    for (std::size_t j = 0; j < n; ++j) {
        std::vector<Index>& p = pattern[j];
        p.push_back(static_cast<Index>(j));
        for (Index k = a.start[j]; k < a.start[j + 1]; ++k) p.push_back(a.row[static_cast<std::size_t>(k)]);
        for (Index c : children[j]) p.insert(p.end(), pattern[static_cast<std::size_t>(c)].begin() + 1, pattern[static_cast<std::size_t>(c)].end());
        std::sort(p.begin(), p.end());
        p.erase(std::unique(p.begin(), p.end()), p.end());
        if (p.size() > 1) children[static_cast<std::size_t>(p[1])].push_back(static_cast<Index>(j));
    }
    Factor f;
    std::vector<Index> owner(n);
    for (std::size_t j = 0; j < n; ++j) {
        const bool joins = j > 0 && static_cast<Index>(j) - f.first_column.back() < widest &&
                           pattern[j - 1].size() == pattern[j].size() + 1 &&
                           std::equal(pattern[j].begin(), pattern[j].end(), pattern[j - 1].begin() + 1);
        if (!joins) {
            f.first_column.push_back(static_cast<Index>(j));
            f.row_start.push_back(static_cast<Index>(f.rows.size()));
            f.rows.insert(f.rows.end(), pattern[j].begin(), pattern[j].end());
        }
        owner[j] = static_cast<Index>(f.first_column.size()) - 1;
    }
    const std::size_t ns = f.first_column.size();
    f.first_column.push_back(static_cast<Index>(n));
    f.row_start.push_back(static_cast<Index>(f.rows.size()));
    f.value_start.push_back(0);
    std::vector<int> level(ns, 1);
    for (std::size_t s = 0; s < ns; ++s) {
        const Index p = f.first_column[s + 1] - f.first_column[s], m = f.row_start[s + 1] - f.row_start[s];
        f.value_start.push_back(f.value_start.back() + p * m);
        if (m > p) {
            const auto parent = static_cast<std::size_t>(owner[static_cast<std::size_t>(f.rows[static_cast<std::size_t>(f.row_start[s] + p)])]);
            level[parent] = std::max(level[parent], level[s] + 1);
        }
        f.depth = std::max(f.depth, level[s]);
    }
    f.st.n = n;
    f.st.supernodes = ns;
    f.st.first_column = f.first_column.data();
    f.st.row_start = f.row_start.data();
    f.st.value_start = f.value_start.data();
    f.st.rows = f.rows.data();
    f.values.resize(static_cast<std::size_t>(f.value_start.back()));
    EXPECT_EQ(linalg::factor_supernodal(f.st, a, f.values.data()), static_cast<Index>(n));
    return f;
}

// k right-hand sides, column c at c * ld, with junk between the columns.
std::vector<double> right_hand_sides(std::size_t n, std::size_t k, std::size_t ld) {
    std::vector<double> b(ld * k, 1e300);
    for (std::size_t c = 0; c < k; ++c)
        for (std::size_t i = 0; i < n; ++i) b[c * ld + i] = std::sin(0.37 * static_cast<double>(i) + static_cast<double>(c)) + 0.1 * static_cast<double>(c);
    return b;
}

// max |A x - b| over the k columns, A given by its lower triangle.
double residual(const LowerColumns& a, const std::vector<double>& x, const std::vector<double>& b, std::size_t k, std::size_t ld) {
    const std::size_t n = a.start.size() - 1;
    double worst = 0;
    for (std::size_t c = 0; c < k; ++c) {
        std::vector<double> r(b.begin() + static_cast<std::ptrdiff_t>(c * ld), b.begin() + static_cast<std::ptrdiff_t>(c * ld + n));
        for (std::size_t j = 0; j < n; ++j)
            for (Index q = a.start[j]; q < a.start[j + 1]; ++q) {
                const auto i = static_cast<std::size_t>(a.row[static_cast<std::size_t>(q)]);
                const double v = a.value[static_cast<std::size_t>(q)];
                r[i] -= v * x[c * ld + j];
                if (i != j) r[j] -= v * x[c * ld + i];
            }
        for (double e : r) worst = std::max(worst, std::abs(e));
    }
    return worst;
}

struct Case {
    const char* name;
    LowerColumns (*matrix)();
    std::size_t k;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

}  // namespace

class SupernodalSolve : public ::testing::TestWithParam<Case> {};

// Every column solved to rounding, the padding between columns untouched.
TEST_P(SupernodalSolve, SolvesEveryColumn) {
    const Case& c = GetParam();
    const LowerColumns a = c.matrix();
    const std::size_t n = a.start.size() - 1, ld = n + 3;
    const Factor f = factorise(a);
    const std::vector<double> b = right_hand_sides(n, c.k, ld);
    std::vector<double> x = b;
    linalg::solve_supernodal(f.st, f.values.data(), x.data(), c.k, ld);
    EXPECT_LT(residual(a, x, b, c.k, ld), 1e-12);
    for (std::size_t col = 0; col < c.k; ++col)
        for (std::size_t i = n; i < ld; ++i) EXPECT_EQ(x[col * ld + i], 1e300);
}

INSTANTIATE_TEST_SUITE_P(
    Matrices, SupernodalSolve,
    ::testing::Values(Case{"grid_one_column", [] { return grid_laplacian(13); }, 1},
                      Case{"grid_three_columns", [] { return grid_laplacian(13); }, 3},
                      Case{"dense_one_column", [] { return dense_spd(9); }, 1},
                      Case{"dense_five_columns", [] { return dense_spd(9); }, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// The cases above reach what they are meant to: a tree of several levels, and a
// single supernode.
TEST(SupernodalSolve, CasesHaveTheirShapes) {
    const Factor grid = factorise(grid_laplacian(13));
    EXPECT_GE(grid.depth, 4);
    EXPECT_EQ(factorise(dense_spd(9)).st.supernodes, 1u);
}

// Independent subtrees, and the tiles of a large supernode, run on the pool; the
// bits are those of one thread. Four columns take the tiled sweeps' widest kernels.
TEST(SupernodalSolve, SameBitsOnOneAndEightThreads) {
    for (const std::size_t k : {3, 4})
    for (const bool large_supernode : {false, true}) {
        const LowerColumns a = large_supernode ? arrow() : grid_laplacian(160);
        const std::size_t n = a.start.size() - 1, ld = n + 1;
        const Factor f = factorise(a, 300);
        if (large_supernode) EXPECT_EQ(f.row_start[f.st.supernodes] - f.row_start[f.st.supernodes - 1], 100);
        const std::vector<double> b = right_hand_sides(n, k, ld);
        auto solve = [&](int threads) {
            tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
            std::vector<double> x = b;
            linalg::solve_supernodal(f.st, f.values.data(), x.data(), k, ld);
            return x;
        };
        const std::vector<double> one = solve(1);
        EXPECT_LT(residual(a, one, b, k, ld), 1e-12);
        for (int run = 0; run < 3; ++run) EXPECT_TRUE(solve(8) == one);
    }
}

// The factor's values, not only the solves, are the same at one and eight threads:
// on a grid (independent subtrees) and on a front wider than a tile (192), which
// is factorised tile by tile on the pool.
TEST(SupernodalFactor, SameBitsOnOneAndEightThreads) {
    for (const bool large_front : {false, true}) {
        const LowerColumns a = large_front ? dense_spd(700) : grid_laplacian(160);
        const Factor f = factorise(a);
        auto factor = [&](int threads) {
            tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
            std::vector<double> values(f.values.size(), 0.0);
            EXPECT_EQ(linalg::factor_supernodal(f.st, a, values.data()), static_cast<Index>(a.start.size() - 1));
            return values;
        };
        const std::vector<double> one = factor(1);
        EXPECT_TRUE(one == f.values);
        for (int run = 0; run < 3; ++run) EXPECT_TRUE(factor(8) == one);
    }
}

// Run in a cancelled task group, the factorisation says so instead of returning the
// "no failed pivot" value n over unwritten fronts, and the solve returns false.
TEST(SupernodalFactor, SaysWhenItsTaskGroupIsCancelled) {
    const LowerColumns a = grid_laplacian(60);
    const Factor f = factorise(a);
    std::vector<double> values(f.values.size(), 0.0), x(a.start.size() - 1, 1.0);
    Index pivot = 0;
    bool solved = true;
    tbb::task_group_context context;
    tbb::task_group group(context);
    group.run_and_wait([&] {
        context.cancel_group_execution();
        pivot = linalg::factor_supernodal(f.st, a, values.data());
        solved = linalg::solve_supernodal(f.st, f.values.data(), x.data(), 1, x.size());
    });
    EXPECT_EQ(pivot, linalg::kFactorCancelled);
    EXPECT_FALSE(solved);
}

bool always_stop() { return true; }

// Ctrl-C during a solve: the scope's check stops it, and the next solve is whole.
TEST(SupernodalSolve, StopsWhenItsScopeAsks) {
    const LowerColumns a = grid_laplacian(160);
    const std::size_t n = a.start.size() - 1;
    const Factor f = factorise(a);
    const std::vector<double> b = right_hand_sides(n, 1, n);
    std::vector<double> x = b;
    {
        // On this thread, which alone polls, once the scope's interval has passed.
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
        cancel::Scope scope(always_stop);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_THROW(linalg::solve_supernodal(f.st, f.values.data(), x.data(), 1, n), cancel::Cancelled);
    }
    x = b;
    linalg::solve_supernodal(f.st, f.values.data(), x.data(), 1, n);
    EXPECT_LT(residual(a, x, b, 1, n), 1e-12);
}

tbb::task_group_context* group_to_cancel = nullptr;

// A scope's check that cancels the caller's task group, as a caller on another
// thread would, and lets the work go on to see it.
bool cancel_the_group() {
    group_to_cancel->cancel_group_execution();
    return false;
}

// The caller's task group cancelled while the factorisation runs, on one thread or
// several, in an arena narrowed to them as under an address-space limit: the fronts
// still to come are skipped and the call says so. (Work that the factorisation ran
// in an arena of its own never saw the caller's group cancelled, and ran to its end.)
TEST(SupernodalFactor, StopsWhenItsTaskGroupIsCancelledWhileItRuns) {
    const LowerColumns a = grid_laplacian(300);
    const Factor f = factorise(a);
    for (const int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        tbb::task_arena narrowed(threads);
        std::vector<double> values(f.values.size(), 0.0);
        Index pivot = 0;
        tbb::task_group_context context;
        group_to_cancel = &context;
        const tbb::task_group_status status = narrowed.execute([&] {
            tbb::task_group group(context);
            return group.run_and_wait([&] {
                // The first poll on this thread, past the scope's interval, cancels the group.
                cancel::Scope scope(cancel_the_group);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                pivot = linalg::factor_supernodal(f.st, a, values.data());
            });
        });
        EXPECT_EQ(status, tbb::task_group_status::canceled);
        EXPECT_EQ(pivot, linalg::kFactorCancelled);
        // Only part of the fronts were written: the last supernode's value is still 0.
        EXPECT_EQ(values.back(), 0.0);
    }
}
