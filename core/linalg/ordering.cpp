#include "core/linalg/ordering.hpp"

#include <tbb/parallel_invoke.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>

#include "core/cancel.hpp"
#include "core/memory.hpp"
#include "core/parallel.hpp"

namespace varnok::linalg {

namespace {

// Sets this small are ordered along a line: their fill is a few dense columns.
constexpr std::size_t kLeaf = 64;
// Below this size both sides are ordered on the same thread.
constexpr std::size_t kSpawn = 20000;
// From this size on a set's own passes run on the pool, in chunks of kChunk.
constexpr std::size_t kParallel = std::size_t{1} << 16;
constexpr std::size_t kChunk = std::size_t{1} << 14;
// A cut leaves at least this share of the set on either side.
constexpr double kMinShare = 0.2;

// Where a member of a set goes once it is cut.
enum Side : std::uint8_t { kLeft, kRight, kSeparator };

// Once the task group is cancelled its loops skip the chunks they have not started
// and return as if done: nothing computed after that reads their output.
bool cancelling() { return tbb::is_current_task_group_canceling(); }

// The chunks of a set's passes: one for a small set, so that it stays on its thread.
std::size_t chunk_count(std::size_t m) { return m < kParallel ? 1 : (m + kChunk - 1) / kChunk; }

// Calls f(chunk, begin, end) for each chunk of [0, m): the chunks, and so every
// count and order below, depend on m alone, not on the thread count.
template <class F>
void for_chunks(std::size_t m, F&& f) {
    const std::size_t chunks = chunk_count(m);
    if (chunks == 1) {
        f(std::size_t{0}, std::size_t{0}, m);
        return;
    }
    parallel::for_each(chunks, [&](std::size_t c) { f(c, c * kChunk, std::min(m, (c + 1) * kChunk)); }, 1);
}

// The dissection on unknowns numbered along a Z-curve, with indices of type I
// (32 bits whenever they fit, which halves the memory the passes stream through).
//
// A set of m unknowns owns the range [lo, lo + m) of the order, of the two
// buffers of lists and of every per-position scratch array; its three lists (its
// members sorted along x, along y, and by number) sit in that range of one buffer,
// and its two sides are written to the other buffer, left side first, then the
// right side, then the separator, which is just where the order wants them.
//
// Each set labels its unknowns with its id (the start of its range). Sets ordered
// side by side are parted by a separator, so an unknown's neighbours are in its own
// set or already placed: the labels and ranks a set reads are only ever written by
// the task that orders it.
template <class I>
class Dissection {
public:
    struct Graph {
        memory::Array<std::int64_t> start;
        memory::Array<I> index;
    };

    Dissection(const Graph& g, std::vector<std::int64_t>& order)
        : g_(g), order_(order), n_(order.size()), node_(n_), side_(n_) {
        for (auto& buffer : lists_)
            for (auto& list : buffer) list = memory::Array<I>(n_);
        for (int a = 0; a < 2; ++a) {
            diff_[a] = memory::Array<Diff>(n_);
            span_[a] = memory::Array<Span>(n_);
        }
        // Every unknown starts in set 0 and unranked; the pages are touched on the pool.
        parallel::for_each(n_, [&](std::size_t v) { node_[v] = Node{}; }, 4096);
    }

    // To be filled with all unknowns sorted along x (a = 0), along y (1) and by number (2).
    I* list(int a) { return lists_[0][a].get(); }

    void run() {
        // Each set's ranks are its positions in its lists: the cut that makes a set
        // sets them as it parts the lists; the first set's are set here.
        for_chunks(n_, [&](std::size_t, std::size_t b, std::size_t e) {
            for (int a = 0; a < 2; ++a)
                for (std::size_t i = b; i < e; ++i) node_[lists_[0][a][i]].rank[a] = static_cast<I>(i);
        });
        split(0, 0, n_);
    }

private:
    // The set an unknown belongs to and its ranks along x and y within it.
    struct Node {
        I label = 0;
        I rank[2] = {0, 0};
    };
    // Both separators' counts change at a cut position by these (see best_cut).
    struct Diff {
        I left, right;
    };
    // Ranks spanned by an unknown and its neighbours in the set, along one axis.
    struct Span {
        I low, high;
    };
    struct Cut {
        int axis = 0;
        bool left = true;   // the separator is taken from the left side
        std::size_t at = 0; // the left side is ranks [0, at)
        double cost = std::numeric_limits<double>::infinity();
    };
    using Counts = std::array<std::size_t, 3>;

    // Orders the set of m unknowns in lists_[buffer] at [lo, lo + m).
    void split(int buffer, std::size_t lo, std::size_t m) {
        if (m == 0 || cancelling()) return;
        cancel::poll();
        const I* by[3] = {lists_[buffer][0].get() + lo, lists_[buffer][1].get() + lo, lists_[buffer][2].get() + lo};
        if (m <= kLeaf) {
            std::copy(by[0], by[0] + m, order_.begin() + static_cast<std::ptrdiff_t>(lo));
            return;
        }
        const I id = static_cast<I>(lo);
        const Cut cut = best_cut(by[2], lo, m, id);
        if (cancelling()) return;
        const auto p = static_cast<I>(cut.at);
        const int axis = cut.axis;

        // The separator: unknowns on the chosen side with a neighbour across, which
        // the spans of the cut's axis tell by rank alone.
        const Span* span = span_[axis].get() + lo;
        std::uint8_t* side = side_.get() + lo;
        std::vector<Counts> counts(chunk_count(m));
        for_chunks(m, [&](std::size_t c, std::size_t b, std::size_t e) {
            Counts n{};
            for (std::size_t i = b; i < e; ++i) {
                const bool left = static_cast<I>(i) < p;
                const bool across = left == cut.left && (left ? span[i].high >= p : span[i].low < p);
                const Side s = across ? kSeparator : left ? kLeft : kRight;
                side[i] = s;
                ++n[s];
            }
            counts[c] = n;
        });
        if (cancelling()) return;
        std::size_t n_left = 0, n_right = 0;
        for (const Counts& n : counts) {
            n_left += n[kLeft];
            n_right += n[kRight];
        }
        const I label[3] = {id, static_cast<I>(lo + n_left), I{-1}};

        // Both sides keep the three lists, stably parted; the separator runs across
        // the cut's axis and is ordered along the other one. The list along the cut's
        // axis goes first, from the sides just found, and relabels its members; the
        // two others then read their members' sides from the labels.
        const int other = 1 - axis;
        for (const int a : {axis, other, 2}) {
            I* out = lists_[1 - buffer][a].get() + lo;
            const I* in = by[a];
            if (a != axis)
                for_chunks(m, [&](std::size_t c, std::size_t b, std::size_t e) {
                    if (chunk_count(m) == 1) return;  // one chunk: its counts are the totals
                    Counts n{};
                    for (std::size_t i = b; i < e; ++i) {
                        const I l = node_[in[i]].label;
                        const Side s = l == label[0] ? kLeft : l == label[1] ? kRight : kSeparator;
                        side[i] = s;
                        ++n[s];
                    }
                    counts[c] = n;
                });
            // Each chunk's first place on each side.
            std::vector<Counts> at(counts.size());
            Counts next = {0, n_left, n_left + n_right};
            for (std::size_t c = 0; c < counts.size(); ++c) {
                at[c] = next;
                for (int s = 0; s < 3; ++s) next[s] += counts[c][s];
            }
            // The sides' ranks along x and y are their places in their lists.
            const std::size_t first[3] = {0, n_left, n_left + n_right};
            // From the labels when no count pass has noted the sides.
            const bool noted = a == axis || chunk_count(m) > 1;
            for_chunks(m, [&](std::size_t c, std::size_t b, std::size_t e) {
                Counts w = at[c];
                for (std::size_t i = b; i < e; ++i) {
                    const I v = in[i];
                    std::uint8_t s = side[i];
                    if (!noted) {
                        const I l = node_[v].label;
                        s = l == label[0] ? kLeft : l == label[1] ? kRight : kSeparator;
                    }
                    if (a == axis) node_[v].label = label[s];
                    if (a != 2) node_[v].rank[a] = static_cast<I>(w[s] - first[s]);
                    out[w[s]++] = v;
                }
            });
            if (cancelling()) return;
            if (a == other)
                std::copy(out + first[kSeparator], out + m, order_.begin() + static_cast<std::ptrdiff_t>(lo + first[kSeparator]));
        }
        if (m > kSpawn) {
            tbb::parallel_invoke([&] { split(1 - buffer, lo, n_left); },
                                 [&] { split(1 - buffer, lo + n_left, n_right); });
        } else {
            split(1 - buffer, lo, n_left);
            split(1 - buffer, lo + n_left, n_right);
        }
    }

    // For every cut position along each axis, the size of both candidate separators,
    // counted at once: an unknown of rank i whose neighbours reach ranks lo..hi is
    // on the left separator for cuts in (i, hi] and on the right one for (lo, i].
    // The changes at cut p are kept at diff[p - 1].
    Cut best_cut(const I* members, std::size_t lo, std::size_t m, I id) {
        Diff* diff[2] = {diff_[0].get() + lo, diff_[1].get() + lo};
        Span* span[2] = {span_[0].get() + lo, span_[1].get() + lo};
        const auto min_side = std::max<std::size_t>(1, static_cast<std::size_t>(kMinShare * static_cast<double>(m)));
        const std::size_t last = m - min_side;  // cuts run over [min_side, last]
        if (chunk_count(m) == 1) {
            for (int a = 0; a < 2; ++a) std::memset(diff[a], 0, m * sizeof(Diff));
            for (std::size_t j = 0; j < m; ++j) {
                const I v = members[j];
                const std::array<Span, 2> reach = reach_of(v, id);
                for (int a = 0; a < 2; ++a) {
                    const I i = node_[v].rank[a];
                    span[a][i] = reach[a];
                    if (reach[a].high > i) {
                        ++diff[a][i].left;
                        --diff[a][reach[a].high].left;
                    }
                    if (reach[a].low < i) {
                        ++diff[a][reach[a].low].right;
                        --diff[a][i].right;
                    }
                }
            }
            Cut best;
            for (int a = 0; a < 2; ++a) scan(diff[a], 0, std::min(m, last), m, min_side, a, {0, 0}, best);
            return best;
        }

        // On the pool each unknown first notes its span at its rank, then each chunk
        // of ranks collects the changes that fall in it from the spans around it: an
        // unknown's span reaches at most `wide` ranks from its own.
        const std::size_t chunks = chunk_count(m);
        std::vector<std::array<I, 2>> widths(chunks);
        for_chunks(m, [&](std::size_t c, std::size_t b, std::size_t e) {
            std::array<I, 2> w{0, 0};
            for (std::size_t j = b; j < e; ++j) {
                const I v = members[j];
                const std::array<Span, 2> reach = reach_of(v, id);
                for (int a = 0; a < 2; ++a) {
                    const I i = node_[v].rank[a];
                    span[a][i] = reach[a];
                    w[a] = std::max({w[a], reach[a].high - i, i - reach[a].low});
                }
            }
            widths[c] = w;
        });
        std::array<std::size_t, 2> wide{0, 0};
        for (const auto& w : widths)
            for (int a = 0; a < 2; ++a) wide[a] = std::max(wide[a], static_cast<std::size_t>(w[a]));
        std::vector<std::array<Diff, 2>> sums(chunks);
        for_chunks(m, [&](std::size_t c, std::size_t b, std::size_t e) {
            for (int a = 0; a < 2; ++a) {
                const Span* s = span[a];
                Diff* d = diff[a];
                for (std::size_t i = b; i < e; ++i)
                    d[i] = {static_cast<I>(s[i].high > static_cast<I>(i)), static_cast<I>(-(s[i].low < static_cast<I>(i)))};
                for (std::size_t i = b > wide[a] ? b - wide[a] : 0; i < std::min(m, e + wide[a]); ++i) {
                    const auto high = static_cast<std::size_t>(s[i].high), low = static_cast<std::size_t>(s[i].low);
                    if (high > i && high >= b && high < e) --d[high].left;
                    if (low < i && low >= b && low < e) ++d[low].right;
                }
                Diff sum{0, 0};
                for (std::size_t i = b; i < e; ++i) {
                    sum.left += d[i].left;
                    sum.right += d[i].right;
                }
                sums[c][a] = sum;
            }
        });
        // Each chunk's best from the counts before it, then the first of the chunks'.
        std::vector<std::array<Diff, 2>> before(chunks);
        for (int a = 0; a < 2; ++a) {
            Diff total{0, 0};
            for (std::size_t c = 0; c < chunks; ++c) {
                before[c][a] = total;
                total.left += sums[c][a].left;
                total.right += sums[c][a].right;
            }
        }
        std::vector<std::array<Cut, 2>> bests(chunks);
        for_chunks(m, [&](std::size_t c, std::size_t b, std::size_t e) {
            for (int a = 0; a < 2; ++a) {
                Cut best;
                scan(diff[a], b, std::min(e, last), m, min_side, a, before[c][a], best);
                bests[c][a] = best;
            }
        });
        Cut best;
        for (int a = 0; a < 2; ++a)
            for (const auto& c : bests)
                if (c[a].cost < best.cost) best = c[a];
        return best;
    }

    // The least and greatest ranks, along x and y, of v and its neighbours in set id.
    std::array<Span, 2> reach_of(I v, I id) const {
        const Node& self = node_[v];
        std::array<Span, 2> r{Span{self.rank[0], self.rank[0]}, Span{self.rank[1], self.rank[1]}};
        for (std::int64_t k = g_.start[v]; k < g_.start[v + 1]; ++k) {
            const Node& u = node_[g_.index[k]];
            if (u.label != id) continue;
            for (int a = 0; a < 2; ++a) {
                r[a].low = std::min(r[a].low, u.rank[a]);
                r[a].high = std::max(r[a].high, u.rank[a]);
            }
        }
        return r;
    }

    // The first cheapest cut p = i + 1 for i in [b, e), with both separators' sizes
    // at cut b in `at`: |S| / (f (1 - f)) is small for a small separator and an even
    // split.
    static void scan(const Diff* d, std::size_t b, std::size_t e, std::size_t m, std::size_t min_side, int a, Diff at,
                     Cut& best) {
        std::int64_t sl = at.left, sr = at.right;
        for (std::size_t i = b; i < e; ++i) {
            sl += d[i].left;
            sr += d[i].right;
            const std::size_t p = i + 1;
            // The balance is at most 1/4: costs from under 4 |S| cannot beat the best.
            if (p < min_side || 3.99 * static_cast<double>(std::min(sl, sr)) >= best.cost) continue;
            const double f = static_cast<double>(p) / static_cast<double>(m);
            const double balance = f * (1.0 - f);
            for (const bool left : {true, false}) {
                const double cost = static_cast<double>(left ? sl : sr) / balance;
                if (cost < best.cost) best = {a, left, p, cost};
            }
        }
    }

    const Graph& g_;
    std::vector<std::int64_t>& order_;
    std::size_t n_;
    memory::Array<Node> node_;
    memory::Array<std::uint8_t> side_;
    std::array<memory::Array<I>, 3> lists_[2];
    memory::Array<Diff> diff_[2];
    memory::Array<Span> span_[2];
};

// Spreads the bits of a 21-bit integer to the even places, for a Z-curve code.
std::uint64_t spread(std::uint64_t v) {
    v &= 0x1fffff;
    v = (v | v << 16) & 0x0000ffff0000ffffull;
    v = (v | v << 8) & 0x00ff00ff00ff00ffull;
    v = (v | v << 4) & 0x0f0f0f0f0f0f0f0full;
    v = (v | v << 2) & 0x3333333333333333ull;
    v = (v | v << 1) & 0x5555555555555555ull;
    return v;
}

// Sorts n items by a key of `bits` bits, stably (least significant digit first, in
// fixed chunks, on the pool); uses `spare` as much space again. Returns the buffer
// the sorted items are in.
template <class T, class Key>
T* radix_sort(T* items, T* spare, std::size_t n, int bits, Key key) {
    constexpr int kDigit = 11;
    constexpr std::size_t kBins = std::size_t{1} << kDigit, kRun = std::size_t{1} << 16;
    const std::size_t chunks = (n + kRun - 1) / kRun;
    std::vector<std::size_t> at(chunks * kBins);
    for (int shift = 0; shift < bits; shift += kDigit) {
        auto digit = [&](const T& t) { return static_cast<std::size_t>(key(t) >> shift) & (kBins - 1); };
        parallel::for_each(chunks, [&](std::size_t c) {
            std::size_t* count = at.data() + c * kBins;
            std::fill(count, count + kBins, 0);
            for (std::size_t i = c * kRun; i < std::min(n, (c + 1) * kRun); ++i) ++count[digit(items[i])];
        }, 1);
        std::size_t sum = 0;
        for (std::size_t d = 0; d < kBins; ++d)
            for (std::size_t c = 0; c < chunks; ++c) {
                const std::size_t count = at[c * kBins + d];
                at[c * kBins + d] = sum;
                sum += count;
            }
        parallel::for_each(chunks, [&](std::size_t c) {
            std::size_t* next = at.data() + c * kBins;
            for (std::size_t i = c * kRun; i < std::min(n, (c + 1) * kRun); ++i) spare[next[digit(items[i])]++] = items[i];
        }, 1);
        std::swap(items, spare);
    }
    return items;
}

struct Box {
    double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, y0 = x0, y1 = -x0;
};

// A scale that maps [0, extent] onto [0, top]; 0 where there is no extent.
double scale_to(double top, double extent) {
    const double scale = extent > 0.0 ? top / extent : 0.0;
    return std::isfinite(scale) ? scale : 0.0;
}

// False when the task group is cancelled before the order is complete.
template <class I>
bool order_with(const Adjacency& graph, const std::vector<double>& x, const std::vector<double>& y,
                std::vector<std::int64_t>& order) {
    const std::size_t n = x.size();
    // The unknowns renumbered along a Z-curve, so that neighbours sit close in
    // memory: the dissection reads them at random otherwise. Minima and maxima
    // are the same in any order of combination.
    const Box box = tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, n, 4096), Box{},
        [&](const tbb::blocked_range<std::size_t>& r, Box b) {
            for (std::size_t i = r.begin(); i != r.end(); ++i) {
                b.x0 = std::min(b.x0, x[i]);
                b.x1 = std::max(b.x1, x[i]);
                b.y0 = std::min(b.y0, y[i]);
                b.y1 = std::max(b.y1, y[i]);
            }
            return b;
        },
        [](Box a, const Box& b) {
            return Box{std::min(a.x0, b.x0), std::max(a.x1, b.x1), std::min(a.y0, b.y0), std::max(a.y1, b.y1)};
        });
    if (cancelling()) return false;
    // All unknowns at one point (a lone node) have no extent to scale: one code.
    const double scale = scale_to(2097151.0, std::max(box.x1 - box.x0, box.y1 - box.y0));
    struct Coded {
        std::uint64_t code;
        I index;
    };
    auto coded = memory::Array<Coded>(n), spare = memory::Array<Coded>(n);
    parallel::for_each(n, [&](std::size_t i) {
        coded[i] = {spread(static_cast<std::uint64_t>((x[i] - box.x0) * scale)) |
                        spread(static_cast<std::uint64_t>((y[i] - box.y0) * scale)) << 1,
                    static_cast<I>(i)};
    }, 4096);
    const Coded* along_curve = radix_sort(coded.get(), spare.get(), n, 42, [](const Coded& c) { return c.code; });
    if (cancelling()) return false;
    auto curve = memory::Array<I>(n), place = memory::Array<I>(n);
    parallel::for_each(n, [&](std::size_t k) {
        curve[k] = along_curve[k].index;
        place[static_cast<std::size_t>(along_curve[k].index)] = static_cast<I>(k);
    }, 4096);
    if (cancelling()) return false;
    coded.reset();
    spare.reset();

    typename Dissection<I>::Graph local;
    local.start = memory::Array<std::int64_t>(n + 1);
    local.start[0] = 0;
    parallel::for_each(n, [&](std::size_t k) {
        const auto v = static_cast<std::size_t>(curve[k]);
        local.start[k + 1] = graph.start[v + 1] - graph.start[v];
    }, 4096);
    if (cancelling()) return false;
    for (std::size_t k = 0; k < n; ++k) local.start[k + 1] += local.start[k];
    local.index = memory::Array<I>(static_cast<std::size_t>(local.start[n]));
    // The coordinates in the new numbering, and keys that grow with them: sorted by
    // key, and then by coordinate where keys tie, the unknowns are sorted along x
    // and y, ties by number.
    struct Keyed {
        std::uint32_t key;
        I index;
    };
    std::array<memory::Array<double>, 2> at{memory::Array<double>(n), memory::Array<double>(n)};
    std::array<memory::Array<Keyed>, 2> keyed{memory::Array<Keyed>(n), memory::Array<Keyed>(n)};
    const double key_scale[2] = {scale_to(4194303.0, box.x1 - box.x0), scale_to(4194303.0, box.y1 - box.y0)};
    const double key_origin[2] = {box.x0, box.y0};
    parallel::for_each(n, [&](std::size_t k) {
        const auto v = static_cast<std::size_t>(curve[k]);
        std::int64_t out = local.start[k];
        for (std::int64_t e = graph.start[v]; e < graph.start[v + 1]; ++e)
            local.index[static_cast<std::size_t>(out++)] = place[static_cast<std::size_t>(graph.index[e])];
        at[0][k] = x[v];
        at[1][k] = y[v];
        for (int a = 0; a < 2; ++a)
            keyed[a][k] = {std::min<std::uint32_t>(static_cast<std::uint32_t>((at[a][k] - key_origin[a]) * key_scale[a]), 4194303),
                           static_cast<I>(k)};
    }, 1024);
    place.reset();
    if (cancelling()) return false;

    Dissection<I> dissection(local, order);
    {
        auto spare_keyed = memory::Array<Keyed>(n);
        for (int a = 0; a < 2; ++a) {
            const Keyed* sorted =
                radix_sort(keyed[a].get(), spare_keyed.get(), n, 22, [](const Keyed& k) { return k.key; });
            const double* c = at[a].get();
            I* by = dissection.list(a);
            constexpr std::size_t kRun = 4096;
            parallel::for_each((n + kRun - 1) / kRun, [&](std::size_t r) {
                // The runs of equal keys that start in this chunk, sorted by coordinate.
                std::size_t i = r * kRun;
                const std::size_t end = std::min(n, i + kRun);
                while (i > 0 && i < end && sorted[i].key == sorted[i - 1].key) ++i;
                while (i < end) {
                    std::size_t j = i + 1;
                    while (j < n && sorted[j].key == sorted[i].key) ++j;
                    for (std::size_t k = i; k < j; ++k) by[k] = sorted[k].index;
                    // Runs of one coordinate (along a straight edge) are in order already.
                    if (j - i > 1 && !std::is_sorted(by + i, by + j, [c](I u, I v) { return c[u] < c[v]; }))
                        std::sort(by + i, by + j, [c](I u, I v) { return c[u] < c[v] || (c[u] == c[v] && u < v); });
                    i = j;
                }
            }, 1);
        }
    }
    keyed = {};
    at = {};
    parallel::for_each(n, [&](std::size_t k) { dissection.list(2)[k] = static_cast<I>(k); }, 4096);
    // The dissection's first pass indexes by the lists: they must be whole.
    if (cancelling()) return false;
    dissection.run();
    if (cancelling()) return false;
    parallel::for_each(n, [&](std::size_t k) { order[k] = curve[static_cast<std::size_t>(order[k])]; }, 4096);
    return !cancelling();
}

}  // namespace

std::vector<std::int64_t> nested_dissection(const Adjacency& graph, const std::vector<double>& x,
                                            const std::vector<double>& y) {
    const std::size_t n = x.size();
    std::vector<std::int64_t> order(n);
    if (n == 0) return order;
    const bool whole = tbb::this_task_arena::isolate([&] {
        if (n < static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            return order_with<std::int32_t>(graph, x, y, order);
        return order_with<std::int64_t>(graph, x, y, order);
    });
    if (!whole) order.clear();
    return order;
}

}  // namespace varnok::linalg
