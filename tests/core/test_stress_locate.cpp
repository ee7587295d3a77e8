// The grid locator must return exactly what a scan over all elements in order
// returns: the lowest-numbered element holding the point, with the same area
// coordinates, also for points on shared edges and nodes and just outside.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include "core/stress/locate.hpp"

namespace {

using varnok::geometry::Point;
using varnok::stress::ElementLocator;
using varnok::stress::Location;
using varnok::stress::Tri6;

struct TestMesh {
    std::vector<Point> nodes;
    std::vector<Tri6> elements;
};

// nx x ny quads split along alternating diagonals, columns graded in width by
// `grading`, interior nodes jittered; midsides point at corners (unused here).
TestMesh grid_mesh(int nx, int ny, double grading, double jitter, Point origin, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-jitter, jitter);
    TestMesh m;
    std::vector<double> xs{0.0};
    for (int i = 0; i < nx; ++i) xs.push_back(xs.back() + std::pow(grading, double(i) / nx));
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) {
            const bool inner = i > 0 && j > 0 && i < nx && j < ny;
            const double w = i < nx ? xs[i + 1] - xs[i] : 1.0;
            m.nodes.push_back({origin.x + xs[i] + (inner ? u(rng) * w : 0.0),
                               origin.y + j + (inner ? u(rng) : 0.0)});
        }
    auto id = [&](int i, int j) { return std::uint64_t(j * (nx + 1) + i); };
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            auto a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
            if ((i + j) % 2) {
                m.elements.push_back({a, b, c, a, b, c});
                m.elements.push_back({a, c, d, a, c, d});
            } else {
                m.elements.push_back({a, b, d, a, b, d});
                m.elements.push_back({b, c, d, b, c, d});
            }
        }
    return m;
}

std::optional<Location> scan(const TestMesh& m, Point p) {
    for (std::size_t e = 0; e < m.elements.size(); ++e) {
        const auto& el = m.elements[e];
        if (auto l = varnok::stress::corner_coordinates(m.nodes[el[0]], m.nodes[el[1]],
                                                        m.nodes[el[2]], p))
            return Location{e, *l};
    }
    return std::nullopt;
}

void expect_same_as_scan(const TestMesh& m, const std::vector<Point>& points) {
    const ElementLocator loc(m.nodes, m.elements);
    std::size_t inside = 0;
    for (const Point& p : points) {
        const auto want = scan(m, p);
        const auto got = loc.locate(p);
        ASSERT_EQ(want.has_value(), got.has_value()) << p.x << ", " << p.y;
        if (!want) continue;
        ++inside;
        ASSERT_EQ(want->element, got->element) << p.x << ", " << p.y;
        EXPECT_EQ(want->l, got->l);
    }
    EXPECT_GT(inside, points.size() / 4);
}

// Nodes, edge midpoints (shared edges), random points, and points pushed just
// outside or just inside the boundary by amounts around the tolerance.
std::vector<Point> probe_points(const TestMesh& m, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<Point> pts(m.nodes);
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    for (const Point& p : m.nodes) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    for (const Tri6& el : m.elements)
        for (int k = 0; k < 3; ++k) {
            const Point a = m.nodes[el[k]], b = m.nodes[el[(k + 1) % 3]];
            pts.push_back({(a.x + b.x) / 2, (a.y + b.y) / 2});
        }
    std::uniform_real_distribution<double> ux(x0 - 0.1 * (x1 - x0), x1 + 0.1 * (x1 - x0));
    std::uniform_real_distribution<double> uy(y0 - 0.1 * (y1 - y0), y1 + 0.1 * (y1 - y0));
    for (int i = 0; i < 4000; ++i) pts.push_back({ux(rng), uy(rng)});
    for (double d : {1e-12, 1e-10, 5e-10, 2e-9, 1e-8, 1e-6}) {
        for (double t : {0.0, 0.37, 1.0}) {
            const double x = x0 + t * (x1 - x0), y = y0 + t * (y1 - y0);
            for (double s : {-1.0, 1.0}) {
                pts.push_back({x0 - s * d * (x1 - x0), y});
                pts.push_back({x1 + s * d * (x1 - x0), y});
                pts.push_back({x, y0 - s * d * (y1 - y0)});
                pts.push_back({x, y1 + s * d * (y1 - y0)});
            }
        }
    }
    pts.push_back({std::nan(""), 0.0});
    pts.push_back({0.0, INFINITY});
    return pts;
}

TEST(ElementLocator, MatchesScanOnUniformMesh) {
    const auto m = grid_mesh(30, 20, 1.0, 0.0, {-15.0, -10.0}, 1);
    expect_same_as_scan(m, probe_points(m, 2));
}

TEST(ElementLocator, MatchesScanOnJitteredGradedMesh) {
    const auto m = grid_mesh(60, 25, 200.0, 0.3, {3.0, -7.0}, 3);
    expect_same_as_scan(m, probe_points(m, 4));
}

TEST(ElementLocator, MatchesScanFarFromOrigin) {
    const auto m = grid_mesh(20, 20, 5.0, 0.2, {1e6, -3e5}, 5);
    expect_same_as_scan(m, probe_points(m, 6));
}

TEST(ElementLocator, DegenerateAndSliverElementsAreSearchedLikeTheScan) {
    auto m = grid_mesh(10, 10, 1.0, 0.0, {0.0, 0.0}, 7);
    const std::uint64_t n = m.nodes.size();
    // A zero-area element, a sliver across the mesh and one with a NaN corner, all
    // placed first so that they would win ties.
    m.nodes.push_back({0.0, 0.0});
    m.nodes.push_back({10.0, 10.0});
    m.nodes.push_back({10.0, 10.0 + 1e-11});
    m.nodes.push_back({std::nan(""), 1.0});
    m.elements.insert(m.elements.begin(), {{0, n + 1, n + 1, 0, 0, 0},
                                           {n, n + 1, n + 2, n, n, n},
                                           {n + 3, 1, 2, 1, 1, 1}});
    expect_same_as_scan(m, probe_points(m, 8));
}

TEST(ElementLocator, EmptyMeshHoldsNothing) {
    const TestMesh m;
    const ElementLocator loc(m.nodes, m.elements);
    EXPECT_FALSE(loc.locate({0.0, 0.0}).has_value());
}

}  // namespace
