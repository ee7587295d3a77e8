// Engine geometry: what Python cannot reach (area moments, clips, from_region, the
// symmetry entry points, the point-position test of the polygon facility and the
// section's diameter behind the touching tolerance).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "core/geometry/geometry.hpp"
#include "core/geometry/tolerance.hpp"
#include "core/ops/ops.hpp"
#include "core/polygon/clipping.hpp"
#include "core/symmetry/symmetry.hpp"

using namespace varnok;
using geometry::Geometry;
using geometry::Point;
using geometry::Ring;

namespace {

// Corners run counter-clockwise when x0 < x1 and y0 < y1, and the first corner is not repeated at
// the end.
Ring rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// Used by tests whose input must be valid: a failed build records the error text as a test
// failure.
Geometry make(std::vector<Ring> outers, std::vector<Ring> holes = {}) {
    auto g = Geometry::from_contours(outers, holes);
    EXPECT_TRUE(g.ok()) << (g.ok() ? "" : g.error().display());
    return std::move(g).value();
}

}  // namespace

TEST(AreaMoments, UnitSquareClosedOrOpen) {
    // The second ring repeats its first point; both must give identical moments, so the closing
    // duplicate adds nothing.
    for (Ring r : {rect(0, 0, 1, 1), Ring{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}}) {
        const auto m = make({r}).area_moments();
        EXPECT_DOUBLE_EQ(m.area, 1.0);
        EXPECT_DOUBLE_EQ(m.cx, 0.5);
        EXPECT_DOUBLE_EQ(m.cy, 0.5);
        EXPECT_NEAR(m.ixx_c, 1.0 / 12, 1e-15);
        EXPECT_NEAR(m.iyy_c, 1.0 / 12, 1e-15);
        EXPECT_NEAR(m.ixy_c, 0.0, 1e-15);
    }
}

// Right triangle with legs b, h: Ixy about the centroid = -b^2 h^2 / 72, either direction.
TEST(AreaMoments, RightTriangleProductMoment) {
    // With b = 3 and h = 2: area 3, centroid (1, 2/3), Ixx 2/3, Iyy 1.5, Ixy -0.5; the second ring
    // runs clockwise and must give the same values.
    const double b = 3, h = 2;
    for (Ring r : {Ring{{0, 0}, {b, 0}, {0, h}}, Ring{{0, 0}, {0, h}, {b, 0}}}) {
        const auto m = make({r}).area_moments();
        EXPECT_DOUBLE_EQ(m.area, b * h / 2);
        EXPECT_NEAR(m.cx, b / 3, 1e-15);
        EXPECT_NEAR(m.cy, h / 3, 1e-15);
        EXPECT_NEAR(m.ixx_c, b * h * h * h / 36, 1e-14);
        EXPECT_NEAR(m.iyy_c, h * b * b * b / 36, 1e-14);
        EXPECT_NEAR(m.ixy_c, -b * b * h * h / 72, 1e-14);
    }
}

// Hollow rectangle: (B H^3 - b h^3) / 12, far from the origin without loss.
TEST(AreaMoments, HollowRectangleFarFromOrigin) {
    // Centroidal Ixx is about 1.28e9, so the 1e-6 bound asks for near machine precision although
    // corners sit at 1e6 and -2e6; net area is 150000 - 114400 = 35600.
    const double x0 = 1e6, y0 = -2e6;
    const auto g = make({rect(x0, y0, x0 + 300, y0 + 500)}, {rect(x0 + 20, y0 + 30, x0 + 280, y0 + 470)});
    const auto m = g.area_moments();
    EXPECT_DOUBLE_EQ(m.area, 300.0 * 500 - 260.0 * 440);
    EXPECT_NEAR(m.cx, x0 + 150, 1e-9);
    EXPECT_NEAR(m.cy, y0 + 250, 1e-9);
    EXPECT_NEAR(m.ixx_c, (300.0 * 500 * 500 * 500 - 260.0 * 440 * 440 * 440) / 12, 1e-6);
    EXPECT_NEAR(m.iyy_c, (500.0 * 300 * 300 * 300 - 440.0 * 260 * 260 * 260) / 12, 1e-6);
    EXPECT_NEAR(m.ixy_c, 0.0, 1e-6);
}

TEST(Transform, MirrorReversesTheProductMomentAndKeepsOrientation) {
    const auto g = make({Ring{{0, 0}, {3, 0}, {0, 2}}});
    // Mirroring in x reverses a ring's direction, yet the exterior must still come out
    // counter-clockwise while Ixy changes sign (+0.5 here against -0.5).
    const auto mirrored = g.transformed(ops::negate_x());
    ASSERT_TRUE(mirrored.ok());
    EXPECT_NEAR(mirrored->area_moments().ixy_c, -g.area_moments().ixy_c, 1e-14);
    EXPECT_GT(polygon::signed_area(mirrored->polygons()[0].exterior), 0);
}

TEST(FromRegion, ChecksAreaAndOrients) {
    // The exterior is given clockwise and the hole counter-clockwise; from_region turns both,
    // closes the ring and keeps net area 16 - 1 = 15.
    geometry::Polygons p{{Ring{{0, 0}, {0, 4}, {4, 4}, {4, 0}}, {rect(1, 1, 2, 2)}}};
    const auto g = Geometry::from_region(p);
    ASSERT_TRUE(g.ok());
    const auto& poly = g->polygons()[0];
    EXPECT_GT(polygon::signed_area(poly.exterior), 0);
    EXPECT_LT(polygon::signed_area(poly.holes[0]), 0);
    EXPECT_EQ(poly.exterior.front(), poly.exterior.back());
    EXPECT_DOUBLE_EQ(g->area(), 15.0);
    // Three collinear points enclose no area and fail with the area message; a NaN coordinate
    // fails with the DegeneratePolygon kind.
    const auto flat = Geometry::from_region({{Ring{{0, 0}, {1, 0}, {2, 0}}, {}}});
    ASSERT_FALSE(flat.ok());
    EXPECT_EQ(flat.error().display(), "non-positive material area: net area <= 0");
    const auto bad = Geometry::from_region({{Ring{{0, 0}, {1, 0}, {1, std::nan("")}}, {}}});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind(), error::Kind::DegeneratePolygon);
}

TEST(Components, OnePerPolygonWithItsHoles) {
    const auto g = make({rect(0, 0, 10, 10), rect(20, 0, 22, 2)}, {rect(1, 1, 3, 3)});
    // The hole lies in the first square, so the parts hold 100 - 4 = 96 and 4; sums are compared
    // because part order is not asserted.
    const auto parts = g.components();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_DOUBLE_EQ(parts[0].area() + parts[1].area(), 96.0 + 4.0);
    EXPECT_EQ(parts[0].polygons()[0].holes.size() + parts[1].polygons()[0].holes.size(), 1u);
}

TEST(Clip, HalfPlanesOfARectangle) {
    const auto g = make({rect(0, 0, 4, 10)});
    // Cut at y = 6 the 4 x 10 rectangle leaves 4 x 4 above (centroid y 8) and 4 x 6 below
    // (centroid y 3); cut at x = 1 it leaves widths 1 and 3.
    auto above = g.region_above_y(6);
    EXPECT_DOUBLE_EQ(above.area, 16.0);
    EXPECT_DOUBLE_EQ(above.cx, 2.0);
    EXPECT_DOUBLE_EQ(above.cy, 8.0);
    auto below = g.region_below_y(6);
    EXPECT_DOUBLE_EQ(below.area, 24.0);
    EXPECT_DOUBLE_EQ(below.cy, 3.0);
    auto left = g.region_left_of_x(1);
    EXPECT_DOUBLE_EQ(left.area, 10.0);
    EXPECT_DOUBLE_EQ(left.cx, 0.5);
    auto right = g.region_right_of_x(1);
    EXPECT_DOUBLE_EQ(right.area, 30.0);
    EXPECT_DOUBLE_EQ(right.cx, 2.5);
    // The arguments act as xmin, ymin, xmax, ymax: the box [1, 3] x [2, 4] has area 4 and centroid
    // (2, 3).
    const auto box = g.clip(1, 2, 3, 4);
    EXPECT_DOUBLE_EQ(box.area, 4.0);
    EXPECT_DOUBLE_EQ(box.cx, 2.0);
    EXPECT_DOUBLE_EQ(box.cy, 3.0);
}

TEST(Clip, LevelsBeyondTheGeometry) {
    const auto g = make({rect(0, 0, 4, 10)});
    // Every level below the bottom edge, down to minus infinity, keeps the whole section.
    for (double y : {-0.5, -5.0, -HUGE_VAL}) {
        const auto whole = g.region_above_y(y);
        EXPECT_DOUBLE_EQ(whole.area, 40.0);
        EXPECT_DOUBLE_EQ(whole.cy, 5.0);
    }
    // A level at the top edge or above, or NaN, yields an empty region with area and centroid all
    // exactly zero.
    for (double y : {10.0, 10.5, 20.0, HUGE_VAL, std::nan("")}) {
        const auto none = g.region_above_y(y);
        EXPECT_EQ(none.area, 0.0);
        EXPECT_EQ(none.cx, 0.0);
        EXPECT_EQ(none.cy, 0.0);
    }
    EXPECT_DOUBLE_EQ(g.region_below_y(HUGE_VAL).area, 40.0);
    EXPECT_EQ(g.region_left_of_x(-3).area, 0.0);
}

TEST(Clip, HoleIsNotMaterial) {
    // The hole is a full-width strip from y 5 to 6, so above y = 4 lies 6 x 10 minus 10 = 50.
    const auto g = make({rect(0, 0, 10, 10)}, {rect(0, 5, 10, 6)});
    const auto above = g.region_above_y(4);
    EXPECT_DOUBLE_EQ(above.area, 50.0);
}

TEST(Symmetry, ParseWords) {
    using symmetry::Symmetry;
    // Parsing trims surrounding whitespace, ignores case and accepts the letters in either order.
    EXPECT_EQ(Symmetry::parse(" YZ ")->value, Symmetry::YZ);
    EXPECT_EQ(Symmetry::parse("Zy")->value, Symmetry::YZ);
    EXPECT_EQ(Symmetry::parse("z")->value, Symmetry::Z);
    // Trimming covers Unicode whitespace in UTF-8 as well as ASCII; the error below quotes the
    // word trimmed and lowered.
    EXPECT_EQ(Symmetry::parse("\xe2\x80\x83y\n")->value, Symmetry::Y);  // em space
    const auto bad = Symmetry::parse(" X ");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind(), error::Kind::Unsupported);
    EXPECT_EQ(bad.error().detail(), "unknown SYMETRIE \"x\" (expected Y, Z, or YZ)");
    // YZ expands to two flips, x negation first.
    EXPECT_EQ(Symmetry{Symmetry::YZ}.flips(),
              (std::vector<symmetry::Flip>{symmetry::Flip::NegateX, symmetry::Flip::NegateY}));
}

TEST(Symmetry, CompleteQuarterAndEmptyPart) {
    const auto quarter = make({rect(0, 0, 2, 1)});
    // Both flips of the [0, 2] x [0, 1] quarter give [-2, 2] x [-1, 1], four times the area.
    const auto whole = symmetry::complete_geometry(quarter, *symmetry::Symmetry::parse("yz"));
    ASSERT_TRUE(whole.ok());
    EXPECT_DOUBLE_EQ(whole->area(), 8.0);
    const auto b = whole->bounds();
    EXPECT_EQ((std::array{b.xmin, b.ymin, b.xmax, b.ymax}), (std::array{-2.0, -1.0, 2.0, 1.0}));
    const auto flat = symmetry::complete_geometry({{Ring{{0, 0}, {1, 0}, {2, 0}}, {}}}, {symmetry::Flip::NegateY});
    ASSERT_FALSE(flat.ok());
    EXPECT_EQ(flat.error().display(), "non-positive material area: net area <= 0");
}

TEST(PointPosition, ExactOnTheBoundary) {
    // locate picks a ring by index; ring 1 is the triangle whose hypotenuse is x + y = 1.
    const polygon::RingLocator loc({Ring{{0, 0}, {3, 0}, {3, 3}, {0, 3}}, Ring{{0, 0}, {1, 0}, {0, 1}}});
    EXPECT_EQ(loc.locate({1, 1}, 0), polygon::Position::Inside);
    EXPECT_EQ(loc.locate({3, 1.5}, 0), polygon::Position::Boundary);
    EXPECT_EQ(loc.locate({0, 0}, 0), polygon::Position::Boundary);
    // No tolerance applies: a point 1e-7 beyond the edge x = 3 is already outside.
    EXPECT_EQ(loc.locate({3.0000001, 1}, 0), polygon::Position::Outside);
    EXPECT_EQ(loc.locate({0.5, 0.5}, 1), polygon::Position::Boundary);  // on the hypotenuse
    EXPECT_EQ(loc.locate({0.25, 0.25}, 1), polygon::Position::Inside);
    EXPECT_EQ(loc.locate({1e9, 0}, 1), polygon::Position::Outside);
}

// A ring large enough for the banded index agrees with a plain crossing count.
TEST(PointPosition, ManyPointRing) {
    // A 5000-gon's edges sag only 1 - cos(pi / 5000), about 2e-7, inside the unit circle, so radii
    // 0.99 and 1.01 fall clearly inside and outside; a vertex itself must read as boundary.
    Ring circle;
    const int n = 5000;
    for (int i = 0; i < n; ++i) {
        const double t = 2 * std::numbers::pi * i / n;
        circle.push_back({std::cos(t), std::sin(t)});
    }
    const polygon::RingLocator loc({circle});
    for (double r : {0.0, 0.5, 0.99, 1.01, 2.0})
        for (int k = 0; k < 16; ++k) {
            const double t = 0.1 + 2 * std::numbers::pi * k / 16;
            const auto pos = loc.locate({r * std::cos(t), r * std::sin(t)}, 0);
            EXPECT_EQ(pos, r < 1 ? polygon::Position::Inside : polygon::Position::Outside) << r;
        }
    EXPECT_EQ(loc.locate(circle[17], 0), polygon::Position::Boundary);
}

// Collinear points (which the shape builders may leave in a region) change nothing.
TEST(Offset, CollinearPointsAreHarmless) {
    // The side midpoints are extra vertices; shrinking by 1 still gives 8 x 6 = 48.
    const auto g = Geometry::from_region({{Ring{{0, 0}, {5, 0}, {10, 0}, {10, 4}, {10, 8}, {5, 8}, {0, 8}, {0, 4}}, {}}});
    ASSERT_TRUE(g.ok());
    const auto inner = g->offset_perimeter(-1, 64);
    ASSERT_TRUE(inner.ok());
    EXPECT_NEAR(inner->area(), 8.0 * 6.0, 1e-12);
    // With 64 segments the corner arcs add about 3.1365, just under pi, to 80 + 36 = 116.
    const auto outer = g->offset_perimeter(1, 64);
    ASSERT_TRUE(outer.ok());
    // Rectangle grown by 1 with four quarter arcs of 16 segments: 64-gon area 32 sin(2 pi / 64).
    EXPECT_NEAR(outer->area(), 10 * 8 + 2 * (10 + 8) + 32 * std::sin(2 * std::numbers::pi / 64), 1e-9);
}

// A zero-width spike (the ring turns back on itself by 180 degrees at its tip) that
// the inward offset sweeps over bounds no material: the result is that of the ring
// without it. Spikes of the outline out of the material and of a hole into the void
// or (1 long, the offset distance) into the material.
TEST(Offset, ZeroWidthSpikeIsNoMaterial) {
    const Ring hole{{2, 2}, {2, 6}, {8, 6}, {8, 2}};
    // Cases 1 and 2 spike the outline outward, from (5, 0) down to y = -3 and from the corner (0,
    // 0) diagonally; cases 4 and 5 spike the hole edge at (5, 6), up 1 into the material or down 2
    // into the void.
    const std::vector<std::pair<Ring, Ring>> cases = {
        {rect(0, 0, 10, 8), {}},
        {{{0, 0}, {5, 0}, {5, -3}, {5, 0}, {10, 0}, {10, 8}, {0, 8}}, {}},
        {{{0, 0}, {-2, -2}, {0, 0}, {10, 0}, {10, 8}, {0, 8}}, {}},
        {rect(0, 0, 10, 8), hole},
        {rect(0, 0, 10, 8), {{2, 2}, {2, 6}, {5, 6}, {5, 7}, {5, 6}, {8, 6}, {8, 2}}},
        {rect(0, 0, 10, 8), {{2, 2}, {2, 6}, {5, 6}, {5, 4}, {5, 6}, {8, 6}, {8, 2}}},
    };
    // One reference per group, case 0 without a hole and case 3 with one; each must come before
    // the spiked cases it anchors, since they compare against the value it stores.
    double expected[2] = {0, 0};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [outer, h] = cases[i];
        std::vector<Ring> holes;
        if (!h.empty()) holes.push_back(h);
        const auto g = Geometry::from_region({{outer, holes}});
        ASSERT_TRUE(g.ok());
        const auto inner = g->offset_perimeter(-1, 64);
        ASSERT_TRUE(inner.ok()) << inner.error().display();
        const int plain = h.empty() ? 0 : 1;
        if (i == 0 || i == 3) expected[plain] = inner->area();
        EXPECT_NEAR(inner->area(), expected[plain], 1e-12) << "case " << i;
    }
    EXPECT_NEAR(expected[0], 8.0 * 6.0, 1e-12);
}

// The largest distance between two points, against every pair, for clouds that keep
// most points inside the octagon of extremes (a disc), none (a circle), few distinct
// ones (a line, a point) and clouds turned and moved far from the origin.
TEST(Diameter, EveryPairAgreesTurnedAndMoved) {
    // Seed 7 makes every cloud repeatable.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    auto brute = [](const Ring& r) {
        double best = 0.0;
        for (std::size_t i = 0; i < r.size(); ++i)
            for (std::size_t j = i + 1; j < r.size(); ++j)
                best = std::max(best, std::hypot(r[i].x - r[j].x, r[i].y - r[j].y));
        return best;
    };
    for (int trial = 0; trial < 200; ++trial) {
        Ring cloud;
        // kind cycles through disc, circle, line, single point and 5:1 ellipse; n runs from 1 to
        // 300, so one-point clouds of diameter 0 also occur.
        const int kind = trial % 5, n = 1 + static_cast<int>(u(rng) * 300);
        for (int k = 0; k < n; ++k) {
            // Taking the square root of a uniform radius spreads disc points evenly over area.
            const double t = 2 * std::numbers::pi * u(rng), r = kind == 1 ? 1.0 : std::sqrt(u(rng));
            if (kind == 2) cloud.push_back({u(rng), 2 * u(rng)});  // ...on one line below
            else if (kind == 3) cloud.push_back({0.25, -3.0});
            else cloud.push_back({r * std::cos(t) * (kind == 4 ? 5.0 : 1.0), r * std::sin(t)});
            // For the line kind the y drawn above is overwritten, putting every point on y = 2x
            // for x in [0, 1].
            if (kind == 2) cloud.back().y = 2 * cloud.back().x;
        }
        const double a = 2 * std::numbers::pi * u(rng), c = std::cos(a), s = std::sin(a);
        // Shifts are 0 or 1.6e7 in x and 0, -3e6 or -6e6 in y; at 1.6e7 one rounding is about
        // 3.6e-9, hence the looser 1e-8 bound for moved clouds.
        const double dx = (trial % 2) * 1.6e7, dy = (trial % 3) * -3e6;
        Ring moved;
        for (const Point& p : cloud) moved.push_back({dx + c * p.x - s * p.y, dy + s * p.x + c * p.y});
        const double d = brute(cloud);
        EXPECT_NEAR(geometry::diameter(std::vector<Ring>{cloud}), d, 1e-15 * (d + 1)) << trial;
        EXPECT_NEAR(geometry::diameter(std::vector<Ring>{moved}), d, 1e-8 * (d + 1)) << trial;
    }
    // Hulls of thousands of corners, where the calipers take over: circles and ellipses.
    for (int trial = 0; trial < 6; ++trial) {
        Ring ring;
        // Stretches 1 to 6 give diameters of 2 to 12, so the bound grows with stretch; angles are
        // jittered by up to half a step, and the centre sits 1e5 along x.
        const double a = 2 * std::numbers::pi * u(rng), stretch = 1.0 + trial;
        for (int k = 0; k < 3000; ++k) {
            const double t = 2 * std::numbers::pi * (k + u(rng) * 0.5) / 3000;
            const double x = stretch * std::cos(t), y = std::sin(t);
            ring.push_back({1e5 + std::cos(a) * x - std::sin(a) * y, std::sin(a) * x + std::cos(a) * y});
        }
        EXPECT_NEAR(geometry::diameter(std::vector<Ring>{ring}), brute(ring), 1e-9 * stretch) << trial;
    }
    // No rings at all give a diameter of 0.
    EXPECT_EQ(geometry::diameter(std::vector<Ring>{}), 0.0);
    // The 1000 square's diameter is 1000 sqrt 2, so its tolerance is 1e-7 of that; the 0.1 square
    // would get 1.41e-8 by the same ratio but gets 1e-7.
    EXPECT_DOUBLE_EQ(geometry::touching_tolerance(std::vector<Ring>{rect(0, 0, 1000, 1000)}), std::sqrt(2.0) * 1e-4);
    EXPECT_DOUBLE_EQ(geometry::touching_tolerance(std::vector<Ring>{rect(0, 0, 0.1, 0.1)}), 1e-7);
}
