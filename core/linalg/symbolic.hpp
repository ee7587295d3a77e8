// The symbolic Cholesky factorisation for a given fill-reducing order: the
// elimination tree, column counts, and the relaxed supernodes with their rows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/linalg/ordering.hpp"
#include "core/linalg/supernodal.hpp"

namespace varnok::linalg {

struct SymbolicFactor {
    std::size_t n = 0;
    std::vector<std::int64_t> perm;  // perm[k]: the unknown eliminated k-th (the given order, postordered)
    // As SupernodalStructure reads them; first_column and row_start end with their totals.
    std::vector<std::int64_t> first_column, row_start, value_start, rows;
    double flops = 0, entries = 0;  // of the numeric factor on this structure (sum of c^2 and of c over its columns)
    bool cancelled = false;  // the analysis stopped early, its task group cancelled: the rest is unusable
    SupernodalStructure view() const;
    // Sets flops and entries from first_column and row_start.
    void count_work();
};

// A child supernode is merged into its parent when the merge adds no zero entry,
// or when the merged supernode, of c columns with the share z of its entries
// explicit zeros, has c <= columns[0]; or c <= columns[1] and z < zeros[0]; or
// c <= columns[2] and z < zeros[1]; or z < zeros[2]. Fewer, wider supernodes run
// the dense kernels faster, at the price of the zeros.
struct Amalgamation {
    std::array<std::int64_t, 3> columns{4, 16, 48};
    std::array<double, 3> zeros{0.8, 0.1, 0.05};
};

// The supernodal structure of the Cholesky factor of P A P^T, where `graph` is A's
// symmetric pattern without the diagonal (both triangles) and `order` the
// fill-reducing order. The result does not depend on the thread count. Polls for
// cancellation, and stops early once its task group is cancelled, with `cancelled`
// set.
SymbolicFactor analyse_symbolic(const Adjacency& graph, const std::vector<std::int64_t>& order,
                                const Amalgamation& amalgamation = {});

}  // namespace varnok::linalg
