// The dense solver: pivoting, the fixed singularity threshold, size faults.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/fault.hpp"
#include "core/linalg/dense.hpp"

using varnok::linalg::solve_dense;

namespace {

// a holds the n x n matrix row by row (the 3 x 3 case lists each equation's coefficients in
// order), b the right-hand side and x the expected solution, left empty where the solve must fail.
struct Case {
    std::vector<double> a, b, x;
};

// n comes from b, so a must carry n * n entries; a failed solve records a failure and returns an
// empty vector, which the caller's size check also rejects unless x is empty.
std::vector<double> solved(const Case& c) {
    auto r = solve_dense(c.a, c.b, c.b.size());
    EXPECT_TRUE(r.ok()) << r.error().display();
    return r.ok() ? *r : std::vector<double>{};
}

}  // namespace

TEST(SolveDense, HandSolutions) {
    const std::vector<Case> cases = {
        {{}, {}, {}},
        {{0, 1, 1, 0}, {2, 3}, {3, 2}},            // pivots on row 1
        {{1, 1, -1, 1}, {2, 0}, {1, 1}},           // equal magnitudes keep row 0
        {{2e-12}, {4e-12}, {2}},                    // the floor of 1 on the threshold
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {7, -8, 9}, {7, -8, 9}},
        // 2x + y - z = 8, -3x - y + 2z = -11, -2x + y + 2z = -3 -> (2, 3, -1)
        {{2, 1, -1, -3, -1, 2, -2, 1, 2}, {8, -11, -3}, {2, 3, -1}},
    };
    for (const auto& c : cases) {
        const auto x = solved(c);
        ASSERT_EQ(x.size(), c.x.size());
        for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], c.x[i], 1e-12);
    }
}

// Three ways to fail: rank deficiency, a lone pivot of 5e-13 against the 2e-12 that solves above,
// and a nonzero 1e-7 pivot beside a 1e6 entry.
TEST(SolveDense, SingularSystems) {
    const std::vector<Case> cases = {
        {{1, 2, 2, 4}, {1, 1}, {}},
        {{5e-13}, {1}, {}},
        {{1e6, 0, 0, 1e-7}, {1, 1}, {}},  // threshold taken from the input, 1e-6
    };
    for (const auto& c : cases) {
        auto r = solve_dense(c.a, c.b, c.b.size());
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind(), varnok::error::Kind::SingularSystem);
        EXPECT_EQ(r.error().detail(), "dense system is numerically singular");
    }
}

// rfind from position 0 matches only at the start, so these check message prefixes; FAIL runs only
// when nothing was thrown.
TEST(SolveDense, SizeMismatchIsAFault) {
    try {
        (void)solve_dense({1, 2, 3}, {1, 2}, 2);
        FAIL();
    } catch (const varnok::InternalFault& f) {
        EXPECT_EQ(std::string(f.what()).rfind("matrix size mismatch", 0), 0u);
    }
    try {
        (void)solve_dense({1, 0, 0, 1}, {1}, 2);
        FAIL();
    } catch (const varnok::InternalFault& f) {
        EXPECT_EQ(std::string(f.what()).rfind("rhs size mismatch", 0), 0u);
    }
}

// A NaN in b comes back in the result rather than as an error.
TEST(SolveDense, NotANumberPassesThrough) {
    auto r = solve_dense({1, 0, 0, 1}, {NAN, 1}, 2);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(std::isnan((*r)[0]));
    EXPECT_EQ((*r)[1], 1.0);
}
