// The tile kernels against plain triple loops, at every instruction set this CPU runs,
// on sizes around a register block and a tile, with leading dimensions past the rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "core/linalg/tile_kernels.hpp"

namespace varnok::linalg::tiles {
namespace {

struct Matrix {
    int rows, cols, ld;
    std::vector<double> v;
    Matrix(int r, int c, int seed) : rows(r), cols(c), ld(r + 5), v(static_cast<std::size_t>(ld) * c) {
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::sin(0.7 * static_cast<double>(i) + seed);
    }
    double& operator()(int i, int j) { return v[i + static_cast<std::size_t>(j) * ld]; }
};

// Each entry sums k products of terms at most 1 in size.
void expect_close(Matrix& got, Matrix& want, int k) {
    const double tol = 1e-14 * (k + 1);
    for (int j = 0; j < got.cols; ++j)
        for (int i = 0; i < got.rows; ++i) ASSERT_NEAR(got(i, j), want(i, j), tol) << i << "," << j;
}

const int kSizes[] = {1, 7, 191, 192, 193};

class Kernels : public ::testing::TestWithParam<Isa> {
  protected:
    void SetUp() override {
        if (!runs(GetParam())) GTEST_SKIP() << "this CPU lacks the instruction set";
    }
};

TEST_P(Kernels, GemmSubtractsTheProductOfAAndBTransposed) {
    for (int m : kSizes)
        for (int n : {1, 7, 193})
            for (int k : {1, 7, 192, 300}) {
                Matrix a(m, k, 1), b(n, k, 2), c(m, n, 3), want = c;
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < m; ++i)
                        for (int p = 0; p < k; ++p) want(i, j) -= a(i, p) * b(j, p);
                gemm(GetParam(), m, n, k, a.v.data(), a.ld, b.v.data(), b.ld, c.v.data(), c.ld);
                SCOPED_TRACE(::testing::Message() << m << "x" << n << "x" << k);
                expect_close(c, want, k);
            }
}

TEST_P(Kernels, SyrkUpdatesTheLowerTriangleAlone) {
    for (int n : kSizes)
        for (int k : {1, 7, 193, 300}) {
            Matrix a(n, k, 4), c(n, n, 5), want = c;
            for (int j = 0; j < n; ++j)
                for (int i = j; i < n; ++i)
                    for (int p = 0; p < k; ++p) want(i, j) -= a(i, p) * a(j, p);
            syrk(GetParam(), n, k, a.v.data(), a.ld, c.v.data(), c.ld);
            SCOPED_TRACE(::testing::Message() << n << "x" << k);
            expect_close(c, want, k);
        }
}

INSTANTIATE_TEST_SUITE_P(EveryIsa, Kernels, ::testing::Values(Isa::generic, Isa::avx2, Isa::avx512));

}  // namespace
}  // namespace varnok::linalg::tiles
