// Pairs of meeting axis-aligned boxes, found by a sweep instead of testing every pair.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <queue>
#include <set>
#include <utility>
#include <vector>

#include <tbb/parallel_sort.h>

#include "core/cancel.hpp"
#include "core/parallel.hpp"

namespace varnok::polygon {

// `Box` has the fields xmin, ymin, xmax, ymax; boxes that only touch meet.
// Calls f(j, i) for every pair of meeting boxes whose kinds are `compared`, j before
// i in a sweep in x. The open boxes are held by their y-ranges, in a segment tree over
// the boxes' bottoms (those whose range holds the new box's bottom) and in order of
// their bottoms (those that start within its range): each step visits the boxes it
// meets and a logarithmic number of nodes, however the boxes lie (strips stacked in
// y all overlap in x, holes in a column all overlap a long edge).
template <class Box, class Compared, class F>
void meeting_pairs(const std::vector<Box>& boxes, const std::vector<unsigned char>& kind, Compared&& compared,
                   F&& f) {
    const std::size_t n = boxes.size();
    if (n == 0) return;
    std::vector<double> ys;
    ys.reserve(n);
    for (const Box& b : boxes) ys.push_back(b.ymin);
    tbb::parallel_sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    // Each box's y-range as leaves of the tree: from the rank of its bottom to the
    // number of bottoms at or under its top (searched for all boxes at once).
    std::vector<std::size_t> low(n), high(n);
    parallel::for_each(
        n,
        [&](std::size_t i) {
            low[i] = static_cast<std::size_t>(std::lower_bound(ys.begin(), ys.end(), boxes[i].ymin) - ys.begin());
            high[i] = static_cast<std::size_t>(std::upper_bound(ys.begin(), ys.end(), boxes[i].ymax) - ys.begin());
        },
        4096);
    std::size_t leaves = 1;
    while (leaves < ys.size()) leaves <<= 1;
    // Each node lists the boxes whose y-range covers its span; closed boxes are
    // dropped from a list when it is next visited. Whether a list has any entry is
    // kept apart, in little memory: most nodes on a box's way to the root are empty.
    std::vector<std::vector<std::size_t>> node(2 * leaves);
    std::vector<unsigned char> listed(2 * leaves, 0);
    std::vector<unsigned char> open(n, 0);
    std::set<std::pair<double, std::size_t>> bottoms;
    std::priority_queue<std::pair<double, std::size_t>, std::vector<std::pair<double, std::size_t>>, std::greater<>>
        ends;
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    tbb::parallel_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
        return boxes[i].xmin != boxes[j].xmin ? boxes[i].xmin < boxes[j].xmin : i < j;
    });
    for (std::size_t k = 0; k < n; ++k) {
        if ((k & 1023) == 0) cancel::poll();
        const std::size_t i = order[k];
        const Box& b = boxes[i];
        while (!ends.empty() && ends.top().first < b.xmin) {
            const std::size_t j = ends.top().second;
            ends.pop();
            open[j] = 0;
            bottoms.erase({boxes[j].ymin, j});
        }
        for (std::size_t v = leaves + low[i]; v >= 1; v >>= 1) {
            if (!listed[v]) continue;
            auto& list = node[v];
            for (std::size_t t = 0; t < list.size();) {
                const std::size_t j = list[t];
                if (!open[j]) {
                    list[t] = list.back();
                    list.pop_back();
                    continue;
                }
                ++t;
                if (compared(kind[j], kind[i])) f(j, i);
            }
            listed[v] = !list.empty();
        }
        for (auto it = bottoms.upper_bound({b.ymin, SIZE_MAX}); it != bottoms.end() && it->first <= b.ymax; ++it)
            if (compared(kind[it->second], kind[i])) f(it->second, i);
        open[i] = 1;
        bottoms.emplace(b.ymin, i);
        ends.emplace(b.xmax, i);
        for (std::size_t l = leaves + low[i], r = leaves + high[i]; l < r; l >>= 1, r >>= 1) {
            if (l & 1) listed[l] = 1, node[l++].push_back(i);
            if (r & 1) listed[r - 1] = 1, node[--r].push_back(i);
        }
    }
}

// As meeting_pairs, each pair once but in no set order, found on the pool: for
// callers whose outcome does not hang on the order. The plane is cut into slabs in
// x, each box put into every slab it reaches, and a pair is taken in the slab where
// the later of its two boxes starts (both reach it). Calls f(out, j, i) from the
// slab's own task, `out` the slab's list of T; returns the lists, slab by slab. None
// where boxes are too few, or reach across many slabs (strips stacked in y), to
// gain: then the caller sweeps once.
template <class T, class Box, class Compared, class F>
std::optional<std::vector<std::vector<T>>> meeting_pairs_in_slabs(const std::vector<Box>& boxes,
                                                                  const std::vector<unsigned char>& kind,
                                                                  Compared&& compared, F&& f) {
    const std::size_t n = boxes.size();
    const std::size_t slabs =
        std::min<std::size_t>(4 * static_cast<std::size_t>(parallel::threads_that_fit()), n / 16384);
    if (slabs < 2) return std::nullopt;
    std::vector<double> starts(n);
    for (std::size_t i = 0; i < n; ++i) starts[i] = boxes[i].xmin;
    tbb::parallel_sort(starts.begin(), starts.end());
    std::vector<double> cuts;
    for (std::size_t k = 1; k < slabs; ++k)
        if (cuts.empty() || starts[k * n / slabs] > cuts.back()) cuts.push_back(starts[k * n / slabs]);
    if (cuts.empty()) return std::nullopt;
    auto slab_of = [&](double x) {
        return static_cast<std::size_t>(std::upper_bound(cuts.begin(), cuts.end(), x) - cuts.begin());
    };
    std::vector<std::vector<std::size_t>> in_slab(cuts.size() + 1);
    std::size_t placed = 0;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = slab_of(boxes[i].xmin), last = slab_of(boxes[i].xmax); k <= last; ++k)
            in_slab[k].push_back(i), ++placed;
        if (placed > 2 * n) return std::nullopt;
    }
    return parallel::map_collect<std::vector<T>>(
        in_slab.size(),
        [&](std::size_t k) {
            const std::vector<std::size_t>& members = in_slab[k];
            std::vector<Box> local(members.size());
            std::vector<unsigned char> local_kind(members.size());
            for (std::size_t t = 0; t < members.size(); ++t) local[t] = boxes[members[t]], local_kind[t] = kind[members[t]];
            std::vector<T> out;
            meeting_pairs(local, local_kind, compared, [&](std::size_t j, std::size_t i) {
                const std::size_t gj = members[j], gi = members[i];
                if (slab_of(std::max(boxes[gj].xmin, boxes[gi].xmin)) == k) f(out, gj, gi);
            });
            return out;
        },
        1);
}

}  // namespace varnok::polygon
