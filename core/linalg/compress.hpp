// Compressed columns from triplets, and the graph and the permuted copy of a
// compressed matrix, on the worker pool. The bits and the layout of every result
// are the same at any thread count. Each polls for cancellation, and once its task
// group is cancelled stops early with an empty result (compress_lower: the
// message "cancelled"), for the caller to drop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "core/linalg/ordering.hpp"
#include "core/linalg/sparse_cholesky.hpp"
#include "core/linalg/types.hpp"

namespace varnok::linalg {

// The lower triangle of the n x n symmetric matrix the triplets give, compressed by
// column, rows ascending within a column, duplicates summed in triplet order; an
// entry above the diagonal counts as its mirror below. The triplets are released
// once read. An index outside [0, n) gives a message instead.
std::variant<LowerColumns, std::string> compress_lower(std::size_t n, Triplets&& lower);

// Both triangles of the pattern of a lower-triangle matrix, without the diagonal;
// each unknown's neighbours ascending when each column's rows are.
Adjacency adjacency_of(const LowerColumns& a);

// The lower triangle of P A P^T, compressed by column, where perm[k] is the
// unknown placed k-th and `a` (a lower triangle without repeated entries) has
// n + 1 column starts. Each column lists its rows in the order of the entries of
// `a` they come from.
LowerColumns permuted_lower(const LowerColumns& a, const std::int64_t* perm);

}  // namespace varnok::linalg
