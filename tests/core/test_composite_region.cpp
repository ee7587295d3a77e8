// Resolution of overlapping material regions into disjoint, conforming regions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/composite/region.hpp"
#include "core/composite/section.hpp"
#include "core/polygon/clipping.hpp"

using namespace varnok;
using composite::CompositeGeometry;
using composite::MaterialRegion;
using geometry::Point;
using geometry::Ring;

namespace {

material::Material mat(const char* name) { return {name, 1.0, 0.3, 1.0, 1.0}; }

// Raw rings as a region holds them, in the given direction.
MaterialRegion region(Ring exterior, const char* name, std::vector<Ring> holes = {}) {
    exterior.push_back(exterior.front());
    for (auto& h : holes) h.push_back(h.front());
    return {{geometry::Polygon{exterior, holes}}, mat(name)};
}

Ring square(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

bool has(const Ring& ring, Point p) { return std::find(ring.begin(), ring.end(), p) != ring.end(); }

}  // namespace

TEST(Resolution, NestedRegionLeavesAHoleWithTheSameVertices) {
    CompositeGeometry g{{region(square(0, 0, 10, 10), "outer"), region(square(3, 3, 7, 7), "inner")}};
    auto r = g.resolved_regions();
    ASSERT_TRUE(r.ok()) << r.error().display();
    ASSERT_EQ(r->size(), 2u);
    const auto& outer = (*r)[0].polygons;
    const auto& inner = (*r)[1].polygons;
    ASSERT_EQ(outer.size(), 1u);
    ASSERT_EQ(outer[0].holes.size(), 1u);
    const Ring& hole = outer[0].holes[0];
    const Ring& island = inner[0].exterior;
    EXPECT_EQ(hole.size(), 5u);
    for (const Point& p : island) EXPECT_TRUE(has(hole, p)) << p.x << "," << p.y;
    EXPECT_LT(polygon::signed_area(hole), 0.0);
    EXPECT_GT(polygon::signed_area(island), 0.0);
    EXPECT_EQ((*r)[1].material.name, "inner");
}

TEST(Resolution, TouchingRegionsGetEachOthersVerticesOnTheSharedEdge) {
    // B's corner (10, 5) lies inside A's right edge; A's corner (10, 10) inside B's left edge.
    CompositeGeometry g{{region(square(0, 0, 10, 10), "a"), region(square(10, 5, 20, 15), "b")}};
    auto r = g.resolved_regions();
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->size(), 2u);
    EXPECT_TRUE(has((*r)[0].polygons[0].exterior, Point{10, 5}));
    EXPECT_TRUE(has((*r)[1].polygons[0].exterior, Point{10, 10}));
}

TEST(Resolution, RingsComeBackClosedAndCounterClockwise) {
    Ring clockwise = square(0, 0, 10, 10);
    std::reverse(clockwise.begin(), clockwise.end());
    CompositeGeometry g{{region(clockwise, "a")}};
    auto r = g.resolved_regions();
    ASSERT_TRUE(r.ok());
    const Ring& ext = (*r)[0].polygons[0].exterior;
    EXPECT_EQ(ext.front(), ext.back());
    EXPECT_GT(polygon::signed_area(ext), 0.0);
}

TEST(Resolution, NearbyVerticesTakeTheFirstRegisteredCoordinates) {
    // In a 20 mm section the tolerance is 2e-6 mm: 1e-8 apart is one point.
    CompositeGeometry g{{region(square(0, 0, 10, 10), "a"), region(square(10 + 1e-8, 0, 20, 10), "b")}};
    auto r = g.resolved_regions();
    ASSERT_TRUE(r.ok());
    const Ring& b = (*r)[1].polygons[0].exterior;
    EXPECT_TRUE(has(b, Point{10, 0}));
    EXPECT_TRUE(has(b, Point{10, 10}));
}

TEST(Resolution, Failures) {
    CompositeGeometry empty;
    auto none = empty.resolved_regions();
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().display(), "non-positive material area: all material regions were subtracted away");
    CompositeGeometry covered{{region(square(3, 3, 7, 7), "a"), region(square(0, 0, 10, 10), "b")}};
    auto one = covered.resolved_regions();
    ASSERT_TRUE(one.ok());
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ((*one)[0].material.name, "b");
}

TEST(Resolution, PerimeterOfTheUnionAndBounds) {
    CompositeGeometry g{{region(square(0, 0, 10, 10), "a"), region(square(10, 0, 20, 10), "b")}};
    auto p = g.perimeter();
    ASSERT_TRUE(p.ok());
    EXPECT_NEAR(*p, 60.0, 1e-9);
    auto b = g.bounds();
    EXPECT_EQ(b.xmin, 0.0);
    EXPECT_EQ(b.xmax, 20.0);
    EXPECT_EQ(b.ymax, 10.0);
}

// A quadrilateral and, over it, the piece of it left of a cut, whose corner on the
// quadrilateral's edge came a rounding off that edge: the rest of the quadrilateral
// is the piece right of the cut, its outline never running out along the edge to the
// covered corner and back. Its length is the hand value: the piece's own sides, the
// cut's ends found on the quadrilateral's edges.
TEST(Resolution, ACutRegionKeepsNoHairAlongTheCut) {
    const Ring quad{{96.61025895748475, 23.751530639757746}, {37.37276483460829, 127.16971479453841},
                    {-20.15399902296273, 87.77526728743646}, {-18.566849098722464, 81.7697998761465}};
    const Ring left{{96.61025895748475, 23.751530639757746}, {48.68927694254461, 107.41308682609773},
                    {61.6169318246842, 41.37875109468595}};
    CompositeGeometry g{{region(quad, "a"), region(left, "b")}};
    auto r = g.resolved_regions();
    ASSERT_TRUE(r.ok()) << r.error().display();
    ASSERT_EQ(r->size(), 2u);
    const auto& rest = (*r)[0].polygons;
    ASSERT_EQ(rest.size(), 1u);
    const Ring& ring = rest[0].exterior;
    EXPECT_FALSE(has(ring, quad[0]));
    // The cut line through (57.28751345101, 63.49337814927416) and
    // (57.32860581681136, 63.28347874338315) meets edge k of the quadrilateral at
    // quad[k] + t (quad[k + 1] - quad[k]).
    const Point p{57.28751345101, 63.49337814927416}, d{57.32860581681136 - p.x, 63.28347874338315 - p.y};
    auto on_edge = [&](std::size_t k) {
        const Point a = quad[k], b = quad[(k + 1) % 4];
        const double t = (d.x * (p.y - a.y) - d.y * (p.x - a.x)) / (d.x * (b.y - a.y) - d.y * (b.x - a.x));
        return Point{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
    };
    const Point q = on_edge(0), s = on_edge(3);
    auto dist = [](Point u, Point v) { return std::hypot(v.x - u.x, v.y - u.y); };
    const double hand = dist(q, quad[1]) + dist(quad[1], quad[2]) + dist(quad[2], quad[3]) + dist(quad[3], s) + dist(s, q);
    double length = 0.0;
    for (std::size_t k = 0; k + 1 < ring.size(); ++k) length += dist(ring[k], ring[k + 1]);
    EXPECT_NEAR(length, hand, 1e-9 * hand);
}

// The load gate of composite stresses: torsion needs a finite, non-vanishing E·J,
// shear a finite, non-zero shear denominator; zero actions never trip a check.
TEST(CompositeStressGate, TorsionThenShear) {
    stress::StressConstants c;
    c.ixx = 1e12;
    c.iyy = 1e12;
    c.j = std::numeric_limits<double>::infinity();
    c.delta_s = 0.0;
    stress::LoadCase none;
    EXPECT_TRUE(composite::gate_composite_load(c, none).ok());
    stress::LoadCase both;
    both.mzz = 1.0;
    both.vx = 1.0;
    auto torsion = composite::gate_composite_load(c, both);
    ASSERT_FALSE(torsion.ok());
    EXPECT_EQ(torsion.error().display(), "singular warping system: torsion stress: ej ~ 0");
    c.j = 1.0;  // below 1e-12 (Ixx + Iyy)
    EXPECT_FALSE(composite::gate_composite_load(c, both).ok());
    c.j = 1e6;
    auto shear = composite::gate_composite_load(c, both);
    ASSERT_FALSE(shear.ok());
    EXPECT_EQ(shear.error().display(), "singular warping system: shear stress: delta_s ~ 0");
    stress::LoadCase nan_shear;
    nan_shear.vy = std::nan("");
    EXPECT_FALSE(composite::gate_composite_load(c, nan_shear).ok());
}
