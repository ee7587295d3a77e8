// The sparse solver's shared inputs: triplets, compressed lower columns, a graph's
// adjacency and the unknowns' places in the plane. Their arrays are the engine's own
// mappings (core/memory.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/memory.hpp"

namespace varnok::linalg {

// Lower-triangle entries (row >= col) as three parallel arrays; duplicates are summed.
// The arrays start uninitialised, so that parallel writers touch their pages first.
struct Triplets {
    memory::Array<std::int64_t> rows;
    memory::Array<std::int64_t> cols;
    memory::Array<double> values;
    std::size_t count = 0;

    std::size_t size() const { return count; }
    void allocate(std::size_t n) {
        rows = memory::Array<std::int64_t>(n);
        cols = memory::Array<std::int64_t>(n);
        values = memory::Array<double>(n);
        count = n;
    }
};

// Where each unknown sits in the plane (the mesh's nodes), for the nested dissection
// that orders them.
struct Layout {
    std::vector<double> x, y;
};

// The lower triangle (row >= column) of a symmetric matrix, compressed by column.
struct LowerColumns {
    memory::Vector<std::int64_t> start;
    memory::Vector<std::int64_t> row;
    memory::Vector<double> value;
};

// The symmetric adjacency of n unknowns, compressed by row, without self loops:
// the neighbours of i are index[start[i] .. start[i + 1]).
struct Adjacency {
    memory::Vector<std::int64_t> start;
    memory::Vector<std::int64_t> index;
};

}  // namespace varnok::linalg
