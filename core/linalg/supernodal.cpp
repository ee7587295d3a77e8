/*
 * Forms and factors one front per supernode, children before parents: each front gathers the
 * matrix's own columns and the children's update matrices, is factored by factor_front, and leaves
 * its trailing update matrix in update_ until the parent has added it in. Subtrees cheaper than
 * kSerialFlops run serially in postorder, and larger fronts are factored tiled. A per-supernode
 * state passes failure or stopping up the tree without forming fronts. pivot_ keeps each
 * supernode's failing column, and run returns their minimum.
 */
#include "core/linalg/supernodal.hpp"

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <vector>

#include "core/cancel.hpp"
#include "core/fault.hpp"
#include "core/linalg/front.hpp"
#include "core/linalg/tree.hpp"

namespace varnok::linalg {

namespace {

using Index = std::int64_t;

// Subtrees with less work than this run on one thread, without spawning.
constexpr double kSerialFlops = 4e6;

class Multifrontal {
public:
    // The cost handed to the tree is cubic in its two arguments: (3, 2) gives 9 + 18 + 12 + 4 =
    // 43.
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
        // Every pivot_ entry starts at n, so the minimum is n when no front failed, and otherwise
        // the smallest failing column.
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

    // Relies on bottom_up and for_postorder having finished every child, since it reads their
    // states and update matrices.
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
        // Zeroed because both the matrix entries and the children's contributions are added with
        // +=.
        std::fill(panel, panel + m * p, 0.0);
        const Packed packed{static_cast<std::size_t>(r)};
        memory::Vector<double> update(packed.size(), 0.0);

        // The matrix's own entries, then the children's update matrices in order.
        for (Index j = 0; j < p; ++j) {
            const auto col = static_cast<std::size_t>(k0 + j);
            for (Index k = a_.start[col]; k < a_.start[col + 1]; ++k) {
                const Index i = a_.row[static_cast<std::size_t>(k)];
                // Binary search is valid because a supernode's rows are ascending.
                const Index local = std::lower_bound(row, row + m, i) - row;
                VARNOK_ASSERT(local < m && row[local] == i, "matrix entry outside the factor's pattern");
                panel[local + j * m] += a_.value[static_cast<std::size_t>(k)];
            }
        }
        std::vector<Index> relative;
        for (const Index* c = first; c != last; ++c) {
            const auto cu = static_cast<std::size_t>(*c);
            const Index cp = columns(cu), rc = rows(cu) - cp;
            // Skips the child's own cp rows: only the rows below its columns belong to its update
            // matrix.
            const Index* crow = st_.rows + st_.row_start[cu] + cp;
            relative.resize(static_cast<std::size_t>(rc));
            Index at = 0;
            for (Index i = 0; i < rc; ++i) {
                while (at < m && row[at] < crow[i]) ++at;
                VARNOK_ASSERT(at < m && row[at] == crow[i], "child row outside its parent's pattern");
                relative[static_cast<std::size_t>(i)] = at;
            }
            const memory::Vector<double>& child = update_[cu];
            const Packed from{static_cast<std::size_t>(rc)};
            for (Index j = 0; j < rc; ++j) {
                const Index tj = relative[static_cast<std::size_t>(j)];
                // Entry (i, j) of the child's at src[i - j].
                const double* src = child.data() + from.at(static_cast<std::size_t>(j), static_cast<std::size_t>(j));
                // A column among the parent's own p columns goes into the panel, and a later one
                // goes into the parent's update matrix.
                if (tj < p) {
                    double* dst = panel + tj * m;
                    for (Index i = j; i < rc; ++i) dst[relative[static_cast<std::size_t>(i)]] += src[i - j];
                } else {
                    // Rows at or below tj >= p: entry (relative[i] - p, tj - p) of this update matrix.
                    double* dst = update.data() + packed.at(static_cast<std::size_t>(tj - p), static_cast<std::size_t>(tj - p));
                    // The offset relative[i] - tj is (relative[i] - p) - (tj - p) within the
                    // packed column: with p = 2, tj = 3 and relative[i] = 5 it is 2, entry (3, 1).
                    for (Index i = j; i < rc; ++i) dst[relative[static_cast<std::size_t>(i)] - tj] += src[i - j];
                }
            }
            // Swapping with an empty vector frees the child's update matrix as soon as it is
            // assembled, which lowers the peak.
            memory::Vector<double>().swap(update_[cu]);
        }
        const int info = factor_front(panel, static_cast<int>(m), static_cast<int>(p), update.data(), tiled);
        if (info == kFrontStopped) {
            state_[s] = kStopped;
            return;
        }
        // info counts from 1 within the front: k0 = 10 and info = 3 mark column 12.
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
    std::vector<memory::Vector<double>> update_;
    std::vector<char> state_;
    std::vector<Index> pivot_;
    Tree tree_;
};

}  // namespace

std::int64_t factor_supernodal(const SupernodalStructure& structure, const LowerColumns& a, double* values) {
    // With no supernodes there is no pivot to fail, so n is returned.
    if (structure.supernodes == 0) return static_cast<Index>(structure.n);
    // Isolation stops this thread, while it waits inside the arena, from taking up unrelated outer
    // tasks.
    return tbb::this_task_arena::isolate([&] { return Multifrontal(structure, a, values).run(); });
}

}  // namespace varnok::linalg
