// Ring snapping and collinear injection that make region boundaries conforming.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

#include "core/composite/conform.hpp"

using namespace varnok::composite;

namespace {

// A registry of one cell over the box of `points` and `ring`: every search scans all
// points in registration order. The points are registered one by one, in order.
GridRegistry registry_of(const std::vector<Point>& points, const Ring& ring, double tol, std::size_t expected = 1) {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const auto* list : {&points, &ring})
        for (const Point& p : *list) {
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
    GridRegistry grid(x0, y0, x1, y1, tol, expected);
    for (const Point& p : points) grid.snap_ring({p});
    return grid;
}

Ring inject_collinear(const Ring& ring, const std::vector<Point>& points, double tol) {
    const GridRegistry grid = registry_of(points, ring, tol);
    EXPECT_EQ(grid.points(), points) << "the test's points lie farther apart than tol";
    return grid.inject_collinear(ring);
}

}  // namespace

TEST(Conform, SnapTakesTheFirstRegisteredPointAndCollapsesDuplicates) {
    const double tol = 10.0 * 1e-7;  // a 10 mm section
    GridRegistry reg(0, 0, 20, 10, tol, 16);
    Ring a = reg.snap_ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
    EXPECT_EQ(a, (Ring{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));  // open
    EXPECT_EQ(reg.points().size(), 4u);
    // 1e-8 off the registered (10, 0): takes its coordinates; the doubled point collapses.
    Ring b = reg.snap_ring({{10, 1e-8}, {10.0 + 1e-8, 0}, {20, 0}, {20, 10}, {10, 10}});
    EXPECT_EQ(b, (Ring{{10, 0}, {20, 0}, {20, 10}, {10, 10}}));
    EXPECT_EQ(reg.points().size(), 6u);
    EXPECT_TRUE(reg.snap_ring({}).empty());
}

// A T-junction: a vertex 5e-8 off a neighbour's edge (tolerance 1e-6) joins that
// edge; one 1e-5 off does not.
TEST(Conform, InjectionAtATJunction) {
    const double tol = 1e-6;
    Ring edge_owner = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const std::vector<Point> near = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {7, 5e-8}, {3, 5e-8}};
    EXPECT_EQ(inject_collinear(edge_owner, near, tol),
              (Ring{{0, 0}, {3, 5e-8}, {7, 5e-8}, {10, 0}, {10, 10}, {0, 10}}));
    const std::vector<Point> far = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 1e-5}};
    EXPECT_EQ(inject_collinear(edge_owner, far, tol), edge_owner);
    // Points beyond an edge's ends, or within tol of them, are not injected.
    const std::vector<Point> ends = {{-1, 0}, {11, 0}, {10 - 1e-7, 0}};
    EXPECT_EQ(inject_collinear(edge_owner, ends, tol), edge_owner);
    // Two at one position along the edge keep their registration order.
    const std::vector<Point> ties = {{5, 6e-7}, {5, -6e-7}, {4, 0}};
    EXPECT_EQ(inject_collinear(edge_owner, ties, tol),
              (Ring{{0, 0}, {4, 0}, {5, 6e-7}, {5, -6e-7}, {10, 0}, {10, 10}, {0, 10}}));
    // Two points or fewer, or an empty registry: unchanged.
    EXPECT_EQ(inject_collinear({{0, 0}, {1, 0}}, near, tol), (Ring{{0, 0}, {1, 0}}));
    EXPECT_EQ(inject_collinear(edge_owner, {}, tol), edge_owner);
}

// A point within tol of a point just injected, but not of the edge as given, joins the
// bent edge: a chain of near rings ends on one path. A reach bounds how far from the
// given edge the bending may go.
TEST(Conform, InjectionFollowsAChainOfNearPoints) {
    const double tol = 1e-6;
    const Ring edge_owner = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // (4, 1.5e-6) lies 0.81e-6 off the piece from (3, 0.8e-6) to (10, 0).
    const std::vector<Point> chain = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {3, 0.8e-6}, {4, 1.5e-6}};
    EXPECT_EQ(inject_collinear(edge_owner, chain, tol),
              (Ring{{0, 0}, {3, 0.8e-6}, {4, 1.5e-6}, {10, 0}, {10, 10}, {0, 10}}));
    const GridRegistry grid = registry_of(chain, edge_owner, tol, chain.size());
    EXPECT_EQ(grid.inject_collinear(edge_owner), inject_collinear(edge_owner, chain, tol));
    EXPECT_EQ(grid.inject_collinear(edge_owner, 1.2e-6), (Ring{{0, 0}, {3, 0.8e-6}, {10, 0}, {10, 10}, {0, 10}}));
}

// A bent piece that is a drawn edge of another ring (a hole's bottom lying along the
// outline's) takes what lies within tol of it, however far that is from the edge being
// bent: the limit starts afresh from each drawn edge. A piece that is no drawn edge
// keeps the limit of the edge as given.
TEST(Conform, ADrawnEdgeRestartsTheBendLimit) {
    const double tol = 1e-6, reach = 1.2e-6;
    const Ring outline = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const Ring hole = {{3, 0.8e-6}, {5, 0.8e-6}, {5, 2}, {3, 2}};
    const Ring island = {{4, 1.6e-6}, {4.5, 1.6e-6}, {4.5, 1}, {4, 1}};
    auto joined = [&](bool drawn) {
        GridRegistry grid(0, 0, 10, 10, tol, 12);
        std::vector<Ring> snapped;
        for (const Ring& r : {outline, hole, island}) snapped.push_back(grid.snap_ring(r));
        if (drawn)
            for (const Ring& r : snapped) grid.remember_edges(r);
        return grid.inject_collinear(outline, reach);
    };
    EXPECT_EQ(joined(true), (Ring{{0, 0}, {3, 0.8e-6}, {4, 1.6e-6}, {4.5, 1.6e-6}, {5, 0.8e-6}, {10, 0}, {10, 10},
                                  {0, 10}}));
    EXPECT_EQ(joined(false), (Ring{{0, 0}, {3, 0.8e-6}, {5, 0.8e-6}, {10, 0}, {10, 10}, {0, 10}}));
}

// Gaps of exactly the tolerance close whatever the rounding of the coordinates: 1e-3
// less 1e-7 lies 1.0000000000005664e-07 below 1e-3 in floating point.
TEST(Conform, AGapOfExactlyTheToleranceCloses) {
    const double tol = 1e-7;
    const Ring top = {{0, 1e-3}, {0, 0}, {1e-3, 0}, {1e-3, 1e-3}};
    const std::vector<Point> corners = {{0, 1e-3}, {0, 0}, {1e-3, 0}, {1e-3, 1e-3}, {2e-4, 1e-3 - 1e-7}};
    EXPECT_EQ(inject_collinear(top, corners, tol), (Ring{{0, 1e-3}, {0, 0}, {1e-3, 0}, {1e-3, 1e-3}, {2e-4, 1e-3 - 1e-7}}));
    GridRegistry near = registry_of({{1e-3 - 1e-7, 1e-3}}, {{1e-3, 1e-3}}, tol);
    EXPECT_EQ(near.snap_ring({{1e-3, 1e-3}}), (Ring{{1e-3 - 1e-7, 1e-3}}));
}

namespace {

// Rings over a lattice of vertices (so that many edges are axis-parallel): vertices
// jittered within and beyond the tolerance, and points put on or just off the edges
// of earlier rings, several at one position along an edge, so that snapping across
// cells, T-junctions and ties along an edge all occur.
std::vector<Ring> crowded_rings(std::mt19937& rng, double offset, double size, double tol) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(u(rng) * static_cast<double>(n)); };
    std::vector<Ring> rings;
    for (int r = 0; r < 40; ++r) {
        Ring ring;
        const int n = 3 + static_cast<int>(u(rng) * 12);
        for (int k = 0; k < n; ++k) {
            Point p{offset + size * static_cast<double>(pick(9)) / 8, offset + 0.3 * size * static_cast<double>(pick(9)) / 8};
            const double kind = u(rng);
            if (kind < 0.3) {
                p.x += (u(rng) - 0.5) * 1.8 * tol;
                p.y += (u(rng) - 0.5) * 1.8 * tol;
            } else if (kind < 0.4) {
                p.x += (u(rng) - 0.5) * 5.0 * tol;
            } else if (kind < 0.8 && !rings.empty()) {
                const Ring& other = rings[pick(rings.size())];
                const std::size_t j = pick(other.size());
                const Point& a = other[j];
                const Point& b = other[(j + 1) % other.size()];
                const double t = kind < 0.6 ? 0.5 : u(rng);
                const double off = (u(rng) - 0.5) * 2.2 * tol;
                p = {a.x + t * (b.x - a.x) + (a.y == b.y ? 0.0 : off), a.y + t * (b.y - a.y) + (a.y == b.y ? off : 0.0)};
            }
            ring.push_back(p);
        }
        if (u(rng) < 0.5) ring.push_back(ring.front());
        rings.push_back(ring);
    }
    return rings;
}

}  // namespace

// A grid of many cells gives the results of one cell (a scan of every point in
// registration order), bit for bit: near and far from the origin, for small and large
// sections, at the resolution's tolerance and at a coarse one that makes near points
// straddle the grid's cells.
TEST(Conform, GridRegistryMatchesThePlainRegistry) {
    for (double ratio : {1e-2, 1e-7}) {
        for (auto [offset, size] : {std::pair{0.0, 10.0}, {1.0e6, 50.0}, {-3.0e9, 2.0}, {0.0, 1.0e5}, {5.0, 0.3}}) {
            for (unsigned seed = 1; seed <= 12; ++seed) {
                std::mt19937 rng(seed);
                const double tol = std::max(size, 1.0) * ratio;
                const std::vector<Ring> rings = crowded_rings(rng, offset, size, tol);
                double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
                std::size_t count = 0;
                for (const Ring& r : rings) {
                    count += r.size();
                    for (const Point& p : r) {
                        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
                        x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
                    }
                }
                GridRegistry plain(x0, y0, x1, y1, tol, 1);
                GridRegistry grid(x0, y0, x1, y1, tol, count);
                std::vector<Ring> snapped;
                for (const Ring& r : rings) {
                    snapped.push_back(plain.snap_ring(r));
                    ASSERT_EQ(grid.snap_ring(r), snapped.back()) << ratio << " " << offset << " " << seed;
                }
                ASSERT_EQ(grid.points(), plain.points());
                std::size_t injected = 0;
                for (const Ring& r : snapped) {
                    const Ring want = plain.inject_collinear(r);
                    injected += want.size() - r.size();
                    ASSERT_EQ(grid.inject_collinear(r), want) << ratio << " " << offset << " " << seed;
                }
                EXPECT_GT(injected, 0u);
            }
        }
    }
}
