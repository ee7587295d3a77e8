// Composite meshing: one conforming mesh, one size per region.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <vector>

#include "core/fault.hpp"
#include "core/mesh/composite.hpp"

using namespace varnok;
using mesh::Point;
using mesh::RegionOutline;
using mesh::Ring;

namespace {

Ring rect(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

double corner_area(const mesh::Mesh& m, std::size_t e) {
    const auto& el = m.elements[e];
    const Point& a = m.nodes[el[0]];
    const Point& b = m.nodes[el[1]];
    const Point& c = m.nodes[el[2]];
    return ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) * 0.5;
}

mesh::MeshOptions options(std::uint64_t floor = 200000) { return {1.0, 30.0, floor}; }

}  // namespace

TEST(CompositeMesh, TwoSizesRefineOnlyTheFineRegionAndShareInterfaceNodes) {
    std::vector<RegionOutline> regions = {{{rect(0, 0, 10, 10)}}, {{rect(10, 0, 20, 10)}}};
    std::vector<double> sizes = {100.0, 1.0};
    auto r = mesh::generate_composite(regions, sizes, options());
    ASSERT_TRUE(r.ok()) << r.error().display();
    const mesh::Mesh& m = *r;
    ASSERT_EQ(m.regions.size(), m.elements.size());
    double area[2] = {0, 0}, largest[2] = {0, 0};
    std::map<std::uint64_t, std::set<std::uint64_t>> regions_at_node;
    for (std::size_t e = 0; e < m.elements.size(); ++e) {
        const double a = corner_area(m, e);
        EXPECT_GT(a, 0.0);  // counter-clockwise corners
        area[m.regions[e]] += a;
        largest[m.regions[e]] = std::max(largest[m.regions[e]], a);
        for (auto n : m.elements[e]) regions_at_node[n].insert(m.regions[e]);
    }
    EXPECT_NEAR(area[0], 100.0, 1e-9);
    EXPECT_NEAR(area[1], 100.0, 1e-9);
    EXPECT_LE(largest[1], 1.0);
    EXPECT_GT(largest[0], 1.0);
    // Nodes on x = 10 belong to elements of both regions.
    std::size_t shared = 0;
    for (const auto& [n, rs] : regions_at_node) {
        if (std::abs(m.nodes[n].x - 10.0) < 1e-12) {
            EXPECT_EQ(rs.size(), 2u) << "node at y=" << m.nodes[n].y;
            ++shared;
        }
    }
    EXPECT_GE(shared, 21u);  // at least 10 corner segments of length <= ~1.5
}

// A fine rectangle 100 x 35 with a coarse plate on part of its top edge and/or a
// coarse square in a hole, turned about the origin: every element within its
// region's size, each region's area whole, and one conforming mesh (no edge of
// three elements, the unshared edges exactly the outline of the union).
struct TurnedCase {
    double degrees, fine;
    bool plate, hole;
};

class TurnedRegions : public ::testing::TestWithParam<TurnedCase> {};

TEST_P(TurnedRegions, EveryRegionMeetsItsSizeAndTheMeshConforms) {
    const TurnedCase c = GetParam();
    const double t = c.degrees * std::numbers::pi / 180.0, cs = std::cos(t), sn = std::sin(t);
    auto turned = [&](Ring ring) {
        for (Point& p : ring) p = {cs * p.x - sn * p.y, sn * p.x + cs * p.y};
        return ring;
    };
    Ring base = c.plate ? Ring{{0, 0}, {100, 0}, {100, 35}, {90, 35}, {20, 35}, {0, 35}, {0, 0}} : rect(0, 0, 100, 35);
    std::vector<RegionOutline> regions = {{{turned(base)}}};
    std::vector<double> sizes = {c.fine};
    std::vector<double> areas = {3500.0};
    double outline = 270.0;
    if (c.plate) {
        regions.push_back({{turned(rect(20, 35, 90, 51))}});
        sizes.push_back(2000.0);
        areas.push_back(1120.0);
        outline += 32.0;
    }
    if (c.hole) {
        Ring hole = rect(30, 10.5, 60, 21);
        regions[0][0].push_back(turned(Ring(hole.rbegin(), hole.rend())));
        regions.push_back({{turned(hole)}});
        sizes.push_back(1500.0);
        areas[0] -= 315.0;
        areas.push_back(315.0);
    }
    auto r = mesh::generate_composite(regions, sizes, options());
    ASSERT_TRUE(r.ok()) << r.error().display();
    const mesh::Mesh& m = *r;
    std::vector<double> area(regions.size(), 0.0), largest(regions.size(), 0.0);
    std::map<std::pair<std::uint64_t, std::uint64_t>, int> uses;
    for (std::size_t e = 0; e < m.elements.size(); ++e) {
        const double a = corner_area(m, e);
        area[m.regions[e]] += a;
        largest[m.regions[e]] = std::max(largest[m.regions[e]], a);
        for (int k = 0; k < 3; ++k) {
            const auto p = m.elements[e][k], q = m.elements[e][(k + 1) % 3];
            ++uses[{std::min(p, q), std::max(p, q)}];
        }
    }
    for (std::size_t i = 0; i < regions.size(); ++i) {
        EXPECT_NEAR(area[i], areas[i], 1e-9 * areas[i]) << "region " << i;
        EXPECT_LE(largest[i], sizes[i]) << "region " << i;
    }
    double unshared = 0.0;
    for (const auto& [edge, n] : uses) {
        EXPECT_LE(n, 2);
        if (n == 1) unshared += std::hypot(m.nodes[edge.first].x - m.nodes[edge.second].x,
                                           m.nodes[edge.first].y - m.nodes[edge.second].y);
    }
    EXPECT_NEAR(unshared, outline, 1e-9 * outline);
}

INSTANTIATE_TEST_SUITE_P(CompositeMesh, TurnedRegions,
                         ::testing::Values(TurnedCase{0.0, 0.2, true, true}, TurnedCase{300.0, 0.2, true, false},
                                           TurnedCase{300.0, 0.2, true, true}, TurnedCase{340.0, 0.08, false, true}));

TEST(CompositeMesh, HoleFilledByAnotherRegionTakesThatRegion) {
    std::vector<RegionOutline> regions = {{{rect(0, 0, 10, 10), rect(3, 3, 7, 7)}},
                                          {{rect(3, 3, 7, 7)}}};
    std::vector<double> sizes = {4.0, 4.0};
    auto r = mesh::generate_composite(regions, sizes, options());
    ASSERT_TRUE(r.ok()) << r.error().display();
    double area[2] = {0, 0};
    for (std::size_t e = 0; e < r->elements.size(); ++e) area[r->regions[e]] += corner_area(*r, e);
    EXPECT_NEAR(area[0], 84.0, 1e-9);
    EXPECT_NEAR(area[1], 16.0, 1e-9);
}

// A hollow box: refinement fills the hole too, so a cap counted on the material
// area alone (784 mm² -> 3136 vertices) stops long before the hull (10000 mm²) is meshed.
TEST(CompositeMesh, VertexCapCountsTheMeshedHullOfAHollowSection) {
    std::vector<RegionOutline> regions = {{{rect(0, 0, 100, 100), rect(2, 2, 98, 98)}}};
    std::vector<double> sizes = {1.0};
    auto r = mesh::generate_composite(regions, sizes, options(0));
    ASSERT_TRUE(r.ok()) << r.error().display();
    double area = 0.0;
    for (std::size_t e = 0; e < r->elements.size(); ++e) area += corner_area(*r, e);
    EXPECT_NEAR(area, 784.0, 1e-8);
    EXPECT_LE(r->max_area, 1.0);
}

TEST(CompositeMesh, Failures) {
    std::vector<RegionOutline> none;
    std::vector<double> no_sizes;
    auto empty = mesh::generate_composite(none, no_sizes, options());
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().display(), "non-positive material area: no regions to mesh");

    std::vector<RegionOutline> one = {{{rect(0, 0, 10, 10)}}};
    std::vector<double> two = {1.0, 2.0};
    EXPECT_THROW((void)mesh::generate_composite(one, two, options()), InternalFault);

    // A ring point the triangulation refuses, named as the one-region mesher names it.
    std::vector<RegionOutline> bad = {{{{{0, 0}, {10, 0}, {10, 10}, {1e-200, 10}, {0, 0}}}}};
    std::vector<double> size = {1.0};
    auto nan_ring = mesh::generate_composite(bad, size, options());
    ASSERT_FALSE(nan_ring.ok());
    EXPECT_EQ(nan_ring.error().display(), "degenerate polygon: constraint ring: too small");

    // A hole drawn outside its exterior: the region meshes its exterior, 4, where its
    // rings' net area is 4 - 1, and the area check refuses it.
    std::vector<RegionOutline> stray = {{{rect(0, 0, 2, 2), rect(3, 0, 4, 1)}}};
    auto uncovered = mesh::generate_composite(stray, size, options());
    ASSERT_FALSE(uncovered.ok());
    EXPECT_EQ(uncovered.error().display().rfind(
                  "degenerate polygon: mesh generation: the mesh covers an area of 4 but the outline encloses 3: ", 0),
              0u)
        << uncovered.error().display();

    // A region whose size is not a number never seeds: one pass at the coarsest size.
    std::vector<RegionOutline> pair = {{{rect(0, 0, 10, 10)}}, {{rect(10, 0, 20, 10)}}};
    std::vector<double> sizes = {50.0, std::nan("")};
    auto coarse = mesh::generate_composite(pair, sizes, options());
    ASSERT_TRUE(coarse.ok());
    EXPECT_LE(coarse->max_area, 50.0);
    EXPECT_GT(coarse->max_area, 10.0);

    // Every size must be positive, and all of them together within reach.
    std::vector<double> zero = {0.0};
    auto z = mesh::generate_composite(one, zero, options());
    ASSERT_FALSE(z.ok());
    EXPECT_EQ(z.error().detail(), "max_area[0] must be positive, got 0");
    std::vector<double> tiny = {1.0, 1e-12};
    auto t = mesh::generate_composite(pair, tiny, options());
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().kind(), error::Kind::MeshNotConverged);
}
