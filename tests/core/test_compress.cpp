// Compressed columns from triplets, the graph and the permuted copy, against
// brute-force dense versions.
#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <random>
#include <variant>
#include <vector>

#include "core/linalg/compress.hpp"
#include "tests/core/triplets.hpp"

using namespace varnok;
using test_support::triplets;
using linalg::LowerColumns;

namespace {

// Unwraps compress_lower's result. If the variant holds the error string, the expectation prints
// it and std::get then throws std::bad_variant_access, which ends the test.
LowerColumns compressed(std::size_t n, linalg::Triplets t) {
    auto r = linalg::compress_lower(n, std::move(t));
    EXPECT_TRUE(std::holds_alternative<LowerColumns>(r)) << std::get<std::string>(r);
    return std::get<LowerColumns>(std::move(r));
}

// Random triplets on n unknowns, both triangles, with many repeats.
linalg::Triplets random_triplets(std::size_t n, std::size_t count, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<std::int64_t> index(0, static_cast<std::int64_t>(n) - 1), near(-40, 40);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    linalg::Triplets t;
    t.allocate(count);
    for (std::size_t k = 0; k < count; ++k) {
        t.rows[k] = index(rng);
        // The column lies within 40 of the row, clamped into [0, n - 1]. This keeps the matrix
        // banded and puts entries in both triangles. With n = 9 and 40 triplets, many (row,
        // column) pairs repeat.
        t.cols[k] = std::clamp<std::int64_t>(t.rows[k] + near(rng), 0, static_cast<std::int64_t>(n) - 1);
        t.values[k] = value(rng);
    }
    return t;
}

// compress_lower takes its triplets by value. Each run therefore gets its own copy of the same
// rows, columns and values, entry for entry.
linalg::Triplets copy(const linalg::Triplets& t) {
    linalg::Triplets c;
    c.allocate(t.size());
    std::copy_n(t.rows.get(), t.size(), c.rows.get());
    std::copy_n(t.cols.get(), t.size(), c.cols.get());
    std::copy_n(t.values.get(), t.size(), c.values.get());
    return c;
}

// The symmetric matrix as a dense row-major array.
std::vector<double> dense(const LowerColumns& a) {
    // start holds one offset per column plus a final end offset, so n is its size less one.
    const std::size_t n = a.start.size() - 1;
    std::vector<double> d(n * n, 0.0);
    for (std::size_t j = 0; j < n; ++j)
        for (auto k = a.start[j]; k < a.start[j + 1]; ++k) {
            const auto i = static_cast<std::size_t>(a.row[static_cast<std::size_t>(k)]);
            // Each stored entry is written to both halves, so the array is the full symmetric
            // matrix.
            d[i * n + j] = d[j * n + i] = a.value[static_cast<std::size_t>(k)];
        }
    return d;
}

bool same_bits(const LowerColumns& a, const LowerColumns& b) {
    return a.start == b.start && a.row == b.row && a.value.size() == b.value.size() &&
           std::memcmp(a.value.data(), b.value.data(), a.value.size() * sizeof(double)) == 0;
}

}  // namespace

TEST(CompressLower, SumsRepeatsInTripletOrderMirrorsUpperEntriesAndKeepsEmptyColumns) {
    // (1, 0) three times, once given as (0, 1): 1e16 + 1 rounds back to 1e16, so
    // only the triplet order gives (1e16 + 1) - 1e16 = 0. Column 2 has no entry.
    const LowerColumns a = compressed(4, triplets({{3, 1, 6}, {1, 0, 1e16}, {0, 0, 1}, {0, 1, 1}, {3, 3, 4},
                                                   {1, 0, -1e16}, {1, 3, 0.5}}));
    // Column 0 holds rows 0 and 1. Column 1 holds only row 3, with 6 + 0.5 from the mirrored (1,
    // 3). Column 2 adds nothing, so start[3] equals start[2] = 3.
    EXPECT_EQ(a.start, (memory::Vector<std::int64_t>{0, 2, 3, 3, 4}));
    EXPECT_EQ(a.row, (memory::Vector<std::int64_t>{0, 1, 3, 3}));
    EXPECT_EQ(a.value, (memory::Vector<double>{1, 0, 6.5, 4}));
}

TEST(CompressLower, RefusesIndicesOutsideTheMatrix) {
    for (const auto& bad : {std::array<double, 3>{3, 0, 1}, std::array<double, 3>{1, -1, 1}}) {
        auto r = linalg::compress_lower(3, triplets({{0, 0, 1}, {2, 1, 1}, bad, {4, 4, 1}}));
        ASSERT_TRUE(std::holds_alternative<std::string>(r));
        // Triplet 3, (4, 4), is also outside the matrix, but the message must name triplet 2.
        EXPECT_NE(std::get<std::string>(r).find("triplet 2 "), std::string::npos) << std::get<std::string>(r);
    }
    // With n = 0 any triplet is outside the matrix. No triplets gives start = {0}.
    EXPECT_TRUE(std::holds_alternative<std::string>(linalg::compress_lower(0, triplets({{0, 0, 1}}))));
    EXPECT_EQ(compressed(0, triplets({})).start, memory::Vector<std::int64_t>{0});
}

TEST(CompressLower, GraphAndPermutedCopyMatchDenseOnes) {
    const std::size_t n = 9;
    const LowerColumns a = compressed(n, random_triplets(n, 40, 7));
    const std::vector<double> d = dense(a);

    std::vector<char> pattern(n * n, 0);
    for (std::size_t j = 0; j < n; ++j)
        for (auto k = a.start[j]; k < a.start[j + 1]; ++k) {
            const auto i = static_cast<std::size_t>(a.row[static_cast<std::size_t>(k)]);
            pattern[i * n + j] = pattern[j * n + i] = 1;
        }
    // The expected neighbours below are built in ascending u and skip the diagonal. The graph must
    // therefore list each unknown's other unknowns once each, sorted, with no self-loop.
    const linalg::Adjacency g = linalg::adjacency_of(a);
    ASSERT_EQ(g.start.size(), n + 1);
    for (std::size_t v = 0; v < n; ++v) {
        std::vector<std::int64_t> expected;
        for (std::size_t u = 0; u < n; ++u)
            if (u != v && pattern[v * n + u]) expected.push_back(static_cast<std::int64_t>(u));
        EXPECT_EQ(std::vector<std::int64_t>(g.index.begin() + g.start[v], g.index.begin() + g.start[v + 1]), expected)
            << "unknown " << v;
    }

    std::vector<std::int64_t> perm(n);
    std::iota(perm.begin(), perm.end(), 0);
    std::shuffle(perm.begin(), perm.end(), std::mt19937_64(3));
    // Checked below as dp[i][j] == d[perm[i]][perm[j]]: new unknown i takes old unknown perm[i].
    const LowerColumns p = linalg::permuted_lower(a, perm.data());
    ASSERT_EQ(p.start.size(), n + 1);
    EXPECT_EQ(p.row.size(), a.row.size());
    // The copy stays lower: every row index in column c is at least c.
    for (std::size_t c = 0; c < n; ++c)
        for (auto k = p.start[c]; k < p.start[c + 1]; ++k)
            EXPECT_GE(p.row[static_cast<std::size_t>(k)], static_cast<std::int64_t>(c));
    const std::vector<double> dp = dense(p);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            EXPECT_EQ(dp[i * n + j], d[static_cast<std::size_t>(perm[i]) * n + static_cast<std::size_t>(perm[j])]);
}

TEST(CompressLower, SameBitsAtOneAndEightThreadsOnALargeMatrix) {
    // Several chunks of triplets and some hundred blocks of columns.
    const std::size_t n = 60000;
    const linalg::Triplets t = random_triplets(n, 700000, 11);
    std::vector<std::int64_t> perm(n);
    std::iota(perm.begin(), perm.end(), 0);
    std::shuffle(perm.begin(), perm.end(), std::mt19937_64(5));
    struct Run {
        LowerColumns a, p;
        linalg::Adjacency g;
    };
    auto run = [&](int threads) {
        // The limit holds for the lifetime of this object, so only within one call of run.
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        Run r;
        r.a = compressed(n, copy(t));
        r.g = linalg::adjacency_of(r.a);
        r.p = linalg::permuted_lower(r.a, perm.data());
        return r;
    };
    // Bit-equal results at one and eight threads mean the summation order does not depend on how
    // the work is scheduled.
    const Run one = run(1), eight = run(8);
    EXPECT_TRUE(same_bits(one.a, eight.a));
    EXPECT_TRUE(same_bits(one.p, eight.p));
    EXPECT_EQ(one.g.start, eight.g.start);
    EXPECT_EQ(one.g.index, eight.g.index);

    // Against a plain serial build: each (column, row) summed in triplet order.
    std::vector<std::size_t> order(t.size());
    std::iota(order.begin(), order.end(), 0);
    auto key = [&](std::size_t k) {
        return std::pair{std::min(t.rows[k], t.cols[k]), std::max(t.rows[k], t.cols[k])};
    };
    // stable_sort keeps triplets with an equal (column, row) key in their original order. Summing
    // them in sequence below therefore reproduces triplet order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return key(x) < key(y); });
    LowerColumns ref;
    ref.start.assign(n + 1, 0);
    for (std::size_t q = 0; q < order.size(); ++q) {
        const auto [c, r] = key(order[q]);
        // A repeat of the previous key adds into the last value, in sorted (stable) order.
        if (q > 0 && key(order[q - 1]) == key(order[q])) {
            ref.value.back() += t.values[order[q]];
            continue;
        }
        ref.row.push_back(r);
        ref.value.push_back(t.values[order[q]]);
        // Each new entry is counted in start[c + 1]. The partial_sum turns those counts into
        // offsets.
        ++ref.start[static_cast<std::size_t>(c) + 1];
    }
    std::partial_sum(ref.start.begin(), ref.start.end(), ref.start.begin());
    EXPECT_TRUE(same_bits(one.a, ref));
}

// A column of more than 128 entries is sorted rather than inserted: its repeats
// must still be summed, in triplet order. Each of the 100 rows of column 0 comes
// three times, as 1e16, r + 1 and -1e16 in that order: summed in that order they
// give (1e16 + (r + 1)) - 1e16, which for odd r + 1 differs from r + 1 (the ulp of
// 1e16 is 2); an overwrite would leave -1e16.
TEST(CompressLower, SumsRepeatsInTripletOrderInALongColumn) {
    constexpr std::int64_t rows = 100;
    std::vector<std::array<double, 3>> entries;
    // The outer loop over the parts puts every 1e16 first, then every r + 1, then every -1e16.
    // Rows run downwards, so the column arrives unsorted.
    for (const double part : {1e16, 0.0, -1e16})
        for (std::int64_t r = rows - 1; r >= 0; --r)
            entries.push_back({double(r), 0.0, part == 0.0 ? double(r + 1) : part});
    const LowerColumns a = compressed(static_cast<std::size_t>(rows), triplets(entries));
    // Column 0 ends at offset 100, so each of the 100 rows is stored exactly once.
    ASSERT_EQ(a.start[1], rows);
    for (std::int64_t r = 0; r < rows; ++r) {
        EXPECT_EQ(a.row[static_cast<std::size_t>(r)], r);
        // For r = 0, 1e16 + 1 ties and rounds to even, back to 1e16, so the expected value is 0,
        // not 1. For r = 2, 1e16 + 3 rounds to 1e16 + 4, giving 4.
        EXPECT_EQ(a.value[static_cast<std::size_t>(r)], (1e16 + double(r + 1)) - 1e16) << "row " << r;
    }
}
