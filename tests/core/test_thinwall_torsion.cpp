// The uniform-torsion system is assembled from the incidence lists; it must give the
// same bits as the plain dense product B W B^T it replaces.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/linalg/dense.hpp"
#include "core/thinwall/graph.hpp"
#include "core/thinwall/torsion.hpp"

using namespace varnok;
using namespace varnok::thinwall;

namespace {

// Computes the same result by the plain dense route. It scales the graph to unit radius about its
// centroid and forms B with a row per node except node 0 plus one row of cross terms, and a column
// per wall plus one extra. It then solves B W B^T x = rhs, takes q = -W B^T x and scales back.
torsion::UniformTorsion dense_reference(const WallGraph& graph) {
    const Point c = graph.centroid();
    double r = 0.0;
    for (const Point& p : graph.nodes()) r = std::fmax(r, std::hypot(p.x - c.x, p.y - c.y));
    // sigma brings the farthest node to distance 1; if every node sits on the centroid, sigma
    // stays 1 rather than dividing by zero.
    const double sigma = r > 0.0 ? 1.0 / r : 1.0;
    const WallGraph g = graph.scaled(c, sigma);
    const std::size_t n = g.nodes().size(), m = g.walls().size();
    // -0.0 is the additive identity, so -0.0 + x gives x bit for bit for every x, a negative zero
    // included.
    double k0 = -0.0;
    for (std::size_t k = 0; k < m; ++k) k0 += g.wall_k0(k);
    const Point c2 = g.centroid();
    std::vector<double> bmat(n * (m + 1), 0.0), w(m + 1);
    for (std::size_t k = 0; k < m; ++k) {
        const Wall& wl = g.walls()[k];
        // Node 0 is the reference and has no row, so node a uses row a - 1; a wall puts +1 at its
        // start node and -1 at its end node.
        if (wl.i != 0) bmat[(wl.i - 1) * (m + 1) + k] += 1.0;
        if (wl.j != 0) bmat[(wl.j - 1) * (m + 1) + k] += -1.0;
        // The last row holds the cross product of the wall's two ends taken about the scaled
        // centroid.
        bmat[(n - 1) * (m + 1) + k] = cross(sub(g.nodes()[wl.i], c2), sub(g.nodes()[wl.j], c2));
        w[k] = 1.0 / g.wall_s(k);
    }
    bmat[(n - 1) * (m + 1) + m] = -k0;
    w[m] = 1.0 / k0;
    // Each entry of V = B W B^T sums over the walls and then the extra column, in that order.
    std::vector<double> v(n * n), rhs(n, 0.0);
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = 0; b < n; ++b) {
            double s = 0.0;
            for (std::size_t k = 0; k <= m; ++k) s += bmat[a * (m + 1) + k] * w[k] * bmat[b * (m + 1) + k];
            v[a * n + b] = s;
        }
    rhs[n - 1] = -1.0;
    auto x = linalg::solve_dense(std::move(v), std::move(rhs), n).value();
    torsion::UniformTorsion out;
    std::vector<double> q(m + 1);
    // q = -W B^T x gives one value per wall and one for the extra column.
    for (std::size_t k = 0; k <= m; ++k) {
        double s = 0.0;
        for (std::size_t a = 0; a < n; ++a) s += bmat[a * (m + 1) + k] * x[a];
        q[k] = -w[k] * s;
    }
    const double s2 = sigma * sigma;
    // The values were found on the scaled graph and are brought back: k is divided by sigma^4 and
    // each phi multiplied by sigma^2.
    out.k = -1.0 / q[m] / (s2 * s2);
    for (std::size_t k = 0; k < m; ++k) out.phi.push_back(q[k] * s2);
    return out;
}

}  // namespace

TEST(ThinWallTorsion, IncidenceAssemblyMatchesTheDenseProductBitForBit) {
    // two cells sharing a wall, a lip, tapered walls, node 0 inside the network
    std::vector<Point> nodes = {{60, 40}, {0, 0}, {120, 10}, {110, 70}, {-5, 60}, {140, 95}, {60, -20}};
    std::vector<Wall> walls = {{1, 2, 4, 6}, {2, 3, 6, 5}, {3, 4, 5, 3}, {4, 1, 3, 4},
                               {3, 5, 5, 2.5}, {0, 2, 2, 2}, {4, 0, 2, 3}, {6, 1, 1, 1}};
    auto g = WallGraph::create(nodes, walls).value();
    auto fast = torsion::uniform_torsion(g).value();
    auto ref = dense_reference(g);
    // EXPECT_EQ on doubles demands identical bits; k1 has no dense counterpart and is only checked
    // to be positive.
    EXPECT_EQ(fast.k, ref.k);
    ASSERT_EQ(fast.phi.size(), ref.phi.size());
    for (std::size_t k = 0; k < ref.phi.size(); ++k) EXPECT_EQ(fast.phi[k], ref.phi[k]) << "wall " << k;
    EXPECT_GT(fast.k1, 0.0);
}
