// Pairs of meeting axis-aligned boxes, found by a sweep instead of testing every pair.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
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

}  // namespace varnok::polygon
