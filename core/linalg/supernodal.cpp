#include "core/linalg/supernodal.hpp"

#include <sys/resource.h>
#include <tbb/task_arena.h>
#include <tbb/parallel_for_each.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

#include "core/cancel.hpp"
#include "core/fault.hpp"
#include "core/linalg/tile_kernels.hpp"
#include "core/memory.hpp"
#include "core/parallel.hpp"

namespace varnok::linalg {

namespace {

using Index = std::int64_t;

// Fronts wider than a tile are factorised tile by tile, the tiles of a step on the pool.
constexpr int kTile = 192;
// Subtrees with less work than this run on one thread, without spawning.
constexpr double kSerialFlops = 4e6;
// A thread's first BLAS call maps a work buffer of this size (128 MiB and its
// guard), and keeps it.
constexpr double kBlasBuffer = 136.0 * (1 << 20);

// Dense kernels on column-major blocks, from the set chosen for this machine.
int potrf(int n, double* a, int lda) { return tiles::potrf(tiles::chosen(), n, a, lda); }
// b := b L^-T, for the rows below a factorised diagonal block.
void trsm(int m, int n, const double* l, int ldl, double* b, int ldb) {
    tiles::trsm(tiles::chosen(), m, n, l, ldl, b, ldb);
}
// c := c - a a^T (lower part).
void syrk(int n, int k, const double* a, int lda, double* c, int ldc) {
    tiles::syrk(tiles::chosen(), n, k, a, lda, c, ldc);
}
// c := c - a b^T.
void gemm(int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c, int ldc) {
    tiles::gemm(tiles::chosen(), m, n, k, a, lda, b, ldb, c, ldc);
}

// An update matrix of r rows keeps its lower triangle by blocks of kTile columns:
// block b holds the rows from b kTile down, leading dimension r - b kTile.
struct Packed {
    std::size_t r;
    // Entries of the blocks before the one that starts at column j (a multiple of kTile).
    std::size_t block(std::size_t j) const {
        const std::size_t b = j / kTile;
        return kTile * (b * r - kTile * b * (b - 1) / 2);
    }
    std::size_t size() const { return r == 0 ? 0 : block((r - 1) / kTile * kTile) + (r - (r - 1) / kTile * kTile) * (r - (r - 1) / kTile * kTile); }
    // Entry (i, j), i >= j.
    std::size_t at(std::size_t i, std::size_t j) const {
        const std::size_t first = j / kTile * kTile;
        return block(first) + (i - first) + (j - first) * (r - first);
    }
};

// The front of a supernode: its panel P (all m rows of its p columns, leading
// dimension m, in the factor's storage) and the update matrix U it passes to its
// parent (the m - p trailing rows and columns, packed).
// Factorises P and subtracts its trailing block's product from U. Returns the
// 1-based local column of a non-positive pivot, 0, or kFrontStopped once the task
// group is cancelled.
constexpr int kFrontStopped = -1;
int factor_front(double* panel, int m, int p, double* update, bool tiled) {
    const int r = m - p;
    if (!tiled || m <= kTile) {
        if (int info = potrf(p, panel, m)) return info;
        if (r > 0) {
            trsm(r, p, panel, m, panel + p, m);
            const Packed u{static_cast<std::size_t>(r)};
            for (int j = 0; j < r; j += kTile) {
                const int jb = std::min(kTile, r - j);
                double* c = update + u.block(static_cast<std::size_t>(j));
                syrk(jb, p, panel + p + j, m, c, r - j);
                if (r > j + jb) gemm(r - j - jb, jb, p, panel + p + j + jb, m, panel + p + j, m, c + jb, r - j);
            }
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
        if (tbb::is_current_task_group_canceling()) return kFrontStopped;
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
            double* c = update + Packed{static_cast<std::size_t>(r)}.at(static_cast<std::size_t>(i), static_cast<std::size_t>(j));
            if (i == j)
                syrk(jb, p, at(p + j, 0), m, c, r - j);
            else
                gemm(ib, jb, p, at(p + i, 0), m, at(p + j, 0), m, c, r - j);
        },
        1);
    return tbb::is_current_task_group_canceling() ? kFrontStopped : 0;
}

// The supernodal tree: each supernode's parent (the owner of its first row below
// its own columns), its children in ascending order, and the work of each subtree
// from a per-supernode estimate.
struct Tree {
    std::vector<Index> parent, child_start, children;
    std::vector<double> cost;

    template <class Cost>
    Tree(const SupernodalStructure& st, Cost&& own_cost) {
        const std::size_t ns = st.supernodes;
        // The supernode that owns column j: the last whose first column is at most j.
        auto owner = [&](Index j) {
            return static_cast<Index>(std::upper_bound(st.first_column, st.first_column + ns + 1, j) - st.first_column) - 1;
        };
        parent.assign(ns, -1);
        cost.assign(ns, 0.0);
        // One scattered read of the rows per supernode: on the pool.
        parallel::for_each(
            ns,
            [&](std::size_t s) {
                const Index p = st.first_column[s + 1] - st.first_column[s], m = st.row_start[s + 1] - st.row_start[s];
                // The dense kernels and the solves take a front's sizes as int.
                VARNOK_ASSERT(m <= std::numeric_limits<int>::max(), "front too large for the dense kernels");
                if (m > p) {
                    parent[s] = owner(st.rows[st.row_start[s] + p]);
                    VARNOK_ASSERT(static_cast<std::size_t>(parent[s]) > s, "supernodes out of order");
                }
                cost[s] = own_cost(static_cast<double>(p), static_cast<double>(m - p));
            },
            4096);
        child_start.assign(ns + 1, 0);
        for (std::size_t s = 0; s < ns; ++s)
            if (parent[s] >= 0) ++child_start[static_cast<std::size_t>(parent[s]) + 1];
        for (std::size_t s = 0; s < ns; ++s) child_start[s + 1] += child_start[s];
        children.resize(static_cast<std::size_t>(child_start[ns]));
        std::vector<Index> next(child_start.begin(), child_start.end() - 1);
        // Children come first, so each subtree is complete when its cost is passed up.
        for (std::size_t s = 0; s < ns; ++s)
            if (parent[s] >= 0) {
                children[static_cast<std::size_t>(next[static_cast<std::size_t>(parent[s])]++)] = static_cast<Index>(s);
                cost[static_cast<std::size_t>(parent[s])] += cost[s];
            }
    }
    const Index* first_child(std::size_t s) const { return children.data() + child_start[s]; }
    const Index* last_child(std::size_t s) const { return children.data() + child_start[s + 1]; }

    // The supernodes whose subtree's work is below `serial` while their parent's is
    // not (or who have none): each such subtree is a unit, done on one thread.
    bool unit(std::size_t s, double serial) const {
        return cost[s] < serial && (parent[s] < 0 || cost[static_cast<std::size_t>(parent[s])] >= serial);
    }

    // Calls unit(u) for every unit u and upper(s) for every supernode s above the
    // units, children before parents, without a stack frame per level: units (in
    // batches of about `serial` work, so that many small roots make few tasks) and
    // the leaves above them start on the pool, and whichever task finishes a
    // supernode's last child goes on with the parent.
    template <class Unit, class Upper>
    void bottom_up(double serial, Unit&& unit_fn, Upper&& upper) const {
        const std::size_t ns = parent.size();
        std::vector<std::atomic<Index>> pending(ns);
        for (std::size_t s = 0; s < ns; ++s)
            pending[s].store(child_start[s + 1] - child_start[s], std::memory_order_relaxed);
        std::vector<Index> starts;  // ascending; batch b is starts[batch[b] .. batch[b + 1])
        std::vector<std::size_t> batch{0};
        double work = 0;
        for (std::size_t s = 0; s < ns; ++s) {
            const bool is_unit = unit(s, serial), alone = !is_unit && cost[s] >= serial && child_start[s + 1] == child_start[s];
            if (!is_unit && !alone) continue;
            if (alone || work >= serial) {
                if (starts.size() > batch.back()) batch.push_back(starts.size());
                work = 0;
            }
            starts.push_back(static_cast<Index>(s));
            work += cost[s];
            if (alone) batch.push_back(starts.size());
        }
        if (starts.size() > batch.back()) batch.push_back(starts.size());
        parallel::for_each(
            batch.size() - 1,
            [&](std::size_t b) {
                for (std::size_t t = batch[b]; t < batch[b + 1]; ++t) {
                    auto s = static_cast<std::size_t>(starts[t]);
                    if (cost[s] < serial)
                        unit_fn(s);
                    else
                        upper(s);
                    // The last child to finish carries on with its parent.
                    for (Index p = parent[s]; p >= 0; p = parent[s]) {
                        if (pending[static_cast<std::size_t>(p)].fetch_sub(1, std::memory_order_acq_rel) != 1) break;
                        s = static_cast<std::size_t>(p);
                        upper(s);
                    }
                }
            },
            1);
    }

    // Calls upper(s) for every supernode above the units, parents before children,
    // and unit(u) for every unit, after its parent; without a stack frame per level.
    template <class Unit, class Upper>
    void top_down(double serial, Unit&& unit_fn, Upper&& upper) const {
        // A range of supernodes, in the roots' list or in one supernode's children.
        struct Range {
            const Index* first;
            const Index* last;
        };
        std::vector<Index> roots;
        for (std::size_t s = 0; s < parent.size(); ++s)
            if (parent[s] < 0) roots.push_back(static_cast<Index>(s));
        // Many small roots go in batches of about `serial` work.
        std::vector<Range> start;
        double work = 0;
        for (const Index* r = roots.data(); r != roots.data() + roots.size(); ++r) {
            if (start.empty() || work >= serial || cost[static_cast<std::size_t>(*r)] >= serial) {
                start.push_back({r, r + 1});
                work = 0;
            } else {
                start.back().last = r + 1;
            }
            work += cost[static_cast<std::size_t>(*r)];
        }
        tbb::this_task_arena::isolate([&] {
            tbb::parallel_for_each(start.begin(), start.end(), [&](const Range& range, tbb::feeder<Range>& feeder) {
                for (const Index* r = range.first; r != range.last; ++r) {
                    const auto s = static_cast<std::size_t>(*r);
                    if (cost[s] < serial) {
                        unit_fn(s);
                        continue;
                    }
                    upper(s);
                    for (const Index* c = first_child(s); c != last_child(s); ++c) feeder.add({c, c + 1});
                }
            });
        });
    }
};

// Calls f(s) for every supernode of the subtree under `top`, children before
// parents, by an explicit stack.
template <class F>
void for_postorder(const Tree& tree, Index top, F&& f) {
    const auto t = static_cast<std::size_t>(top);
    if (tree.child_start[t] == tree.child_start[t + 1]) {
        f(t);
        return;
    }
    std::vector<std::pair<Index, Index>> stack{{top, tree.child_start[static_cast<std::size_t>(top)]}};
    while (!stack.empty()) {
        auto& [s, next] = stack.back();
        const auto su = static_cast<std::size_t>(s);
        if (next < tree.child_start[su + 1]) {
            const Index c = tree.children[static_cast<std::size_t>(next++)];
            stack.push_back({c, tree.child_start[static_cast<std::size_t>(c)]});
            continue;
        }
        f(su);
        stack.pop_back();
    }
}

class Multifrontal {
public:
    Multifrontal(const SupernodalStructure& st, const LowerColumns& a, double* values)
        : st_(st), a_(a), values_(values), update_(st.supernodes), state_(st.supernodes, kPending),
          pivot_(st.supernodes, static_cast<Index>(st.n)),
          tree_(st, [](double dp, double dr) { return dp * dp * dp / 3.0 + dp * dp * dr + dp * dr * dr + dr * dr; }) {}

    Index run() {
        if (tbb::is_current_task_group_canceling()) return kFactorCancelled;
        tree_.bottom_up(
            kSerialFlops, [this](std::size_t s) { serial(s); }, [this](std::size_t s) { front(s, true); });
        // A supernode left pending was skipped by the cancelled loop.
        if (tbb::is_current_task_group_canceling() ||
            std::any_of(state_.begin(), state_.end(), [](char c) { return c == kStopped || c == kPending; }))
            return kFactorCancelled;
        return *std::min_element(pivot_.begin(), pivot_.end());
    }

private:
    Index columns(std::size_t s) const { return st_.first_column[s + 1] - st_.first_column[s]; }
    Index rows(std::size_t s) const { return st_.row_start[s + 1] - st_.row_start[s]; }

    // What became of each supernode: a failed or stopped child passes its state up
    // without the front being formed.
    enum : char { kPending, kDone, kFailed, kStopped };

    void serial(std::size_t top) {
        for_postorder(tree_, static_cast<Index>(top), [this](std::size_t s) { front(s, false); });
    }

    void front(std::size_t s, bool tiled) {
        cancel::poll();
        if (tbb::is_current_task_group_canceling()) {
            state_[s] = kStopped;
            return;
        }
        const Index* first = tree_.first_child(s);
        const Index* last = tree_.last_child(s);
        for (const Index* c = first; c != last; ++c)
            if (const char child = state_[static_cast<std::size_t>(*c)]; child != kDone) {
                state_[s] = child == kFailed ? kFailed : kStopped;
                return;
            }
        const Index k0 = st_.first_column[s];
        const Index p = columns(s), m = rows(s), r = m - p;
        const Index* row = st_.rows + st_.row_start[s];
        double* panel = values_ + st_.value_start[s];
        std::fill(panel, panel + m * p, 0.0);
        const Packed packed{static_cast<std::size_t>(r)};
        std::vector<double> update(packed.size(), 0.0);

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
            const Packed from{static_cast<std::size_t>(rc)};
            for (Index j = 0; j < rc; ++j) {
                const Index tj = relative[static_cast<std::size_t>(j)];
                // Entry (i, j) of the child's at src[i - j].
                const double* src = child.data() + from.at(static_cast<std::size_t>(j), static_cast<std::size_t>(j));
                if (tj < p) {
                    double* dst = panel + tj * m;
                    for (Index i = j; i < rc; ++i) dst[relative[static_cast<std::size_t>(i)]] += src[i - j];
                } else {
                    // Rows at or below tj >= p: entry (relative[i] - p, tj - p) of this update matrix.
                    double* dst = update.data() + packed.at(static_cast<std::size_t>(tj - p), static_cast<std::size_t>(tj - p));
                    for (Index i = j; i < rc; ++i) dst[relative[static_cast<std::size_t>(i)] - tj] += src[i - j];
                }
            }
            std::vector<double>().swap(update_[cu]);
        }
        const int info = factor_front(panel, static_cast<int>(m), static_cast<int>(p), update.data(), tiled);
        if (info == kFrontStopped) {
            state_[s] = kStopped;
            return;
        }
        if (info > 0) {
            state_[s] = kFailed;
            pivot_[s] = k0 + info - 1;
            return;
        }
        update_[s] = std::move(update);
        state_[s] = kDone;
    }

    const SupernodalStructure& st_;
    const LowerColumns& a_;
    double* values_;
    std::vector<std::vector<double>> update_;
    std::vector<char> state_;
    std::vector<Index> pivot_;
    Tree tree_;
};

// Dense kernels of the solves. A solve reads each entry of L once for all its right-
// hand sides and is bound by memory: the BLAS calls (dtrsm/dgemm, dtrsv/dgemv) took
// five to eight times as long on these thin blocks. Columns of L go four at a time, so each
// entry of the result is loaded and stored once per four columns; every sum runs in
// an order fixed by the block's shape alone.
using Pair = double __attribute__((vector_size(16)));

inline Pair load(const double* p) {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }

// Calls f.template operator()<W>() with W = width, for widths 1 to 4.
template <class F>
void with_width(int width, F&& f) {
    switch (width) {
        case 1: f.template operator()<1>(); break;
        case 2: f.template operator()<2>(); break;
        case 3: f.template operator()<3>(); break;
        default: f.template operator()<4>(); break;
    }
}

// y[i + c ldy] -= sum over b < B of l[i + b ldl] w[b][c], for i < rows and c < K.
template <int K, int B>
void subtract_product(int rows, const double* l, int ldl, const double (&w)[4][K], double* y, std::ptrdiff_t ldy) {
    int i = 0;
    for (; i + 2 <= rows; i += 2) {
        Pair lb[B];
        for (int b = 0; b < B; ++b) lb[b] = load(l + i + static_cast<std::ptrdiff_t>(b) * ldl);
        for (int c = 0; c < K; ++c) {
            Pair acc = lb[0] * w[0][c];
            for (int b = 1; b < B; ++b) acc += lb[b] * w[b][c];
            double* yc = y + i + static_cast<std::ptrdiff_t>(c) * ldy;
            store(yc, load(yc) - acc);
        }
    }
    for (; i < rows; ++i)
        for (int c = 0; c < K; ++c) {
            double acc = l[i] * w[0][c];
            for (int b = 1; b < B; ++b) acc += l[i + static_cast<std::ptrdiff_t>(b) * ldl] * w[b][c];
            y[i + static_cast<std::ptrdiff_t>(c) * ldy] -= acc;
        }
}

// t[b][c] += sum over i < rows of l[i + b ldl] z[i + c ldz], for b < B and c < K.
template <int K, int B>
void add_dots(int rows, const double* l, int ldl, const double* z, std::ptrdiff_t ldz, double (&t)[4][K]) {
    Pair acc[B][K] = {};
    int i = 0;
    for (; i + 2 <= rows; i += 2) {
        Pair zc[K];
        for (int c = 0; c < K; ++c) zc[c] = load(z + i + static_cast<std::ptrdiff_t>(c) * ldz);
        for (int b = 0; b < B; ++b) {
            const Pair lb = load(l + i + static_cast<std::ptrdiff_t>(b) * ldl);
            for (int c = 0; c < K; ++c) acc[b][c] += lb * zc[c];
        }
    }
    for (int b = 0; b < B; ++b)
        for (int c = 0; c < K; ++c) {
            double sum = acc[b][c][0] + acc[b][c][1];
            if (i < rows) sum += l[i + static_cast<std::ptrdiff_t>(b) * ldl] * z[i + static_cast<std::ptrdiff_t>(c) * ldz];
            t[b][c] += sum;
        }
}

// Columns [j, j + nb) of a panel (leading dimension m) at column block j.
inline const double* panel_column(const double* l, int m, int j) { return l + static_cast<std::ptrdiff_t>(j) * m; }

// x := L11^-1 x on the p own rows, then y -= L21 x on the r trailing rows.
template <int K>
void forward_columns(int p, int r, const double* l, int m, double* x, std::ptrdiff_t ldx, double* y) {
    for (int j = 0; j < p; j += 4) {
        const int nb = std::min(4, p - j);
        const double* lj = panel_column(l, m, j);
        double w[4][K] = {};
        for (int b = 0; b < nb; ++b)
            for (int c = 0; c < K; ++c) {
                double v = x[j + b + static_cast<std::ptrdiff_t>(c) * ldx];
                for (int a = 0; a < b; ++a) v -= lj[j + b + static_cast<std::ptrdiff_t>(a) * m] * w[a][c];
                w[b][c] = v / lj[j + b + static_cast<std::ptrdiff_t>(b) * m];
                x[j + b + static_cast<std::ptrdiff_t>(c) * ldx] = w[b][c];
            }
        with_width(nb, [&]<int B>() {
            subtract_product<K, B>(p - j - nb, lj + j + nb, m, w, x + j + nb, ldx);
            subtract_product<K, B>(r, lj + p, m, w, y, r);
        });
    }
}

// x := L11^-T (x - L21^T z), z holding the r trailing rows' unknowns.
template <int K>
void backward_columns(int p, int r, const double* l, int m, double* x, std::ptrdiff_t ldx, const double* z) {
    for (int j = (p - 1) / 4 * 4; j >= 0; j -= 4) {
        const int nb = std::min(4, p - j);
        const double* lj = panel_column(l, m, j);
        double t[4][K] = {};
        with_width(nb, [&]<int B>() {
            add_dots<K, B>(p - j - nb, lj + j + nb, m, x + j + nb, ldx, t);
            add_dots<K, B>(r, lj + p, m, z, r, t);
        });
        for (int b = nb - 1; b >= 0; --b)
            for (int c = 0; c < K; ++c) {
                double* xc = x + static_cast<std::ptrdiff_t>(c) * ldx;
                double v = xc[j + b] - t[b][c];
                for (int a = b + 1; a < nb; ++a) v -= lj[j + a + static_cast<std::ptrdiff_t>(b) * m] * xc[j + a];
                xc[j + b] = v / lj[j + b + static_cast<std::ptrdiff_t>(b) * m];
            }
    }
}

// Supernodes with at least this many values are solved tile by tile on the pool
// when they sit above the serial subtrees: the upper separators, which otherwise
// run on one or a few threads while the others wait (this halved the sweeps on
// the 2M-unknown factor).
constexpr int kSolveTile = 64;  // a multiple of four
constexpr Index kTiledValues = Index{1} << 15;

// forward_columns by column blocks of kSolveTile: each block's diagonal part on
// this thread, the rows below it in tiles on the pool.
template <int K>
void forward_tiled(int p, int r, const double* l, int m, double* x, std::ptrdiff_t ldx, double* y) {
    for (int j0 = 0; j0 < p; j0 += kSolveTile) {
        const int kb = std::min(kSolveTile, p - j0);
        forward_columns<K>(kb, 0, panel_column(l, m, j0) + j0, m, x + j0, ldx, nullptr);
        const int below = j0 + kb, tiles = (m - below + kSolveTile - 1) / kSolveTile;
        parallel::for_each(
            static_cast<std::size_t>(tiles),
            [&](std::size_t t) {
                const int i0 = below + static_cast<int>(t) * kSolveTile, i1 = std::min(m, i0 + kSolveTile);
                const int split = std::clamp(p, i0, i1);
                // The block's columns four at a time, as forward_columns takes them.
                for (int j = j0; j < j0 + kb; j += 4) {
                    const int nb = std::min(4, j0 + kb - j);
                    const double* lj = panel_column(l, m, j);
                    double w[4][K] = {};
                    for (int b = 0; b < nb; ++b)
                        for (int c = 0; c < K; ++c) w[b][c] = x[j + b + static_cast<std::ptrdiff_t>(c) * ldx];
                    with_width(nb, [&]<int B>() {
                        if (split > i0) subtract_product<K, B>(split - i0, lj + i0, m, w, x + i0, ldx);
                        if (i1 > split) subtract_product<K, B>(i1 - split, lj + split, m, w, y + (split - p), r);
                    });
                }
            },
            1);
    }
}

// backward_columns by column blocks of kSolveTile: the trailing rows' dots of all
// columns, then, block by block from the last, the block's own solve on this
// thread and its dots with the earlier columns in tiles on the pool.
template <int K>
void backward_tiled(int p, int r, const double* l, int m, double* x, std::ptrdiff_t ldx, const double* z) {
    std::vector<double> dots(static_cast<std::size_t>(p) * K, 0.0);  // column j's at j * K
    auto add = [&](int j0, int j1, int rows, int i0, const double* v, std::ptrdiff_t ldv) {
        for (int j = j0; j < j1; j += 4) {
            const int nb = std::min(4, j1 - j);
            double t[4][K] = {};
            for (int b = 0; b < nb; ++b)
                for (int c = 0; c < K; ++c) t[b][c] = dots[static_cast<std::size_t>((j + b) * K + c)];
            const double* lj = panel_column(l, m, j) + i0;
            with_width(nb, [&]<int B>() { add_dots<K, B>(rows, lj, m, v, ldv, t); });
            for (int b = 0; b < nb; ++b)
                for (int c = 0; c < K; ++c) dots[static_cast<std::size_t>((j + b) * K + c)] = t[b][c];
        }
    };
    const int blocks = (p + kSolveTile - 1) / kSolveTile;
    parallel::for_each(
        static_cast<std::size_t>(blocks),
        [&](std::size_t t) {
            const int j0 = static_cast<int>(t) * kSolveTile;
            add(j0, std::min(p, j0 + kSolveTile), r, p, z, r);
        },
        1);
    for (int j0 = (blocks - 1) * kSolveTile; j0 >= 0; j0 -= kSolveTile) {
        const int kb = std::min(kSolveTile, p - j0);
        for (int j = j0; j < j0 + kb; ++j)
            for (int c = 0; c < K; ++c) x[j + static_cast<std::ptrdiff_t>(c) * ldx] -= dots[static_cast<std::size_t>(j * K + c)];
        backward_columns<K>(kb, 0, panel_column(l, m, j0) + j0, m, x + j0, ldx, nullptr);
        parallel::for_each(
            static_cast<std::size_t>(j0 / kSolveTile),
            [&](std::size_t t) {
                const int j = static_cast<int>(t) * kSolveTile;
                add(j, j + kSolveTile, kb, j0, x + j0, ldx);
            },
            1);
    }
}

// The triangular solves L y = b (children before parents) and L^T x = y (parents
// before children), on k columns at once. A supernode passes to its parent minus the
// product of its trailing rows with its solved unknowns; the parent takes its
// children's in child order, so the sums do not depend on the thread count.
class Sweeps {
public:
    Sweeps(const SupernodalStructure& st, const double* values, double* x, std::size_t k, std::size_t ld)
        : st_(st), values_(values), x_(x), k_(static_cast<int>(k)), ld_(static_cast<std::ptrdiff_t>(ld)), update_(st.supernodes),
          tree_(st, [k](double dp, double dr) {
              return (dp * dp + 2.0 * dp * dr + dr) * static_cast<double>(k) + kSupernodeOverhead;
          }) {}

    // False when the task group was cancelled (x is then unusable).
    bool run() {
        if (stopping()) return false;
        tree_.bottom_up(
            kSerialWork, [this](std::size_t s) { forward_unit(s); },
            [this](std::size_t s) {
                if (!stopping()) forward(s, true);
            });
        if (stopping()) return false;
        tree_.top_down(
            kSerialWork, [this](std::size_t s) { backward_unit(s); },
            [this](std::size_t s) {
                if (!stopping()) backward(s, true);
            });
        return !stopping();
    }

private:
    // Flops a supernode is worth beyond its arithmetic, for its bookkeeping.
    static constexpr double kSupernodeOverhead = 200.0;
    // Subtrees with less work than this run on one thread, without spawning.
    static constexpr double kSerialWork = 2e5;
    // Supernodes between polls for cancellation in a serial subtree.
    static constexpr int kPollEvery = 64;

    static bool stopping() {
        cancel::poll();
        return tbb::is_current_task_group_canceling();
    }

    void forward_unit(std::size_t top) {
        int count = 0;
        bool stop = false;
        for_postorder(tree_, static_cast<Index>(top), [&](std::size_t t) {
            if (++count % kPollEvery == 0 && !stop) stop = stopping();
            if (!stop) forward(t, false);
        });
    }

    void backward_unit(std::size_t top) {
        if (tree_.first_child(top) == tree_.last_child(top)) {
            backward(top, false);
            return;
        }
        // Parents before children: any order that pops a parent first.
        std::vector<Index> stack{static_cast<Index>(top)};
        int count = 0;
        while (!stack.empty()) {
            const auto t = static_cast<std::size_t>(stack.back());
            stack.pop_back();
            if (++count % kPollEvery == 0 && stopping()) return;
            backward(t, false);
            stack.insert(stack.end(), tree_.first_child(t), tree_.last_child(t));
        }
    }

    // Solves the supernode's own columns and leaves minus the product of its trailing
    // rows with them, plus its children's, for its parent. `parallel` where it runs
    // above the serial subtrees.
    void forward(std::size_t s, bool parallel) {
        const Index k0 = st_.first_column[s];
        const int p = static_cast<int>(st_.first_column[s + 1] - k0);
        const int m = static_cast<int>(st_.row_start[s + 1] - st_.row_start[s]), r = m - p;
        const Index* row = st_.rows + st_.row_start[s];
        const double* l = values_ + st_.value_start[s];
        double* xs = x_ + k0;
        std::vector<double> u(static_cast<std::size_t>(r) * static_cast<std::size_t>(k_), 0.0);
        for (const Index* c = tree_.first_child(s); c != tree_.last_child(s); ++c) {
            const auto cu = static_cast<std::size_t>(*c);
            std::vector<double>& uc = update_[cu];
            // Empty only when the child's subtree stopped early.
            if (uc.empty()) return;
            const Index cp = st_.first_column[cu + 1] - st_.first_column[cu];
            const Index rc = st_.row_start[cu + 1] - st_.row_start[cu] - cp;
            const Index* crow = st_.rows + st_.row_start[cu] + cp;
            // The child's rows among this supernode's columns come first.
            Index i = 0;
            for (; i < rc && crow[i] < k0 + p; ++i)
                for (int col = 0; col < k_; ++col) xs[crow[i] - k0 + col * ld_] += uc[static_cast<std::size_t>(i + col * rc)];
            for (Index at = p; i < rc; ++i) {
                while (row[at] < crow[i]) ++at;
                for (int col = 0; col < k_; ++col) u[static_cast<std::size_t>(at - p + col * r)] += uc[static_cast<std::size_t>(i + col * rc)];
            }
            std::vector<double>().swap(uc);
        }
        forward_kernel(p, r, l, m, xs, u.data(), parallel && Index{m} * p >= kTiledValues);
        update_[s] = std::move(u);
    }

    void backward(std::size_t s, bool parallel) {
        const Index k0 = st_.first_column[s];
        const int p = static_cast<int>(st_.first_column[s + 1] - k0);
        const int m = static_cast<int>(st_.row_start[s + 1] - st_.row_start[s]), r = m - p;
        const Index* row = st_.rows + st_.row_start[s] + p;
        const double* l = values_ + st_.value_start[s];
        double* xs = x_ + k0;
        std::vector<double> y(static_cast<std::size_t>(r) * static_cast<std::size_t>(k_));
        for (int col = 0; col < k_; ++col)
            for (int i = 0; i < r; ++i) y[static_cast<std::size_t>(i + col * r)] = x_[row[i] + col * ld_];
        backward_kernel(p, r, l, m, xs, y.data(), parallel && Index{m} * p >= kTiledValues);
    }

    // xs := L11^-1 xs, then u -= L21 xs, in groups of up to four columns.
    void forward_kernel(int p, int r, const double* l, int m, double* xs, double* u, bool tiled) const {
        for (int c = 0; c < k_; c += 4)
            with_width(std::min(4, k_ - c), [&]<int K>() {
                (tiled ? forward_tiled<K> : forward_columns<K>)(p, r, l, m, xs + c * ld_, ld_, u + c * r);
            });
    }

    // xs := L11^-T (xs - L21^T y), in groups of up to four columns.
    void backward_kernel(int p, int r, const double* l, int m, double* xs, const double* y, bool tiled) const {
        for (int c = 0; c < k_; c += 4)
            with_width(std::min(4, k_ - c), [&]<int K>() {
                (tiled ? backward_tiled<K> : backward_columns<K>)(p, r, l, m, xs + c * ld_, ld_, y + c * r);
            });
    }

    const SupernodalStructure& st_;
    const double* values_;
    double* x_;
    int k_;
    std::ptrdiff_t ld_;
    std::vector<std::vector<double>> update_;
    Tree tree_;
};

}  // namespace

bool blas_buffers_fit(double bytes) {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
    const double threads = tbb::this_task_arena::max_concurrency();
    return static_cast<double>(limit.rlim_cur) - memory::address_space_used() - bytes >= threads * kBlasBuffer;
}

void reserve_blas_buffer() {
    // OpenBLAS retries for good when it cannot get its buffer: under an address-space
    // limit, make sure a block of that size can be had before asking.
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        void* probe = std::malloc(static_cast<std::size_t>(kBlasBuffer));
        if (!probe) throw std::bad_alloc();
        std::free(probe);
    }
    double one = 1.0;
    potrf(1, &one, 1);
}

namespace {

// Runs `work` on the pool, or on one thread when the address space left would not
// hold every thread's BLAS work buffer beside `bytes` more: a buffer a thread
// cannot get stalls it for good. The order of operations is the same either way.
template <class Work>
auto run_on_pool(double bytes, Work&& work) {
    if (!blas_buffers_fit(bytes)) {
        tbb::task_arena one(1);
        return one.execute(work);
    }
    return tbb::this_task_arena::isolate(work);
}

// Bytes the fronts' update matrices may take at once, about: the largest two.
double update_bytes(const SupernodalStructure& st) {
    double largest = 0;
    for (std::size_t s = 0; s < st.supernodes; ++s) {
        const auto r = static_cast<double>(st.row_start[s + 1] - st.row_start[s] - (st.first_column[s + 1] - st.first_column[s]));
        largest = std::max(largest, r * r);
    }
    return 2.0 * largest * sizeof(double);
}

}  // namespace

std::int64_t factor_supernodal(const SupernodalStructure& structure, const LowerColumns& a, double* values) {
    if (structure.supernodes == 0) return static_cast<Index>(structure.n);
    return run_on_pool(update_bytes(structure), [&] { return Multifrontal(structure, a, values).run(); });
}

bool solve_supernodal(const SupernodalStructure& structure, const double* values, double* x, std::size_t k,
                      std::size_t ld) {
    if (structure.supernodes == 0 || k == 0) return true;
    return run_on_pool(0.0, [&] { return Sweeps(structure, values, x, k, ld).run(); });
}

}  // namespace varnok::linalg
