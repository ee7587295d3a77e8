// Small dense square systems: Gaussian elimination with partial pivoting.
#pragma once

#include <cstdint>
#include <vector>

#include "core/error.hpp"

namespace varnok::linalg {

// Solves A x = b. `matrix` holds A row by row (n * n values), `rhs` holds b (n
// values); both are consumed as scratch space. A pivot below 1e-12 times the largest
// input magnitude (at least 1) is a SingularSystem error. Size mismatches are
// programming faults.
Result<std::vector<double>> solve_dense(std::vector<double> matrix, std::vector<double> rhs,
                                        std::uint64_t n);

}  // namespace varnok::linalg
