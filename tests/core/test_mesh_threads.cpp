// Mesh generation on the pool: the same bits at any thread count, nodes numbered in
// order of first appearance, and the quality measure equal to its plain definition.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/mesh/mesh.hpp"

using namespace varnok::mesh;

namespace {

using Polygons = std::vector<PolygonRings>;

Mesh generated(const Polygons& polys, double max_area, double min_angle, std::size_t threads) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    auto r = generate_with_seeds(polys, {max_area, min_angle, 200000}, {});
    EXPECT_TRUE(r.ok()) << r.error().display();
    return r.ok() ? *r : Mesh{};
}

bool same_bits(const Mesh& a, const Mesh& b) {
    return a.nodes.size() == b.nodes.size() && a.elements == b.elements && a.regions == b.regions &&
           std::memcmp(a.nodes.data(), b.nodes.data(), a.nodes.size() * sizeof(Point)) == 0 &&
           std::memcmp(&a.min_angle_deg, &b.min_angle_deg, sizeof(double)) == 0 &&
           std::memcmp(&a.max_area, &b.max_area, sizeof(double)) == 0 && a.n_corner_nodes == b.n_corner_nodes;
}

// The I-section of the speed benchmark (fill and refinement along the rings), a hollow
// rectangle (its hole is remade whole by the refinement) and a 20-degree wedge (a
// cluster of small angles at its tip).
const Polygons kIsection{{Ring{{-75, 0}, {75, 0}, {75, 10.7}, {3.55, 10.7}, {3.55, 289.3}, {75, 289.3},
                               {75, 300}, {-75, 300}, {-75, 289.3}, {-3.55, 289.3}, {-3.55, 10.7}, {-75, 10.7}}}};
const Polygons kHollow{{Ring{{0, 0}, {200, 0}, {200, 300}, {0, 300}}, Ring{{30, 30}, {30, 270}, {170, 270}, {170, 30}}}};
const Polygons kWedge{{Ring{{0, 0}, {100, 0}, {100 * std::cos(0.349), 100 * std::sin(0.349)}}}};

struct Case {
    const Polygons* polys;
    double max_area, min_angle;
};

}  // namespace

TEST(MeshOnThePool, SameBitsAtOneAndManyThreads) {
    for (const Case& c : {Case{&kIsection, 0.1, 30}, Case{&kHollow, 2, 30}, Case{&kWedge, 0.2, 25}}) {
        const Mesh one = generated(*c.polys, c.max_area, c.min_angle, 1);
        ASSERT_GT(one.elements.size(), 9000u);  // several chunks of the pool's sweeps
        for (std::size_t threads : {2, 8}) EXPECT_TRUE(same_bits(one, generated(*c.polys, c.max_area, c.min_angle, threads)));
    }
}

// Per element its new corners, then its new midsides take the next numbers.
TEST(MeshOnThePool, NodesNumberedInOrderOfFirstAppearance) {
    const Mesh m = generated(kIsection, 0.1, 30, 8);
    std::vector<bool> seen(m.nodes.size(), false);
    std::uint64_t next = 0, corners = 0;
    for (const Tri6& e : m.elements) {
        for (int k = 0; k < 6; ++k) {
            if (seen[e[k]]) continue;
            ASSERT_EQ(e[k], next);
            seen[e[k]] = true;
            ++next;
            corners += k < 3;
        }
    }
    EXPECT_EQ(next, m.nodes.size());
    EXPECT_EQ(corners, m.n_corner_nodes);
}

// The smallest angle and the largest area as first defined: three acos per element
// from hypot lengths, NaN (a zero-length edge) ignored. Random triangles at ordinary,
// tiny and huge scales (squared lengths under- and overflow there).
TEST(MeshOnThePool, QualityEqualsItsPlainDefinition) {
    constexpr double deg = 57.29577951308232;
    auto angle = [&](const Point& o, const Point& p, const Point& q) {
        const double ux = p.x - o.x, uy = p.y - o.y, vx = q.x - o.x, vy = q.y - o.y;
        const double c = (ux * vx + uy * vy) / (std::hypot(ux, uy) * std::hypot(vx, vy));
        return std::acos(std::clamp(c, -1.0, 1.0)) * deg;
    };
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (double scale : {1.0, 1e-150, 1e150}) {
        for (int trial = 0; trial < 4; ++trial) {
            Mesh m;
            for (int i = 0; i < 30000; ++i) {
                const std::uint64_t n = m.nodes.size();
                for (int k = 0; k < 3; ++k) m.nodes.push_back({unit(random) * scale, unit(random) * scale});
                if (i % 997 == 0) m.nodes[n + 1] = m.nodes[n];  // a zero-length edge
                m.elements.push_back({n, n + 1, n + 2, n, n, n});
            }
            double smallest = 180.0, largest = 0.0;
            for (const Tri6& e : m.elements) {
                const Point &p0 = m.nodes[e[0]], &p1 = m.nodes[e[1]], &p2 = m.nodes[e[2]];
                for (double t : {angle(p0, p1, p2), angle(p1, p0, p2), angle(p2, p0, p1)})
                    if (t < smallest) smallest = t;
                const double a = std::fabs((p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x)) * 0.5;
                if (a > largest) largest = a;
            }
            update_quality(m);
            EXPECT_EQ(m.min_angle_deg, smallest) << scale;
            EXPECT_EQ(m.max_area, largest) << scale;
        }
    }
}
