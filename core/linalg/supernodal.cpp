#include "core/linalg/supernodal.hpp"

#include <sys/resource.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include "core/cancel.hpp"
#include "core/fault.hpp"
#include "core/parallel.hpp"

extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info);
void dtrsm_(const char* side, const char* uplo, const char* trans, const char* diag, const int* m, const int* n,
            const double* alpha, const double* a, const int* lda, double* b, const int* ldb);
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha, const double* a,
            const int* lda, const double* beta, double* c, const int* ldc);
void dgemm_(const char* ta, const char* tb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc);
}

namespace varnok::linalg {

namespace {

using Index = std::int64_t;

// Fronts wider than a tile are factorised tile by tile, the tiles of a step on the pool.
constexpr int kTile = 192;
// Subtrees with less work than this run on one thread, without spawning.
constexpr double kSerialFlops = 4e6;

// Dense kernels on column-major blocks.
int potrf(int n, double* a, int lda) {
    int info = 0;
    dpotrf_("L", &n, a, &lda, &info);
    return info;
}
// b := b L^-T, for the rows below a factorised diagonal block.
void trsm(int m, int n, const double* l, int ldl, double* b, int ldb) {
    const double one = 1.0;
    dtrsm_("R", "L", "T", "N", &m, &n, &one, l, &ldl, b, &ldb);
}
// c := c - a a^T (lower part).
void syrk(int n, int k, const double* a, int lda, double* c, int ldc) {
    const double minus = -1.0, one = 1.0;
    dsyrk_("L", "N", &n, &k, &minus, a, &lda, &one, c, &ldc);
}
// c := c - a b^T.
void gemm(int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c, int ldc) {
    const double minus = -1.0, one = 1.0;
    dgemm_("N", "T", &m, &n, &k, &minus, a, &lda, b, &ldb, &one, c, &ldc);
}

// The front of a supernode: its panel P (all m rows of its p columns, leading
// dimension m, in the factor's storage) and the update matrix U it passes to its
// parent (the m - p trailing rows and columns, leading dimension m - p).
// Factorises P and subtracts its trailing block's product from U. Returns the
// 1-based local column of a non-positive pivot, or 0.
int factor_front(double* panel, int m, int p, double* update, bool tiled) {
    const int r = m - p;
    if (!tiled || m <= kTile) {
        if (int info = potrf(p, panel, m)) return info;
        if (r > 0) {
            trsm(r, p, panel, m, panel + p, m);
            syrk(r, p, panel + p, m, update, r);
        }
        return 0;
    }
    // Right-looking by column blocks: each step factorises a diagonal block, solves
    // the rows below it, then updates the panel's later columns; the update matrix
    // takes the whole panel at the end. Each tile is one kernel call, so the bits do
    // not depend on which thread runs it.
    struct Tile {
        int i, j;
    };
    std::vector<Tile> tiles;
    auto at = [&](int i, int j) { return panel + i + static_cast<std::size_t>(j) * static_cast<std::size_t>(m); };
    for (int k = 0; k < p; k += kTile) {
        const int kb = std::min(kTile, p - k);
        cancel::poll();
        if (tbb::is_current_task_group_canceling()) return 0;
        if (int info = potrf(kb, at(k, k), m)) return k + info;
        const int below = k + kb;
        const int row_tiles = (m - below + kTile - 1) / kTile;
        parallel::for_each(
            static_cast<std::size_t>(row_tiles),
            [&](std::size_t t) {
                const int i = below + static_cast<int>(t) * kTile;
                trsm(std::min(kTile, m - i), kb, at(k, k), m, at(i, k), m);
            },
            1);
        // The panel's later columns, a diagonal tile then the tiles below it.
        tiles.clear();
        for (int j = below; j < p; j += kTile) {
            const int jb = std::min(kTile, p - j);
            for (int i = j; i < m; i = i == j ? i + jb : i + kTile) tiles.push_back({i, j});
        }
        parallel::for_each(
            tiles.size(),
            [&](std::size_t t) {
                const auto [i, j] = tiles[t];
                const int jb = std::min(kTile, p - j);
                if (i == j)
                    syrk(jb, kb, at(j, k), m, at(j, j), m);
                else
                    gemm(std::min(kTile, m - i), jb, kb, at(i, k), m, at(j, k), m, at(i, j), m);
            },
            1);
    }
    tiles.clear();
    for (int j = 0; j < r; j += kTile)
        for (int i = j; i < r; i += kTile) tiles.push_back({i, j});
    parallel::for_each(
        tiles.size(),
        [&](std::size_t t) {
            const auto [i, j] = tiles[t];
            const int jb = std::min(kTile, r - j), ib = std::min(kTile, r - i);
            double* c = update + i + static_cast<std::size_t>(j) * static_cast<std::size_t>(r);
            if (i == j)
                syrk(jb, p, at(p + j, 0), m, c, r);
            else
                gemm(ib, jb, p, at(p + i, 0), m, at(p + j, 0), m, c, r);
        },
        1);
    return 0;
}

class Multifrontal {
public:
    Multifrontal(const SupernodalStructure& st, const LowerColumns& a, double* values)
        : st_(st), a_(a), values_(values), update_(st.supernodes), failed_(st.supernodes, 0),
          pivot_(st.supernodes, static_cast<Index>(st.n)) {
        const std::size_t ns = st.supernodes;
        std::vector<Index> owner(st.n);
        for (std::size_t s = 0; s < ns; ++s)
            for (Index k = st.first_column[s]; k < st.first_column[s + 1]; ++k) owner[static_cast<std::size_t>(k)] = static_cast<Index>(s);
        parent_.assign(ns, -1);
        child_start_.assign(ns + 1, 0);
        cost_.assign(ns, 0.0);
        for (std::size_t s = 0; s < ns; ++s) {
            const Index p = columns(s), m = rows(s);
            if (m > p) {
                parent_[s] = owner[static_cast<std::size_t>(st.rows[st.row_start[s] + p])];
                VARNOK_ASSERT(static_cast<std::size_t>(parent_[s]) > s, "supernodes out of order");
                ++child_start_[static_cast<std::size_t>(parent_[s]) + 1];
            }
            const double dp = static_cast<double>(p), dr = static_cast<double>(m - p);
            cost_[s] = dp * dp * dp / 3.0 + dp * dp * dr + dp * dr * dr + dr * dr;
        }
        for (std::size_t s = 0; s < ns; ++s) child_start_[s + 1] += child_start_[s];
        children_.resize(static_cast<std::size_t>(child_start_[ns]));
        std::vector<Index> next(child_start_.begin(), child_start_.end() - 1);
        for (std::size_t s = 0; s < ns; ++s) {
            if (parent_[s] >= 0) children_[static_cast<std::size_t>(next[static_cast<std::size_t>(parent_[s])]++)] = static_cast<Index>(s);
            // Children come first, so their subtrees are complete here.
        }
        for (std::size_t s = 0; s < ns; ++s)
            if (parent_[s] >= 0) cost_[static_cast<std::size_t>(parent_[s])] += cost_[s];
    }

    Index run() {
        tbb::task_group roots;
        for (std::size_t s = 0; s < st_.supernodes; ++s)
            if (parent_[s] < 0) roots.run([this, s] { subtree(static_cast<Index>(s)); });
        roots.wait();
        return *std::min_element(pivot_.begin(), pivot_.end(), [](Index a, Index b) { return a < b; });
    }

private:
    Index columns(std::size_t s) const { return st_.first_column[s + 1] - st_.first_column[s]; }
    Index rows(std::size_t s) const { return st_.row_start[s + 1] - st_.row_start[s]; }

    // cost_ holds the work of each whole subtree.
    void subtree(Index top) {
        const auto s = static_cast<std::size_t>(top);
        if (cost_[s] < kSerialFlops) {
            serial(top);
            return;
        }
        const Index* first = children_.data() + child_start_[s];
        const Index* last = children_.data() + child_start_[s + 1];
        if (last - first == 1) {
            subtree(*first);
        } else if (last > first) {
            tbb::task_group group;
            for (const Index* c = first; c != last; ++c) group.run([this, c] { subtree(*c); });
            group.wait();
        }
        front(s, true);
    }

    void serial(Index top) {
        // Postorder by an explicit stack: a supernode is factorised once its
        // children are.
        std::vector<std::pair<Index, Index>> stack{{top, child_start_[static_cast<std::size_t>(top)]}};
        while (!stack.empty()) {
            auto& [s, next] = stack.back();
            const auto su = static_cast<std::size_t>(s);
            if (next < child_start_[su + 1]) {
                const Index c = children_[static_cast<std::size_t>(next++)];
                stack.push_back({c, child_start_[static_cast<std::size_t>(c)]});
                continue;
            }
            front(su, false);
            stack.pop_back();
        }
    }

    void front(std::size_t s, bool tiled) {
        cancel::poll();
        if (tbb::is_current_task_group_canceling()) return;
        const Index* first = children_.data() + child_start_[s];
        const Index* last = children_.data() + child_start_[s + 1];
        for (const Index* c = first; c != last; ++c)
            if (failed_[static_cast<std::size_t>(*c)]) {
                failed_[s] = 1;
                return;
            }
        const Index k0 = st_.first_column[s];
        const Index p = columns(s), m = rows(s), r = m - p;
        const Index* row = st_.rows + st_.row_start[s];
        double* panel = values_ + st_.value_start[s];
        std::fill(panel, panel + m * p, 0.0);
        std::vector<double> update(static_cast<std::size_t>(r * r), 0.0);

        // The matrix's own entries, then the children's update matrices in order.
        for (Index j = 0; j < p; ++j) {
            const auto col = static_cast<std::size_t>(k0 + j);
            for (Index k = a_.start[col]; k < a_.start[col + 1]; ++k) {
                const Index i = a_.row[static_cast<std::size_t>(k)];
                const Index local = std::lower_bound(row, row + m, i) - row;
                VARNOK_ASSERT(local < m && row[local] == i, "matrix entry outside the factor's pattern");
                panel[local + j * m] += a_.value[static_cast<std::size_t>(k)];
            }
        }
        std::vector<Index> relative;
        for (const Index* c = first; c != last; ++c) {
            const auto cu = static_cast<std::size_t>(*c);
            const Index cp = columns(cu), rc = rows(cu) - cp;
            const Index* crow = st_.rows + st_.row_start[cu] + cp;
            relative.resize(static_cast<std::size_t>(rc));
            Index at = 0;
            for (Index i = 0; i < rc; ++i) {
                while (at < m && row[at] < crow[i]) ++at;
                VARNOK_ASSERT(at < m && row[at] == crow[i], "child row outside its parent's pattern");
                relative[static_cast<std::size_t>(i)] = at;
            }
            const std::vector<double>& child = update_[cu];
            for (Index j = 0; j < rc; ++j) {
                const Index tj = relative[static_cast<std::size_t>(j)];
                const double* src = child.data() + j * rc;
                if (tj < p) {
                    double* dst = panel + tj * m;
                    for (Index i = j; i < rc; ++i) dst[relative[static_cast<std::size_t>(i)]] += src[i];
                } else {
                    double* dst = update.data() + (tj - p) * r - p;
                    for (Index i = j; i < rc; ++i) dst[relative[static_cast<std::size_t>(i)]] += src[i];
                }
            }
            std::vector<double>().swap(update_[cu]);
        }
        if (const int info = factor_front(panel, static_cast<int>(m), static_cast<int>(p), update.data(), tiled)) {
            failed_[s] = 1;
            pivot_[s] = k0 + info - 1;
            return;
        }
        update_[s] = std::move(update);
    }

    const SupernodalStructure& st_;
    const LowerColumns& a_;
    double* values_;
    std::vector<std::vector<double>> update_;
    std::vector<char> failed_;
    std::vector<Index> pivot_;
    std::vector<Index> parent_, child_start_, children_;
    std::vector<double> cost_;
};

}  // namespace

bool address_space_limited() {
    rlimit limit{};
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

void reserve_blas_buffer() {
    // A thread's first BLAS call takes a 128 MiB work buffer, and OpenBLAS retries
    // for good when it cannot get one: under an address-space limit, make sure a
    // block of that size can be had before asking.
    if (address_space_limited()) {
        void* probe = std::malloc(std::size_t{136} << 20);
        if (!probe) throw std::bad_alloc();
        std::free(probe);
    }
    double one = 1.0;
    potrf(1, &one, 1);
}

std::int64_t factor_supernodal(const SupernodalStructure& structure, const LowerColumns& a, double* values) {
    if (structure.supernodes == 0) return static_cast<Index>(structure.n);
    Multifrontal work(structure, a, values);
    // Every thread that calls the BLAS takes a work buffer of its own, and under an
    // address-space limit a buffer it cannot get stalls it for good: there, one
    // thread does all the work, in the same order of operations.
    if (address_space_limited()) {
        tbb::task_arena one(1);
        return one.execute([&] { return work.run(); });
    }
    return tbb::this_task_arena::isolate([&] { return work.run(); });
}

}  // namespace varnok::linalg
