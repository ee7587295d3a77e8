#include "core/linalg/symbolic.hpp"

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_map>

#include "core/cancel.hpp"
#include "core/fault.hpp"
#include "core/linalg/tree.hpp"
#include "core/parallel.hpp"

namespace varnok::linalg {

namespace {

using Index = std::int64_t;
using List = memory::Vector<Index>;

// Subtrees of at most this many columns are worked on by one task each.
constexpr Index kUnit = 1 << 14;

bool stopping(std::size_t j) {
    if (j % kPollEvery != 0) return false;
    cancel::poll();
    return tbb::is_current_task_group_canceling();
}

// Checked after every parallel loop: a cancelled loop leaves its output partial.
bool cancelling() { return tbb::is_current_task_group_canceling(); }

// The graph in some numbering: the neighbours of column j are
// index[start[j] .. start[j + 1]), the earlier ones first. Below 2^31 unknowns the
// indices take 32 bits, which halves the traffic of the passes over them.
template <class I>
struct Permuted {
    List start;
    List upper;  // row j's neighbours after j start at upper[j]
    memory::Array<I> index;  // uninitialised: the parallel writers touch its pages first
};

// The graph (start, index) renumbered: new column k is old node perm[k], and old
// node v becomes inverse[v]. Given `upper`, the rows are already split at it, and a
// numbering that keeps every edge's ends in order keeps the split.
template <class I, class Starts, class S, class Perm>
Permuted<I> permute(const Starts& start, const S* index, const Perm& perm, const List& inverse,
                    const List* upper = nullptr) {
    const std::size_t n = perm.size();
    Permuted<I> out;
    out.start.resize(n + 1);
    out.start[0] = 0;
    parallel::for_each(n, [&](std::size_t j) {
        const auto v = static_cast<std::size_t>(perm[j]);
        out.start[j + 1] = start[v + 1] - start[v];
    });
    if (cancelling()) return {};
    for (std::size_t j = 0; j < n; ++j) out.start[j + 1] += out.start[j];
    out.index = memory::Array<I>(static_cast<std::size_t>(out.start[n]));
    out.upper.resize(n);
    parallel::for_each(
        n,
        [&](std::size_t j) {
            const auto v = static_cast<std::size_t>(perm[j]);
            I* row = out.index.get() + out.start[j];
            I* dst = row;
            for (Index e = start[v]; e < start[v + 1]; ++e)
                *dst++ = static_cast<I>(inverse[static_cast<std::size_t>(index[static_cast<std::size_t>(e)])]);
            if (upper)
                out.upper[j] = out.start[j] + (*upper)[v] - start[v];
            else
                out.upper[j] = std::partition(row, dst, [j](I i) { return static_cast<std::size_t>(i) < j; }) -
                               out.index.get();
        },
        4096);
    if (cancelling()) return {};
    return out;
}

struct EliminationTree {
    List parent;
    // Runs of columns none of which has a neighbour before the run (start, end
    // pairs): each holds whole subtrees, whose roots' parents are among the rest.
    List runs, rest;
};

// The elimination tree (parent[k] = -1 at a root), by climbing from each earlier
// neighbour to the root of its subtree so far, with the paths compressed onto the
// column that adopts them. A run of columns none of which has a neighbour before the
// run (a dissection's side) builds its part of the tree alone: its runs are done side
// by side, then the other columns in order.
template <class I>
EliminationTree elimination_tree(const Permuted<I>& g) {
    const std::size_t n = g.start.size() - 1;
    EliminationTree tree;
    List& parent = tree.parent;
    List& runs = tree.runs;
    List& rest = tree.rest;
    List ancestor(n, -1);
    parent.assign(n, -1);
    auto column = [&](std::size_t k) {
        const auto col = static_cast<Index>(k);
        for (Index e = g.start[k]; e < g.upper[k]; ++e) {
            Index r = g.index[static_cast<std::size_t>(e)];
            while (ancestor[static_cast<std::size_t>(r)] >= 0 && ancestor[static_cast<std::size_t>(r)] != col) {
                const Index up = ancestor[static_cast<std::size_t>(r)];
                ancestor[static_cast<std::size_t>(r)] = col;
                r = up;
            }
            if (ancestor[static_cast<std::size_t>(r)] < 0) {
                ancestor[static_cast<std::size_t>(r)] = col;
                parent[static_cast<std::size_t>(r)] = col;
            }
        }
    };
    List low(n);  // each column's first neighbour, or itself
    parallel::for_each(n, [&](std::size_t k) {
        Index m = static_cast<Index>(k);
        for (Index e = g.start[k]; e < g.upper[k]; ++e) m = std::min<Index>(m, g.index[static_cast<std::size_t>(e)]);
        low[k] = m;
    });
    if (cancelling()) return {};
    for (std::size_t a = 0; a < n;) {
        if (low[a] < static_cast<Index>(a)) {
            rest.push_back(static_cast<Index>(a++));
            continue;
        }
        std::size_t b = a + 1;
        while (b < n && b - a < static_cast<std::size_t>(kUnit) && low[b] >= static_cast<Index>(a)) ++b;
        runs.push_back(static_cast<Index>(a));
        runs.push_back(static_cast<Index>(b));
        a = b;
    }
    List().swap(low);
    parallel::for_each(
        runs.size() / 2,
        [&](std::size_t r) {
            for (auto k = static_cast<std::size_t>(runs[2 * r]); k < static_cast<std::size_t>(runs[2 * r + 1]); ++k) column(k);
        },
        1);
    if (cancelling()) return {};
    for (std::size_t t = 0; t < rest.size(); ++t) {
        if (stopping(t)) return {};
        column(static_cast<std::size_t>(rest[t]));
    }
    return tree;
}

// The place of each node in a postorder of the forest, children in ascending order,
// and each subtree's size: its places are place[j] - size[j] + 1 .. place[j]. Parents
// come after their children, so the sizes add up in one pass, and a second, from the
// last node down, hands each node the end of what is left of its parent's block.
// Each run's subtrees are done apart, the rest and the runs' roots in order.
List postorder(const EliminationTree& tree, List& size) {
    const List& parent = tree.parent;
    const std::size_t n = parent.size(), runs = tree.runs.size() / 2;
    size.assign(n, 1);
    List place(n), end(n);  // end: the end of the free part of each node's block
    auto roots_end = static_cast<Index>(n);
    auto hand = [&](std::size_t j) {
        const Index p = parent[j];
        Index& hi = p < 0 ? roots_end : end[static_cast<std::size_t>(p)];
        place[j] = hi - 1;
        end[j] = hi - 1;
        hi -= size[j];
    };
    auto inside = [&](std::size_t r, std::size_t j) { return parent[j] >= 0 && parent[j] < tree.runs[2 * r + 1]; };
    std::vector<List> roots(runs);
    parallel::for_each(
        runs,
        [&](std::size_t r) {
            for (auto j = static_cast<std::size_t>(tree.runs[2 * r]); j < static_cast<std::size_t>(tree.runs[2 * r + 1]); ++j)
                if (inside(r, j))
                    size[static_cast<std::size_t>(parent[j])] += size[j];
                else
                    roots[r].push_back(static_cast<Index>(j));
        },
        1);
    if (cancelling()) return {};
    List top;
    for (const List& r : roots) top.insert(top.end(), r.begin(), r.end());
    std::vector<List>().swap(roots);
    const std::size_t from_runs = top.size();
    top.insert(top.end(), tree.rest.begin(), tree.rest.end());
    std::inplace_merge(top.begin(), top.begin() + static_cast<std::ptrdiff_t>(from_runs), top.end());
    for (const Index j : top)
        if (parent[static_cast<std::size_t>(j)] >= 0)
            size[static_cast<std::size_t>(parent[static_cast<std::size_t>(j)])] += size[static_cast<std::size_t>(j)];
    for (std::size_t t = top.size(); t-- > 0;) hand(static_cast<std::size_t>(top[t]));
    parallel::for_each(
        runs,
        [&](std::size_t r) {
            for (auto j = static_cast<std::size_t>(tree.runs[2 * r + 1]); j-- > static_cast<std::size_t>(tree.runs[2 * r]);)
                if (inside(r, j)) hand(j);
        },
        1);
    if (cancelling()) return {};
    return place;
}

// The roots, ascending, of the largest subtrees of at most kUnit columns, given the
// subtree sizes: each is worked on by one task, the columns above them in order after.
template <class Size>
List unit_roots(const List& up, Size size) {
    List roots;
    for (std::size_t r = 0; r < up.size(); ++r)
        if (size(r) <= kUnit && (up[r] < 0 || size(static_cast<std::size_t>(up[r])) > kUnit))
            roots.push_back(static_cast<Index>(r));
    return roots;
}

// The number of entries of each column of L, diagonal included, on a postordered
// tree with first[j] the first column of j's subtree (Gilbert, Ng and Peyton): column
// j counts the row subtrees it lies in. Each row subtree adds one at each of its
// leaves and takes one off at the least common ancestor of consecutive leaves and
// above its root; the counts are the sums of these differences over each subtree. A
// column j is a leaf of row i's subtree when no earlier leaf of it lies in j's
// subtree, and the common ancestor of the previous leaf and j is found by a
// disjoint-set search over the columns done so far.
//
// The subtrees under `units` are worked on side by side: a row above a unit keeps,
// within the unit, its first and last leaves there, and the common ancestor of its
// first leaf and its leaf before the unit is taken in order afterwards, when the
// columns before the unit are all linked.
template <class I>
List column_counts(const Permuted<I>& g, const List& parent, const List& first, const List& units) {
    const std::size_t n = parent.size();
    List delta(n, 0), max_first(n, -1), prev_leaf(n, -1), ancestor(n);
    for (std::size_t j = 0; j < n; ++j) {
        ancestor[j] = static_cast<Index>(j);
        if (first[j] == static_cast<Index>(j)) delta[j] = 1;  // a leaf: its row subtree is itself
    }
    auto find = [&](Index x) {
        Index r = x;
        while (ancestor[static_cast<std::size_t>(r)] != r) r = ancestor[static_cast<std::size_t>(r)];
        while (x != r) {
            const Index up = ancestor[static_cast<std::size_t>(x)];
            ancestor[static_cast<std::size_t>(x)] = r;
            x = up;
        }
        return r;
    };
    // Row i's leaf at column j, if j is one; `i` is a row whose state is shared.
    auto leaf = [&](std::size_t i, std::size_t j) {
        if (first[j] <= max_first[i]) return;
        max_first[i] = first[j];
        const Index before = prev_leaf[i];
        prev_leaf[i] = static_cast<Index>(j);
        ++delta[j];
        if (before >= 0) --delta[static_cast<std::size_t>(find(before))];
    };
    struct Above {
        Index row, first_leaf, last_leaf;
    };
    std::vector<std::vector<Above>> above(units.size());
    parallel::for_each(
        units.size(),
        [&](std::size_t u) {
            const auto r = static_cast<std::size_t>(units[u]);
            std::unordered_map<Index, std::size_t> at;  // into above[u]
            std::vector<Above>& out = above[u];
            for (auto j = static_cast<std::size_t>(first[r]); j <= r; ++j) {
                for (Index e = g.upper[j]; e < g.start[j + 1]; ++e) {
                    const auto i = static_cast<std::size_t>(g.index[static_cast<std::size_t>(e)]);
                    if (i <= r) {
                        leaf(i, j);
                        continue;
                    }
                    const auto [it, fresh] = at.try_emplace(static_cast<Index>(i), out.size());
                    if (fresh) {
                        out.push_back({static_cast<Index>(i), static_cast<Index>(j), static_cast<Index>(j)});
                        ++delta[j];
                    } else if (Above& a = out[it->second]; first[j] > first[static_cast<std::size_t>(a.last_leaf)]) {
                        --delta[static_cast<std::size_t>(find(a.last_leaf))];
                        a.last_leaf = static_cast<Index>(j);
                        ++delta[j];
                    }
                }
                if (j != r) {
                    --delta[static_cast<std::size_t>(parent[j])];
                    ancestor[j] = parent[j];
                }
            }
        },
        1);
    if (cancelling()) return {};
    std::size_t u = 0;
    for (std::size_t j = 0; j < n;) {
        if (stopping(j)) return {};
        if (u < units.size() && first[static_cast<std::size_t>(units[u])] == static_cast<Index>(j)) {
            for (const Above& a : above[u]) {
                const auto i = static_cast<std::size_t>(a.row);
                if (prev_leaf[i] >= 0) --delta[static_cast<std::size_t>(find(prev_leaf[i]))];
                prev_leaf[i] = a.last_leaf;
                max_first[i] = first[static_cast<std::size_t>(a.last_leaf)];
            }
            j = static_cast<std::size_t>(units[u++]);
        } else {
            for (Index e = g.upper[j]; e < g.start[j + 1]; ++e) leaf(static_cast<std::size_t>(g.index[static_cast<std::size_t>(e)]), j);
        }
        if (const Index p = parent[j]; p >= 0) {
            --delta[static_cast<std::size_t>(p)];
            ancestor[j] = p;
        }
        ++j;
    }
    for (std::size_t j = 0; j < n; ++j)
        if (parent[j] >= 0) delta[static_cast<std::size_t>(parent[j])] += delta[j];
    return delta;
}

// Groups of fundamental supernodes s .. top[s]: a group's columns and rows, kept at
// its top.
struct Groups {
    List top, width, height;
};

// Relaxed amalgamation, from the last supernode down: supernode s joins the group
// of s + 1 (a contiguous run s + 1 .. top[s + 1] of the tree) when its parent lies
// in that group; the merged rows are its columns and the group's rows.
Groups amalgamate(const List& fundamental, const List& parent, const List& count, const List& column_of,
                  const Amalgamation& relax) {
    const std::size_t nf = fundamental.size() - 1;
    Groups out{List(nf), List(nf), List(nf)};
    auto& [top, width, height] = out;
    std::vector<double> zeros(nf, 0.0);
    for (std::size_t s = 0; s < nf; ++s) {
        top[s] = static_cast<Index>(s);
        width[s] = fundamental[s + 1] - fundamental[s];
        height[s] = count[static_cast<std::size_t>(fundamental[s])];
    }
    for (std::size_t s = nf - 1; s-- > 0;) {
        const Index last = fundamental[s + 1] - 1;
        const Index p = parent[static_cast<std::size_t>(last)];
        if (p < 0) continue;
        const auto t = static_cast<std::size_t>(top[s + 1]);
        const Index ps = column_of[static_cast<std::size_t>(p)];
        if (ps > static_cast<Index>(t)) continue;
        const Index c = width[s] + width[t], m = width[s] + height[t];
        const double extra = static_cast<double>(width[s]) * static_cast<double>(m - height[s]);
        const double z = zeros[s] + zeros[t] + extra;
        const double total = static_cast<double>(c) * static_cast<double>(m) -
                             static_cast<double>(c) * static_cast<double>(c - 1) / 2.0;
        const double share = z / total;
        const bool merge = extra == 0.0 || c <= relax.columns[0] ||
                           (c <= relax.columns[1] && share < relax.zeros[0]) ||
                           (c <= relax.columns[2] && share < relax.zeros[1]) || share < relax.zeros[2];
        if (!merge) continue;
        top[s] = static_cast<Index>(t);
        width[t] = c;
        height[t] = m;
        zeros[t] = z;
    }
    return out;
}

// The rows below each supernode's columns: row i lies in every supernode met on
// the way up the tree from each earlier neighbour's supernode to its own. Rows
// are visited in ascending order, so each list comes out sorted. The subtrees of
// at most kUnit columns are done side by side first: their rows reach no
// supernode outside them, and the rows above come later in any list.
// False when the work was cancelled.
template <class I>
bool place_rows(SymbolicFactor& out, const Permuted<I>& g, const List& group_of, const List& up, const List& first) {
    const std::size_t n = out.n, ns = out.first_column.size() - 1;
    out.rows.resize(static_cast<std::size_t>(out.row_start[ns]));
    List fill(ns), mark(ns, -1);
    parallel::for_each(
        ns,
        [&](std::size_t s) {
            const Index f = out.first_column[s], w = out.first_column[s + 1] - f;
            Index* at = out.rows.data() + out.row_start[s];
            for (Index c = 0; c < w; ++c) at[c] = f + c;
            fill[s] = out.row_start[s] + w;
        },
        1024);
    if (cancelling()) return false;
    auto place_row = [&](std::size_t i) {
        const Index own = group_of[i];
        const auto row = static_cast<Index>(i);
        for (Index e = g.start[i]; e < g.upper[i]; ++e) {
            const auto k = static_cast<Index>(g.index[static_cast<std::size_t>(e)]);
            for (Index s = group_of[static_cast<std::size_t>(k)]; s != own && mark[static_cast<std::size_t>(s)] != row;
                 s = up[static_cast<std::size_t>(s)]) {
                VARNOK_ASSERT(s >= 0 && fill[static_cast<std::size_t>(s)] < out.row_start[static_cast<std::size_t>(s) + 1],
                              "row outside the counted pattern");
                mark[static_cast<std::size_t>(s)] = row;
                out.rows[static_cast<std::size_t>(fill[static_cast<std::size_t>(s)]++)] = row;
            }
        }
    };
    auto last_column = [&](std::size_t s) { return static_cast<std::size_t>(out.first_column[s + 1] - 1); };
    const List units =
        unit_roots(up, [&](std::size_t s) { return static_cast<Index>(last_column(s)) - first[last_column(s)] + 1; });
    parallel::for_each(
        units.size(),
        [&](std::size_t u) {
            const std::size_t last = last_column(static_cast<std::size_t>(units[u]));
            for (auto i = static_cast<std::size_t>(first[last]); i <= last; ++i) place_row(i);
        },
        1);
    if (cancelling()) return false;
    std::size_t u = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (stopping(i)) return false;
        if (u < units.size() && static_cast<Index>(i) == first[last_column(static_cast<std::size_t>(units[u]))])
            i = last_column(static_cast<std::size_t>(units[u++]));
        else
            place_row(i);
    }
    for (std::size_t s = 0; s < ns; ++s)
        VARNOK_ASSERT(fill[s] == out.row_start[s + 1], "row count differs from the counted pattern");
    return true;
}

template <class I>
SymbolicFactor analyse(const Adjacency& graph, const std::vector<Index>& order, const Amalgamation& relax) {
    const std::size_t n = order.size();
    SymbolicFactor out;
    out.n = n;
    if (n == 0) {
        out.first_column = {0};
        out.row_start = {0};
        out.value_start = {0};
        return out;
    }
    // The tree in the given order, then everything in its postorder, which has the
    // same fill and puts each subtree's columns together.
    auto stopped = [n] {
        SymbolicFactor none;
        none.n = n;
        none.cancelled = true;
        return none;
    };
    List parent, first(n);  // first: the first column of each subtree
    Permuted<I> g;
    {
        List inverse(n);
        parallel::for_each(n, [&](std::size_t k) { inverse[static_cast<std::size_t>(order[k])] = static_cast<Index>(k); });
        if (cancelling()) return stopped();
        Permuted<I> given = permute<I>(graph.start, graph.index.data(), order, inverse);
        if (cancelling()) return stopped();
        const EliminationTree split = elimination_tree(given);
        if (cancelling() || split.parent.size() != n) return stopped();
        const List& tree = split.parent;
        List size;
        const List place = postorder(split, size);
        if (cancelling()) return stopped();
        List post(n);
        parallel::for_each(n, [&](std::size_t j) { post[static_cast<std::size_t>(place[j])] = static_cast<Index>(j); });
        if (cancelling()) return stopped();
        out.perm.resize(n);
        parent.resize(n);
        parallel::for_each(n, [&](std::size_t k) {
            const auto j = static_cast<std::size_t>(post[k]);
            out.perm[k] = order[j];
            parent[k] = tree[j] < 0 ? -1 : place[static_cast<std::size_t>(tree[j])];
            first[k] = static_cast<Index>(k) - size[j] + 1;
        });
        if (cancelling()) return stopped();
        // A column's neighbours are its ancestors and descendants, which the
        // postorder keeps in order.
        g = permute<I>(given.start, given.index.get(), post, place, &given.upper);
        if (cancelling()) return stopped();
    }
    const List count = column_counts(
        g, parent, first, unit_roots(parent, [&](std::size_t r) { return static_cast<Index>(r) - first[r] + 1; }));
    if (cancelling() || count.size() != n) return stopped();

    // Fundamental supernodes: a column joins the previous one when that is its only
    // child (their subtrees start together) and their patterns nest.
    std::vector<char> joins(n, 0);
    parallel::for_each(n - 1, [&](std::size_t k) {
        const std::size_t j = k + 1;
        joins[j] = parent[j - 1] == static_cast<Index>(j) && first[j] == first[j - 1] && count[j - 1] == count[j] + 1;
    });
    if (cancelling()) return stopped();
    List fundamental;
    for (std::size_t j = 0; j < n; ++j)
        if (!joins[j]) fundamental.push_back(static_cast<Index>(j));
    fundamental.push_back(static_cast<Index>(n));
    std::vector<char>().swap(joins);
    const std::size_t nf = fundamental.size() - 1;

    // Relaxed amalgamation.
    List column_of(n);  // fundamental supernode of each column
    parallel::for_each(nf, [&](std::size_t s) {
        for (Index j = fundamental[s]; j < fundamental[s + 1]; ++j) column_of[static_cast<std::size_t>(j)] = static_cast<Index>(s);
    });
    if (cancelling()) return stopped();
    const auto [top, width, height] = amalgamate(fundamental, parent, count, column_of, relax);

    // The supernodes: the groups in order.
    List group_of(n);
    List size;  // rows of each supernode
    out.first_column.push_back(0);
    for (std::size_t s = 0; s < nf;) {
        const auto t = static_cast<std::size_t>(top[s]);
        out.first_column.push_back(fundamental[t + 1]);
        size.push_back(height[t]);
        s = t + 1;
    }
    const std::size_t ns = size.size();
    parallel::for_each(ns, [&](std::size_t s) {
        for (Index j = out.first_column[s]; j < out.first_column[s + 1]; ++j) group_of[static_cast<std::size_t>(j)] = static_cast<Index>(s);
    });
    if (cancelling()) return stopped();
    List().swap(column_of);
    out.row_start.assign(ns + 1, 0);
    out.value_start.assign(ns + 1, 0);
    List up(ns, -1);
    for (std::size_t s = 0; s < ns; ++s) {
        const Index f = out.first_column[s], w = out.first_column[s + 1] - f, m = size[s];
        out.row_start[s + 1] = out.row_start[s] + m;
        out.value_start[s + 1] = out.value_start[s] + w * m;
        if (const Index p = parent[static_cast<std::size_t>(f + w - 1)]; p >= 0) up[s] = group_of[static_cast<std::size_t>(p)];
    }
    out.count_work();

    // The rows below each supernode's columns.
    if (!place_rows(out, g, group_of, up, first)) return stopped();
    return out;
}

}  // namespace

SupernodalStructure SymbolicFactor::view() const {
    SupernodalStructure st;
    st.n = n;
    st.supernodes = first_column.empty() ? 0 : first_column.size() - 1;
    st.first_column = first_column.data();
    st.row_start = row_start.data();
    st.value_start = value_start.data();
    st.rows = rows.data();
    return st;
}

void SymbolicFactor::count_work() {
    flops = entries = 0;
    for (std::size_t s = 0; s + 1 < first_column.size(); ++s) {
        const std::int64_t w = first_column[s + 1] - first_column[s], m = row_start[s + 1] - row_start[s];
        for (std::int64_t c = 0; c < w; ++c) {
            const auto rows_below = static_cast<double>(m - c);
            entries += rows_below;
            flops += rows_below * rows_below;
        }
    }
}

SymbolicFactor analyse_symbolic(const Adjacency& graph, const std::vector<std::int64_t>& order,
                                const Amalgamation& amalgamation) {
    return tbb::this_task_arena::isolate([&] {
        if (order.size() <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            return analyse<std::int32_t>(graph, order, amalgamation);
        return analyse<Index>(graph, order, amalgamation);
    });
}

}  // namespace varnok::linalg
