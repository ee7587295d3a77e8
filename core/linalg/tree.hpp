// The supernodal tree, and the orders the factorisation and the solves walk it in:
// independent subtrees side by side on the pool, never a stack frame per level.
#pragma once

#include <tbb/parallel_for_each.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "core/fault.hpp"
#include "core/linalg/supernodal.hpp"
#include "core/parallel.hpp"

namespace varnok::linalg {

// Items a sequential loop goes through between polls for cancellation.
constexpr std::size_t kPollEvery = 256;

// The supernodal tree: each supernode's parent (the owner of its first row below
// its own columns), its children in ascending order, and the work of each subtree
// from a per-supernode estimate.
struct Tree {
    std::vector<std::int64_t> parent, child_start, children;
    std::vector<double> cost;

    template <class Cost>
    Tree(const SupernodalStructure& st, Cost&& own_cost) {
        const std::size_t ns = st.supernodes;
        // The supernode that owns column j: the last whose first column is at most j.
        auto owner = [&](std::int64_t j) {
            return static_cast<std::int64_t>(std::upper_bound(st.first_column, st.first_column + ns + 1, j) - st.first_column) - 1;
        };
        parent.assign(ns, -1);
        cost.assign(ns, 0.0);
        // One scattered read of the rows per supernode: on the pool.
        parallel::for_each(
            ns,
            [&](std::size_t s) {
                const std::int64_t p = st.first_column[s + 1] - st.first_column[s], m = st.row_start[s + 1] - st.row_start[s];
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
        std::vector<std::int64_t> next(child_start.begin(), child_start.end() - 1);
        // Children come first, so each subtree is complete when its cost is passed up.
        for (std::size_t s = 0; s < ns; ++s)
            if (parent[s] >= 0) {
                children[static_cast<std::size_t>(next[static_cast<std::size_t>(parent[s])]++)] = static_cast<std::int64_t>(s);
                cost[static_cast<std::size_t>(parent[s])] += cost[s];
            }
    }
    const std::int64_t* first_child(std::size_t s) const { return children.data() + child_start[s]; }
    const std::int64_t* last_child(std::size_t s) const { return children.data() + child_start[s + 1]; }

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
        std::vector<std::atomic<std::int64_t>> pending(ns);
        for (std::size_t s = 0; s < ns; ++s)
            pending[s].store(child_start[s + 1] - child_start[s], std::memory_order_relaxed);
        std::vector<std::int64_t> starts;  // ascending; batch b is starts[batch[b] .. batch[b + 1])
        std::vector<std::size_t> batch{0};
        double work = 0;
        for (std::size_t s = 0; s < ns; ++s) {
            const bool is_unit = unit(s, serial), alone = !is_unit && cost[s] >= serial && child_start[s + 1] == child_start[s];
            if (!is_unit && !alone) continue;
            if (alone || work >= serial) {
                if (starts.size() > batch.back()) batch.push_back(starts.size());
                work = 0;
            }
            starts.push_back(static_cast<std::int64_t>(s));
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
                    for (std::int64_t p = parent[s]; p >= 0; p = parent[s]) {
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
            const std::int64_t* first;
            const std::int64_t* last;
        };
        std::vector<std::int64_t> roots;
        for (std::size_t s = 0; s < parent.size(); ++s)
            if (parent[s] < 0) roots.push_back(static_cast<std::int64_t>(s));
        // Many small roots go in batches of about `serial` work.
        std::vector<Range> start;
        double work = 0;
        for (const std::int64_t* r = roots.data(); r != roots.data() + roots.size(); ++r) {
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
                for (const std::int64_t* r = range.first; r != range.last; ++r) {
                    const auto s = static_cast<std::size_t>(*r);
                    if (cost[s] < serial) {
                        unit_fn(s);
                        continue;
                    }
                    upper(s);
                    for (const std::int64_t* c = first_child(s); c != last_child(s); ++c) feeder.add({c, c + 1});
                }
            });
        });
    }
};

// Calls f(s) for every supernode of the subtree under `top`, children before
// parents, by an explicit stack.
template <class F>
void for_postorder(const Tree& tree, std::int64_t top, F&& f) {
    const auto t = static_cast<std::size_t>(top);
    if (tree.child_start[t] == tree.child_start[t + 1]) {
        f(t);
        return;
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> stack{{top, tree.child_start[static_cast<std::size_t>(top)]}};
    while (!stack.empty()) {
        auto& [s, next] = stack.back();
        const auto su = static_cast<std::size_t>(s);
        if (next < tree.child_start[su + 1]) {
            const std::int64_t c = tree.children[static_cast<std::size_t>(next++)];
            stack.push_back({c, tree.child_start[static_cast<std::size_t>(c)]});
            continue;
        }
        f(su);
        stack.pop_back();
    }
}

}  // namespace varnok::linalg
