// (row, column, value) entries as the triplets the sparse factorisation takes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/linalg/sparse_cholesky.hpp"

namespace varnok::test_support {

inline linalg::Triplets triplets(const std::vector<std::array<double, 3>>& entries) {
    linalg::Triplets t;
    t.allocate(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
        t.rows[k] = static_cast<std::int64_t>(entries[k][0]);
        t.cols[k] = static_cast<std::int64_t>(entries[k][1]);
        t.values[k] = entries[k][2];
    }
    return t;
}

}  // namespace varnok::test_support
