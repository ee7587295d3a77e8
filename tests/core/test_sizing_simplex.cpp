// The two-phase simplex on textbook programmes with known optima, its degenerate
// ties, infeasible and unbounded programmes, the pivot bound and the memory check;
// the zone sizer's check of its zones' bar indices, its ordered equilibrium write-back
// and its areas at any thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <tbb/task_arena.h>

#include "core/rc/ec2/simplex.hpp"
#include "core/rc/ec2/sizing.hpp"

using varnok::rc::ec2::sizing::check_tableau;
using varnok::rc::ec2::sizing::Inequalities;
using varnok::rc::ec2::sizing::simplex;
using varnok::rc::ec2::sizing::simplex_binding;

namespace {

struct Programme {
    const char* name;
    std::vector<double> c;
    std::vector<std::vector<double>> a;
    std::vector<double> b;
    std::optional<std::vector<double>> x;  // nothing: infeasible or unbounded
};

}  // namespace

TEST(Simplex, TextbookProgrammes) {
    const std::vector<Programme> cases = {
        // Hillier & Lieberman's Wyndor Glass: max 3 x1 + 5 x2, x1 <= 4, 2 x2 <= 12,
        // 3 x1 + 2 x2 <= 18 with slacks; optimum (2, 6), Z = 36.
        {"wyndor",
         {-3, -5, 0, 0, 0},
         {{1, 0, 1, 0, 0}, {0, 2, 0, 1, 0}, {3, 2, 0, 0, 1}},
         {4, 12, 18},
         std::vector<double>{2, 6, 2, 0, 0}},
        // Covering rows need the first phase: min 2 x1 + 3 x2, x1 + x2 >= 4,
        // x1 + 3 x2 >= 6 with surpluses; the rows meet at (3, 1), cost 9.
        {"covering", {2, 3, 0, 0}, {{1, 1, -1, 0}, {1, 3, 0, -1}}, {4, 6}, std::vector<double>{3, 1, 0, 0}},
        // The same programme written with negative right-hand sides is flipped first.
        {"flipped rows", {2, 3, 0, 0}, {{-1, -1, 1, 0}, {-1, -3, 0, 1}}, {-4, -6}, std::vector<double>{3, 1, 0, 0}},
        // Beale's cycling example (1955): degenerate ties at every early pivot; Bland's
        // rule ends at x4 = x6 = 1, x1 = 3/4, objective -5/4.
        {"beale",
         {0, 0, 0, -0.75, 20, -0.5, 6},
         {{1, 0, 0, 0.25, -8, -1, 9}, {0, 1, 0, 0.5, -12, -0.5, 3}, {0, 0, 1, 0, 0, 1, 0}},
         {0, 0, 1},
         std::vector<double>{0.75, 0, 0, 1, 0, 1, 0}},
        // A duplicated equality row leaves an artificial basic at zero; it is dropped.
        {"redundant row", {1, 2}, {{1, 1}, {1, 1}}, {2, 2}, std::vector<double>{2, 0}},
        // Entries past the n-th of a row are ignored.
        {"long rows", {1, 2}, {{1, 1, 99, 99}}, {2}, std::vector<double>{2, 0}},
        // No rows: zeros whatever the costs.
        {"no rows", {-1, -2, 3}, {}, {}, std::vector<double>{0, 0, 0}},
        // x1 <= 1 and x1 >= 2.
        {"infeasible", {1, 0, 0}, {{1, 1, 0}, {1, 0, -1}}, {1, 2}, std::nullopt},
        // min -x1 with x1 = x2 and nothing else.
        {"unbounded", {-1, 0}, {{1, -1}}, {0}, std::nullopt},
        // A positive entry of at most 1e-12 takes no part in the ratio test.
        {"tiny entry", {-1}, {{1e-13}}, {1}, std::nullopt},
    };
    for (const auto& p : cases) {
        auto r = simplex(p.c, p.a, p.b);
        ASSERT_TRUE(r.ok()) << p.name << ": " << r.error().display();
        ASSERT_EQ(r->has_value(), p.x.has_value()) << p.name;
        if (!p.x) continue;
        ASSERT_EQ((*r)->size(), p.x->size()) << p.name;
        for (std::size_t j = 0; j < p.x->size(); ++j) EXPECT_NEAR((**r)[j], (*p.x)[j], 1e-12) << p.name << " x" << j;
    }
}

// Programmes whose first phase ends with an artificial still basic at level zero: in
// the first, its row reads x1 = 0 with a round-off of 1e-16 left in x4's column; in
// the second, a duplicated row leaves 2e-16 in x1's. Priced by a large cost in the
// second phase, such round-off decides the entering column. The optima by hand: x1 = 0
// on the first, then x2 = t, x3 = (1 + t) / 3, x4 = 1 - 2 t cost 1/3 + 4 t / 3, least at
// t = 0; on the second, x4 = 5/7 and x6 = 6/7 (cost 22/7), also the least of every
// vertex enumerated.
TEST(Simplex, RoundOffOfAnArtificialKeptAtZeroLeavesTheOptimum) {
    const std::vector<Programme> cases = {
        {"artificial kept at zero",
         {3, 1, 1, 0},
         {{-2, -2, 0, -1}, {-1, 3, -3, 1}, {-1, -1, 3, 0}},
         {-1, 0, 1},
         std::vector<double>{0, 0, 1.0 / 3.0, 1}},
        {"duplicated row",
         {0, 1, 2, 2, 2, 2},
         {{-2, 1, -3, -1, -2, 2}, {-1, 2, -3, -3, 2, -1}, {-2, 1, -3, -1, -2, 2}},
         {1, -3, 1},
         std::vector<double>{0, 0, 0, 5.0 / 7.0, 0, 6.0 / 7.0}},
    };
    for (const auto& p : cases) {
        auto r = simplex(p.c, p.a, p.b);
        ASSERT_TRUE(r.ok()) << p.name;
        ASSERT_TRUE(r->has_value()) << p.name;
        for (std::size_t j = 0; j < p.x->size(); ++j) EXPECT_NEAR((**r)[j], (*p.x)[j], 1e-12) << p.name << " x" << j;
    }
}

TEST(Simplex, FeasibilityResidualBoundary) {
    // x1 = 1 and x1 = 1 + r: the first phase ends with an artificial at r.
    for (double r : {1e-6, 2e-6}) {
        auto out = simplex(std::vector<double>{1}, std::vector<std::vector<double>>{{1}, {1}},
                           std::vector<double>{1, 1 + r});
        ASSERT_TRUE(out.ok());
        EXPECT_EQ(out->has_value(), r <= 1e-6) << r;
    }
}

TEST(Simplex, PivotBoundIsAnError) {
    // Wyndor takes more than one pivot in its first phase.
    auto r = simplex(std::vector<double>{-3, -5, 0, 0, 0},
                     std::vector<std::vector<double>>{{1, 0, 1, 0, 0}, {0, 2, 0, 1, 0}, {3, 2, 0, 0, 1}},
                     std::vector<double>{4, 12, 18}, 1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(),
              "unsupported operation: the simplex did not finish its first phase within 1 pivots (3 rows, 5 columns)");
}

TEST(Simplex, TableauBeyondMemoryNamesItsSizes) {
    EXPECT_TRUE(check_tableau(100, 200).ok());
    const auto s = check_tableau(4000000000ULL, 4000000000ULL);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().detail().find("tableau of 4000000001 x 8000000001 entries"), std::string::npos)
        << s.error().detail();
}

TEST(Simplex, MismatchedSizesAreErrors) {
    EXPECT_FALSE(simplex(std::vector<double>{1, 1}, std::vector<std::vector<double>>{{1}}, std::vector<double>{1}).ok());
    EXPECT_FALSE(simplex(std::vector<double>{1}, std::vector<std::vector<double>>{{1}}, std::vector<double>{}).ok());
}

// Zones reach the sizer unchecked when a section is built in the engine: an index
// past the bars is an error before any bar is read.
TEST(ZoneSizing, StrayBarIndexIsAnError) {
    namespace sz = varnok::rc::ec2::sizing;
    varnok::rc::ConcreteSection s;
    s.material = varnok::material::ConcreteMaterial::eurocode(30.0, 1.5, 1.0);
    s.outer = {{0, 0}, {300, 0}, {300, 500}, {0, 500}};
    const auto steel = varnok::material::SteelMaterial::eurocode(500.0, 1.15, varnok::material::Ductility::B, false);
    const std::vector<varnok::geometry::Point> at = {{50, 50}, {250, 50}};
    s.add_bar_array(at, steel, false, 314.0);
    s.add_zone("stray", {0, 7}, true);
    const std::vector<sz::SizingTarget> targets = {{"s", {0.0, 0.0, -150e6}}};
    auto r = sz::size_zones_inner(s, targets, sz::SizingOptions{}, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "unsupported operation: zone \"stray\" lists bar 7, but the section has 2 bars");
}

// Targets are solved side by side but written back in order: a target that cannot be
// carried leaves the planes of the targets before it written and the later ones not.
TEST(ZoneSizing, EquilibriumFailureWritesOnlyTheEarlierPlanes) {
    namespace sz = varnok::rc::ec2::sizing;
    varnok::rc::ConcreteSection s;
    s.material = varnok::material::ConcreteMaterial::eurocode(30.0, 1.5, 1.0);
    s.outer = {{-150, -250}, {150, -250}, {150, 250}, {-150, 250}};
    const auto steel = varnok::material::SteelMaterial::eurocode(500.0, 1.15, varnok::material::Ductility::B, false);
    const std::vector<varnok::geometry::Point> at = {{-100, -200}, {0, -200}, {100, -200}};
    s.add_bar_array(at, steel, false, 314.159);
    const std::vector<sz::SizingTarget> targets = {
        {"carried", {0.0, 0.0, -100e6}}, {"crushing", {-1e9, 0.0, 0.0}}, {"also carried", {0.0, 0.0, -50e6}}};
    std::vector<varnok::rc::StrainPlane> planes(3);
    EXPECT_FALSE(sz::equilibrate_all(s, targets, planes, {}).has_value());
    EXPECT_NE(planes[0].chi_y, 0.0);
    EXPECT_EQ(planes[1].eps0, 0.0);
    EXPECT_EQ(planes[2].chi_y, 0.0);
    planes.assign(3, {});
    const std::vector<sz::SizingTarget> carried = {targets[0], targets[2]};
    const auto found = sz::equilibrate_all(s, carried, planes, {});
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(planes[1].chi_y, (*found)[1].chi_y);
    EXPECT_LT((*found)[1].chi_y, 0.0);  // sagging: the top compressed
}

// A plane whose residual is NaN (a NaN starting plane, or a section that integrates to
// NaN) is no equilibrium: the search refuses it rather than passing it on.
TEST(ZoneSizing, NanResidualIsNoEquilibrium) {
    namespace sz = varnok::rc::ec2::sizing;
    varnok::rc::ConcreteSection s;
    s.material = varnok::material::ConcreteMaterial::eurocode(30.0, 1.5, 1.0);
    s.outer = {{-150, -250}, {150, -250}, {150, 250}, {-150, 250}};
    const auto steel = varnok::material::SteelMaterial::eurocode(500.0, 1.15, varnok::material::Ductility::B, false);
    const std::vector<varnok::geometry::Point> at = {{-100, -200}, {0, -200}, {100, -200}};
    s.add_bar_array(at, steel, false, 314.159);
    const std::vector<sz::SizingTarget> targets = {{"s", {0.0, 0.0, -100e6}}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<varnok::rc::StrainPlane> planes = {{0.0, nan, 0.0}};
    EXPECT_FALSE(sz::equilibrate_all(s, targets, planes, {}).has_value());
}

// A NaN right-hand side on a row no column can pivot on leaves a NaN artificial
// total after the first phase, which must read as infeasible, not as feasible.
TEST(Simplex, NanResidualIsInfeasible) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto r = simplex(std::vector<double>{1.0}, std::vector<std::vector<double>>{{0.0}}, std::vector<double>{nan});
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->has_value());
}

// Many rows of which few bind, as a finely drawn outline's vertices give the zone
// sizer: the programme solved on the binding rows has the optimum of all of them.
TEST(SimplexBinding, SameOptimumAsEveryRow) {
    constexpr std::size_t kRows = 400;
    constexpr std::size_t n = 3;
    std::vector<double> a;
    std::vector<double> b;
    std::vector<char> upper;
    std::vector<std::size_t> group;
    for (std::size_t k = 0; k < kRows; ++k) {
        const double t = 2.0 * 3.141592653589793 * double(k) / double(kRows);
        a.insert(a.end(), {2.0 + std::cos(t), 2.0 + std::sin(t), 2.0 + std::cos(t + 1.0)});
        b.push_back(1.0 + 0.5 * std::sin(3.0 * t));
        upper.push_back(0);
        group.push_back(k % 2);
    }
    // A ceiling on the first variable, which binds, in a group of its own.
    a.insert(a.end(), {1.0, 0.0, 0.0});
    b.push_back(0.05);
    upper.push_back(1);
    group.push_back(2);
    const std::vector<double> costs = {0.3, 1.2, 0.9};
    auto whole = [&](double ceiling) {
        const std::size_t m = b.size();
        std::vector<double> c(n + m, 0.0);
        std::copy(costs.begin(), costs.end(), c.begin());
        std::vector<std::vector<double>> rows(m, std::vector<double>(n + m, 0.0));
        std::vector<double> rhs = b;
        rhs.back() = ceiling;
        for (std::size_t k = 0; k < m; ++k) {
            std::copy_n(a.begin() + static_cast<std::ptrdiff_t>(k * n), n, rows[k].begin());
            rows[k][n + k] = upper[k] ? 1.0 : -1.0;
        }
        auto x = *simplex(c, rows, rhs);
        if (x) x->resize(n);
        return x;
    };
    const std::vector<double> start = {1.0, 1.0, 1.0};
    const auto all = whole(0.05);
    const auto binding = *simplex_binding({costs, a, b, upper, group, 3}, start);
    ASSERT_TRUE(all && binding);
    EXPECT_NEAR((*all)[0], 0.05, 1e-12);
    for (std::size_t j = 0; j < n; ++j) EXPECT_NEAR((*binding)[j], (*all)[j], 1e-10) << j;
    // No x >= 0 keeps the rows under a ceiling of -1: neither finds one.
    b.back() = -1.0;
    EXPECT_FALSE(whole(-1.0));
    EXPECT_FALSE(*simplex_binding({costs, a, b, upper, group, 3}, start));
    // Sizes that do not match, and a group past the count, are errors.
    EXPECT_FALSE(simplex_binding({costs, a, b, upper, group, 2}, start).ok());
    EXPECT_FALSE(simplex_binding({costs, a, b, upper, group, 3}, std::vector<double>{1.0}).ok());
}

// With a negative cost the rows taken first may leave the programme unbounded where
// the others bound it: min -x1 with x1 + x2 >= 1 and x1 <= 2 in one group, both at the
// same distance from their bounds at (1, 1), the first taken. The optimum is x = (2, 0).
TEST(SimplexBinding, UnboundedRowsTakenFirstAreNotTheWholeProgramme) {
    const std::vector<double> costs = {-1.0, 0.0};
    const std::vector<double> a = {1.0, 1.0, 1.0, 0.0};
    const std::vector<double> b = {1.0, 2.0};
    const std::vector<char> upper = {0, 1};
    const std::vector<std::size_t> group = {0, 0};
    const auto x = simplex_binding({costs, a, b, upper, group, 1}, std::vector<double>{1.0, 1.0});
    ASSERT_TRUE(x.ok() && x->has_value());
    EXPECT_NEAR((**x)[0], 2.0, 1e-12);
    EXPECT_NEAR((**x)[1], 0.0, 1e-12);
}

// The closing moves ask the checks of several candidates side by side on a fine
// outline and make the first that passes, so the areas must be those of the one-by-one
// order: the same bits in an arena of one thread (one candidate at a time), of three,
// and of the whole pool.
TEST(ZoneSizing, SameBitsAtAnyThreadCount) {
    namespace sz = varnok::rc::ec2::sizing;
    varnok::rc::ConcreteSection s;
    s.material = varnok::material::ConcreteMaterial::eurocode(30.0, 1.5, 1.0);
    const double pi = std::acos(-1.0);
    for (int k = 0; k < 256; ++k)
        s.outer.push_back({300.0 * std::cos(2 * pi * k / 256), 300.0 * std::sin(2 * pi * k / 256)});
    const auto steel = varnok::material::SteelMaterial::eurocode(500.0, 1.15, varnok::material::Ductility::B, false);
    std::vector<varnok::geometry::Point> at;
    for (int z = 0; z < 8; ++z) at.push_back({240.0 * std::cos(pi * z / 4), 240.0 * std::sin(pi * z / 4)});
    s.add_bar_array(at, steel, false, 314.159);
    for (std::uint64_t z = 0; z < 8; ++z) s.add_zone("z" + std::to_string(z), {z}, true);
    std::vector<sz::SizingTarget> targets;
    for (int k = 0; k < 6; ++k)
        targets.push_back({"t" + std::to_string(k), {-2.5e6, 350e6 * std::sin(0.7 * k), 350e6 * std::cos(0.7 * k)}});
    auto sized = [&](int threads) {
        tbb::task_arena arena(threads);
        return arena.execute([&] { return sz::size_zones_inner(s, targets, sz::SizingOptions::eurocode(s), {}); });
    };
    const auto one = sized(1);
    ASSERT_TRUE(one.ok()) << one.error().display();
    EXPECT_TRUE(one->converged) << one->cause;
    // A cut emptied a zone: a move was made amid the candidates asked side by side.
    EXPECT_TRUE(std::any_of(one->per_zone.begin(), one->per_zone.end(), [](const auto& z) { return z.second == 0.0; }));
    for (int threads : {3, tbb::this_task_arena::max_concurrency()}) {
        const auto many = sized(threads);
        ASSERT_TRUE(many.ok()) << many.error().display();
        ASSERT_EQ(many->per_zone.size(), one->per_zone.size());
        for (std::size_t z = 0; z < one->per_zone.size(); ++z)
            EXPECT_EQ(many->per_zone[z].second, one->per_zone[z].second) << threads << " threads, zone " << z;
        EXPECT_EQ(many->iterations, one->iterations);
    }
}
