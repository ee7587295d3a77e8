// The sparse solver's shared inputs: triplets, compressed lower columns, a graph's
// adjacency and the unknowns' places in the plane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace varnok::linalg {

// Lower-triangle entries (row >= col) as three parallel arrays; duplicates are summed.
// The arrays start uninitialised, so that parallel writers touch their pages first.
struct Triplets {
    std::unique_ptr<std::int64_t[]> rows;
    std::unique_ptr<std::int64_t[]> cols;
    std::unique_ptr<double[]> values;
    std::size_t count = 0;

    std::size_t size() const { return count; }
    void allocate(std::size_t n) {
        rows.reset(new std::int64_t[n]);
        cols.reset(new std::int64_t[n]);
        values.reset(new double[n]);
        count = n;
    }
};

// Where each unknown sits in the plane (the mesh's nodes). With it the ordering is
// a nested dissection of the mesh; without it, approximate minimum degree.
struct Layout {
    std::vector<double> x, y;
};

// The lower triangle (row >= column) of a symmetric matrix, compressed by column.
struct LowerColumns {
    std::vector<std::int64_t> start;
    std::vector<std::int64_t> row;
    std::vector<double> value;
};

// The symmetric adjacency of n unknowns, compressed by row, without self loops:
// the neighbours of i are index[start[i] .. start[i + 1]).
struct Adjacency {
    std::vector<std::int64_t> start;
    std::vector<std::int64_t> index;
};

}  // namespace varnok::linalg
