// The symbolic Cholesky analysis: counts against a dense elimination and the
// reference library's analysis, a valid structure, a factor that solves, and the
// same structure at any thread count.
#include <gtest/gtest.h>
#include <suitesparse/cholmod.h>
#include <tbb/global_control.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "core/cancel.hpp"
#include "core/linalg/ordering.hpp"
#include "core/linalg/supernodal.hpp"
#include "core/linalg/symbolic.hpp"

using namespace varnok::linalg;
using Index = std::int64_t;

namespace {

// No merge beyond those that add no zero: the exact pattern of L.
const Amalgamation kNone{{0, 0, 0}, {-1.0, -1.0, -1.0}};

// The adjacency of the unknowns with no diagonal entries; x and y stay empty unless grid fills
// them, and nested_dissection is what reads them.
struct Graph {
    Adjacency adjacency;
    std::vector<double> x, y;  // where each unknown sits
};

// Builds a symmetric adjacency with no self-loops and no repeated neighbours. Each edge goes into
// both endpoints' sets, and std::set sorts and drops repeats, so every list comes out ascending.
// Example: n = 3 and edges {(0,1),(1,0),(2,2)} give start {0,1,2,2} and index {1,0}.
Graph from_edges(std::size_t n, const std::vector<std::pair<Index, Index>>& edges) {
    std::vector<std::set<Index>> nb(n);
    for (auto [a, b] : edges)
        if (a != b) {
            nb[static_cast<std::size_t>(a)].insert(b);
            nb[static_cast<std::size_t>(b)].insert(a);
        }
    Graph g;
    // start gets n + 1 entries, the last being the size of index, so start[v+1] - start[v] is v's
    // degree.
    g.adjacency.start.push_back(0);
    for (const auto& s : nb) {
        g.adjacency.index.insert(g.adjacency.index.end(), s.begin(), s.end());
        g.adjacency.start.push_back(static_cast<Index>(g.adjacency.index.size()));
    }
    return g;
}

// The k x k grid, 5-point stencil, numbered row by row.
Graph grid(Index k) {
    // Each unknown links only to its left and lower neighbours, and from_edges adds the reverse.
    // Unknown (i, j) is j*k + i, so for k = 3 unknown 4 links to 3 and 1.
    std::vector<std::pair<Index, Index>> e;
    for (Index j = 0; j < k; ++j)
        for (Index i = 0; i < k; ++i) {
            if (i > 0) e.push_back({j * k + i, j * k + i - 1});
            if (j > 0) e.push_back({j * k + i, (j - 1) * k + i});
        }
    Graph g = from_edges(static_cast<std::size_t>(k * k), e);
    // Coordinates are pushed in the same row-by-row order as the numbering, so x[v], y[v] belong
    // to unknown v.
    for (Index j = 0; j < k; ++j)
        for (Index i = 0; i < k; ++i) {
            g.x.push_back(static_cast<double>(i));
            g.y.push_back(static_cast<double>(j));
        }
    return g;
}

// 60 unknowns, a few random edges each (a fixed linear congruential sequence), in two
// components, with a scrambled order.
std::pair<Graph, std::vector<Index>> irregular() {
    // A 64-bit linear congruential sequence with a fixed seed, so the graph is identical on every
    // run; next(m) keeps the high bits and returns a value in [0, m).
    std::uint64_t state = 12345;
    auto next = [&](std::uint64_t m) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<Index>((state >> 33) % m);
    };
    std::vector<std::pair<Index, Index>> e;
    // Unknowns 0..49 each draw two partners in 0..49; a draw equal to v is dropped by from_edges,
    // and a repeated pair collapses, so some get fewer edges.
    for (Index v = 0; v < 50; ++v)
        for (int t = 0; t < 2; ++t) e.push_back({v, next(50)});
    // Unknowns 50..59 form a path with no edge to 0..49.
    for (Index v = 50; v < 59; ++v) e.push_back({v, v + 1});
    std::vector<Index> order(60);
    // 37 and 60 share no factor, so k*37 mod 60 visits each unknown once and order is a
    // permutation: order[0] = 0, order[1] = 37, order[2] = 14.
    for (Index k = 0; k < 60; ++k) order[static_cast<std::size_t>(k)] = (k * 37) % 60;
    return {from_edges(60, e), order};
}

// A cancellation predicate that asks for a stop on every poll.
bool always_stop() { return true; }

// perm[k] is the unknown placed at position k, so inv[v] is v's position; perm must be a
// permutation of 0..size-1. Example: perm {2,0,1} gives inv {1,2,0}.
std::vector<Index> inverse_of(const std::vector<Index>& perm) {
    std::vector<Index> inv(perm.size());
    for (std::size_t k = 0; k < perm.size(); ++k) inv[static_cast<std::size_t>(perm[k])] = static_cast<Index>(k);
    return inv;
}

// The pattern of L by dense elimination of P A P^T: column j's rows below the diagonal.
std::vector<std::set<Index>> eliminate(const Adjacency& a, const std::vector<Index>& perm) {
    const std::size_t n = perm.size();
    const auto inv = inverse_of(perm);
    std::vector<std::set<Index>> col(n);
    // Edge v–w becomes the entry (inv[v], inv[w]) of the permuted matrix; only the lower one, i >
    // j, goes into column j. Each edge is seen from both ends, so each pair is inserted once.
    for (std::size_t v = 0; v < n; ++v)
        for (Index e = a.start[v]; e < a.start[v + 1]; ++e) {
            const Index i = inv[v], j = inv[static_cast<std::size_t>(a.index[static_cast<std::size_t>(e)])];
            if (i > j) col[static_cast<std::size_t>(j)].insert(i);
        }
    // Eliminating column j makes all its rows mutually adjacent, so row i gains every larger row r
    // of column j. Columns go left to right, so the fill that column j adds to a later column i is
    // present before i is eliminated. Example: column 0 with rows {2,5} adds 5 to column 2.
    for (std::size_t j = 0; j < n; ++j)
        for (Index i : col[j])
            for (Index r : col[j])
                if (r > i) col[static_cast<std::size_t>(i)].insert(r);
    return col;
}

// The rows of column k of the factor in structure f, below the diagonal.
std::set<Index> column_rows(const SymbolicFactor& f, std::size_t s, Index k) {
    // Supernode s shares one row list among its columns, and that list begins with its own columns
    // in order. Column k is the c-th, so its rows below the diagonal are the list after position
    // c. Example: first_column[s] = 4 and rows {4,5,9,12} give k = 5, c = 1, rows {9,12}.
    const Index c = k - f.first_column[s];
    return {f.rows.begin() + f.row_start[s] + c + 1, f.rows.begin() + f.row_start[s + 1]};
}

// Structural validity: supernodes children first, rows ascending from their own
// columns, a child's trailing rows among its parent's, every matrix entry inside.
void expect_valid(const Adjacency& a, const SymbolicFactor& f) {
    // first_column ends with a marker that must equal n, so the supernodes cover every column.
    const std::size_t ns = f.first_column.size() - 1;
    ASSERT_EQ(static_cast<std::size_t>(f.first_column[ns]), f.n);
    std::vector<std::size_t> owner(f.n);
    for (std::size_t s = 0; s < ns; ++s) {
        const Index w = f.first_column[s + 1] - f.first_column[s], m = f.row_start[s + 1] - f.row_start[s];
        // A supernode's row list holds at least its own w columns, and its values are a dense m by
        // w block.
        ASSERT_GE(m, w);
        EXPECT_EQ(f.value_start[s + 1] - f.value_start[s], w * m);
        for (Index c = 0; c < w; ++c) {
            // The leading w rows must be the supernode's own columns in order, which column_rows
            // depends on; owner maps each column to its supernode.
            EXPECT_EQ(f.rows[static_cast<std::size_t>(f.row_start[s] + c)], f.first_column[s] + c);
            owner[static_cast<std::size_t>(f.first_column[s] + c)] = s;
        }
        // Strictly ascending rows: the list is sorted and no two neighbours are equal.
        EXPECT_TRUE(std::is_sorted(f.rows.begin() + f.row_start[s], f.rows.begin() + f.row_start[s + 1]));
        EXPECT_EQ(std::adjacent_find(f.rows.begin() + f.row_start[s], f.rows.begin() + f.row_start[s + 1]),
                  f.rows.begin() + f.row_start[s + 1]);
    }
    for (std::size_t s = 0; s < ns; ++s) {
        const Index w = f.first_column[s + 1] - f.first_column[s];
        // A supernode with no rows past its own columns has no parent and is skipped.
        if (f.row_start[s] + w == f.row_start[s + 1]) continue;
        // The parent owns the first row below the diagonal block. It must come later (children
        // first) and hold every trailing row of the child, so the child's update lands inside the
        // parent's pattern.
        const std::size_t p = owner[static_cast<std::size_t>(f.rows[static_cast<std::size_t>(f.row_start[s] + w)])];
        EXPECT_GT(p, s);
        const std::set<Index> parent(f.rows.begin() + f.row_start[p], f.rows.begin() + f.row_start[p + 1]);
        for (Index r = f.row_start[s] + w; r < f.row_start[s + 1]; ++r)
            EXPECT_TRUE(parent.count(f.rows[static_cast<std::size_t>(r)])) << "child " << s << " parent " << p;
    }
    // Every lower entry of P A P^T must appear among its column's rows.
    const auto inv = inverse_of(f.perm);
    for (std::size_t v = 0; v < f.n; ++v)
        for (Index e = a.start[v]; e < a.start[v + 1]; ++e) {
            const Index i = inv[v], j = inv[static_cast<std::size_t>(a.index[static_cast<std::size_t>(e)])];
            if (i > j) EXPECT_TRUE(column_rows(f, owner[static_cast<std::size_t>(j)], j).count(i));
        }
}

}  // namespace

// The exact pattern: every column's rows as dense elimination finds them, with the
// counts summed from it.
TEST(SymbolicAnalysis, PatternMatchesDenseElimination) {
    auto [g, order] = irregular();
    // kNone keeps the exact pattern, so each column can be compared set for set with dense
    // elimination.
    const SymbolicFactor f = analyse_symbolic(g.adjacency, order, kNone);
    ASSERT_EQ(f.perm.size(), order.size());
    expect_valid(g.adjacency, f);
    // The comparison uses f.perm rather than order because the analysis returns its own ordering.
    const auto cols = eliminate(g.adjacency, f.perm);
    double entries = 0, flops = 0;
    for (std::size_t s = 0; s + 1 < f.first_column.size(); ++s)
        for (Index k = f.first_column[s]; k < f.first_column[s + 1]; ++k) {
            EXPECT_EQ(column_rows(f, s, k), cols[static_cast<std::size_t>(k)]) << "column " << k;
            // A column with c - 1 rows below the diagonal holds c entries and adds c squared to
            // flops; 3 rows below give 4 and 16. The sums are small integers, so exact equality
            // holds.
            const double c = static_cast<double>(cols[static_cast<std::size_t>(k)].size() + 1);
            entries += c;
            flops += c * c;
        }
    EXPECT_EQ(f.entries, entries);
    EXPECT_EQ(f.flops, flops);
    // The order is a postorder of the given one: the same fill.
    const auto given = eliminate(g.adjacency, order);
    double given_entries = 0;
    for (const auto& c : given) given_entries += static_cast<double>(c.size() + 1);
    EXPECT_EQ(f.entries, given_entries);
}

// The counts of the reference library's analysis with the same order.
TEST(SymbolicAnalysis, CountsMatchReferenceAnalysis) {
    // The largest grid is analysed in several subtrees side by side.
    for (const auto [k, dissected] : {std::pair<Index, bool>{7, false}, {7, true}, {40, false}, {40, true},
                                      {101, false}, {101, true}, {300, true}}) {
        const Graph g = grid(k);
        const std::size_t n = g.x.size();
        std::vector<Index> order(n);
        // The natural order is the identity; the 300 grid is tried only dissected.
        for (std::size_t v = 0; v < n; ++v) order[v] = static_cast<Index>(v);
        if (dissected) order = nested_dissection(g.adjacency, g.x, g.y);
        const SymbolicFactor f = analyse_symbolic(g.adjacency, order, kNone);
        expect_valid(g.adjacency, f);

        // With one method set to CHOLMOD_GIVEN the library uses the supplied order as it stands,
        // and the supernodal analysis fills lnz and fl in c.
        cholmod_common c;
        cholmod_l_start(&c);
        c.print = 0;
        c.nmethods = 1;
        c.method[0].ordering = CHOLMOD_GIVEN;
        c.supernodal = CHOLMOD_SUPERNODAL;
        // Column v holds v, then its neighbours numbered above v: the lower triangle, as stype -1
        // says. The diagonal comes first and the adjacency lists are ascending, so each column is
        // sorted as the sorted flag claims. nzmax counts each edge twice, more than is needed.
        cholmod_sparse* a = cholmod_l_allocate_sparse(n, n, g.adjacency.index.size() + n, 1, 1, -1,
                                                      CHOLMOD_PATTERN, &c);
        auto* ap = static_cast<Index*>(a->p);
        auto* ai = static_cast<Index*>(a->i);
        Index at = 0;
        for (std::size_t v = 0; v < n; ++v) {
            ap[v] = at;
            ai[at++] = static_cast<Index>(v);
            for (Index e = g.adjacency.start[v]; e < g.adjacency.start[v + 1]; ++e)
                if (g.adjacency.index[static_cast<std::size_t>(e)] > static_cast<Index>(v))
                    ai[at++] = g.adjacency.index[static_cast<std::size_t>(e)];
        }
        ap[n] = at;
        // The exact structure's entries and flops must equal the library's lnz and fl for the same
        // order.
        cholmod_factor* l = cholmod_l_analyze_p(a, order.data(), nullptr, 0, &c);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(f.entries, c.lnz) << k << (dissected ? " dissected" : " natural");
        EXPECT_EQ(f.flops, c.fl) << k << (dissected ? " dissected" : " natural");
        cholmod_l_free_factor(&l, &c);
        cholmod_l_free_sparse(&a, &c);
        cholmod_l_finish(&c);
    }
}

// The relaxed structure holds every entry and factorises the shifted Laplacian of a
// grid: L L^T x = b recovers x.
TEST(SymbolicAnalysis, RelaxedStructureFactorisesAndSolves) {
    const Graph g = grid(150);
    const std::vector<Index> order = nested_dissection(g.adjacency, g.x, g.y);
    // The default amalgamation, which may merge supernodes and store explicit zeros.
    const SymbolicFactor f = analyse_symbolic(g.adjacency, order);
    expect_valid(g.adjacency, f);
    const SymbolicFactor exact = analyse_symbolic(g.adjacency, order, kNone);
    EXPECT_LT(f.first_column.size(), exact.first_column.size() / 2);  // the relaxation merged
    EXPECT_GE(f.entries, exact.entries);

    const std::size_t n = f.n;
    const auto inv = inverse_of(f.perm);
    // A is built straight in the factor's numbering. Its diagonal of 4.01 exceeds the at most four
    // off-diagonal magnitudes of 1, so the symmetric A is strictly diagonally dominant and hence
    // positive definite.
    LowerColumns a;
    a.start.assign(n + 1, 0);
    std::vector<std::vector<std::pair<Index, double>>> cols(n);
    for (std::size_t v = 0; v < n; ++v) {
        cols[static_cast<std::size_t>(inv[v])].push_back({inv[v], 4.01});
        for (Index e = g.adjacency.start[v]; e < g.adjacency.start[v + 1]; ++e) {
            const Index i = inv[v], j = inv[static_cast<std::size_t>(g.adjacency.index[static_cast<std::size_t>(e)])];
            if (i > j) cols[static_cast<std::size_t>(j)].push_back({i, -1.0});
        }
    }
    for (std::size_t j = 0; j < n; ++j) {
        for (auto [i, v] : cols[j]) {
            a.row.push_back(i);
            a.value.push_back(v);
        }
        a.start[j + 1] = static_cast<Index>(a.row.size());
    }
    // values holds every supernode's dense block, value_start.back() doubles in all.
    std::vector<double> values(static_cast<std::size_t>(f.value_start.back()));
    ASSERT_EQ(factor_supernodal(f.view(), a, values.data()), static_cast<Index>(n));

    // b = A x for a known x, in the factor's order, then the two triangular solves.
    std::vector<double> x(n), b(n, 0.0);
    // x lies in [0.5, 2.5].
    for (std::size_t j = 0; j < n; ++j) x[j] = std::sin(0.37 * static_cast<double>(j)) + 1.5;
    // cols holds only the lower triangle, so an off-diagonal (i, j) contributes to both b[i] and
    // b[j], while a diagonal entry contributes once.
    for (std::size_t j = 0; j < n; ++j)
        for (auto [i, v] : cols[j]) {
            b[static_cast<std::size_t>(i)] += v * x[j];
            if (static_cast<std::size_t>(i) != j) b[j] += v * x[static_cast<std::size_t>(i)];
        }
    const std::size_t ns = f.first_column.size() - 1;
    // Each block is column-major with leading dimension m: local row r, local column c sit at c*m
    // + r.
    auto entry = [&](std::size_t s, Index r, Index c) {
        const Index m = f.row_start[s + 1] - f.row_start[s];
        return values[static_cast<std::size_t>(f.value_start[s] + c * m + r)];
    };
    // Forward solve L y = b in ascending columns: divide by the diagonal, then subtract the column
    // from the later rows it touches, reached through rows.
    for (std::size_t s = 0; s < ns; ++s) {
        const Index w = f.first_column[s + 1] - f.first_column[s], m = f.row_start[s + 1] - f.row_start[s];
        for (Index c = 0; c < w; ++c) {
            double& y = b[static_cast<std::size_t>(f.first_column[s] + c)];
            y /= entry(s, c, c);
            for (Index r = c + 1; r < m; ++r)
                b[static_cast<std::size_t>(f.rows[static_cast<std::size_t>(f.row_start[s] + r)])] -= entry(s, r, c) * y;
        }
    }
    // Back solve L^T x = y in descending columns, since each unknown needs the later ones solved
    // first; s-- > 0 counts down an unsigned index without wrapping.
    for (std::size_t s = ns; s-- > 0;) {
        const Index w = f.first_column[s + 1] - f.first_column[s], m = f.row_start[s + 1] - f.row_start[s];
        for (Index c = w; c-- > 0;) {
            double& y = b[static_cast<std::size_t>(f.first_column[s] + c)];
            for (Index r = c + 1; r < m; ++r)
                y -= entry(s, r, c) * b[static_cast<std::size_t>(f.rows[static_cast<std::size_t>(f.row_start[s] + r)])];
            y /= entry(s, c, c);
        }
    }
    double worst = 0;
    for (std::size_t j = 0; j < n; ++j) worst = std::max(worst, std::abs(b[j] - x[j]));
    EXPECT_LT(worst, 1e-11);
}

TEST(SymbolicAnalysis, SameStructureAtAnyThreadCount) {
    const Graph g = grid(400);
    const std::vector<Index> order = nested_dissection(g.adjacency, g.x, g.y);
    // global_control caps parallelism only while it lives, so the limit covers just this one
    // analysis.
    auto at = [&](int threads) {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        return analyse_symbolic(g.adjacency, order);
    };
    // Every array and both counts must match exactly between one and eight threads.
    const SymbolicFactor one = at(1), eight = at(8);
    EXPECT_EQ(one.perm, eight.perm);
    EXPECT_EQ(one.first_column, eight.first_column);
    EXPECT_EQ(one.row_start, eight.row_start);
    EXPECT_EQ(one.value_start, eight.value_start);
    EXPECT_EQ(one.rows, eight.rows);
    EXPECT_EQ(one.flops, eight.flops);
    EXPECT_EQ(one.entries, eight.entries);
}

// Ctrl-C: the analysis polls on the calling thread and stops.
TEST(SymbolicAnalysis, StopsWhenCancelled) {
    const Graph g = grid(60);
    const std::vector<Index> order = nested_dissection(g.adjacency, g.x, g.y);
    // The scope installs always_stop, so the first poll the analysis makes reports a stop.
    varnok::cancel::Scope scope(always_stop);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // past the scope's polling interval
    EXPECT_THROW(analyse_symbolic(g.adjacency, order), varnok::cancel::Cancelled);
}

// In a cancelled task group the analysis says so, rather than handing back
// structures built from the partial output of its skipped parallel loops.
TEST(SymbolicAnalysis, SaysWhenItsTaskGroupIsCancelled) {
    const Graph g = grid(200);
    const std::vector<Index> order = nested_dissection(g.adjacency, g.x, g.y);
    SymbolicFactor f;
    tbb::task_group_context context;
    tbb::task_group group(context);
    group.run_and_wait([&] {
        // The group is cancelled before the analysis starts, so its parallel loops run under a
        // cancelled context; the result must carry cancelled, and the same call outside the group
        // must not.
        context.cancel_group_execution();
        f = analyse_symbolic(g.adjacency, order);
    });
    EXPECT_TRUE(f.cancelled);
    EXPECT_FALSE(analyse_symbolic(g.adjacency, order).cancelled);
}
