// The point-in-ring test decides exactly, and the banded one gives its answer.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>

#include "core/geometry/ring_position.hpp"
#include "core/mesh/ring_position.hpp"

using varnok::geometry::Point;
using varnok::geometry::Ring;
using varnok::geometry::orientation;
using varnok::mesh::BandedRing;
using varnok::geometry::ring_position;

TEST(RingPosition, InsideOnAndOutsideASquare) {
    const Ring square{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    const BandedRing banded(square);
    for (auto [x, y, want] : {std::tuple{5.0, 5.0, 1}, {10.0, 5.0, 0}, {0.0, 0.0, 0}, {5.0, 10.0, 0},
                              {11.0, 5.0, -1}, {5.0, -1e-12, -1}, {NAN, 5.0, -1}}) {
        EXPECT_EQ(ring_position(square, {x, y}), want) << x << " " << y;
        EXPECT_EQ(banded.position(x, y), want) << x << " " << y;
    }
    EXPECT_EQ(BandedRing(Ring{{0, 0}, {1, 1}}).position(0.5, 0.5), -1);  // fewer than three points
}

namespace {

// Star, comb and lattice-aligned rings: long edges across many bands, horizontal
// edges, and query points on vertices, on edges and at vertex heights.
Ring random_ring(std::mt19937& rng, int kind, double offset) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Ring ring;
    const int n = 3 + static_cast<int>(u(rng) * 300);
    for (int k = 0; k < n; ++k) {
        const double a = 2 * M_PI * k / n;
        if (kind == 0) {
            const double r = 10 + 40 * u(rng);
            ring.push_back({offset + r * std::cos(a), offset + r * std::sin(a)});
        } else if (kind == 1) {
            ring.push_back({offset + k, offset + (k % 2 == 0 ? 0.0 : 100.0)});
        } else {
            ring.push_back({offset + std::round(20 * std::cos(a)), offset + std::round(20 * std::sin(a))});
        }
    }
    if (kind == 1) ring.push_back({offset + n / 2.0, offset - 50});
    if (u(rng) < 0.5) ring.push_back(ring.front());
    return ring;
}

}  // namespace

TEST(RingPosition, BandedMatchesPlainOnRandomRings) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (double offset : {0.0, 1.0e7}) {
        for (int trial = 0; trial < 60; ++trial) {
            const Ring ring = random_ring(rng, trial % 3, offset);
            const BandedRing banded(ring);
            for (int q = 0; q < 400; ++q) {
                double x, y;
                const Point& a = ring[static_cast<std::size_t>(u(rng) * ring.size())];
                const Point& b = ring[static_cast<std::size_t>(u(rng) * ring.size())];
                if (q % 4 == 0) {
                    x = a.x, y = a.y;  // a vertex
                } else if (q % 4 == 1) {
                    x = 0.5 * (a.x + b.x), y = 0.5 * (a.y + b.y);
                } else if (q % 4 == 2) {
                    x = offset + 120 * u(rng) - 60, y = a.y;  // at a vertex height
                } else {
                    x = offset + 320 * u(rng) - 60, y = offset + 220 * u(rng) - 60;
                }
                ASSERT_EQ(banded.position(x, y), ring_position(ring, {x, y})) << trial << " " << x << " " << y;
            }
        }
    }
}

// Points a few units in the last place beside the line y = x, tested against an edge
// of it from (-12, -12) to (24, 24): the differences from the edge's end round away
// what tells the sides apart, so that only an exact test finds p on the edge for
// i == j, left of it (inside the triangle) for j > i and right of it for j < i.
TEST(RingPosition, OrientationIsExact) {
    const Point a{-12, -12}, b{24, 24};
    const Ring tri{a, b, {-12, 24}};
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 64; ++j) {
            const Point p{0.5 + std::ldexp(i, -53), 0.5 + std::ldexp(j, -53)};
            const int want = j > i ? 1 : j < i ? -1 : 0;
            ASSERT_EQ(orientation(a, b, p), want) << i << " " << j;
            ASSERT_EQ(ring_position(tri, p), want) << i << " " << j;
            ASSERT_EQ(BandedRing(tri).position(p.x, p.y), want) << i << " " << j;
        }
}
