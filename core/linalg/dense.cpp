/*
 * Solves a dense square system by Gaussian elimination with row pivoting, then back substitution,
 * working in place on the vectors taken by value; a pivot column with no entry above a threshold
 * fixed from the input gives a singular-system error.
 */
#include "core/linalg/dense.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/fault.hpp"

namespace varnok::linalg {

Result<std::vector<double>> solve_dense(std::vector<double> matrix, std::vector<double> rhs,
                                        std::uint64_t n) {
    const std::size_t size = static_cast<std::size_t>(n);
    // Checking by division as well as the product catches a size * size that overflows; the max
    // keeps n = 0 from dividing by zero.
    VARNOK_ASSERT(matrix.size() / std::max<std::size_t>(size, 1) == size &&
                      matrix.size() == size * size,
                  "matrix size mismatch: " + std::to_string(matrix.size()) + " entries for n = " +
                      std::to_string(n));
    VARNOK_ASSERT(rhs.size() == size, "rhs size mismatch: " + std::to_string(rhs.size()) +
                                          " entries for n = " + std::to_string(n));

    // Fixed once from the input so that the test does not drift with elimination.
    double largest = 0.0;
    for (double v : matrix) {
        const double m = std::fabs(v);
        if (m > largest) largest = m;  // NaN never compares greater
    }
    // A largest magnitude of 0.5 gives 1e-12, one of 1e6 gives 1e-6.
    const double threshold = std::max(largest, 1.0) * 1e-12;

    auto a = [&](std::size_t i, std::size_t j) -> double& { return matrix[i * size + j]; };
    for (std::size_t k = 0; k < size; ++k) {
        std::size_t pivot = k;
        double best = std::fabs(a(k, k));
        for (std::size_t r = k + 1; r < size; ++r) {
            const double m = std::fabs(a(r, k));
            if (m > best) {  // a NaN never wins
                pivot = r;
                best = m;
            }
        }
        if (best < threshold) return error::singular_system("dense system is numerically singular");
        if (pivot != k) {
            std::swap_ranges(&a(k, 0), &a(k, 0) + size, &a(pivot, 0));
            std::swap(rhs[k], rhs[pivot]);
        }
        const double diag = a(k, k);
        for (std::size_t i = k + 1; i < size; ++i) {
            const double f = a(i, k) / diag;
            if (f == 0.0) continue;  // sparse rows stay untouched
            // The row's columns left of k are never read again, so updating from k keeps the
            // result and saves work.
            for (std::size_t j = k; j < size; ++j) a(i, j) -= a(k, j) * f;
            rhs[i] -= f * rhs[k];
        }
    }

    std::vector<double> x(size);
    // Counts i down from size - 1 to 0 without wrapping below zero, and does nothing when size is
    // 0.
    for (std::size_t i = size; i-- > 0;) {
        double s = rhs[i];
        for (std::size_t j = i + 1; j < size; ++j) s -= a(i, j) * x[j];
        x[i] = s / a(i, i);
    }
    return x;
}

}  // namespace varnok::linalg
