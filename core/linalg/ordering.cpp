#include "core/linalg/ordering.hpp"

#include <tbb/parallel_invoke.h>
#include <tbb/parallel_sort.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/cancel.hpp"
#include "core/parallel.hpp"

namespace varnok::linalg {

namespace {

using Index = std::int64_t;
using List = std::vector<Index>;

// Sets this small are ordered along a line: their fill is a few dense columns.
constexpr std::size_t kLeaf = 64;
// Below this size both sides are ordered on the same thread.
constexpr std::size_t kSpawn = 20000;
// A cut leaves at least this share of the set on either side.
constexpr double kMinShare = 0.2;
// The label of unknowns already placed in a separator.
constexpr Index kPlaced = -1;

// Each set being ordered labels its unknowns with its own id (the start of its
// range in the order). Sets ordered side by side are parted by a separator, so an
// unknown's neighbours are in its own set or already placed: the labels and ranks
// a set reads are only ever written by the task that orders it.
class Dissection {
    // The set an unknown belongs to and its ranks along x and y within it.
    struct Node {
        Index label = 0;
        std::int32_t rank[2] = {0, 0};
    };

public:
    Dissection(const Adjacency& g, std::vector<Index>& order)
        : g_(g), order_(order), node_(order.size()) {}

    // The set `by[a]` (its unknowns sorted along x for a = 0, along y for a = 1, and
    // by number for a = 2, all labelled `id`) fills order[lo, lo + size).
    void split(std::array<List, 3> by, Index id, std::size_t lo) {
        const std::size_t m = by[0].size();
        if (m == 0) return;
        cancel::poll();
        if (m <= kLeaf) {
            std::copy(by[0].begin(), by[0].end(), order_.begin() + static_cast<std::ptrdiff_t>(lo));
            return;
        }
        for (int a = 0; a < 2; ++a)
            for (std::size_t i = 0; i < m; ++i) node_[by[a][i]].rank[a] = static_cast<std::int32_t>(i);
        const Cut cut = best_cut(by[2], id);
        const auto p = static_cast<std::int32_t>(cut.at);
        const int axis = cut.axis;

        // The separator: unknowns on the chosen side with a neighbour across. Marking
        // them as they are found is safe: their neighbours across are never marked.
        std::size_t n_left = 0, n_right = 0;
        for (const Index v : by[2]) {
            Node& self = node_[v];
            const bool left = self.rank[axis] < p;
            bool across = false;
            if (left == cut.left)
                for (Index k = g_.start[v]; k < g_.start[v + 1] && !across; ++k) {
                    const Node& u = node_[g_.index[k]];
                    across = u.label == id && (u.rank[axis] < p) != left;
                }
            if (across)
                self.label = kPlaced;
            else
                ++(left ? n_left : n_right);
        }
        const Index id_left = static_cast<Index>(lo), id_right = static_cast<Index>(lo + n_left);

        // Both sides keep the three lists; the separator runs across the cut's axis
        // and is ordered along the other one.
        std::array<List, 3> left, right;
        std::size_t at = lo + n_left + n_right;
        for (int a = 2; a >= 0; --a) {
            left[a].reserve(n_left);
            right[a].reserve(n_right);
            for (const Index v : by[a]) {
                Node& node = node_[v];
                if (node.label == kPlaced) {
                    if (a == 1 - axis) order_[at++] = v;
                } else if (node.rank[axis] < p) {
                    left[a].push_back(v);
                    if (a == 2) node.label = id_left;
                } else {
                    right[a].push_back(v);
                    if (a == 2) node.label = id_right;
                }
            }
        }
        by = {};
        if (m > kSpawn) {
            tbb::parallel_invoke([&] { split(std::move(left), id_left, lo); },
                                 [&] { split(std::move(right), id_right, lo + n_left); });
        } else {
            split(std::move(left), id_left, lo);
            split(std::move(right), id_right, lo + n_left);
        }
    }

private:
    struct Cut {
        int axis = 0;
        bool left = true;   // the separator is taken from the left side
        std::size_t at = 0; // the left side is ranks [0, at)
    };

    // For every cut position along each axis, the size of both candidate separators,
    // counted at once: an unknown of rank i whose neighbours reach ranks lo..hi is
    // on the left separator for cuts in (i, hi] and on the right one for (lo, i].
    Cut best_cut(const List& members, Index id) const {
        const std::size_t m = members.size();
        const auto min_side = std::max<std::size_t>(1, static_cast<std::size_t>(kMinShare * static_cast<double>(m)));
        Cut best;
        double best_cost = std::numeric_limits<double>::infinity();
        std::array<std::vector<std::int32_t>, 2> dl{std::vector<std::int32_t>(m + 1), std::vector<std::int32_t>(m + 1)};
        std::array<std::vector<std::int32_t>, 2> dr = dl;
        for (const Index v : members) {
            const Node& self = node_[v];
            std::int32_t lo[2] = {self.rank[0], self.rank[1]}, hi[2] = {self.rank[0], self.rank[1]};
            for (Index k = g_.start[v]; k < g_.start[v + 1]; ++k) {
                const Node& u = node_[g_.index[k]];
                if (u.label != id) continue;
                for (int a = 0; a < 2; ++a) {
                    lo[a] = std::min(lo[a], u.rank[a]);
                    hi[a] = std::max(hi[a], u.rank[a]);
                }
            }
            for (int a = 0; a < 2; ++a) {
                const std::int32_t i = self.rank[a];
                if (hi[a] > i) {
                    ++dl[a][i + 1];
                    --dl[a][hi[a] + 1];
                }
                if (lo[a] < i) {
                    ++dr[a][lo[a] + 1];
                    --dr[a][i + 1];
                }
            }
        }
        for (int a = 0; a < 2; ++a) {
            Index sl = 0, sr = 0;
            for (std::size_t p = 1; p + min_side <= m; ++p) {
                sl += dl[a][p];
                sr += dr[a][p];
                if (p < min_side) continue;
                // A small separator for an even split: |S| / (f (1 - f)).
                const double f = static_cast<double>(p) / static_cast<double>(m);
                const double balance = f * (1.0 - f);
                for (const bool left : {true, false}) {
                    const double cost = static_cast<double>(left ? sl : sr) / balance;
                    if (cost < best_cost) {
                        best_cost = cost;
                        best = {a, left, p};
                    }
                }
            }
        }
        return best;
    }

    const Adjacency& g_;
    std::vector<Index>& order_;
    std::vector<Node> node_;
};

// Interleaves the bits of two 21-bit integers.
std::uint64_t spread(std::uint64_t v) {
    v &= 0x1fffff;
    v = (v | v << 32) & 0x1f00000000ffffull;
    v = (v | v << 16) & 0x1f0000ff0000ffull;
    v = (v | v << 8) & 0x100f00f00f00f00full;
    v = (v | v << 4) & 0x10c30c30c30c30c3ull;
    v = (v | v << 2) & 0x1249249249249249ull;
    return v;
}

}  // namespace

std::vector<std::int64_t> nested_dissection(const Adjacency& graph, const std::vector<double>& x,
                                            const std::vector<double>& y) {
    const std::size_t n = x.size();
    std::vector<Index> order(n);
    if (n == 0) return order;
    tbb::this_task_arena::isolate([&] {
        // The unknowns renumbered along a Z-curve, so that neighbours sit close in
        // memory: the dissection reads them at random otherwise.
        double x0 = x[0], x1 = x[0], y0 = y[0], y1 = y[0];
        for (std::size_t i = 0; i < n; ++i) {
            x0 = std::min(x0, x[i]);
            x1 = std::max(x1, x[i]);
            y0 = std::min(y0, y[i]);
            y1 = std::max(y1, y[i]);
        }
        // All unknowns at one point (a lone node) have no extent to scale: one code.
        const double extent = std::max(x1 - x0, y1 - y0);
        double scale = extent > 0.0 ? 2097151.0 / extent : 0.0;
        if (!std::isfinite(scale)) scale = 0.0;
        std::vector<std::uint64_t> code(n);
        parallel::for_each(n, [&](std::size_t i) {
            code[i] = spread(static_cast<std::uint64_t>((x[i] - x0) * scale)) |
                      spread(static_cast<std::uint64_t>((y[i] - y0) * scale)) << 1;
        });
        List curve(n), place(n);
        std::iota(curve.begin(), curve.end(), Index{0});
        tbb::parallel_sort(curve.begin(), curve.end(),
                           [&code](Index i, Index j) { return code[i] < code[j] || (code[i] == code[j] && i < j); });
        for (std::size_t k = 0; k < n; ++k) place[curve[k]] = static_cast<Index>(k);
        Adjacency local;
        local.start.assign(n + 1, 0);
        for (std::size_t k = 0; k < n; ++k) {
            const auto v = static_cast<std::size_t>(curve[k]);
            local.start[k + 1] = local.start[k] + graph.start[v + 1] - graph.start[v];
        }
        local.index.resize(static_cast<std::size_t>(local.start[n]));
        std::array<std::vector<double>, 2> at{std::vector<double>(n), std::vector<double>(n)};
        parallel::for_each(n, [&](std::size_t k) {
            const auto v = static_cast<std::size_t>(curve[k]);
            Index out = local.start[k];
            for (Index e = graph.start[v]; e < graph.start[v + 1]; ++e)
                local.index[static_cast<std::size_t>(out++)] = place[static_cast<std::size_t>(graph.index[e])];
            at[0][k] = x[v];
            at[1][k] = y[v];
        });

        std::array<List, 3> by;
        by[2].resize(n);
        std::iota(by[2].begin(), by[2].end(), Index{0});
        for (int a = 0; a < 2; ++a) {
            const std::vector<double>& c = at[a];
            by[a].resize(n);
            std::iota(by[a].begin(), by[a].end(), Index{0});
            tbb::parallel_sort(by[a].begin(), by[a].end(),
                               [&c](Index i, Index j) { return c[i] < c[j] || (c[i] == c[j] && i < j); });
        }
        Dissection(local, order).split(std::move(by), 0, 0);
        for (Index& v : order) v = curve[static_cast<std::size_t>(v)];
    });
    return order;
}

}  // namespace varnok::linalg
