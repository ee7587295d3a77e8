// Ring clean-up shared by the polygon facility (on its integer grid) and the mesher
// (within its resolution).
#pragma once

#include <cstddef>

namespace varnok::geometry {

// The open ring without repeated points and without the corners that flat(a, v, b)
// finds in line with their neighbours a and b (straight runs and spikes alike), until
// none is left; empty when fewer than three corners remain.
template <class Path, class Flat>
Path without_flat_corners(const Path& path, Flat flat) {
    Path out;
    out.reserve(path.size());
    for (const auto& p : path) {
        while (!out.empty() && (out.back() == p || (out.size() >= 2 && flat(out[out.size() - 2], out.back(), p))))
            out.pop_back();
        out.push_back(p);
    }
    // The seam: `lo` is where the ring now starts.
    std::size_t lo = 0;
    while (out.size() - lo >= 3) {
        const std::size_t n = out.size();
        if (out[n - 1] == out[lo] || flat(out[n - 2], out[n - 1], out[lo]))
            out.pop_back();
        else if (flat(out[n - 1], out[lo], out[lo + 1]))
            ++lo;
        else
            break;
    }
    if (out.size() - lo < 3) return {};
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(lo));
    return out;
}

}  // namespace varnok::geometry
