// Mesh generation and mesh measures against hand-countable meshes and closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "core/geometry/geometry.hpp"
#include "core/mesh/mesh.hpp"

using namespace varnok::mesh;
using varnok::error::Kind;

namespace {

using Polygons = std::vector<PolygonRings>;

Ring rectangle(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// Parallel-flange I outline without root radii: depth d, width b, flange tf, web tw.
Ring i_outline(double d, double b, double tf, double tw) {
    const double w = (b - tw) / 2;
    return {{0, 0}, {b, 0}, {b, tf}, {b - w, tf}, {b - w, d - tf}, {b, d - tf}, {b, d}, {0, d},
            {0, d - tf}, {w, d - tf}, {w, tf}, {0, tf}};
}

Mesh generated(const Polygons& polys, MeshOptions opt, const std::vector<Point>& seeds = {}) {
    auto r = generate_with_seeds(polys, opt, seeds);
    EXPECT_TRUE(r.ok()) << r.error().display();
    return r.ok() ? *r : Mesh{};
}

varnok::Error failure(const Polygons& polys, MeshOptions opt, const std::vector<Point>& seeds = {}) {
    auto r = generate_with_seeds(polys, opt, seeds);
    EXPECT_FALSE(r.ok());
    return r.ok() ? varnok::Error(Kind::Unsupported, "") : r.error();
}

double signed_area(const Mesh& m, const Tri6& e) {
    const Point &a = m.nodes[e[0]], &b = m.nodes[e[1]], &c = m.nodes[e[2]];
    return ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2;
}

Point centroid(const Mesh& m, const Tri6& e) {
    const Point &a = m.nodes[e[0]], &b = m.nodes[e[1]], &c = m.nodes[e[2]];
    return {(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3};
}

}  // namespace

TEST(MeshGeneration, SquareNeedsNoRefinement) {
    const Mesh m = generated({{rectangle(0, 0, 10, 10)}}, {100, 30, 200000});
    ASSERT_EQ(m.elements.size(), 2u);
    EXPECT_EQ(m.nodes.size(), 9u);
    EXPECT_EQ(m.n_corner_nodes, 4u);
    EXPECT_DOUBLE_EQ(m.min_angle_deg, 45);
    EXPECT_DOUBLE_EQ(m.max_area, 50);
    EXPECT_EQ(m.regions, (varnok::memory::Vector<std::uint64_t>{0, 0}));
    // First element: nodes 0..5; the second adds one corner and two midsides and
    // reuses the diagonal midside.
    EXPECT_EQ(m.elements[0], (Tri6{0, 1, 2, 3, 4, 5}));
    int reused = 0, fresh = 0;
    for (auto n : m.elements[1]) (n < 6 ? reused : fresh) += 1;
    EXPECT_EQ(fresh, 3);
    EXPECT_EQ(reused, 3);
    const auto [a, cx, cy, ixx, iyy, ixy] = area_moments(m);
    EXPECT_DOUBLE_EQ(a, 100);
    EXPECT_DOUBLE_EQ(cx, 5);
    EXPECT_DOUBLE_EQ(cy, 5);
    EXPECT_NEAR(ixx, 1e4 / 12, 1e-9);  // b h^3 / 12
    EXPECT_NEAR(iyy, 1e4 / 12, 1e-9);
    EXPECT_NEAR(ixy, 0, 1e-9);
    EXPECT_DOUBLE_EQ(boundary_perimeter(m), 40);
}

TEST(MeshGeneration, EquilateralTriangleNumbering) {
    const double h = std::sqrt(3.0) / 2;
    const Mesh m = generated({{{{0, 0}, {1, 0}, {0.5, h}}}}, {1, 30, 0});
    ASSERT_EQ(m.elements.size(), 1u);
    EXPECT_EQ(m.elements[0], (Tri6{0, 1, 2, 3, 4, 5}));
    const auto& n = m.nodes;
    for (int k = 0; k < 3; ++k) {
        const Point &a = n[k], &b = n[(k + 1) % 3];
        EXPECT_EQ(n[3 + k].x, (a.x + b.x) * 0.5);
        EXPECT_EQ(n[3 + k].y, (a.y + b.y) * 0.5);
    }
    EXPECT_NEAR(m.min_angle_deg, 60, 1e-9);
}

TEST(MeshGeneration, ClosedAndOpenRingsGiveTheSameMesh) {
    Ring open = i_outline(100, 60, 8, 6);
    Ring closed = open;
    closed.push_back(open.front());
    const Mesh a = generated({{open}}, {20, 30, 0});
    const Mesh b = generated({{closed}}, {20, 30, 0});
    ASSERT_EQ(a.nodes.size(), b.nodes.size());
    for (std::size_t i = 0; i < a.nodes.size(); ++i) EXPECT_EQ(a.nodes[i], b.nodes[i]);
    EXPECT_EQ(a.elements, b.elements);
}

// Plate 100 x 60 with a 40 x 20 hole: nothing meshed in the hole, and the boundary
// counts the hole's edges too.
TEST(MeshGeneration, HoleIsLeftOut) {
    const Mesh m = generated({{rectangle(0, 0, 100, 60), rectangle(30, 20, 70, 40)}}, {10, 30, 0});
    for (const Tri6& e : m.elements) {
        const Point c = centroid(m, e);
        EXPECT_FALSE(c.x > 30 && c.x < 70 && c.y > 20 && c.y < 40);
    }
    EXPECT_NEAR(area_moments(m)[0], 6000 - 800, 1e-9);
    EXPECT_NEAR(boundary_perimeter(m), 320 + 120, 1e-9);
}

TEST(MeshGeneration, FromGeometryRings) {
    auto g = varnok::geometry::Geometry::from_contours({rectangle(0, 0, 100, 60)}, {rectangle(30, 20, 70, 40)});
    ASSERT_TRUE(g.ok());
    auto m = generate_with_seeds(*g, {10, 30, 0}, {});
    ASSERT_TRUE(m.ok()) << m.error().display();
    EXPECT_NEAR(area_moments(*m)[0], 5200, 1e-9);
    EXPECT_NEAR(boundary_perimeter(*m), 440, 1e-9);
}

TEST(MeshGeneration, NestedIslandInHoleIsMaterial) {
    // Even-odd rule: an island inside a hole is material again.
    const Mesh m = generated({{rectangle(0, 0, 100, 100), rectangle(20, 20, 80, 80)}, {rectangle(40, 40, 60, 60)}},
                             {50, 30, 0});
    EXPECT_NEAR(area_moments(m)[0], 10000 - 3600 + 400, 1e-9);
}

// A hole edge on the outline's, or an island edge on its hole's, bounds nothing: the
// hole opens into the outside and the island joins the material around it, whether
// the edges coincide or lie a rounding apart.
TEST(MeshGeneration, EdgesLaidOnEachOtherBoundNothing) {
    for (const double eps : {0.0, 1e-15, 1e-12}) {
        // The square less the trapezoid (0,0) (9,0) (9,9) (1,9): 100 - (9 + 8) / 2 * 9.
        const Mesh hole = generated({{rectangle(0, 0, 10, 10), {{0, eps}, {9, eps}, {9, 9}, {1, 9}}}}, {1, 30, 0});
        EXPECT_NEAR(area_moments(hole)[0], 23.5, 1e-9) << eps;
        // 100 - 36 + 9: the 3 x 3 island on the bottom edge of the 6 x 6 hole.
        const Mesh island = generated({{rectangle(0, 0, 10, 10), rectangle(2, 2, 8, 8)}, {rectangle(3, 2 + eps, 6, 5)}},
                                      {1, 30, 0});
        EXPECT_NEAR(area_moments(island)[0], 73, 1e-9) << eps;
    }
}

TEST(MeshGeneration, Seeds) {
    const Polygons square{{rectangle(0, 0, 10, 10)}};
    // An outside seed adds no element; a NaN seed is ignored.
    const Mesh m = generated(square, {100, 30, 0}, {{20, 5}, {NAN, 1}});
    EXPECT_NEAR(area_moments(m)[0], 100, 1e-12);
    for (const Tri6& e : m.elements) EXPECT_LT(centroid(m, e).x, 10);
    // An inside seed becomes a corner of the mesh.
    const Mesh s = generated(square, {100, 30, 0}, {{5, 5}});
    EXPECT_GE(s.n_corner_nodes, 5u);
    bool found = false;
    for (const Point& p : s.nodes) found |= p == Point{5, 5};
    EXPECT_TRUE(found);
}

TEST(MeshGeneration, FineISectionMeetsItsTargets) {
    const MeshOptions opt{5, 30, 200000};
    const Mesh m = generated({{i_outline(457, 191.9, 16, 9.6)}}, opt);
    ASSERT_GT(m.elements.size(), 2000u);
    EXPECT_GE(m.min_angle_deg, 30);
    EXPECT_LE(m.max_area, 5);
    std::map<std::pair<std::uint64_t, std::uint64_t>, int> uses;
    for (const Tri6& e : m.elements) {
        EXPECT_GT(signed_area(m, e), 0);
        for (int k = 0; k < 3; ++k) {
            const Point &a = m.nodes[e[k]], &b = m.nodes[e[(k + 1) % 3]], &mid = m.nodes[e[3 + k]];
            EXPECT_EQ(mid.x, (a.x + b.x) * 0.5);
            EXPECT_EQ(mid.y, (a.y + b.y) * 0.5);
            ++uses[std::minmax(e[k], e[(k + 1) % 3])];
        }
    }
    // Every edge is shared by two elements except those on the outline, whose
    // lengths add up to the outline's perimeter: 2 (2b + 2tf + (d - 2tf)) - 2 tw.
    double boundary = 0;
    for (const auto& [key, n] : uses) {
        ASSERT_LE(n, 2);
        if (n == 1)
            boundary += std::hypot(m.nodes[key.first].x - m.nodes[key.second].x,
                                   m.nodes[key.first].y - m.nodes[key.second].y);
    }
    const double outline = 2 * (2 * 191.9 + 2 * 16 + 457 - 32) - 2 * 9.6;
    EXPECT_NEAR(boundary, outline, 1e-9);
    EXPECT_NEAR(boundary_perimeter(m), outline, 1e-9);
    // I-section by parts: A = 2 b tf + (d - 2 tf) tw, Ixx = (b d^3 - (b - tw)(d - 2 tf)^3) / 12
    const auto [a, cx, cy, ixx, iyy, ixy] = area_moments(m);
    EXPECT_NEAR(a, 2 * 191.9 * 16 + 425 * 9.6, 1e-8);
    EXPECT_NEAR(cy, 228.5, 1e-9);
    EXPECT_NEAR(ixx, (191.9 * std::pow(457, 3) - (191.9 - 9.6) * std::pow(425, 3)) / 12, 1e-3);
    EXPECT_NEAR(ixy, 0, 1e-2);
}

TEST(MeshGeneration, ZeroMinimumAngleRefinesByAreaOnly) {
    const Mesh m = generated({{rectangle(0, 0, 100, 1)}}, {10, 0, 0});
    EXPECT_LE(m.max_area, 10);
    EXPECT_LT(m.min_angle_deg, 20);  // slivers are allowed
}

TEST(MeshGeneration, RingFailures) {
    // Two distinct points bound nothing.
    auto e = failure({{{{0, 0}, {1, 1}, {0, 0}, {1, 1}}}}, {1, 30, 0});
    EXPECT_EQ(e.kind(), Kind::EmptyMesh);
    EXPECT_EQ(e.detail(), "no interior triangles after refinement");
    e = failure({{{{0, 0}, {1, NAN}, {0, 1}}}}, {1, 30, 0});
    EXPECT_EQ(e.kind(), Kind::DegeneratePolygon);
    // The short names of the composite mesher too.
    EXPECT_EQ(e.detail(), "constraint ring: not a number");
    e = failure({{{{0, 0}, {1e200, 0}, {0, 1}}}}, {1, 30, 0});
    EXPECT_EQ(e.detail(), "constraint ring: too large");
    e = failure({{{{0, 0}, {1e-310, 1}, {0, 1}}}}, {1, 30, 0});
    EXPECT_EQ(e.detail(), "constraint ring: too small");
}

TEST(MeshGeneration, VertexCap) {
    // A shape limit of 60 degrees is never met, so refinement runs into the cap:
    // 4 A / max_area = 16 plus 16 per ring point = 80 here, the floor 0 is lower.
    const Polygons unit{{rectangle(0, 0, 1, 1)}};
    auto e = failure(unit, {0.25, 60, 0});
    EXPECT_EQ(e.kind(), Kind::MeshNotConverged);
    EXPECT_EQ(e.detail(),
              "exceeded 80 added vertices at max_area=0.25, min_angle=60 deg; the angle limit cannot be met: "
              "lower min_angle, or widen the outline's acute corners and narrow gaps (a coarser max_area does "
              "not help)");
    e = failure(unit, {0.25, 60, 300});
    EXPECT_EQ(e.detail().rfind("exceeded 300 added vertices", 0), 0u);
}

// A finely drawn circle grades from its short edges to any coarse size with about three
// vertices per ring point: the cap grows with them (a floor of 10000 would refuse it
// at every size). The mesh covers the 20000-gon: A = n/2 r^2 sin(2 pi / n).
TEST(MeshGeneration, FineOutlineMeshesAtACoarseSize) {
    const std::size_t n = 20000;
    const double r = 10.0;
    Ring circle;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = 2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n);
        circle.push_back({r * std::cos(t), r * std::sin(t)});
    }
    for (double max_area : {1.0, 1e6}) {
        const Mesh m = generated({{circle}}, {max_area, 30, 10000});
        double area = 0.0;
        for (const Tri6& e : m.elements) area += signed_area(m, e);
        EXPECT_NEAR(area, n / 2.0 * r * r * std::sin(2.0 * M_PI / n), 1e-9 * r * r);
        EXPECT_GT(m.n_corner_nodes, n);
    }
}

// Rings as near-degenerate booleans leave them: vertices a few ulps apart, zero-area
// slivers beside a ring, a micro-spike. Refinement would split their edges at midpoints
// that round off the segment (a crash, or a walk that never ends): the mesher merges
// what lies closer than its resolution and meshes the rest. Areas by the shoelace sum.
TEST(MeshGeneration, NearDegenerateRingsMeshAsTheirCleanedOutline) {
    const Ring square = rectangle(-10, -10, 10, 10);
    const Ring hole{{2, 0}, {0.5, -3.5}, {0.5 - 1e-15, -3.5 - 1e-15}, {0.5 - 2e-15, -3.5}, {-2.5, 0}, {0, 2}};
    // Hexagon (2,0) (0,2) (-2.5,0) (0.5,-3.5) by the shoelace sum: 4 + 5 + 8.75 + 7 / 2.
    const double hole_area = (4 + 5 + 8.75 + 7) / 2;
    const Ring triangle{{10, -10}, {10, 10}, {9, -10}};
    const Ring sliver{{2.89, 0.7823957605583676}, {2.068, -2.15}, {2.0680000000000005, -2.15}};
    const Ring band{{0.9315656580942018, 9.672058373133346},    {-4.185346922737485, 9.384147338628077},
                    {-5.837802231523495, 4.859689642065319},    {-7.451102648991399, 1.746939661388826},
                    {-10.273541354458445, -2.7560042701406178}, {-7.753392588253675, -6.268952611793475},
                    {-3.1189790194106783, -6.989714229668339},  {1.1324031834428252, -7.229720039353381},
                    {1.1744429296386034, -7.192575817563851},   {-2.4189790194106786, -6.989714229668339},
                    {-7.053392588253675, -6.268952611793475},   {-9.573541354458445, -2.7560042701406178},
                    {-6.751102648991399, 1.746939661388826},    {-5.137802231523495, 4.859689642065319},
                    {-3.4853469227374845, 9.384147338628077},   {0.9810804098272996, 9.635457810235224}};
    const Ring folded{{-0.33214133543764723, -3.5378475556205884},
                      {-3.7969527998671837, -0.3943148460635036},
                      {-0.4523799847025388, 3.563254159657578},
                      {-3.796952799867184, -0.3943148460635036}};
    double band_area = 0;
    for (std::size_t i = 0; i < band.size(); ++i) {
        const Point &a = band[i], &b = band[(i + 1) % band.size()];
        band_area += (a.x * b.y - b.x * a.y) / 2;
    }
    const Ring spiked{{-10, -10}, {10, -10}, {10, 5}, {10 - 1e-15, 5 + 1e-15}, {10, 5 + 2e-15}, {10, 10}, {-10, 10}};
    const std::pair<Polygons, double> cases[] = {
        {{{square, hole}}, 400 - hole_area},
        {{{triangle}, {sliver}}, 10},
        {{{band}, {folded}}, std::fabs(band_area)},
        {{{spiked}}, 400},
    };
    for (const auto& [polys, area] : cases) {
        const Mesh m = generated(polys, {1, 30, 200000});
        EXPECT_NEAR(area_moments(m)[0], area, 1e-12 * area);
        for (const Tri6& e : m.elements) EXPECT_GT(signed_area(m, e), 0);
    }
}

TEST(MeshGeneration, UnusableMaximumAreaIsRefusedUpFront) {
    const Polygons unit{{rectangle(0, 0, 1, 1)}};
    for (double bad : {0.0, -1.0, double(NAN), double(INFINITY)}) {
        auto e = failure(unit, {bad, 30, 0});
        EXPECT_EQ(e.kind(), Kind::Unsupported);
        EXPECT_EQ(e.detail().rfind("max_area must be positive and finite, got ", 0), 0u);
    }
    auto e = failure(unit, {1e-300, 30, 0});
    EXPECT_EQ(e.kind(), Kind::MeshNotConverged);
    EXPECT_EQ(e.detail(),
              "max_area is too small for a net area of 1: refinement would need more than 4294967295 "
              "vertices; coarsen max_area");
}

// The area checks refuse a mesh that does not cover the rings' area. A hole drawn
// outside its exterior meshes by the even-odd rule as two squares, 4 + 1, where the
// rings' net area is 4 - 1; a mesh of the unit square is not a geometry 1.001 high.
TEST(MeshGeneration, AreaChecksRefuseAMeshThatIsNotTheRingsArea) {
    auto e = failure({{rectangle(0, 0, 2, 2), rectangle(3, 0, 4, 1)}}, {1.0, 30, 0});
    EXPECT_EQ(e.kind(), Kind::DegeneratePolygon);
    EXPECT_EQ(e.detail().rfind("mesh generation: the mesh covers an area of 5 but the outline encloses 3: ", 0), 0u)
        << e.detail();

    const Mesh unit = generated({{rectangle(0, 0, 1, 1)}}, {1.0, 30, 0});
    const auto square = varnok::geometry::Geometry::from_contours({rectangle(0, 0, 1, 1)}, {});
    const auto taller = varnok::geometry::Geometry::from_contours({rectangle(0, 0, 1, 1.001)}, {});
    ASSERT_TRUE(square.ok() && taller.ok());
    EXPECT_TRUE(check_area(unit, *square, 1e-7).ok());
    const auto refused = check_area(unit, *taller, 1e-7);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), Kind::DegeneratePolygon);
    EXPECT_EQ(refused.error().detail().rfind("mesh generation: the mesh covers an area of 1 but the geometry has 1.001", 0),
              0u)
        << refused.error().detail();
}

TEST(MeshMeasures, TriangleProductMomentAndOrientation) {
    // Right triangle with legs b = 6 along x and h = 3 along y: Ixx = b h^3 / 36,
    // Iyy = h b^3 / 36, Ixy = -b^2 h^2 / 72 (standard table), whatever the winding.
    Mesh m;
    m.nodes = {{0, 0}, {6, 0}, {0, 3}, {3, 0}, {3, 1.5}, {0, 1.5}};
    m.elements = {{0, 1, 2, 3, 4, 5}};
    m.regions = {0};
    for (int pass = 0; pass < 2; ++pass) {
        const auto [a, cx, cy, ixx, iyy, ixy] = area_moments(m);
        EXPECT_DOUBLE_EQ(a, 9);
        EXPECT_DOUBLE_EQ(cx, 2);
        EXPECT_DOUBLE_EQ(cy, 1);
        EXPECT_NEAR(ixx, 6 * 27 / 36.0, 1e-12);
        EXPECT_NEAR(iyy, 3 * 216 / 36.0, 1e-12);
        EXPECT_NEAR(ixy, -36 * 9 / 72.0, 1e-12);
        m.elements = {{0, 2, 1, 5, 4, 3}};
    }
    const auto g = geometric(m);
    EXPECT_NEAR(g.perimeter, 9 + std::sqrt(45.0), 1e-12);
    EXPECT_NEAR(g.zxx_plus, 4.5 / 2, 1e-12);   // Ixx / (ymax - cy)
    EXPECT_NEAR(g.zxx_minus, 4.5 / 1, 1e-12);  // Ixx / (cy - ymin)
    EXPECT_GE(g.i11, g.i22);
}

// A fan of n triangles round one centre node: every spoke is shared, so the
// boundary is the regular n-gon of radius 1, of perimeter 2 n sin(pi / n).
TEST(MeshMeasures, FanBoundaryIsThePolygon) {
    constexpr std::uint64_t n = 5000;
    Mesh m;
    m.nodes.push_back({0, 0});
    for (std::uint64_t k = 0; k < n; ++k)
        m.nodes.push_back({std::cos(2 * M_PI * k / n), std::sin(2 * M_PI * k / n)});
    // Midside nodes at the midpoints: of the spokes, then of the rim.
    for (std::uint64_t k = 0; k < n; ++k) m.nodes.push_back({m.nodes[1 + k].x / 2, m.nodes[1 + k].y / 2});
    for (std::uint64_t k = 0; k < n; ++k) {
        const auto& p = m.nodes[1 + k];
        const auto& q = m.nodes[1 + (k + 1) % n];
        m.nodes.push_back({(p.x + q.x) / 2, (p.y + q.y) / 2});
    }
    for (std::uint64_t k = 0; k < n; ++k) {
        const std::uint64_t a = 1 + k, b = 1 + (k + 1) % n;
        m.elements.push_back({0, a, b, 1 + n + k, 1 + 2 * n + k, 1 + n + (k + 1) % n});
    }
    m.regions.assign(n, 0);
    EXPECT_NEAR(boundary_perimeter(m), 2 * n * std::sin(M_PI / n), 1e-9);
}
