#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/cancel.hpp"
#include "core/linalg/supernodal.hpp"
#include "core/linalg/tree.hpp"
#include "core/parallel.hpp"

namespace varnok::linalg {

namespace {

using Index = std::int64_t;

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

    static bool stopping() {
        cancel::poll();
        return tbb::is_current_task_group_canceling();
    }

    void forward_unit(std::size_t top) {
        std::size_t count = 0;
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
        std::size_t count = 0;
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

bool solve_supernodal(const SupernodalStructure& structure, const double* values, double* x, std::size_t k,
                      std::size_t ld) {
    if (structure.supernodes == 0 || k == 0) return true;
    return tbb::this_task_arena::isolate([&] { return Sweeps(structure, values, x, k, ld).run(); });
}

}  // namespace varnok::linalg
