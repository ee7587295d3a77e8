#include "core/linalg/compress.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_invoke.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

#include "core/format.hpp"
#include "core/memory.hpp"
#include "core/parallel.hpp"

namespace varnok::linalg {

namespace {

using Index = std::int64_t;

// Every step below is a stable bucketing of items by a key in [0, n): the keys
// fall in blocks of a power-of-two width, about kBlocks of them; each chunk of
// the items counts its share of every block, the chunks then copy their items to
// offsets fixed by those counts, and each block finishes its keys alone. The
// chunks are fixed by the input, never by the thread count, and no step changes
// the order of items of equal key.
constexpr std::size_t kBlocks = 512;
constexpr std::size_t kMaxBlockWidth = std::size_t{1} << 16;
// Triplets per chunk.
constexpr std::size_t kTripletChunk = std::size_t{1} << 18;
// An item keeps its key's place in the block above a payload word of 47 bits
// (a row or a column, far beyond any memory).
constexpr int kPayloadBits = 47;
constexpr std::uint64_t kPayloadMask = (std::uint64_t{1} << kPayloadBits) - 1;
// Runs longer than this are sorted by the library instead of by insertion.
constexpr std::size_t kShortRun = 128;

struct Entry {
    std::uint64_t word;  // payload, and the key's place in its block above it
    double value;
};

std::uint64_t& word(std::uint64_t& x) { return x; }
std::uint64_t& word(Entry& e) { return e.word; }

struct Blocks {
    std::size_t n = 0, width = 1, count = 0;
    int shift = 0;

    explicit Blocks(std::size_t n_) : n(n_) {
        while (width < kMaxBlockWidth && width * kBlocks < n) width <<= 1;
        shift = std::countr_zero(width);
        count = n == 0 ? 0 : (n - 1) / width + 1;
    }
    std::size_t first(std::size_t b) const { return b * width; }
    std::size_t size(std::size_t b) const { return std::min(width, n - b * width); }
};

// Items per chunk and block: each(c, emit) calls emit(key, item) for chunk c's
// items in order.
template <class Item, class Each>
std::vector<std::size_t> count_blocks(const Blocks& bl, std::size_t chunks, const Each& each) {
    std::vector<std::size_t> at(chunks * bl.count, 0);
    parallel::for_each(
        chunks,
        [&](std::size_t c) {
            std::size_t* h = at.data() + c * bl.count;
            each(c, [&](std::uint64_t key, const Item&) { ++h[key >> bl.shift]; });
        },
        1);
    return at;
}

// Turns the counts into each chunk's first place in each block, block b's items
// followed by room(b) places more; returns where each block starts, and the end.
template <class Room>
std::vector<std::size_t> place_blocks(const Blocks& bl, std::size_t chunks, std::vector<std::size_t>& at,
                                      const Room& room) {
    std::vector<std::size_t> start(bl.count + 1, 0);
    std::size_t pos = 0;
    for (std::size_t b = 0; b < bl.count; ++b) {
        start[b] = pos;
        for (std::size_t c = 0; c < chunks; ++c) pos += std::exchange(at[c * bl.count + b], pos);
        pos += room(b);
    }
    start[bl.count] = pos;
    return start;
}

// Hands every item, its key's place in the block put above its payload word, to
// store(position, item).
template <class Item, class Each, class Store>
void scatter_blocks(const Blocks& bl, std::size_t chunks, std::vector<std::size_t>& at, const Each& each,
                    const Store& store) {
    parallel::for_each(
        chunks,
        [&](std::size_t c) {
            std::size_t* next = at.data() + c * bl.count;
            each(c, [&](std::uint64_t key, Item item) {
                word(item) |= (key & (bl.width - 1)) << kPayloadBits;
                store(next[key >> bl.shift]++, item);
            });
        },
        1);
}

// Counts block b's items per key of the block into count.
template <class Item>
void count_keys(const Blocks& bl, std::size_t b, const Item* items, std::size_t m, std::vector<std::size_t>& count) {
    count.assign(bl.size(b), 0);
    for (std::size_t k = 0; k < m; ++k) {
        Item item = items[k];
        ++count[word(item) >> kPayloadBits];
    }
}

// Writes a column's distinct rows ascending from `to`, each with its entries
// summed in their order, and returns the end. A short column keeps its distinct
// rows so far in order, each entry's place among them counted without branches
// (columns hold some 5 to 50 entries, a third to a half of them distinct); a
// long one is sorted stably first.
Entry* sum_column(Entry* first, Entry* last, Entry* to) {
    const auto m = static_cast<std::size_t>(last - first);
    if (m > kShortRun) {
        std::stable_sort(first, last, [](const Entry& a, const Entry& b) { return a.word < b.word; });
        Entry* out = to;
        for (Entry* e = first; e < last; ++e) {
            if (out > to && (out - 1)->word == e->word)
                (out - 1)->value += e->value;
            else
                *out++ = *e;
        }
        return out;
    }
    std::size_t distinct = 0;
    for (Entry* e = first; e < last; ++e) {
        std::size_t at = 0;
        for (std::size_t q = 0; q < distinct; ++q) at += to[q].word < e->word;
        if (at < distinct && to[at].word == e->word) {
            to[at].value += e->value;
        } else {
            for (std::size_t q = distinct; q > at; --q) to[q] = to[q - 1];
            to[at] = *e;
            ++distinct;
        }
    }
    return to + distinct;
}

// Sizes a new vector to m zeros. The zeroing runs on one thread: a large
// vector's pages are faulted in on the pool first.
template <class T>
void resize_zeroed(memory::Vector<T>& v, std::size_t m) {
    constexpr std::size_t kPiece = std::size_t{4} << 20;
    v.reserve(m);
    const std::size_t bytes = m * sizeof(T);
#ifdef MADV_POPULATE_WRITE
    if (bytes >= 4 * kPiece) {
        const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        const auto base = reinterpret_cast<std::uintptr_t>(v.data());
        const std::uintptr_t lo = (base + page - 1) / page * page, hi = (base + bytes) / page * page;
        parallel::for_each(
            (hi - lo + kPiece - 1) / kPiece,
            [&](std::size_t k) {
                const std::uintptr_t a = lo + k * kPiece, b = std::min<std::uintptr_t>(hi, a + kPiece);
                // On failure the zeroing faults the pages in itself.
                madvise(reinterpret_cast<void*>(a), b - a, MADV_POPULATE_WRITE);
            },
            1);
    }
#endif
    v.resize(m);
}

bool cancelling() { return tbb::is_current_task_group_canceling(); }

std::size_t columns_of(const LowerColumns& a) { return a.start.empty() ? 0 : a.start.size() - 1; }

// Column chunks as wide as the blocks, so that chunk c holds block c's columns.
std::size_t column_chunks(const Blocks& bl) { return bl.count; }

std::size_t no_room(std::size_t) { return 0; }

template <class T>
struct Scratch {
    std::vector<T> items;
    std::vector<std::size_t> count;
};

}  // namespace

// The triplets are bucketed into a buffer by block of columns; each block, sorted
// by column, has its columns' duplicates summed in triplet order, since every
// step keeps that order; the blocks are then laid end to end.
std::variant<LowerColumns, std::string> compress_lower(std::size_t n, Triplets&& lower) {
    Triplets t = std::move(lower);
    const std::size_t count = t.size();
    if (n > kPayloadMask) return fmt::format("a matrix of {} unknowns is too large", static_cast<std::uint64_t>(n));
    const Blocks bl(n);
    const std::size_t chunks = (count + kTripletChunk - 1) / kTripletChunk;
    std::vector<std::size_t> bad(chunks, count);
    auto each = [&](std::size_t c, auto&& emit) {
        const std::size_t end = std::min(count, (c + 1) * kTripletChunk);
        for (std::size_t k = c * kTripletChunk; k < end; ++k) {
            const auto r = static_cast<std::uint64_t>(t.rows[k]), j = static_cast<std::uint64_t>(t.cols[k]);
            if (r >= n || j >= n) {
                bad[c] = std::min(bad[c], k);
                continue;
            }
            emit(std::min(r, j), Entry{std::max(r, j), t.values[k]});
        }
    };
    std::vector<std::size_t> at = count_blocks<Entry>(bl, chunks, each);
    if (cancelling()) return std::string("cancelled");
    if (const std::size_t k = std::accumulate(bad.begin(), bad.end(), count, [](auto x, auto y) { return std::min(x, y); });
        k < count)
        return fmt::format("triplet {} at row {}, column {} lies outside the {} x {} matrix",
                           static_cast<std::uint64_t>(k), t.rows[k], t.cols[k], static_cast<std::uint64_t>(n),
                           static_cast<std::uint64_t>(n));
    const std::vector<std::size_t> block_start = place_blocks(bl, chunks, at, no_room);
    memory::Array<Entry> items(count);
    scatter_blocks<Entry>(bl, chunks, at, each, [&](std::size_t pos, const Entry& e) { items[pos] = e; });
    std::vector<std::size_t>().swap(at);
    if (cancelling()) return std::string("cancelled");

    // Each block packed at its own start, while another thread frees the triplets;
    // out.start counts the entries per column until the blocks are laid end to end.
    LowerColumns out;
    out.start.assign(n + 1, 0);
    std::vector<std::size_t> kept(bl.count, 0);
    tbb::enumerable_thread_specific<Scratch<Entry>> scratch;
    auto pack = [&](std::size_t b) {
        Scratch<Entry>& s = scratch.local();
        Entry* block = items.get() + block_start[b];
        const std::size_t m = block_start[b + 1] - block_start[b];
        count_keys(bl, b, block, m, s.count);
        std::size_t pos = 0;
        for (std::size_t& c : s.count) pos += std::exchange(c, pos);
        s.items.resize(m);
        for (std::size_t k = 0; k < m; ++k) {
            const std::size_t l = block[k].word >> kPayloadBits;
            s.items[s.count[l]++] = {block[k].word & kPayloadMask, block[k].value};
        }
        std::size_t to = 0;
        for (std::size_t l = 0; l < bl.size(b); ++l) {
            Entry* first = s.items.data() + (l ? s.count[l - 1] : 0);
            Entry* last = s.items.data() + s.count[l];
            const std::size_t column_first = to;
            to = static_cast<std::size_t>(sum_column(first, last, block + to) - block);
            out.start[bl.first(b) + l + 1] = static_cast<Index>(to - column_first);
        }
        kept[b] = to;
    };
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_invoke([&] { Triplets released = std::move(t); }, [&] { parallel::for_each(bl.count, pack, 1); });
    });
    if (cancelling()) return std::string("cancelled");

    std::vector<std::size_t> offset(bl.count + 1, 0);
    for (std::size_t b = 0; b < bl.count; ++b) offset[b + 1] = offset[b] + kept[b];
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_invoke([&] { resize_zeroed(out.row, offset[bl.count]); },
                             [&] { resize_zeroed(out.value, offset[bl.count]); });
    });
    parallel::for_each(
        bl.count,
        [&](std::size_t b) {
            auto pos = static_cast<Index>(offset[b]);
            for (std::size_t l = 0; l < bl.size(b); ++l) out.start[bl.first(b) + l + 1] = pos += out.start[bl.first(b) + l + 1];
            const Entry* from = items.get() + block_start[b];
            for (std::size_t k = 0; k < kept[b]; ++k) {
                out.row[offset[b] + k] = static_cast<Index>(from[k].word);
                out.value[offset[b] + k] = from[k].value;
            }
        },
        1);
    if (cancelling()) return std::string("cancelled");
    return out;
}

// The entries below the diagonal are bucketed by row, in column order, into the
// front of their row's block of the result; each block then lays out, per
// unknown, the columns holding it (ascending, as bucketed) and its own column's
// rows below the diagonal.
Adjacency adjacency_of(const LowerColumns& a) {
    const std::size_t n = columns_of(a);
    const Blocks bl(n);
    const std::size_t chunks = column_chunks(bl);
    auto below = [&](std::size_t j) {
        Index m = 0;
        for (Index k = a.start[j]; k < a.start[j + 1]; ++k) m += a.row[static_cast<std::size_t>(k)] != static_cast<Index>(j);
        return m;
    };
    auto each = [&](std::size_t c, auto&& emit) {
        for (std::size_t j = bl.first(c); j < bl.first(c) + bl.size(c); ++j)
            for (Index k = a.start[j]; k < a.start[j + 1]; ++k) {
                const auto i = static_cast<std::uint64_t>(a.row[static_cast<std::size_t>(k)]);
                if (i != j) emit(i, std::uint64_t{j});
            }
    };
    auto cancelled = [n] { return Adjacency{memory::Vector<Index>(n + 1, 0), {}}; };
    std::vector<std::size_t> at = count_blocks<std::uint64_t>(bl, chunks, each);
    if (cancelling()) return cancelled();
    // Chunk b's items are block b's columns' entries below the diagonal.
    std::vector<std::size_t> lower(bl.count, 0);
    for (std::size_t b = 0; b < bl.count; ++b)
        for (std::size_t c = 0; c < bl.count; ++c) lower[b] += at[b * bl.count + c];
    const std::vector<std::size_t> block_start = place_blocks(bl, chunks, at, [&](std::size_t b) { return lower[b]; });
    Adjacency g;
    g.start.resize(n + 1);
    resize_zeroed(g.index, block_start[bl.count]);
    scatter_blocks<std::uint64_t>(bl, chunks, at, each,
                                  [&](std::size_t pos, std::uint64_t w) { g.index[pos] = static_cast<Index>(w); });
    std::vector<std::size_t>().swap(at);
    if (cancelling()) return cancelled();

    tbb::enumerable_thread_specific<Scratch<std::uint64_t>> scratch;
    parallel::for_each(
        bl.count,
        [&](std::size_t b) {
            Scratch<std::uint64_t>& s = scratch.local();
            const std::size_t first = block_start[b], m = block_start[b + 1] - first - lower[b];
            s.items.assign(g.index.begin() + static_cast<std::ptrdiff_t>(first),
                           g.index.begin() + static_cast<std::ptrdiff_t>(first + m));
            count_keys(bl, b, s.items.data(), m, s.count);
            std::size_t pos = first;
            for (std::size_t l = 0; l < bl.size(b); ++l) {
                const std::size_t v = bl.first(b) + l;
                g.start[v] = static_cast<Index>(pos);
                pos += std::exchange(s.count[l], pos) + static_cast<std::size_t>(below(v));
            }
            for (const std::uint64_t w : s.items) g.index[s.count[w >> kPayloadBits]++] = static_cast<Index>(w & kPayloadMask);
            for (std::size_t l = 0; l < bl.size(b); ++l) {
                const std::size_t v = bl.first(b) + l;
                std::size_t to = s.count[l];
                for (Index k = a.start[v]; k < a.start[v + 1]; ++k) {
                    const Index i = a.row[static_cast<std::size_t>(k)];
                    if (i != static_cast<Index>(v)) g.index[to++] = i;
                }
            }
        },
        1);
    g.start[n] = static_cast<Index>(block_start[bl.count]);
    if (cancelling()) return cancelled();
    return g;
}

// Each entry goes to the column of whichever of its two unknowns comes first:
// bucketed, in the order of `a`'s columns and rows, into its column's block of
// the result, which is then sorted by column in place.
LowerColumns permuted_lower(const LowerColumns& a, const std::int64_t* perm) {
    const std::size_t n = columns_of(a);
    const std::size_t nnz = n ? static_cast<std::size_t>(a.start[n]) : 0;
    const Blocks bl(n);
    const std::size_t chunks = column_chunks(bl);
    std::vector<Index> inverse(n);
    auto each = [&](std::size_t c, auto&& emit) {
        for (std::size_t j = bl.first(c); j < bl.first(c) + bl.size(c); ++j) {
            const auto pj = static_cast<std::uint64_t>(inverse[j]);
            for (Index k = a.start[j]; k < a.start[j + 1]; ++k) {
                const auto pi = static_cast<std::uint64_t>(inverse[static_cast<std::size_t>(a.row[static_cast<std::size_t>(k)])]);
                emit(std::min(pi, pj), Entry{std::max(pi, pj), a.value[static_cast<std::size_t>(k)]});
            }
        }
    };
    auto cancelled = [n] { return LowerColumns{memory::Vector<Index>(n + 1, 0), {}, {}}; };
    LowerColumns out;
    std::vector<std::size_t> at;
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_invoke([&] { resize_zeroed(out.row, nnz); }, [&] { resize_zeroed(out.value, nnz); },
                             [&] {
                                 parallel::for_each(
                                     n, [&](std::size_t k) { inverse[static_cast<std::size_t>(perm[k])] = static_cast<Index>(k); },
                                     4096);
                                 at = count_blocks<Entry>(bl, chunks, each);
                             });
    });
    if (cancelling()) return cancelled();
    const std::vector<std::size_t> block_start = place_blocks(bl, chunks, at, no_room);
    scatter_blocks<Entry>(bl, chunks, at, each, [&](std::size_t pos, const Entry& e) {
        out.row[pos] = static_cast<Index>(e.word);
        out.value[pos] = e.value;
    });
    std::vector<std::size_t>().swap(at);
    std::vector<Index>().swap(inverse);
    if (cancelling()) return cancelled();

    out.start.resize(n + 1);
    tbb::enumerable_thread_specific<Scratch<Entry>> scratch;
    parallel::for_each(
        bl.count,
        [&](std::size_t b) {
            Scratch<Entry>& s = scratch.local();
            const std::size_t first = block_start[b], m = block_start[b + 1] - first;
            s.items.resize(m);
            for (std::size_t k = 0; k < m; ++k)
                s.items[k] = {static_cast<std::uint64_t>(out.row[first + k]), out.value[first + k]};
            count_keys(bl, b, s.items.data(), m, s.count);
            std::size_t pos = first;
            for (std::size_t l = 0; l < bl.size(b); ++l) {
                out.start[bl.first(b) + l] = static_cast<Index>(pos);
                pos += std::exchange(s.count[l], pos);
            }
            for (const Entry& e : s.items) {
                const std::size_t to = s.count[e.word >> kPayloadBits]++;
                out.row[to] = static_cast<Index>(e.word & kPayloadMask);
                out.value[to] = e.value;
            }
        },
        1);
    out.start[n] = static_cast<Index>(nnz);
    if (cancelling()) return cancelled();
    return out;
}

}  // namespace varnok::linalg
