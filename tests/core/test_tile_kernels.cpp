// The tile kernels against plain loops, for every kernel set this CPU runs, on sizes
// around a register block, a column block and a tile, with leading dimensions past
// the rows; the choice of a set per machine; a factorisation through each set.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/linalg/sparse_cholesky.hpp"
#include "core/linalg/tile_kernels.hpp"

namespace varnok::linalg::tiles {
namespace {

// A column-major matrix whose 5 rows past its own hold a marker no kernel may touch.
struct Matrix {
    int rows, cols, ld;
    std::vector<double> v;
    Matrix(int r, int c, int seed) : rows(r), cols(c), ld(r + 5), v(static_cast<std::size_t>(ld) * c) {
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<int>(i % ld) < rows ? std::sin(0.7 * static_cast<double>(i) + seed) : kMarker;
    }
    double& operator()(int i, int j) { return v[i + static_cast<std::size_t>(j) * ld]; }
    static constexpr double kMarker = -7.25e300;
};

void expect_padding(Matrix& got) {
    for (int j = 0; j < got.cols; ++j)
        for (int i = got.rows; i < got.ld; ++i) ASSERT_EQ(got(i, j), Matrix::kMarker) << "padding " << i << "," << j;
}

void expect_close(Matrix& got, Matrix& want, double tol) {
    for (int j = 0; j < got.cols; ++j)
        for (int i = 0; i < got.rows; ++i) ASSERT_NEAR(got(i, j), want(i, j), tol) << i << "," << j;
}

class EverySet : public ::testing::TestWithParam<Kernels> {
  protected:
    void SetUp() override {
        if (!runs(GetParam())) GTEST_SKIP() << "this CPU lacks the instruction set";
    }
};

TEST_P(EverySet, GemmSubtractsTheProductOfAAndBTransposed) {
    for (int m : {0, 1, 7, 191, 192, 193})
        for (int n : {0, 1, 7, 193})
            for (int k : {0, 1, 7, 192, 300}) {
                Matrix a(m, k, 1), b(n, k, 2), c(m, n, 3), want = c;
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < m; ++i)
                        for (int p = 0; p < k; ++p) want(i, j) -= a(i, p) * b(j, p);
                gemm(GetParam(), m, n, k, a.v.data(), a.ld, b.v.data(), b.ld, c.v.data(), c.ld);
                SCOPED_TRACE(::testing::Message() << m << "x" << n << "x" << k);
                // Each entry sums k products of terms at most 1 in size.
                expect_close(c, want, 1e-14 * (k + 1));
                expect_padding(c);
                if (k == 0) EXPECT_TRUE(c.v == want.v);
            }
}

TEST_P(EverySet, SyrkUpdatesTheLowerTriangleAlone) {
    for (int n : {0, 1, 7, 191, 192, 193})
        for (int k : {0, 1, 7, 193, 300}) {
            Matrix a(n, k, 4), c(n, n, 5), want = c;
            for (int j = 0; j < n; ++j)
                for (int i = j; i < n; ++i)
                    for (int p = 0; p < k; ++p) want(i, j) -= a(i, p) * a(j, p);
            const Matrix before = c;
            syrk(GetParam(), n, k, a.v.data(), a.ld, c.v.data(), c.ld);
            SCOPED_TRACE(::testing::Message() << n << "x" << k);
            expect_close(c, want, 1e-14 * (k + 1));
            expect_padding(c);
            for (int j = 1; j < n; ++j)
                ASSERT_TRUE(std::equal(&c(0, j), &c(0, j) + j, &before.v[static_cast<std::size_t>(j) * c.ld]))
                    << "upper part of column " << j;
        }
}

// A = M M^T + n I has eigenvalues in [n, n + n^2]: its factor L L^T gives A back to
// a few units of rounding of n^2.
TEST_P(EverySet, PotrfFactorisesTheLowerTriangle) {
    for (int n : {0, 1, 7, 31, 32, 33, 100, 191, 192, 193}) {
        Matrix m(n, n, 6), a(n, n, 7);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                double s = i == j ? n : 0.0;
                for (int p = 0; p < n; ++p) s += m(i, p) * m(j, p);
                a(i, j) = s;
            }
        Matrix l = a;
        ASSERT_EQ(potrf(GetParam(), n, l.v.data(), l.ld), 0) << n;
        Matrix product = a;
        for (int j = 0; j < n; ++j)
            for (int i = j; i < n; ++i) {
                double s = 0;
                for (int p = 0; p <= j; ++p) s += l(i, p) * l(j, p);
                product(i, j) = s;
            }
        SCOPED_TRACE(::testing::Message() << "n = " << n);
        expect_close(product, a, 1e-14 * (n + 1) * (n + 1));
        expect_padding(l);
        for (int j = 1; j < n; ++j)
            ASSERT_TRUE(std::equal(&l(0, j), &l(0, j) + j, &a(0, j))) << "upper part of column " << j;
    }
}

// The identity with -1 at column q: the leading minors are positive up to order q - 1,
// and the columns before q are the identity's.
TEST_P(EverySet, PotrfReportsTheFirstPivotThatIsNotPositive) {
    for (int q : {1, 5, 32, 33, 70})
        for (double bad : {-1.0, 0.0, std::numeric_limits<double>::quiet_NaN()}) {
            Matrix a(80, 80, 0);
            for (int j = 0; j < 80; ++j)
                for (int i = 0; i < 80; ++i) a(i, j) = i == j ? 4.0 : 0.0;
            a(q - 1, q - 1) = bad;
            EXPECT_EQ(potrf(GetParam(), 80, a.v.data(), a.ld), q) << q << " " << bad;
            for (int j = 0; j < q - 1; ++j) EXPECT_EQ(a(j, j), 2.0);
        }
}

// X L^T = B, L with a diagonal of 2..3 and small terms below: X is B's size, and
// X L^T gives B back to rounding.
TEST_P(EverySet, TrsmSolvesWithTheTransposedLowerTriangle) {
    for (int m : {0, 1, 7, 191, 192, 300})
        for (int n : {0, 1, 7, 31, 32, 33, 192}) {
            Matrix l(n, n, 8), b(m, n, 9);
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i)
                    l(i, j) = i == j ? 2.5 + 0.5 * std::sin(i) : i > j ? l(i, j) / n : std::nan("");
            Matrix x = b;
            trsm(GetParam(), m, n, l.v.data(), l.ld, x.v.data(), x.ld);
            Matrix back = b;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < m; ++i) {
                    double s = 0;
                    for (int p = 0; p <= j; ++p) s += x(i, p) * l(j, p);
                    back(i, j) = s;
                }
            SCOPED_TRACE(::testing::Message() << m << "x" << n);
            expect_close(back, b, 1e-14);
            expect_padding(x);
        }
}

INSTANTIATE_TEST_SUITE_P(Kernels, EverySet,
                         ::testing::Values(Kernels::generic, Kernels::avx2, Kernels::avx512),
                         [](const auto& info) { return std::string(name(info.param)); });

// The instruction sets against the kernel's own list of the CPU's features.
TEST(KernelChoice, RunsWhatTheCpuReports) {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line) && line.rfind("flags", 0) != 0) {}
    if (line.empty()) GTEST_SKIP() << "no x86 feature list";
    std::istringstream words(line);
    bool avx2 = false, avx512 = false, fma = false;
    for (std::string w; words >> w;) {
        avx2 |= w == "avx2";
        avx512 |= w == "avx512f";
        fma |= w == "fma";
    }
    EXPECT_EQ(runs(Kernels::avx2), avx2 && fma);
    EXPECT_EQ(runs(Kernels::avx512), avx512 && fma);
    EXPECT_TRUE(runs(Kernels::generic));
    // The widest set the CPU runs.
    EXPECT_EQ(chosen(), avx512 && fma ? Kernels::avx512 : avx2 && fma ? Kernels::avx2 : Kernels::generic);
}

TEST(KernelChoice, UseReplacesTheChoiceAndGivesTheOldOne) {
    const Kernels machine = chosen();
    EXPECT_EQ(use(Kernels::generic), machine);
    EXPECT_EQ(chosen(), Kernels::generic);
    EXPECT_EQ(use(machine), Kernels::generic);
    EXPECT_EQ(chosen(), machine);
}

// A five-point grid ordered by its coordinates has a separator of 250 unknowns at the
// top: fronts past a tile, tiled, and the many small ones below.
linalg::Triplets grid(int g, linalg::Layout& layout) {
    linalg::Triplets t;
    const std::size_t n = static_cast<std::size_t>(g) * g;
    t.allocate(3 * n);
    std::size_t e = 0;
    auto add = [&](std::size_t i, std::size_t j, double v) {
        t.rows[e] = static_cast<std::int64_t>(i);
        t.cols[e] = static_cast<std::int64_t>(j);
        t.values[e++] = v;
    };
    for (int y = 0; y < g; ++y)
        for (int x = 0; x < g; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * g + x;
            add(i, i, 4.01);
            if (x + 1 < g) add(i + 1, i, -1.0);
            if (y + 1 < g) add(i + g, i, -1.0);
            layout.x.push_back(x);
            layout.y.push_back(y);
        }
    t.count = e;
    return t;
}

// Each set the CPU runs factorises the grid so that A x = b holds to rounding (the
// diagonal 4.01 keeps the condition number near 800), with the same bits at one
// thread and eight.
TEST(KernelChoice, FactorisationThroughEachSet) {
    const int g = 250;
    const std::size_t n = static_cast<std::size_t>(g) * g;
    std::vector<double> b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::cos(0.1 * static_cast<double>(i));
    const Kernels machine = chosen();
    for (Kernels set : {Kernels::generic, Kernels::avx2, Kernels::avx512}) {
        if (!runs(set)) continue;
        SCOPED_TRACE(name(set));
        use(set);
        auto solve = [&](int threads) {
            tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
            linalg::Layout layout;
            auto f = linalg::cholesky_lower(n, grid(g, layout), layout);
            auto x = std::get<linalg::CholeskyFactor>(f).solve({b});
            return std::get<0>(std::move(x))[0];
        };
        const std::vector<double> x = solve(1);
        double worst = 0;
        for (int y = 0; y < g; ++y)
            for (int xx = 0; xx < g; ++xx) {
                const std::size_t i = static_cast<std::size_t>(y) * g + xx;
                double r = b[i] - 4.01 * x[i];
                if (xx > 0) r += x[i - 1];
                if (xx + 1 < g) r += x[i + 1];
                if (y > 0) r += x[i - g];
                if (y + 1 < g) r += x[i + g];
                worst = std::max(worst, std::abs(r));
            }
        EXPECT_LT(worst, 1e-12);
        EXPECT_TRUE(solve(8) == x);
    }
    use(machine);
}

}  // namespace
}  // namespace varnok::linalg::tiles
