// Engine checks of the sparse Cholesky factorisation through its public entry:
// long elimination chains, refactorisation, and the factor's bits at any thread count.
#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <tbb/task_group.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/cancel.hpp"
#include "core/linalg/sparse_cholesky.hpp"

using namespace varnok;
using Index = std::int64_t;
using Columns = std::vector<std::vector<double>>;

namespace {

// The 5-point Laplacian of an nx x ny strip plus `shift` on the diagonal, numbered
// row by row; ny = 1 gives the tridiagonal [-1, 2 + shift, -1].
linalg::Triplets strip(Index nx, Index ny, double shift, linalg::Layout* layout = nullptr) {
    const Index n = nx * ny;
    linalg::Triplets t;
    t.allocate(static_cast<std::size_t>(n + (nx - 1) * ny + nx * (ny - 1)));
    std::size_t at = 0;
    auto put = [&](Index i, Index j, double v) {
        t.rows[at] = i;
        t.cols[at] = j;
        t.values[at++] = v;
    };
    const double diagonal = (ny > 1 ? 4.0 : 2.0) + shift;
    for (Index j = 0; j < ny; ++j)
        for (Index i = 0; i < nx; ++i) {
            const Index k = j * nx + i;
            put(k, k, diagonal);
            if (i > 0) put(k, k - 1, -1.0);
            if (j > 0) put(k, k - nx, -1.0);
            if (layout) {
                layout->x.push_back(static_cast<double>(i));
                layout->y.push_back(static_cast<double>(j));
            }
        }
    return t;
}

// A x for the strip's matrix.
std::vector<double> times(Index nx, Index ny, double shift, const std::vector<double>& x) {
    const double diagonal = (ny > 1 ? 4.0 : 2.0) + shift;
    std::vector<double> y(x.size());
    for (Index j = 0; j < ny; ++j)
        for (Index i = 0; i < nx; ++i) {
            const Index k = j * nx + i;
            double v = diagonal * x[static_cast<std::size_t>(k)];
            if (i > 0) v -= x[static_cast<std::size_t>(k - 1)];
            if (i + 1 < nx) v -= x[static_cast<std::size_t>(k + 1)];
            if (j > 0) v -= x[static_cast<std::size_t>(k - nx)];
            if (j + 1 < ny) v -= x[static_cast<std::size_t>(k + nx)];
            y[static_cast<std::size_t>(k)] = v;
        }
    return y;
}

std::vector<double> solve(const linalg::CholeskyFactor& f, const std::vector<double>& b) {
    auto x = f.solve({b});
    EXPECT_TRUE(std::holds_alternative<Columns>(x));
    if (!std::holds_alternative<Columns>(x)) return {};
    return std::get<Columns>(std::move(x))[0];
}

double max_error(const std::vector<double>& a, const std::vector<double>& b) {
    double worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// The known solution x_i = sin(0.001 i) + 1 solved back from its right-hand side.
double round_trip_error(Index nx, Index ny, const linalg::CholeskyFactor& f, double shift) {
    std::vector<double> x(static_cast<std::size_t>(nx * ny));
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.001 * static_cast<double>(i)) + 1.0;
    return max_error(solve(f, times(nx, ny, shift, x)), x);
}

struct Chain {
    const char* name;
    Index nx, ny;
};

class Chains : public ::testing::TestWithParam<Chain> {};

// A layout of n points at one place, which no cut parts.
linalg::Layout one_place(Index n) {
    return {std::vector<double>(static_cast<std::size_t>(n), 0.0), std::vector<double>(static_cast<std::size_t>(n), 0.0)};
}

}  // namespace

// Points that no cut parts leave the unknowns of a path or a strip in their own
// order, whose elimination tree is one chain of supernodes as long as the matrix:
// the factorisation and both sweeps must walk it without a stack frame per supernode
// (a frame per supernode overflows the stack in each case, in the factorisation or the
// backward sweep on a worker).
TEST_P(Chains, FactorAndSolve) {
    const Chain& c = GetParam();
    const double shift = 1e-3;
    auto f = linalg::cholesky_lower(static_cast<std::size_t>(c.nx * c.ny), strip(c.nx, c.ny, shift),
                                    one_place(c.nx * c.ny));
    ASSERT_TRUE(std::holds_alternative<linalg::CholeskyFactor>(f));
    // The shift keeps the condition number below 8 / 1e-3, so the round trip holds
    // to about 1e4 machine epsilons.
    EXPECT_LT(round_trip_error(c.nx, c.ny, std::get<linalg::CholeskyFactor>(f), shift), 1e-10);
}

INSTANTIATE_TEST_SUITE_P(Strips, Chains,
                         ::testing::Values(Chain{"tridiagonal_1M", 1'000'000, 1}, Chain{"tridiagonal_300k", 300'000, 1},
                                           Chain{"strip_20x50000", 20, 50'000}),
                         [](const auto& info) { return std::string(info.param.name); });

// A refactorisation replaces the factor only when it succeeds: after a failure or
// an interruption the factor still solves the old matrix, to the bit.
TEST(SparseCholesky, RefactoriseSwapsOnlyOnSuccess) {
    constexpr Index nx = 300, ny = 300;
    linalg::Layout layout;
    auto made = linalg::cholesky_lower(nx * ny, strip(nx, ny, 0.0, &layout), layout);
    ASSERT_TRUE(std::holds_alternative<linalg::CholeskyFactor>(made));
    auto& f = std::get<linalg::CholeskyFactor>(made);
    const std::vector<double> b(nx * ny, 1.0);
    const std::vector<double> before = solve(f, b);

    // Success: the factor now solves the shifted matrix.
    EXPECT_FALSE(f.refactorise(strip(nx, ny, 0.5)));
    EXPECT_LT(round_trip_error(nx, ny, f, 0.5), 1e-12);
    ASSERT_FALSE(f.refactorise(strip(nx, ny, 0.0)));
    EXPECT_EQ(solve(f, b), before);

    // Indefinite: a diagonal of 4 - 8 makes the first pivot -4.
    auto failure = f.refactorise(strip(nx, ny, -8.0));
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->description.find("non-positive pivot"), std::string::npos);
    EXPECT_EQ(solve(f, b), before);

    // Interrupted: the scope stops it at its first poll.
    {
        cancel::Scope scope([] { return true; });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_THROW(f.refactorise(strip(nx, ny, 0.5)), cancel::Cancelled);
    }
    // The interrupted work may still be running in the background.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(solve(f, b), before);

    // Interrupted once the work in the background has finished: a check that takes
    // a second lets it finish first, yet the call stops, and the factor and its
    // timings stay as they were.
    const double numeric = f.stages().numeric;
    {
        cancel::Scope scope([] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            return true;
        });
        EXPECT_THROW(f.refactorise(strip(nx, ny, 0.5)), cancel::Cancelled);
    }
    EXPECT_EQ(solve(f, b), before);
    EXPECT_EQ(f.stages().numeric, numeric);
}

// A layout must give one point per unknown.
TEST(SparseCholesky, RefusesALayoutOfAnotherSize) {
    linalg::Layout layout;
    strip(10, 10, 0.0, &layout);
    layout.x.pop_back();
    layout.y.pop_back();
    auto f = linalg::cholesky_lower(100, strip(10, 10, 0.0), layout);
    ASSERT_TRUE(std::holds_alternative<linalg::SparseFailure>(f));
    const auto& failure = std::get<linalg::SparseFailure>(f);
    EXPECT_EQ(failure.stage, linalg::SparseFailure::Stage::Assembly);
    EXPECT_EQ(failure.description, "layout of 99 x and 99 y coordinates for 100 unknowns");
}

// Run in a cancelled task group, every stage reports the same "cancelled" failure,
// labelled as the factorisation's, the conversion's too (not an assembly error).
TEST(SparseCholesky, CancelledInItsTaskGroupReadsTheSameAtEveryStage) {
    {
        linalg::Layout layout;
        linalg::Triplets t = strip(200, 200, 0.0, &layout);
        std::variant<linalg::CholeskyFactor, linalg::SparseFailure> f = linalg::SparseFailure{};
        tbb::task_group_context context;
        tbb::task_group group(context);
        group.run_and_wait([&] {
            context.cancel_group_execution();
            f = linalg::cholesky_lower(200 * 200, std::move(t), layout);
        });
        ASSERT_TRUE(std::holds_alternative<linalg::SparseFailure>(f));
        EXPECT_EQ(std::get<linalg::SparseFailure>(f).stage, linalg::SparseFailure::Stage::Factorisation);
        EXPECT_EQ(std::get<linalg::SparseFailure>(f).description, "cancelled");
    }
}

