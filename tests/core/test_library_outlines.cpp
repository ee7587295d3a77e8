// Exact outline rings of the shape library: the order and the points themselves, which
// the geometry construction re-orders and thins out before Python sees them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/library/bridge.hpp"
#include "core/library/primitive.hpp"
#include "core/library/steel.hpp"

using namespace varnok;
using geometry::Point;
using geometry::Ring;

namespace {

// Checks the point count with ASSERT first, so a ring of the wrong length stops the test before
// indexing past its end. Then it compares each coordinate to 1e-12 and tags any failure with its
// point index.
void expect_ring(const Ring& got, const Ring& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-12) << "point " << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-12) << "point " << i;
    }
}

// Fails the test if the outline was built, and then returns an empty string so the caller's
// message comparison fails too, instead of reading the error of a success.
std::string detail_of(const Result<library::Outline>& r) {
    EXPECT_FALSE(r.ok());
    return r.ok() ? std::string() : r.error().display();
}

}  // namespace

// A zero radius collapses the arc to its centre (2, 3), both for a count of 0 and of 7 and in
// either direction.
TEST(CornerArc, ZeroRadiusIsOnePointWhateverTheCount) {
    expect_ring(library::draw_radius(0, true, 2, 3, 0.0, 0, library::kHalfPi), {{2, 3}});
    expect_ring(library::draw_radius(7, false, 2, 3, 0.0, 0, library::kHalfPi), {{2, 3}});
}

TEST(CornerArc, CountsAndDirections) {
    // A count of 0 with a nonzero radius gives no points. A count of 1 gives only the start point:
    // centre (0, 0), radius 2 and start angle pi give (-2, 0).
    EXPECT_TRUE(library::draw_radius(0, true, 0, 0, 1, 0, library::kHalfPi).empty());
    expect_ring(library::draw_radius(1, true, 0, 0, 2, library::kPi, library::kHalfPi), {{-2, 0}});
    // Both tangent points; clockwise from 3pi/2 ends at pi.
    expect_ring(library::draw_radius(2, false, 1, 1, 1, library::kThreeHalfPi, library::kHalfPi),
                {{1, 0}, {0, 1}});
    // Three points over a quarter turn are evenly spaced and include both ends: (1, 0), the
    // 45-degree point (sqrt 0.5, sqrt 0.5) and (0, 1).
    auto arc = library::draw_radius(3, true, 0, 0, 1, 0, library::kHalfPi);
    expect_ring(arc, {{1, 0}, {std::sqrt(0.5), std::sqrt(0.5)}, {0, 1}});
}

TEST(IShape, SharpRingAndFilletsWithoutPoints) {
    // r = 0: the twelve corners in outline order.
    auto sharp = library::steel::i_section_outline(200, 100, 10, 6, 0, 5);
    ASSERT_TRUE(sharp.ok());
    // The web of thickness 6 is centred in the width 100, so its faces lie at (100 - 6) / 2 = 47
    // and 53.
    expect_ring(sharp->outers[0], {{0, 0}, {100, 0}, {100, 10}, {53, 10}, {53, 190}, {100, 190},
                                   {100, 200}, {0, 200}, {0, 190}, {47, 190}, {47, 10}, {0, 10}});
    // r > 0, n_r = 0: the fillets vanish and the full rectangle is left.
    auto hollowed = library::steel::i_section_outline(200, 100, 10, 6, 8, 0);
    ASSERT_TRUE(hollowed.ok());
    expect_ring(hollowed->outers[0], {{0, 0}, {100, 0}, {100, 10}, {100, 190}, {100, 200}, {0, 200},
                                      {0, 190}, {0, 10}});
}

TEST(Cross, FilletsWithoutPointsLeaveEightVertices) {
    // The arms are centred on the origin. With no fillet points, each inner corner joins the next
    // arm's face directly, for example (5, -50) to (40, -5).
    auto r = library::primitives::cruciform_section_outline(100, 80, 10, 5, 0);
    ASSERT_TRUE(r.ok());
    expect_ring(r->outers[0], {{-5, -50}, {5, -50}, {40, -5}, {40, 5}, {5, 50}, {-5, 50}, {-40, 5},
                               {-40, -5}});
}

TEST(Angle, FlushToeDropsTheLegCorners) {
    auto flush = library::steel::angle_section_outline(100, 80, 10, 0, 10, 2);
    ASSERT_TRUE(flush.ok());
    // 1 + 2 + 1 + 2 points: the toe arcs start on the outer faces at (b, 0) and end at (0, d).
    expect_ring(flush->outers[0], {{0, 0}, {80, 0}, {70, 10}, {10, 10}, {10, 90}, {0, 100}});
    // A toe radius of 0 leaves the toes square, so (80, 10) and (10, 100) come back as corners.
    auto sharp_toe = library::steel::angle_section_outline(100, 80, 10, 0, 0, 2);
    ASSERT_TRUE(sharp_toe.ok());
    expect_ring(sharp_toe->outers[0], {{0, 0}, {80, 0}, {80, 10}, {10, 10}, {10, 100}, {0, 100}});
}

TEST(Bulb, SharpBulbIsFiveVertices) {
    auto r = library::steel::bulb_section_outline(120, 20, 8, 0, 4);
    ASSERT_TRUE(r.ok());
    expect_ring(r->outers[0], {{-4, 0}, {4, 0}, {4, 120 - 0.5773502691896257 * 20}, {24, 120},
                               {-4, 120}});
}

TEST(Cee, NoLipEndsTheFlangesSquare) {
    // A lip of 0 ends each flange flat, with the inner faces at t = 2 and d - t = 98.
    auto r = library::steel::cee_section_outline(100, 50, 0, 2, 0, 3);
    ASSERT_TRUE(r.ok());
    expect_ring(r->outers[0], {{0, 0}, {50, 0}, {50, 2}, {2, 2}, {2, 98}, {50, 98}, {50, 100},
                               {0, 100}});
}

TEST(Zed, SharpZedIsPointSymmetricAboutItsCentre) {
    const double t = 2, d = 100;
    auto r = library::steel::zed_section_outline(d, 40, 40, 10, t, 0, 3);
    ASSERT_TRUE(r.ok());
    const Ring& ring = r->outers[0];
    for (const Point& p : ring) {
        // A half turn about (t / 2, d / 2) sends p to (t - p.x, d - p.y). The nested search
        // requires every point's image to be somewhere in the ring, in any order.
        Point q{t - p.x, d - p.y};
        bool found = false;
        for (const Point& o : ring) found |= std::abs(o.x - q.x) < 1e-12 && std::abs(o.y - q.y) < 1e-12;
        EXPECT_TRUE(found) << p.x << ", " << p.y;
    }
}

TEST(Asymmetric, HaunchOfNoWidthIsDrawnAt45Degrees) {
    // The haunch of zero width runs from (5, 88) to (7, 90), so its rise of 2 equals its run of 2.
    auto r = library::steel::i_section_asymmetric_outline(100, 10, 60, 80, 10, 12, 2, 0, 0, 0);
    ASSERT_TRUE(r.ok());
    expect_ring(r->outers[0], {{-40, 0}, {40, 0}, {40, 12}, {5, 12}, {5, 88}, {7, 90}, {30, 90},
                               {30, 100}, {-30, 100}, {-30, 90}, {-7, 90}, {-5, 88}, {-5, 12},
                               {-40, 12}});
}

TEST(Tee, CantileveredTableWithoutHaunchIsEightVertices) {
    auto r = library::steel::tee_encorbellement_outline(100, 200, 10, 20, 80, 0, 0);
    ASSERT_TRUE(r.ok());
    // The table underside slopes from the web face at (20, 80) to the tip at (100, 90), and the
    // other side mirrors it.
    expect_ring(r->outers[0], {{-20, 0}, {20, 0}, {20, 80}, {100, 90}, {100, 100}, {-100, 100},
                               {-100, 90}, {-20, 80}});
}

TEST(Caisson, CrownPointAndVerticalWebs) {
    auto r = library::steel::caisson_section_outline(200, 1000, 20, 30, 200, 25, 20, 30, 0, 10, 0,
                                                     0, 0, 0, 0, 0, 0);
    ASSERT_TRUE(r.ok());
    // The top rises from the edges at 200 to the crown point (0, 210). The hole's walls stand
    // vertical at x = ±270, running from y 20 to 175.
    expect_ring(r->outers[0], {{-300, 0}, {300, 0}, {300, 170}, {500, 180}, {500, 200}, {0, 210},
                               {-500, 200}, {-500, 180}, {-300, 170}});
    expect_ring(r->holes[0], {{-270, 20}, {270, 20}, {270, 175}, {-270, 175}});
}

TEST(Caisson, HaunchAsHighAsTheWebRootIsRejected) {
    // y_r = ht - ho = 170: a haunch of that height would leave the web no height at all.
    auto r = library::steel::caisson_section_outline(200, 1000, 20, 30, 200, 25, 20, 30, 0, 0, 0,
                                                     0, 0, 0, 0, 170, 10);
    // The refusal comes back as an error whose displayed text names the kind first and then the
    // shape's own message.
    EXPECT_EQ(detail_of(r), "degenerate polygon: CAISSON: cantilever joue exceeds the web height "
                            "(hj) or reaches the centre (lj)");
}
