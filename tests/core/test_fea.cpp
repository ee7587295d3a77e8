// Engine-level checks of the warping solve on imported meshes, where Python
// cannot build a mesh by hand.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <variant>

#include "core/cancel.hpp"
#include "core/fault.hpp"
#include "core/format.hpp"
#include "core/fea/solve.hpp"
#include "core/linalg/sparse_cholesky.hpp"
#include "core/mesh/import.hpp"
#include "core/properties/principal.hpp"
#include "core/properties/warping.hpp"
#include "tests/core/triplets.hpp"

using namespace varnok;
using test_support::triplets;
using geometry::Point;

namespace {

// A b x h rectangle with its lower-left corner at (x0, y0), split into nx x ny
// cells of two triangles; `flip` lists every other triangle clockwise.
mesh::Mesh rectangle(double b, double h, int nx, int ny, double x0 = 0, double y0 = 0, bool flip = false) {
    std::vector<Point> nodes;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) nodes.push_back({x0 + b * i / nx, y0 + h * j / ny});
    std::vector<std::array<std::uint64_t, 3>> tris;
    auto id = [&](int i, int j) { return static_cast<std::uint64_t>(j * (nx + 1) + i); };
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            tris.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
            if (flip)
                tris.push_back({id(i, j), id(i, j + 1), id(i + 1, j + 1)});
            else
                tris.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
        }
    return std::move(mesh::from_t3(std::move(nodes), tris, {})).value();
}

fea::AreaMoments rect_moments(double b, double h, double x0 = 0, double y0 = 0) {
    return {b * h, x0 + b / 2, y0 + h / 2, b * h * h * h / 12, h * b * b * b / 12, 0.0};
}

}  // namespace

// Saint-Venant series: square side 1 gives J = 0.140577; 2:1 gives 0.457363 b^4.
TEST(WarpingSolve, RectangleTorsionAndShear) {
    auto m = rectangle(1, 1, 24, 24);
    auto w = properties::warping(m, rect_moments(1, 1), 0.0);
    ASSERT_TRUE(w.ok()) << w.error().display();
    EXPECT_NEAR(w->j, 0.140577, 2e-6);
    // Shear area of a rectangle at nu = 0: 5A/6.
    EXPECT_NEAR(w->a_sx, 5.0 / 6.0, 1e-5);
    EXPECT_NEAR(w->a_sy, 5.0 / 6.0, 1e-5);
    EXPECT_NEAR(w->x_se, 0.0, 1e-9);
    EXPECT_NEAR(w->y_se, 0.0, 1e-9);

    auto m2 = rectangle(2, 1, 40, 20, 3, -7);
    auto w2 = properties::warping(m2, rect_moments(2, 1, 3, -7), 0.0);
    ASSERT_TRUE(w2.ok());
    EXPECT_NEAR(w2->j, 0.457363, 5e-6);
}

// A writer's orientation must not matter: half the triangles clockwise.
TEST(WarpingSolve, MixedOrientationImport) {
    auto a = properties::warping(rectangle(2, 1, 10, 5), rect_moments(2, 1), 0.3);
    auto b = properties::warping(rectangle(2, 1, 10, 5, 0, 0, true), rect_moments(2, 1), 0.3);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NEAR(a->j, b->j, 1e-12);
    EXPECT_NEAR(a->a_sx, b->a_sx, 1e-12);
}

TEST(WarpingSolve, Errors) {
    mesh::Mesh empty;
    auto e = fea::assemble_and_solve(empty, rect_moments(1, 1), 0.0);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().detail(), "warping solve on a mesh with no nodes");

    auto m = rectangle(1, 1, 2, 2);
    m.nodes.push_back({5, 5});  // a node no element uses
    auto d = fea::assemble_and_solve(m, rect_moments(1, 1), 0.0);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().display().rfind("singular warping system: disjoint multi-region section", 0), 0u);

    // Clockwise elements left as they are: an inverted map, caught before the factorisation.
    auto cw = rectangle(1, 1, 3, 3);
    for (auto& el : cw.elements) {
        std::swap(el[1], el[2]);
        std::swap(el[3], el[5]);
    }
    auto f = fea::assemble_and_solve(cw, rect_moments(1, 1), 0.0);
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error().detail().rfind("reduced warping system is not positive-definite (degenerate element "
                                       "or numerically singular): ",
                                       0),
              0u);
    // Index and weight-list mismatches are programming faults, not error results.
    auto bad = rectangle(1, 1, 2, 2);
    bad.elements[3][4] = bad.nodes.size();
    EXPECT_THROW((void)fea::assemble_and_solve(bad, rect_moments(1, 1), 0.0), InternalFault);
    auto good = rectangle(1, 1, 2, 2);
    EXPECT_THROW((void)fea::assemble_and_solve_weighted(good, rect_moments(1, 1), {1.0}, {0.0, 0.0}),
                 InternalFault);

    auto nu = properties::warping(rectangle(1, 1, 2, 2), rect_moments(1, 1), -1.0);
    ASSERT_FALSE(nu.ok());
    EXPECT_EQ(nu.error().detail(), "degenerate section: shear denominator ~ 0");
}

TEST(WarpingSolve, PinnedNodeAndLoad) {
    auto m = rectangle(1, 2, 3, 4);
    auto s = fea::assemble_and_solve(m, rect_moments(1, 2), 0.25);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->omega[0], 0.0);
    EXPECT_EQ(s->psi[0], 0.0);
    EXPECT_EQ(s->phi[0], 0.0);
    EXPECT_NE(s->f_omega[0], 0.0);
    // Scaling every modulus scales the load but not the fields.
    std::size_t ne = m.elements.size();
    auto t = fea::assemble_and_solve_weighted(m, rect_moments(1, 2), std::vector<double>(ne, 7.0),
                                              std::vector<double>(ne, 0.25));
    ASSERT_TRUE(t.ok());
    for (std::size_t i = 0; i < m.nodes.size(); ++i) {
        EXPECT_NEAR(t->omega[i], s->omega[i], 1e-12);
        EXPECT_NEAR(t->f_omega[i], 7.0 * s->f_omega[i], 1e-12);
    }
}

// The factorisation's own check: an indefinite matrix fails quietly, with the pivot.
TEST(SparseCholesky, IndefiniteAndPositiveDefinite) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const linalg::Layout two{{0.0, 1.0}, {0.0, 0.0}};
    auto bad = linalg::cholesky_lower(2, triplets({{0, 0, 1}, {1, 0, 2}, {1, 1, 1}}), two);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(std::holds_alternative<linalg::SparseFailure>(bad));
    EXPECT_EQ(std::get<linalg::SparseFailure>(bad).description, "non-positive pivot at column 1 of 2");

    // Duplicates are summed: [[4, 2], [2, 3]] with the 4 given as 1 + 3.
    auto good = linalg::cholesky_lower(2, triplets({{0, 0, 1}, {1, 0, 2}, {1, 1, 3}, {0, 0, 3}}), two);
    ASSERT_TRUE(std::holds_alternative<linalg::CholeskyFactor>(good));
    auto x = std::get<linalg::CholeskyFactor>(good).solve({{8, 7}, {4, 2}});
    ASSERT_TRUE(std::holds_alternative<std::vector<std::vector<double>>>(x));
    const auto& cols = std::get<std::vector<std::vector<double>>>(x);
    EXPECT_NEAR(cols[0][0], 1.25, 1e-14);
    EXPECT_NEAR(cols[0][1], 1.5, 1e-14);
    EXPECT_NEAR(cols[1][0], 1.0, 1e-14);
    EXPECT_NEAR(cols[1][1], 0.0, 1e-14);
}

TEST(WarpingSolve, LoneNode) {
    mesh::Mesh m;
    m.nodes.push_back({3, 4});
    auto s = fea::assemble_and_solve(m, rect_moments(1, 1), 0.0);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->omega, std::vector<double>{0.0});
    EXPECT_EQ(s->f_omega, std::vector<double>{0.0});
}

TEST(Import, T3MidsidesAndChecks) {
    std::vector<Point> nodes{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    auto m = mesh::from_t3(nodes, {{0, 1, 2}, {0, 2, 3}}, {5, 7, 9});
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->nodes.size(), 9u);
    EXPECT_EQ(m->elements[1], (mesh::Tri6{0, 2, 3, 6, 7, 8}));
    EXPECT_EQ(m->regions, (memory::Vector<std::uint64_t>{0, 0}));
    EXPECT_EQ(m->n_corner_nodes, 4u);
    EXPECT_DOUBLE_EQ(m->min_angle_deg, 45.0);
    EXPECT_DOUBLE_EQ(m->max_area, 0.5);

    auto bad = mesh::from_t3(nodes, {{0, 1, 4}}, {});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().display(),
              "import error: imported triangle references node index out of range (n_nodes = 4)");
    auto none = mesh::from_tri6(nodes, {}, {});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().detail(), "no triangles in imported mesh");

    auto kept = mesh::from_t3(nodes, {{0, 1, 2}, {0, 2, 3}}, {5, 7});
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->regions, (memory::Vector<std::uint64_t>{5, 7}));

    // 6-node input: indices as given, the corner count of distinct corners.
    std::vector<Point> six{{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 1}};
    auto t6 = mesh::from_tri6(six, {{0, 1, 2, 4, 5, 6}, {0, 2, 3, 6, 7, 8}}, {});
    ASSERT_TRUE(t6.ok());
    EXPECT_EQ(t6->nodes.size(), 9u);
    EXPECT_EQ(t6->elements[1], (mesh::Tri6{0, 2, 3, 6, 7, 8}));
    EXPECT_EQ(t6->n_corner_nodes, 4u);
    EXPECT_EQ(t6->regions, (memory::Vector<std::uint64_t>{0, 0}));
    auto far = mesh::from_tri6(six, {{0, 1, 2, 4, 5, 6}, {0, 2, 3, 6, 7, 9}}, {});
    ASSERT_FALSE(far.ok());
    EXPECT_EQ(far.error().display(),
              "import error: imported T6 element references node index out of range (n_nodes = 9)");

    // A clockwise triangle is turned: corners 1 and 2 swap with their midsides.
    auto cw = mesh::from_t3(nodes, {{0, 2, 1}}, {});
    ASSERT_TRUE(cw.ok());
    EXPECT_EQ(cw->elements[0], (mesh::Tri6{0, 1, 2, 6, 5, 4}));
}

// The principal angle is exact for doubly symmetric sections, and its axis 1
// carries the major moment.
TEST(PrincipalAngle, WellConditioned) {
    EXPECT_EQ(properties::principal_angle(5, 5, 0), 0.0);
    EXPECT_FALSE(std::signbit(properties::principal_angle(5, 1, 0)));
    EXPECT_EQ(properties::principal_angle(5, 1, 0), 0.0);
    EXPECT_EQ(properties::principal_angle(5, 1, -0.0), 0.0);
    EXPECT_DOUBLE_EQ(properties::principal_angle(1, 5, 0), -M_PI / 2);
    // Rounding-level Ixy of either sign gives the same direction.
    EXPECT_EQ(properties::principal_angle(1, 5, 1e-16), properties::principal_angle(1, 5, -1e-16));
    EXPECT_EQ(properties::principal_angle(5, 1, -1e-16), 0.0);
    for (double ixy : {-2.0, -1e-12, 1e-12, 2.0}) {
        const double ixx = 5, iyy = 3, a = properties::principal_angle(ixx, iyy, ixy);
        const double c = std::cos(a), s = std::sin(a);
        const double i1 = c * c * ixx - 2 * c * s * ixy + s * s * iyy;
        const double i11 = 4 + std::sqrt(1 + ixy * ixy);
        EXPECT_NEAR(i1, i11, 1e-12);
    }
}

// A rectangle's generated mesh, written out as 3-node triangles (half of them
// clockwise) and imported again, solves to the same constants.
TEST(Import, GeneratedMeshRoundTrip) {
    mesh::MeshOptions options;
    options.max_area = 0.5;
    const std::vector<mesh::PolygonRings> outline{{{{0, 0}, {30, 0}, {30, 10}, {0, 10}}}};
    auto generated = mesh::generate_with_seeds(outline, options, {});
    ASSERT_TRUE(generated.ok());
    const auto am = mesh::area_moments(*generated);
    std::vector<Point> corners(generated->nodes.begin(), generated->nodes.end());
    std::vector<std::array<std::uint64_t, 3>> tris;
    bool flip = false;
    for (const auto& e : generated->elements) {
        tris.push_back(flip ? std::array<std::uint64_t, 3>{e[0], e[2], e[1]}
                            : std::array<std::uint64_t, 3>{e[0], e[1], e[2]});
        flip = !flip;
    }
    // Midside nodes of the generated mesh stay as unused nodes: drop them by
    // renumbering the corners.
    std::vector<std::int64_t> index(corners.size(), -1);
    std::vector<Point> used;
    for (auto& t : tris)
        for (auto& c : t) {
            if (index[c] < 0) {
                index[c] = static_cast<std::int64_t>(used.size());
                used.push_back(corners[c]);
            }
            c = static_cast<std::uint64_t>(index[c]);
        }
    auto imported = mesh::from_t3(used, tris, {});
    ASSERT_TRUE(imported.ok());
    auto a = properties::warping(*generated, am, 0.3);
    auto b = properties::warping(*imported, mesh::area_moments(*imported), 0.3);
    ASSERT_TRUE(a.ok() && b.ok()) << (b.ok() ? "" : b.error().display());
    EXPECT_NEAR(b->j, a->j, 1e-9 * a->j);
    EXPECT_NEAR(b->a_sx, a->a_sx, 1e-9 * a->a_sx);
    EXPECT_NEAR(b->a_sy, a->a_sy, 1e-9 * a->a_sy);
    EXPECT_NEAR(b->cw, a->cw, 1e-6 * std::abs(a->cw) + 1e-9);
    EXPECT_NEAR(a->j, 30.0 * 1000.0 / 3.0 * (1 - 0.630 / 3.0), 0.01 * a->j);  // Roark: ab^3/3 (1 - 0.63 b/a)
}

namespace {

// The 5-point Laplacian (plus a small diagonal shift) of an n x n grid, lower triangle,
// with the grid as its layout.
std::pair<linalg::Triplets, linalg::Layout> grid_laplacian(std::int64_t n) {
    std::vector<std::array<double, 3>> e;
    linalg::Layout layout;
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t i = 0; i < n; ++i) {
            const std::int64_t k = j * n + i;
            layout.x.push_back(static_cast<double>(i));
            layout.y.push_back(static_cast<double>(j));
            e.push_back({double(k), double(k), 4.01});
            if (i > 0) e.push_back({double(k), double(k - 1), -1.0});
            if (j > 0) e.push_back({double(k), double(k - n), -1.0});
        }
    return {triplets(e), std::move(layout)};
}

bool always_stop() { return true; }

}  // namespace

// Ctrl-C during a factorisation: the scope's check stops it, and the next
// factorisation of the same matrix runs to the same solution as an undisturbed one.
TEST(SparseCholesky, CancelledFactorisationLeavesTheNextOneIntact) {
    constexpr std::int64_t n = 300;
    const std::vector<double> ones(static_cast<std::size_t>(n * n), 1.0);
    auto solve = [&] {
        auto [t, layout] = grid_laplacian(n);
        auto f = linalg::cholesky_lower(static_cast<std::size_t>(n * n), std::move(t), layout);
        EXPECT_TRUE(std::holds_alternative<linalg::CholeskyFactor>(f));
        auto x = std::get<linalg::CholeskyFactor>(f).solve({ones});
        return std::get<std::vector<std::vector<double>>>(x)[0];
    };
    const auto before = solve();
    {
        auto [t, layout] = grid_laplacian(n);
        cancel::Scope scope(always_stop);
        // Past the scope's poll interval, so that the first poll already stops it.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_THROW(linalg::cholesky_lower(static_cast<std::size_t>(n * n), std::move(t), layout),
                     cancel::Cancelled);
    }
    EXPECT_EQ(solve(), before);
}

namespace {

// A 100 x 100 square meshed as a fan of 80 six-node triangles around its centre,
// numbered 1 (after the pinned node 0) or last of all nodes.
mesh::Mesh square_fan(bool centre_last) {
    std::vector<Point> nodes{{0, 0}, {50, 50}};
    for (int side = 0; side < 4; ++side)
        for (int k = side == 0 ? 1 : 0; k < 20; ++k) {
            const double t = 5.0 * k;
            const Point p[4] = {{t, 0}, {100, t}, {100 - t, 100}, {0, 100 - t}};
            nodes.push_back(p[side]);
        }
    // Boundary point k (k = 0 at the origin) is node 0 for k = 0, else node k + 1.
    auto boundary = [](std::uint64_t k) { return k == 0 ? k : k + 1; };
    std::vector<std::array<std::uint64_t, 3>> tris;
    for (std::uint64_t k = 0; k < 80; ++k) tris.push_back({1, boundary(k), boundary((k + 1) % 80)});
    mesh::Mesh m = std::move(mesh::from_t3(std::move(nodes), tris, {})).value();
    if (!centre_last) return m;
    const std::uint64_t n = m.nodes.size();
    auto moved = [n](std::uint64_t v) { return v == 1 ? n - 1 : v > 1 ? v - 1 : v; };
    std::vector<Point> renumbered(n);
    for (std::uint64_t v = 0; v < n; ++v) renumbered[moved(v)] = m.nodes[v];
    for (mesh::Tri6& e : m.elements)
        for (auto& v : e) v = moved(v);
    return std::move(mesh::from_tri6(std::move(renumbered), {m.elements.begin(), m.elements.end()}, {})).value();
}

}  // namespace

// The fan's centre is shared by 80 six-node elements: numbered 1 (node 0 is pinned),
// its column of the lower triangle holds 80 x 6 triplets, beyond the 128 below which
// a column's repeats are summed by insertion, so they are sorted and summed; numbered
// last, its column holds its 80 diagonal triplets alone. J is the same either way,
// and above the series value 0.140577 a^4 of the square by the little a displacement
// model on so coarse a mesh gives (1.4 % here).
TEST(WarpingSolve, FanAroundOneNodeGivesTheSameJWhateverItsNumber) {
    const fea::AreaMoments square = rect_moments(100, 100);
    auto first = properties::warping(square_fan(false), square, 0.0);
    auto last = properties::warping(square_fan(true), square, 0.0);
    ASSERT_TRUE(first.ok() && last.ok());
    EXPECT_NEAR(first->j, last->j, 1e-10 * last->j);
    EXPECT_GT(last->j, 0.140577e8);
    EXPECT_LT(last->j, 1.02 * 0.140577e8);
}

// A pivot error keeps its text and adds what the user can act on: the node it fell
// on, where that node sits, and the ratio of the largest to the smallest modulus.
// One element of negative modulus makes the matrix indefinite.
TEST(WarpingSolve, PivotErrorNamesTheNodeAndTheModulusRatio) {
    const mesh::Mesh m = rectangle(1, 1, 6, 6);
    std::vector<double> moduli(m.elements.size(), 2e5);
    moduli[m.elements.size() / 2] = -2e5;
    auto s = fea::assemble_and_solve_weighted(m, rect_moments(1, 1), moduli, std::vector<double>(moduli.size(), 0.0));
    ASSERT_FALSE(s.ok());
    const std::string& detail = s.error().detail();
    EXPECT_EQ(detail.rfind("reduced warping system is not positive-definite (degenerate element or numerically "
                           "singular): non-positive pivot at column ", 0), 0u) << detail;
    unsigned long node = 0;
    ASSERT_EQ(std::sscanf(detail.c_str() + detail.find(", at node "), ", at node %lu", &node), 1) << detail;
    ASSERT_LT(node, m.nodes.size());
    EXPECT_NE(detail.find(fmt::format("at node {} ({}, {})", node, m.nodes[node].x, m.nodes[node].y)), std::string::npos)
        << detail;
    EXPECT_EQ(detail.find("modulus"), std::string::npos) << "a negative modulus has no stiffness ratio: " << detail;

    moduli.assign(moduli.size(), 1.0);
    moduli[0] = 1e18;
    linalg::SparseFailure failure{linalg::SparseFailure::Stage::Factorisation, "non-positive pivot at column 3 of 9", 4};
    EXPECT_EQ(fea::factor_error(failure, m, moduli).detail(),
              "reduced warping system is not positive-definite (degenerate element or numerically singular): "
              "non-positive pivot at column 3 of 9, at node 4 (" + fmt::number(m.nodes[4].x) + ", " +
                  fmt::number(m.nodes[4].y) + "); the stiffest region's modulus is 1e+18 times the softest's");
}
