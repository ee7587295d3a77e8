/*
 * Assembles and solves the finite-element warping problem on six-node triangles for three loads:
 * the torsion function omega and the shear functions psi and phi. Each element's stiffness and
 * loads are scaled by its own modulus. assemble validates the mesh and runs the connectivity count
 * beside the parallel element integrals. It then refuses disconnected or degenerate meshes and
 * sums the loads per node. assemble_and_solve_weighted then factors the lower triangle by Cholesky
 * and solves all three loads against the one factor. Node 0 is pinned by a unit diagonal and
 * zeroed load entries, and every sum runs in a fixed element order, so results do not depend on
 * the thread count.
 */
#include "core/fea/solve.hpp"

#include <tbb/parallel_invoke.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <utility>
#include <variant>

#include "core/cancel.hpp"
#include "core/fault.hpp"
#include "core/format.hpp"
#include "core/fea/quadrature.hpp"
#include "core/memory.hpp"
#include "core/parallel.hpp"
#include "core/union_find.hpp"

namespace varnok::fea {

namespace {

using std::uint64_t;

// Shared prefix of the degenerate-element, factorisation and solve errors.
constexpr const char* kNotPositive =
    "reduced warping system is not positive-definite (degenerate element or numerically singular): ";

// Connected node sets by union-find; nodes that no element uses count alone.
std::size_t count_components(const mesh::Mesh& mesh) {
    const std::size_t n = mesh.nodes.size();
    UnionFind sets(n);
    for (const auto& e : mesh.elements) {
        // Cancellation is polled once per 4096 elements, with the index taken from the element's
        // address.
        if ((&e - mesh.elements.data()) % 4096 == 0) cancel::poll();
        const std::size_t root = sets.find(e[0]);
        for (int k = 1; k < 6; ++k) sets.join(root, e[k]);
    }
    std::size_t roots = 0;
    // Each remaining root is one set, so a node that no element uses adds a component and makes
    // assemble refuse the mesh.
    for (std::size_t i = 0; i < n; ++i) roots += sets.find(i) == i;
    return roots;
}

// Lower-triangle entries one element contributes once node 0 is pinned.
std::size_t entry_count(const mesh::Tri6& e) {
    std::size_t c = 0;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) c += e[i] >= e[j] && e[i] != 0 && e[j] != 0;
    return c;
}

using ElementLoad = std::array<double, 6>;

// The three loads of every element, one array per load, so that each load's
// gather reads only its own values.
struct ElementLoads {
    // Indexed by load: 0 is torsion, 1 and 2 are the two shear loads, the order in which they are
    // gathered and solved.
    memory::Array<ElementLoad> of[3];
    explicit ElementLoads(std::size_t ne) {
        for (auto& a : of) a = memory::Array<ElementLoad>(ne);
    }
};

// Stiffness matrix and the three loads of one element, weighted by its modulus.
// False when the element map folds or degenerates at a rule point (a Jacobian
// determinant not positive, or not a number), which would make the matrix
// indefinite or fill it with NaN without the factorisation noticing.
bool element_integrals(const std::array<double, 6>& xs, const std::array<double, 6>& ys, double e_mod,
                       double nu, double shear_nu, const AreaMoments& am, std::array<double, 36>& k, ElementLoad& f_omega,
                       ElementLoad& f_psi, ElementLoad& f_phi) {
    const double ixx = am[3], iyy = am[4], ixy = am[5];
    k.fill(0.0);
    f_omega.fill(0.0);
    f_psi.fill(0.0);
    f_phi.fill(0.0);
    bool valid = true;
    for (const QuadPoint& q : kRule) {
        const PointMap m = map_point(q, xs, ys);
        // Validity is tracked over all four points, but the loop still runs to the end and fills k
        // and the loads for a bad element too.
        valid = valid && m.det > 0.0 && std::isfinite(m.det);
        // The rule weights sum to 1 and the reference triangle has area 0.5, so w integrates over
        // the mapped element, scaled by e_mod.
        const double w = e_mod * q.weight * m.det * 0.5;
        const double x = m.x, y = m.y;
        const double r = x * x - y * y, qq = 2.0 * x * y;
        const double d1 = ixx * r - ixy * qq, d2 = ixy * r + ixx * qq;
        const double h1 = iyy * qq - ixy * r, h2 = -(iyy * r + ixy * qq);
        for (int i = 0; i < 6; ++i) {
            for (int j = 0; j <= i; ++j) k[i * 6 + j] += w * (m.dx[i] * m.dx[j] + m.dy[i] * m.dy[j]);
            f_omega[i] += w * (m.dx[i] * y - m.dy[i] * x);
            // The element's own nu scales the gradient term and shear_nu the shape-function term;
            // element_work passes nu for both unless shear_nu is given.
            f_psi[i] += w * ((nu / 2.0) * (m.dx[i] * d1 + m.dy[i] * d2) +
                               2.0 * (1.0 + shear_nu) * q.n[i] * (ixx * x - ixy * y));
            f_phi[i] += w * ((nu / 2.0) * (m.dx[i] * h1 + m.dy[i] * h2) +
                               2.0 * (1.0 + shear_nu) * q.n[i] * (iyy * y - ixy * x));
        }
    }
    // The upper triangle is mirrored because element_work picks entries by global node order,
    // which can select a local (i, j) with j > i.
    for (int i = 0; i < 6; ++i)
        for (int j = i + 1; j < 6; ++j) k[i * 6 + j] = k[j * 6 + i];
    return valid;
}

// Element integrals in parallel. Each element writes its own slice of the triplet
// arrays, at offsets fixed by the element order, so the assembled values never
// depend on the thread count. Node 0 is pinned: its rows and columns are left out
// and the entry (0, 0, 1) ends the list. Returns the first element whose map is
// degenerate, or the element count.
std::size_t element_work(const mesh::Mesh& mesh, const AreaMoments& moments, const std::vector<double>& moduli,
                  const std::vector<double>& poissons_ratios, std::optional<double> shear_nu,
                  linalg::Triplets& lower, ElementLoads& loads, linalg::Layout& layout) {
    const std::size_t n = mesh.nodes.size();
    const std::size_t ne = mesh.elements.size();
    const double cx = moments[1], cy = moments[2];
    // Node coordinates shifted to the weighted centroid are kept in the layout that is later
    // passed to the factorisation.
    std::vector<double>& xs = layout.x;
    std::vector<double>& ys = layout.y;
    xs.resize(n);
    ys.resize(n);
    parallel::for_each(
        n,
        [&](std::size_t i) {
            xs[i] = mesh.nodes[i].x - cx;
            ys[i] = mesh.nodes[i].y - cy;
        },
        4096);
    std::vector<std::size_t> offset(ne + 1, 0);
    {
        // Counts are collected per element, and an in-order prefix sum gives each element the
        // fixed slice offset[e] to offset[e + 1].
        auto counts = parallel::map_collect<std::size_t>(
            ne, [&](std::size_t e) { return entry_count(mesh.elements[e]); });
        for (std::size_t e = 0; e < ne; ++e) offset[e + 1] = offset[e] + counts[e];
    }
    // One slot past the last element's slice holds the pinned node's unit diagonal.
    lower.allocate(offset[ne] + 1);
    // Bytes rather than std::vector<bool>, whose packed bits would make writes for different
    // elements touch the same word at once.
    std::vector<unsigned char> degenerate(ne, 0);
    parallel::for_each(ne, [&](std::size_t e) {
        const mesh::Tri6& el = mesh.elements[e];
        std::array<double, 6> ex, ey;
        for (int i = 0; i < 6; ++i) {
            ex[i] = xs[el[i]];
            ey[i] = ys[el[i]];
        }
        std::array<double, 36> k;
        const double nu = poissons_ratios[e];
        degenerate[e] = !element_integrals(ex, ey, moduli[e], nu, shear_nu.value_or(nu), moments, k,
                                           loads.of[0][e], loads.of[1][e], loads.of[2][e]);
        std::size_t at = offset[e];
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j)
                if (el[i] >= el[j] && el[i] != 0 && el[j] != 0) {
                    lower.rows[at] = static_cast<std::int64_t>(el[i]);
                    lower.cols[at] = static_cast<std::int64_t>(el[j]);
                    lower.values[at] = k[i * 6 + j];
                    ++at;
                }
    });
    // Node 0's rows and columns are left out, so this entry alone gives its row 1 * u0 = f0, and
    // f0 is zeroed before the solve.
    lower.rows[offset[ne]] = 0;
    lower.cols[offset[ne]] = 0;
    lower.values[offset[ne]] = 1.0;
    // Scanning in element order reports the lowest-index degenerate element, however the work was
    // scheduled.
    std::size_t first = 0;
    while (first < ne && !degenerate[first]) ++first;
    return first;
}

}  // namespace

Result<Assembly> assemble(const mesh::Mesh& mesh, const AreaMoments& moments,
                          const std::vector<double>& moduli, const std::vector<double>& poissons_ratios,
                          std::optional<double> shear_nu) {
    const std::size_t n = mesh.nodes.size();
    const std::size_t ne = mesh.elements.size();
    if (n == 0) return error::empty_mesh("warping solve on a mesh with no nodes");
    // Moduli or ratios beyond the element count are ignored; fewer than one per element is a
    // programming fault.
    VARNOK_ASSERT(moduli.size() >= ne, "one modulus per element");
    VARNOK_ASSERT(poissons_ratios.size() >= ne, "one Poisson's ratio per element");

    // Counts, in a fixed order, the elements that have any node index at or past the node count;
    // this runs before any node is read through an element.
    const std::size_t out_of_range = parallel::deterministic_sum<std::size_t>(ne, [&](std::size_t e) {
        const mesh::Tri6& el = mesh.elements[e];
        return std::size_t{el[0] >= n || el[1] >= n || el[2] >= n || el[3] >= n || el[4] >= n || el[5] >= n};
    });
    VARNOK_ASSERT(out_of_range == 0, "element node index out of range");

    // The connectivity check runs beside the element work; its verdict is read after.
    std::size_t components = 0, degenerate = 0;
    Assembly out;
    out.n = n;
    ElementLoads loads(ne);
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_invoke([&] { components = count_components(mesh); },
                             [&] {
                                 degenerate = element_work(mesh, moments, moduli, poissons_ratios, shear_nu,
                                                           out.lower, loads, out.layout);
                             });
    });
    // Both tasks have finished here; connectivity is checked first, so a disconnected mesh reports
    // that even when an element is also degenerate.
    if (components > 1)
        return error::singular_system(
            "disjoint multi-region section: warping torsion is coupled across components; solve each "
            "connected region separately");
    if (degenerate < ne)
        return error::singular_system(
            kNotPositive + fmt::format("element {} is degenerate or inverted (its Jacobian determinant is not "
                                       "positive at an integration point)",
                                       degenerate));

    // Each load is summed node by node in element order; the three run side by side.
    auto gather = [&](int which) {
        std::vector<double>& f = out.loads[which];
        const ElementLoad* v = loads.of[which].get();
        f.assign(n, 0.0);
        for (std::size_t e = 0; e < ne; ++e) {
            if (e % 4096 == 0) cancel::poll();
            const mesh::Tri6& el = mesh.elements[e];
            // A node shared by several elements collects each one's share, node 0 included; its
            // entry is zeroed only before the solve.
            for (int i = 0; i < 6; ++i) f[el[i]] += v[e][i];
        }
    };
    tbb::this_task_arena::isolate([&] { tbb::parallel_invoke([&] { gather(0); }, [&] { gather(1); }, [&] { gather(2); }); });
    return out;
}

Error factor_error(const linalg::SparseFailure& failure, const mesh::Mesh& mesh, const std::vector<double>& moduli) {
    // Assembly-stage failures are reported without node or modulus detail.
    if (failure.stage == linalg::SparseFailure::Stage::Assembly)
        return error::singular_system("matrix assembly failed: " + failure.description);
    std::string detail = kNotPositive + failure.description;
    // The node's position is added only when the failure names an index inside the node list.
    if (failure.unknown >= 0 && static_cast<std::size_t>(failure.unknown) < mesh.nodes.size()) {
        const geometry::Point& at = mesh.nodes[static_cast<std::size_t>(failure.unknown)];
        detail += fmt::format(", at node {} ({}, {})", failure.unknown, at.x, at.y);
        const std::size_t ne = std::min(mesh.elements.size(), moduli.size());
        if (ne > 0) {
            const auto [lo, hi] = std::minmax_element(moduli.begin(), moduli.begin() + static_cast<std::ptrdiff_t>(ne));
            // The ratio is added only when the smallest modulus is positive and the moduli differ:
            // 200000 over 70 prints as 2.86e+03 under %.3g.
            if (*lo > 0.0 && *lo != *hi) {
                char ratio[32];
                std::snprintf(ratio, sizeof ratio, "%.3g", *hi / *lo);
                detail += fmt::format("; the stiffest region's modulus is {} times the softest's", ratio);
            }
        }
    }
    return error::singular_system(std::move(detail));
}

Result<std::array<std::vector<double>, 3>> solve_three(const linalg::CholeskyFactor& factor,
                                                       std::size_t n,
                                                       std::array<std::vector<double>, 3> rhs) {
    // The factor and every right-hand side must match the node count; a mismatch is a programming
    // fault.
    VARNOK_ASSERT(factor.size() == n, "factor size mismatch");
    std::vector<std::vector<double>> cols(3);
    for (int c = 0; c < 3; ++c) {
        VARNOK_ASSERT(rhs[c].size() == n, "right-hand side size mismatch");
        cols[c] = std::move(rhs[c]);
    }
    auto r = factor.solve(cols);
    if (auto* fail = std::get_if<linalg::SparseFailure>(&r))
        return error::singular_system(kNotPositive + fail->description);
    auto& x = std::get<0>(r);
    return std::array<std::vector<double>, 3>{std::move(x[0]), std::move(x[1]), std::move(x[2])};
}

Result<Solve> assemble_and_solve_weighted(const mesh::Mesh& mesh, const AreaMoments& moments,
                                          const std::vector<double>& moduli,
                                          const std::vector<double>& poissons_ratios,
                                          std::optional<double> shear_nu) {
    VARNOK_TRY(Assembly a, assemble(mesh, moments, moduli, poissons_ratios, shear_nu));
    cancel::poll();
    auto made = linalg::cholesky_lower(a.n, std::move(a.lower), a.layout);
    if (auto* fail = std::get_if<linalg::SparseFailure>(&made)) return factor_error(*fail, mesh, moduli);
    linalg::CholeskyFactor factor = std::get<linalg::CholeskyFactor>(std::move(made));
    cancel::poll();
    Solve s;
    // f_omega keeps the torsion load as assembled, before node 0's entry is zeroed.
    s.f_omega = a.loads[0];
    std::array<std::vector<double>, 3> pinned = std::move(a.loads);
    // Zeroing entry 0 matches the pinned unit diagonal, so node 0's value solves to zero.
    for (auto& f : pinned) f[0] = 0.0;
    VARNOK_TRY(auto x, solve_three(factor, a.n, std::move(pinned)));
    s.omega = std::move(x[0]);
    s.psi = std::move(x[1]);
    s.phi = std::move(x[2]);
    // Node 0 is pinned: its row reads 1 * u0 = 0, kept exact.
    s.omega[0] = s.psi[0] = s.phi[0] = 0.0;
    return s;
}

Result<Solve> assemble_and_solve(const mesh::Mesh& mesh, const AreaMoments& moments, double nu) {
    // Unit moduli for every element and one shared ratio reduce the weighted solve to a
    // single-material one.
    const std::size_t ne = mesh.elements.size();
    return assemble_and_solve_weighted(mesh, moments, std::vector<double>(ne, 1.0),
                                       std::vector<double>(ne, nu));
}

}  // namespace varnok::fea
