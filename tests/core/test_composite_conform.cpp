// Ring snapping and collinear injection that make region boundaries conforming.
#include <gtest/gtest.h>

#include "core/composite/conform.hpp"

using namespace varnok::composite;

TEST(Conform, SnapTakesTheFirstRegisteredPointAndCollapsesDuplicates) {
    Registry reg;
    const double tol = 10.0 * 1e-7;  // a 10 mm section
    Ring a = snap_ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, reg, tol);
    EXPECT_EQ(a, (Ring{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));  // open
    EXPECT_EQ(reg.size(), 4u);
    // 1e-8 off the registered (10, 0): takes its coordinates; the doubled point collapses.
    Ring b = snap_ring({{10, 1e-8}, {10.0 + 1e-8, 0}, {20, 0}, {20, 10}, {10, 10}}, reg, tol);
    EXPECT_EQ(b, (Ring{{10, 0}, {20, 0}, {20, 10}, {10, 10}}));
    EXPECT_EQ(reg.size(), 6u);
    EXPECT_TRUE(snap_ring({}, reg, tol).empty());
}

// A T-junction: a vertex 5e-8 off a neighbour's edge (tolerance 1e-6) joins that
// edge; one 1e-5 off does not.
TEST(Conform, InjectionAtATJunction) {
    const double tol = 1e-6;
    Ring edge_owner = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    Registry near = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {7, 5e-8}, {3, 5e-8}};
    EXPECT_EQ(inject_collinear(edge_owner, near, tol),
              (Ring{{0, 0}, {3, 5e-8}, {7, 5e-8}, {10, 0}, {10, 10}, {0, 10}}));
    Registry far = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 1e-5}};
    EXPECT_EQ(inject_collinear(edge_owner, far, tol), edge_owner);
    // Points beyond an edge's ends, or within tol of them, are not injected.
    Registry ends = {{-1, 0}, {11, 0}, {10 - 1e-7, 0}};
    EXPECT_EQ(inject_collinear(edge_owner, ends, tol), edge_owner);
    // Two points or fewer, or an empty registry: unchanged.
    EXPECT_EQ(inject_collinear({{0, 0}, {1, 0}}, near, tol), (Ring{{0, 0}, {1, 0}}));
    EXPECT_EQ(inject_collinear(edge_owner, {}, tol), edge_owner);
}
