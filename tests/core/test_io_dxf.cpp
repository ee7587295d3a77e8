// DXF tessellation, stitching and the reader's parsing of in-memory drawings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/io/dxf.hpp"

using namespace varnok::io::dxf;
using varnok::geometry::Point;

namespace {

constexpr double kPi = 3.141592653589793;

// Unwraps a Result for a test: a failed result is recorded as a test failure with its error text,
// and an empty Path is returned so the test can go on and report further mismatches.
Path ok(varnok::Result<Path> r) {
    EXPECT_TRUE(r.ok()) << r.error().display();
    return r.ok() ? *r : Path{};
}

void expect_point(Point p, double x, double y, double tol = 1e-12) {
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
}

// The stitching rule as a plain linear scan, to hold the indexed version to.
std::vector<Path> chain_by_scan(std::vector<Path> open, double tol) {
    // pieces is the pool still to be chained and loops the output; d is plain Euclidean distance,
    // the same measure the tolerance is compared against.
    std::vector<Path> pieces, loops;
    auto d = [](Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); };
    // Pieces of no length (every point on the first) are left out.
    for (auto& p : open)
        if (p.size() >= 2 && std::any_of(p.begin(), p.end(), [&](Point q) { return d(q, p.front()) > 1e-9; }))
            pieces.push_back(p);
    // Each round seeds a chain with the last remaining piece and grows it until it closes or both
    // of its ends are stuck.
    while (!pieces.empty()) {
        Path chain = pieces.back();
        pieces.pop_back();
        // Counts dead ends: after the first miss the chain is reversed so it can grow from its
        // other end; after the second it is dropped, so open chains never reach the output.
        int misses = 0;
        for (;;) {
            // At least three points are needed, so a single two-point piece never closes on
            // itself. The duplicate closing point is removed: for the back-and-forth pair,
            // (0,0),(1,0),(0,0) becomes the two-point loop (0,0),(1,0).
            if (chain.size() >= 3 && d(chain.front(), chain.back()) <= tol) {
                chain.pop_back();
                loops.push_back(chain);
                break;
            }
            std::size_t found = pieces.size();
            bool rev = false;
            // Tie rule the indexed search must reproduce: the lowest-indexed matching piece wins,
            // and within one piece a matching front beats a matching back, which reverses the
            // piece. A negative tol matches nothing.
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                if (d(pieces[i].front(), chain.back()) <= tol) { found = i; break; }
                if (d(pieces[i].back(), chain.back()) <= tol) { found = i; rev = true; break; }
            }
            if (found == pieces.size()) {
                if (++misses == 2) break;
                std::reverse(chain.begin(), chain.end());
                continue;
            }
            Path piece = pieces[found];
            pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(found));
            if (rev) std::reverse(piece.begin(), piece.end());
            // The piece's first point lies within tol of the chain's end, so it is skipped rather
            // than duplicated.
            chain.insert(chain.end(), piece.begin() + 1, piece.end());
        }
    }
    return loops;
}

}  // namespace

TEST(DxfArc, SweepsAndCounts) {
    // 270 -> 90 turns counter-clockwise through 0: half a turn, 32 of 64 segments.
    Path half = ok(arc_points(64, 0, 0, 1, 270, 90));
    // 32 segments give 33 points; index 16 is the midpoint, at angle 0.
    ASSERT_EQ(half.size(), 33u);
    expect_point(half.front(), 0, -1);
    expect_point(half[16], 1, 0);
    expect_point(half.back(), 0, 1);
    // Equal angles: the start point twice.
    Path same = ok(arc_points(64, 1, 2, 3, 30, 30));
    ASSERT_EQ(same.size(), 2u);
    EXPECT_EQ(same[0], same[1]);
    // End + 360 still below start: a negative sweep, one segment ending at start + sweep.
    Path neg = ok(arc_points(64, 0, 0, 1, 800, 10));
    ASSERT_EQ(neg.size(), 2u);
    // Here the sweep is 370 - 800 = -430 degrees, so the end lands at 800 - 430 = 370 degrees,
    // which is 10 degrees plus one full turn.
    const double a = (10 * kPi / 180 + 2 * kPi);
    expect_point(neg[1], std::cos(a), std::sin(a));
    // n = 0: the chord.
    EXPECT_EQ(ok(arc_points(0, 0, 0, 1, 0, 180)).size(), 2u);
}

TEST(DxfArc, HostileCountsAreErrorsNotAllocations) {
    // A sweep of 1e300 degrees at 64 segments per turn, and a count of UINT64_MAX, must both be
    // refused by the segment cap before any points are allocated.
    for (auto r : {arc_points(64, 0, 0, 1, 0, 1e300), arc_points(UINT64_MAX, 0, 0, 1, 0, 90),
                   bulge_arc(UINT64_MAX, {0, 0}, {1, 0}, 1.0)}) {
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().display().find("more than 1000000 segments"), std::string::npos)
            << r.error().display();
    }
}

TEST(DxfBulge, HalfAndQuarterCircles) {
    // Bulge 1 from (0,0) to (2,0): counter-clockwise half circle below the chord.
    Path down = ok(bulge_arc(4, {0, 0}, {2, 0}, 1.0));
    // Only interior points are returned. With 4 segments per full turn, a half circle spans 2
    // segments and so has 1 interior point.
    ASSERT_EQ(down.size(), 1u);
    expect_point(down[0], 1, -1);
    Path up = ok(bulge_arc(4, {0, 0}, {2, 0}, -1.0));
    ASSERT_EQ(up.size(), 1u);
    expect_point(up[0], 1, 1);
    // tan(22.5 deg) from (1,0) to (0,1): a quarter of the unit circle about the origin.
    Path q = ok(bulge_arc(64, {1, 0}, {0, 1}, std::tan(kPi / 8)));
    // A quarter turn at 64 per turn is 16 segments, so 15 interior points; point i sits at (i + 1)
    // sixteenths of 90 degrees.
    ASSERT_EQ(q.size(), 15u);
    for (std::size_t i = 0; i < q.size(); ++i) {
        const double ang = (static_cast<double>(i) + 1) * (kPi / 2) / 16;
        expect_point(q[i], std::cos(ang), std::sin(ang));
    }
    // Too few segments, or coincident ends: nothing inserted.
    EXPECT_TRUE(ok(bulge_arc(64, {0, 0}, {1, 0}, 0.01)).empty());
    EXPECT_TRUE(ok(bulge_arc(64, {0, 0}, {0, 5e-13}, 1.0)).empty());
}

TEST(DxfPolyline, ClosingBulgeOnlyWhenClosed) {
    LwPolylineEntity e;
    e.vertices = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 1.0}};  // last bulge arcs back to (0,0)
    e.flags = 1;
    Path closed = ok(lwpolyline_points(e, 4));
    ASSERT_EQ(closed.size(), 5u);
    // With n = 4 the closing bulge of 1 adds one interior point between (0,2) and (0,0).
    expect_point(closed[4], -1, 1);  // counter-clockwise half circle left of x = 0
    e.flags = 0;
    // When open, the last vertex's bulge has no following vertex and is ignored, leaving the four
    // vertices.
    EXPECT_EQ(ok(lwpolyline_points(e, 4)).size(), 4u);
    // Tiny bulges insert nothing; the first vertex is never repeated.
    PolylineEntity p;
    p.flags = 1;
    p.vertices = {{0, 0, 1e-13}, {1, 0, 0}, {1, 1, 0}};
    // Three vertices come back: the bulge of 1e-13 adds nothing, and closing adds no copy of
    // (0,0).
    EXPECT_EQ(ok(polyline_points(p, 64)).size(), 3u);
    EXPECT_TRUE(ok(polyline_points(PolylineEntity{}, 64)).empty());
}

TEST(DxfSpline, QuadraticBezierMatchesBernstein) {
    SplineEntity s;
    s.degree = 2;
    s.knots = {0, 0, 0, 1, 1, 1};
    s.control = {{0, 0}, {1, 2}, {2, 0}};
    auto r = spline_points(s, 4);
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r->has_value());
    const Path& pts = **r;
    ASSERT_EQ(pts.size(), 13u);  // m = max(4, 4 * 3) = 12 segments
    for (std::size_t i = 0; i < pts.size(); ++i) {
        // The parameter is sampled uniformly over [0, 1]. b0 drops out of the sum because the
        // first control point is the origin.
        const double t = static_cast<double>(i) / 12;
        const double b0 = (1 - t) * (1 - t), b1 = 2 * t * (1 - t), b2 = t * t;
        expect_point(pts[i], b1 * 1 + b2 * 2, b1 * 2);
        (void)b0;
    }
}

TEST(DxfSpline, FallbacksAndLimits) {
    SplineEntity s;
    s.degree = 3;
    s.knots = {0, 1};  // wrong count
    s.control = {{0, 0}, {1, 1}, {2, 0}};
    s.fit = {{5, 5}, {6, 6}};
    // The knot count does not fit 3 control points of degree 3, so the fit points are used when
    // there are at least two.
    EXPECT_EQ(**spline_points(s, 64), s.fit);
    s.fit.resize(1);
    // With one fit point left, the control polygon is returned instead.
    EXPECT_EQ(**spline_points(s, 64), s.control);
    s.control.resize(1);
    // With neither list usable, the result is ok but holds no path.
    EXPECT_FALSE(spline_points(s, 64)->has_value());
    // A huge degree over many control points is refused instead of running for hours.
    SplineEntity big;
    big.degree = 2999;
    for (int i = 0; i < 3000; ++i) big.control.push_back({double(i), 0});
    // 6000 knots = 3000 control points + degree 2999 + 1, so the count is consistent and the
    // refusal comes from cost alone.
    for (int i = 0; i < 6000; ++i) big.knots.push_back(i);
    auto r = spline_points(big, 64);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().detail().find("too costly"), std::string::npos);
}

TEST(DxfChain, SquareFromShuffledLinesAndLostChains) {
    std::vector<Path> lines = {{{1, 0}, {1, 1}}, {{0, 1}, {0, 0}}, {{0, 0}, {1, 0}}, {{0, 1}, {1, 1}}};
    auto loops = chain_open(lines, 1e-9);
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0].size(), 4u);
    // An unclosed chain and a back-and-forth pair.
    EXPECT_TRUE(chain_open({{{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}}, 1e-9).empty());
    auto pair = chain_open({{{0, 0}, {1, 0}}, {{1, 0}, {0, 0}}}, 1e-9);
    ASSERT_EQ(pair.size(), 1u);
    EXPECT_EQ(pair[0].size(), 2u);
    // A negative tolerance joins nothing, so no loop forms.
    EXPECT_TRUE(chain_open(lines, -1.0).empty());
    // An open polyline ending on its start closes alone, without its duplicate end.
    auto self = chain_open({{{0, 0}, {1, 0}, {1, 1}, {0, 1e-9}}}, 1e-6);
    ASSERT_EQ(self.size(), 1u);
    EXPECT_EQ(self[0], (Path{{0, 0}, {1, 0}, {1, 1}}));
}

// The grid index must pick exactly the piece the linear scan picks, including ties
// between pieces and between the two ends of one piece.
TEST(DxfChain, IndexedSearchEqualsTheLinearScan) {
    // The fixed seed keeps failures reproducible. Coordinates on a 6 x 6 grid make coincident
    // ends, ties and zero-length pieces common; tolerances run from exact matching (0) to
    // everything in reach (100).
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(0, 5);
    for (double tol : {0.0, 0.5, 1.0, 3.0, 100.0}) {
        for (int round = 0; round < 200; ++round) {
            std::vector<Path> pieces;
            const int n = 1 + round % 25;
            for (int i = 0; i < n; ++i) {
                Path p;
                const int len = 1 + static_cast<int>(rng() % 3);
                for (int k = 0; k <= len; ++k) p.push_back({double(coord(rng)), double(coord(rng))});
                pieces.push_back(p);
            }
            EXPECT_EQ(chain_open(pieces, tol), chain_by_scan(pieces, tol)) << "tol " << tol << " round " << round;
        }
    }
}

TEST(DxfLayered, UnitsScaleAndLimits) {
    Drawing d;
    // Units 6 means metres, so coordinates scale by 1000 to millimetres; the circle tessellates to
    // 64 points with default options.
    d.units = 6;  // metres
    d.entities.push_back(Entity{"L", LineEntity{{0, 0}, {1, 2}}});
    d.entities.push_back(Entity{"L", CircleEntity{0, 0, 1}});
    DxfOptions o;
    auto r = layered_from_drawing(d, o);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->assumed_millimetres);
    expect_point(r->open[0].path[1], 1000, 2000);
    EXPECT_EQ(r->closed[0].path.size(), 64u);
    // An explicit unit_scale overrides the drawing's units: (1,2) becomes (2,4) rather than
    // (1000,2000).
    o.unit_scale = 2.0;
    expect_point(layered_from_drawing(d, o)->open[0].path[1], 2, 4);
    for (double bad : {0.0, -1.0, double(NAN), double(INFINITY)}) {
        o.unit_scale = bad;
        auto e = layered_from_drawing(d, o);
        ASSERT_FALSE(e.ok());
        EXPECT_NE(e.error().detail().find("unit_scale must be a finite positive number"), std::string::npos);
    }
    // Coordinates that overflow once scaled.
    o.unit_scale = 1e10;
    d.entities.push_back(Entity{"big", LineEntity{{0, 0}, {1e300, 0}}});
    auto e = layered_from_drawing(d, o);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().detail(), "LINE on layer \"big\" gives a non-finite coordinate after tessellation and unit scaling");
    // With no units in the drawing and no override, millimetres are assumed and flagged.
    d.units = 0;
    o.unit_scale.reset();
    d.entities.pop_back();
    EXPECT_TRUE(layered_from_drawing(d, o)->assumed_millimetres);
}

TEST(DxfReader, TextFormWithCrlfAndPaddedCodes) {
    std::string text =
        "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$INSUNITS\r\n 70\r\n     1\r\n  0\r\nENDSEC\r\n"
        "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n"
        "  0\r\nPOLYLINE\r\n  8\r\nWeb \r\n 70\r\n     1\r\n"
        "  0\r\nVERTEX\r\n 10\r\n1.5\r\n 20\r\n-2\r\n 42\r\n0.5\r\n"
        "  0\r\nVERTEX\r\n 10\r\n3\r\n 20\r\n4\r\n"
        "  0\r\nSEQEND\r\n"
        "  0\r\nSPLINE\r\n 71\r\n3\r\n 40\r\n0\r\n 40\r\n1\r\n 10\r\n1\r\n 20\r\n2\r\n 11\r\n7\r\n 21\r\n8\r\n"
        "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
    auto r = parse_drawing(text);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->units, 1);
    ASSERT_EQ(r->entities.size(), 2u);
    EXPECT_EQ(r->entities[0].layer, "Web ");  // byte for byte
    const auto& pl = std::get<PolylineEntity>(r->entities[0].shape);
    EXPECT_EQ(pl.flags, 1);
    ASSERT_EQ(pl.vertices.size(), 2u);
    EXPECT_EQ(pl.vertices[0].bulge, 0.5);
    EXPECT_EQ(pl.vertices[1].y, 4.0);
    const auto& sp = std::get<SplineEntity>(r->entities[1].shape);
    // The SPLINE has no group 8, so it gets the default layer "0".
    EXPECT_EQ(r->entities[1].layer, "0");
    EXPECT_EQ(sp.degree, 3);
    // Knots are stored as read; their count is not checked by the reader.
    EXPECT_EQ(sp.knots, (std::vector<double>{0, 1}));
    // Groups 11 and 21 give one fit point, separate from the control point read from groups 10 and
    // 20.
    EXPECT_EQ(sp.fit, (std::vector<Point>{{7, 8}}));
}

TEST(DxfReader, MalformedTextIsAnErrorText) {
    const std::string head = "0\nSECTION\n2\nENTITIES\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "no DXF data (empty file)"},
        {"hello\nworld\n", "line 1: invalid group code \"hello\""},
        {"0\n", "line 1: group code 0 has no value line (truncated file?)"},
        {"0\nSECTION\n2\nENTITIES\n0\nENDSEC\n", "missing EOF marker (truncated file?)"},
        {head + "0\nLINE\n", "section \"ENTITIES\" is not closed by ENDSEC (truncated file?)"},
        {head + "0\nEOF\n", "section \"ENTITIES\" is not closed by ENDSEC (truncated file?)"},
        {head + "0\nLINE\n10\nabc\n0\nENDSEC\n0\nEOF\n", "line 7: group code 10 value \"abc\" is not a number (in LINE)"},
        {head + "0\nARC\n40\nnan\n0\nENDSEC\n0\nEOF\n", "line 7: group code 40 value is not a finite number (in ARC)"},
        {head + "0\nLWPOLYLINE\n70\n1.5\n0\nENDSEC\n0\nEOF\n", "line 7: group code 70 value \"1.5\" is not an integer (in LWPOLYLINE)"},
        {"1\nx\n0\nEOF\n", "line 1: expected group code 0, found group code 1"},
        {"0\nBLOCK\n", "line 1: expected SECTION or EOF, found \"BLOCK\""},
        {"0\nSECTION\n1\nX\n", "line 3: expected the section name (group code 2), found group code 1"},
    };
    // Each malformed input must fail with exactly this message, line numbers included.
    for (const auto& [text, message] : cases) {
        auto r = parse_drawing(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error().detail(), message) << text;
    }
}

TEST(DxfReader, MissingFileAndNonRegularPaths) {
    auto missing = load_layered("/nonexistent/x.dxf", DxfOptions{});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().display(),
              "import error: DXF load failed: \"/nonexistent/x.dxf\": No such file or directory");
    // A directory exists but is rejected as not a regular file, with a message distinct from the
    // missing-file case.
    auto dir = load_layered("/tmp", DxfOptions{});
    ASSERT_FALSE(dir.ok());
    EXPECT_EQ(dir.error().detail(), "DXF load failed: \"/tmp\": not a regular file");
}
