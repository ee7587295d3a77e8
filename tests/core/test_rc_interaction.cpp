// The diagrams' points run on the worker pool: the same bits at any thread count,
// and the same again when the diagrams are built from inside pool tasks.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/parallel.hpp"
#include "core/rc/interaction.hpp"
#include "core/rc/ultimate.hpp"

using namespace varnok;
using namespace varnok::rc;

namespace {

ConcreteSection beam() {
    ConcreteSection s;
    s.material = *material::ConcreteMaterial::eurocode_checked(30.0, 1.5, 1.0);
    s.outer = {{-150, -250}, {150, -250}, {150, 250}, {-150, 250}};
    const auto steel = material::SteelMaterial::eurocode(500.0, 1.15, material::Ductility::B, true);
    const std::vector<Point> bottom = {{-100, -200}, {0, -200}, {100, -200}};
    const std::vector<Point> top = {{-100, 200}, {100, 200}};
    s.add_bar_array(bottom, steel, false, 314.159);
    s.add_bar_array(top, steel, true, 113.097);
    return s;
}

struct Diagrams {
    BiaxialDiagram biaxial;
    MomentInteraction plastic;
    MomentInteraction bounded;
};

Diagrams diagrams(const ConcreteSection& s) {
    return {*biaxial_inner(s, 36, {}, -4e5), *moment_interaction_inner(s, 200, {}, 0.3),
            *bounded_strain_interaction(s, 200, 0.3)};
}

void expect_same_bits(const Diagrams& a, const Diagrams& b) {
    ASSERT_EQ(a.biaxial.m_x.size(), 36u);
    EXPECT_EQ(a.biaxial.m_x, b.biaxial.m_x);
    EXPECT_EQ(a.biaxial.m_y, b.biaxial.m_y);
    EXPECT_EQ(a.plastic.n, b.plastic.n);
    EXPECT_EQ(a.plastic.m, b.plastic.m);
    EXPECT_EQ(a.plastic.m_opposite, b.plastic.m_opposite);
    EXPECT_EQ(a.bounded.n, b.bounded.n);
    EXPECT_EQ(a.bounded.m, b.bounded.m);
    EXPECT_EQ(a.bounded.m_opposite, b.bounded.m_opposite);
}

TEST(Diagrams, SameBitsAtAnyThreadCount) {
    const ConcreteSection s = beam();
    auto at = [&](int threads) {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        return diagrams(s);
    };
    const Diagrams one = at(1);
    expect_same_bits(one, at(3));
    expect_same_bits(one, at(8));
}

TEST(Diagrams, BuiltInsidePoolTasks) {
    const ConcreteSection s = beam();
    const Diagrams alone = diagrams(s);
    const auto nested = parallel::map_collect<Diagrams>(6, [&](std::size_t) { return diagrams(s); }, 1);
    for (const Diagrams& d : nested) expect_same_bits(alone, d);
}

// A card whose law gives NaN stresses: no bisection may take a NaN product for a
// bracket and report a plane as found.
TEST(UltimateBending, NanLawFindsNoPlane) {
    ConcreteSection s = beam();
    s.material = material::ConcreteMaterial::eurocode(std::nan(""), 1.5, 1.0);
    const auto r = ultimate_bending_inner(s, {}, 0.0, -1e5);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().detail(), "ultimate bending: axial force outside the section capacity");
    EXPECT_TRUE(biaxial_inner(s, 8, {}, -1e5)->m_x.empty());
}

}  // namespace

// The compression end along the pivot-C family, on axial forces of known least.
TEST(PivotCEnd, ConvexSidesSearchOnlyTheFallingSide) {
    int below = 0;
    int calls = 0;
    // Rising towards t < 0; towards t > 0 steel gains until it yields at t = 0.3
    // while the concrete loses as t^2: the least is the kink, -3 051 000.
    auto n_of = [&](double t) {
        ++calls;
        if (t < 0.0) {
            ++below;
            return -3e6 - 5e4 * t;
        }
        return -3e6 - 2e5 * std::min(t, 0.3) + 1e5 * t * t;
    };
    const double t = pivot_c_end(n_of, PivotCSlopes{5e4, -2e5});
    EXPECT_NEAR(t, 0.3, 1e-9);
    EXPECT_NEAR(n_of(t), -3051000.0, 1e-6);
    EXPECT_EQ(below, 0);
    EXPECT_LE(calls, 25);
}

TEST(PivotCEnd, LevelOrRisingSidesEndAtTheUniformStrain) {
    int calls = 0;
    auto n_of = [&](double t) {
        ++calls;
        return -3e6 + 1e5 * t * t;
    };
    EXPECT_EQ(pivot_c_end(n_of, PivotCSlopes{0.0, 0.0}), 0.0);
    EXPECT_EQ(calls, 1);
}

TEST(PivotCEnd, WithoutSlopesTheScanFindsTheSide) {
    int calls = 0;
    auto n_of = [&](double t) {
        ++calls;
        return t < 0.0 ? -3.1e6 + 1e6 * (t + 0.4123) * (t + 0.4123) : -3e6 + 2e5 * t;
    };
    const double t = pivot_c_end(n_of);
    EXPECT_NEAR(t, -0.4123, 1e-5);
    EXPECT_NEAR(n_of(t), -3.1e6, 1e-5);
    EXPECT_LE(calls, 33 + 30);
}
