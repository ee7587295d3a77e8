/*
 * Computes elastic section stresses from a solved warping field on 6-node triangles. node_stress
 * evaluates 11 base components at one local node through the isoparametric Jacobian. nodal_stress
 * averages them over the elements sharing each node, in element order, then assemble_stress_result
 * derives the 14 combined fields. point_stress locates each point, evaluates all six nodes of its
 * element and interpolates with the quadratic shape functions. check_load gates torsion and shear
 * before any mesh work, and both paths check finiteness of what they return.
 */
#include "core/stress/stress.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <utility>

#include "core/fault.hpp"
#include "core/format.hpp"
#include "core/parallel.hpp"
#include "core/properties/principal.hpp"
#include "core/stress/locate.hpp"

namespace varnok::stress {

namespace {

// Derivatives dN_i/dxi and dN_i/deta of the six shape functions, with xi = l1, eta = l2 and l3 = 1
// - xi - eta.
struct ShapeDerivatives {
    std::array<double, 6> dxi;
    std::array<double, 6> deta;
};

// Derivatives of the six quadratic shape functions with respect to (xi, eta) at
// area coordinates (l1, l2, l3).
constexpr ShapeDerivatives derivatives_at(double l1, double l2, double l3) {
    // Because l3 = 1 - xi - eta, each l3 term changes sign. At c0 (1, 0, 0) dxi is {3, 0, 1, 0, 0,
    // -4}, which sums to zero as the shape functions sum to 1.
    return {{4 * l1 - 1, 0, -(4 * l3 - 1), 4 * l2, -4 * l2, 4 * l3 - 4 * l1},
            {0, 4 * l2 - 1, -(4 * l3 - 1), 4 * l1, 4 * l3 - 4 * l2, -4 * l1}};
}

// At the element's own nodes c0, c1, c2, m01, m12, m20.
constexpr std::array<ShapeDerivatives, 6> kNodeDerivatives = {
    derivatives_at(1, 0, 0),     derivatives_at(0, 1, 0),     derivatives_at(0, 0, 1),
    derivatives_at(0.5, 0.5, 0), derivatives_at(0, 0.5, 0.5), derivatives_at(0.5, 0, 0.5),
};

// Corner then midside order; at the centroid (1/3 each) this gives -1/9 per corner and 4/9 per
// midside, summing to 1.
std::array<double, 6> shape_functions(double l1, double l2, double l3) {
    return {l1 * (2 * l1 - 1), l2 * (2 * l2 - 1), l3 * (2 * l3 - 1),
            4 * l1 * l2,       4 * l2 * l3,       4 * l3 * l1};
}

bool nonzero(double v) { return !(v == 0.0); }  // NaN counts as not zero

}  // namespace

// Principal moments come from Mohr's circle about mean h with radius l: ixx 4, iyy 2, ixy 0 give
// i11 4 and i22 2. With nu 0.3, delta_s = 2 * 1.3 * 8 = 20.8.
StressConstants make_constants(const std::array<double, 6>& am, double j, double nu) {
    StressConstants c;
    c.area = am[0];
    c.ixx = am[3];
    c.iyy = am[4];
    c.ixy = am[5];
    const double h = (c.ixx + c.iyy) / 2;
    const double l = std::sqrt(((c.ixx - c.iyy) / 2) * ((c.ixx - c.iyy) / 2) + c.ixy * c.ixy);
    c.i11 = h + l;
    c.i22 = h - l;
    c.phi = properties::principal_angle(c.ixx, c.iyy, c.ixy);
    c.j = j;
    c.delta_s = 2 * (1 + nu) * (c.ixx * c.iyy - c.ixy * c.ixy);
    c.nu = nu;
    return c;
}

// Reports only the first non-finite action, in the listed order.
Status check_finite_load(const LoadCase& load) {
    const std::pair<const char*, double> actions[] = {{"n", load.n},     {"vx", load.vx},   {"vy", load.vy},
                                                      {"mxx", load.mxx}, {"myy", load.myy}, {"m11", load.m11},
                                                      {"m22", load.m22}, {"mzz", load.mzz}};
    for (const auto& [name, value] : actions)
        if (!std::isfinite(value))
            return error::unsupported(fmt::format("{} must be a finite value, got {}", name, value));
    return {};
}

Status check_finite_result(const StressResult& result) {
    // Scans in kFieldKeys order and reports the first non-finite value with its node index.
    for (const FieldKey& key : kFieldKeys) {
        const std::vector<double>& v = result.fields[key.field];
        for (std::size_t i = 0; i < v.size(); ++i)
            if (!std::isfinite(v[i]))
                return error::unsupported(fmt::format(
                    "stress {} is not finite ({}) at node {}: the actions are beyond double precision", key.name,
                    v[i], i));
    }
    return {};
}

Status check_load(const StressConstants& c, const LoadCase& load) {
    // The torsion gate is relative to ixx + iyy, floored at 1: a sum of 1e6 refuses |J| below
    // 1e-6, and a tiny section refuses |J| below 1e-12. A non-finite J is refused too.
    if (nonzero(load.mzz) &&
        (!std::isfinite(c.j) || std::abs(c.j) < std::max(std::abs(c.ixx + c.iyy), 1.0) * 1e-12))
        return error::singular_system("torsion stress: J ~ 0");
    // The shear gate refuses only an exactly zero or non-finite delta_s.
    if ((nonzero(load.vx) || nonzero(load.vy)) && (c.delta_s == 0.0 || !std::isfinite(c.delta_s)))
        return error::singular_system("shear stress: delta_s ~ 0");
    // Finiteness comes last, so a singular constant is reported before a bad action. A NaN action
    // passes nonzero and so still meets its gate.
    return check_finite_load(load);
}

NodeComponents node_stress(const ElementInput& el, std::size_t k, const StressConstants& c,
                           double e, double g, double nu, const LoadCase& load) {
    const ShapeDerivatives& d = kNodeDerivatives[k];
    double dxdxi = 0, dydxi = 0, dxdeta = 0, dydeta = 0;
    // Jacobian of the isoparametric map at node k, built from all six node coordinates, midside
    // nodes included.
    for (std::size_t i = 0; i < 6; ++i) {
        dxdxi += d.dxi[i] * el.xy[i].x;
        dydxi += d.dxi[i] * el.xy[i].y;
        dxdeta += d.deta[i] * el.xy[i].x;
        dydeta += d.deta[i] * el.xy[i].y;
    }
    const double det = dxdxi * dydeta - dydxi * dxdeta;
    // Cartesian gradient of a nodal field from its (xi, eta) derivatives.
    auto gradient = [&](const std::array<double, 6>& v) {
        double a = 0, b = 0;
        for (std::size_t i = 0; i < 6; ++i) {
            a += d.dxi[i] * v[i];
            b += d.deta[i] * v[i];
        }
        // Applies the inverse Jacobian to (a, b) = (dv/dxi, dv/deta): dv/dx = (dy/deta a - dy/dxi
        // b) / det.
        return std::array<double, 2>{(dydeta * a - dydxi * b) / det, (dxdxi * b - dxdeta * a) / det};
    };

    const double x = el.xy[k].x, y = el.xy[k].y;
    // Coordinates are centroidal, so bending stress is linear in x and y; with ixy 0 the mxx term
    // reduces to e * mxx * y / ixx.
    const double dd = c.ixx * c.iyy - c.ixy * c.ixy;
    // r and q carry the quadratic Poisson terms of both shear stresses.
    const double r = x * x - y * y, q = 2 * x * y;
    // A zero action contributes exactly zero, whatever the gradients or constants.
    NodeComponents s{};
    if (nonzero(load.n)) s[zz_n] = e * load.n / c.area;
    if (nonzero(load.mxx)) s[zz_mxx] = e * load.mxx * (c.iyy * y - c.ixy * x) / dd;
    if (nonzero(load.myy)) s[zz_myy] = e * load.myy * (c.ixy * y - c.ixx * x) / dd;
    if (nonzero(load.m11) || nonzero(load.m22)) {
        // Cosine and sine are taken once, and only when a principal moment acts. y cs - x sn and x
        // cs + y sn are the point's coordinates in the frame rotated by phi.
        const double cs = std::cos(c.phi), sn = std::sin(c.phi);
        if (nonzero(load.m11)) s[zz_m11] = e * load.m11 * (y * cs - x * sn) / c.i11;
        if (nonzero(load.m22)) s[zz_m22] = -e * load.m22 * (x * cs + y * sn) / c.i22;
    }
    if (nonzero(load.mzz)) {
        const auto gw = gradient(el.omega);
        // Torsion is scaled by g, not e; the stress is the warping gradient corrected by (-y, x).
        const double f = g * (load.mzz / c.j);
        s[zx_mzz] = f * (gw[0] - y);
        s[zy_mzz] = f * (gw[1] + x);
    }
    if (nonzero(load.vx)) {
        const auto gs = gradient(el.psi);
        // Both shear actions divide by delta_s, which check_load has gated.
        const double f = e * (load.vx / c.delta_s);
        s[zx_vx] = f * (gs[0] - nu / 2 * (c.ixx * r - c.ixy * q));
        s[zy_vx] = f * (gs[1] - nu / 2 * (c.ixy * r + c.ixx * q));
    }
    if (nonzero(load.vy)) {
        const auto gf = gradient(el.phi);
        const double f = e * (load.vy / c.delta_s);
        s[zx_vy] = f * (gf[0] - nu / 2 * (c.iyy * q - c.ixy * r));
        s[zy_vy] = f * (gf[1] + nu / 2 * (c.iyy * r + c.ixy * q));
    }
    return s;
}

ElementNodeStress element_node_stress(const ElementInput& el, const StressConstants& c, double e,
                                      double g, double nu, const LoadCase& load) {
    ElementNodeStress out;
    // All six local nodes, which point_stress needs to interpolate inside the element.
    for (std::size_t k = 0; k < 6; ++k) out[k] = node_stress(el, k, c, e, g, nu, load);
    return out;
}

StressResult assemble_stress_result(std::array<std::vector<double>, kBaseCount>&& base) {
    const std::size_t n = base[0].size();
    // Lengths are asserted so every derived field can use one node count.
    for (const auto& b : base) VARNOK_ASSERT(b.size() == n, "stress component lists differ in length");
    StressResult r;
    for (std::size_t i = 0; i < kBaseCount; ++i) r.fields[i] = std::move(base[i]);
    // Zero-filling a large buffer is memory bound: one buffer per task.
    parallel::for_each(kFieldCount - kBaseCount, [&](std::size_t i) { r.fields[kBaseCount + i].resize(n); }, 1);
    auto& f = r.fields;
    parallel::for_each(n, [&](std::size_t g) {
        // Derived per node from the averaged components: m sums the four bending parts, zz adds
        // the axial part, and zx and zy add torsion to shear.
        const double m = f[sig_zz_mxx][g] + f[sig_zz_myy][g] + f[sig_zz_m11][g] + f[sig_zz_m22][g];
        const double zx_v = f[sig_zx_vx][g] + f[sig_zx_vy][g];
        const double zy_v = f[sig_zy_vx][g] + f[sig_zy_vy][g];
        const double zz = f[sig_zz_n][g] + m;
        const double zx = f[sig_zx_mzz][g] + zx_v;
        const double zy = f[sig_zy_mzz][g] + zy_v;
        const double zxy = std::hypot(zx, zy);
        // Principal and von Mises stresses: zz 6 and zxy 4 give root 5, sig_11 8, sig_33 -2 and
        // sig_vm sqrt(84), about 9.17.
        const double root = std::sqrt((zz / 2) * (zz / 2) + zxy * zxy);
        f[sig_zz_m][g] = m;
        f[sig_zxy_mzz][g] = std::hypot(f[sig_zx_mzz][g], f[sig_zy_mzz][g]);
        f[sig_zxy_vx][g] = std::hypot(f[sig_zx_vx][g], f[sig_zy_vx][g]);
        f[sig_zxy_vy][g] = std::hypot(f[sig_zx_vy][g], f[sig_zy_vy][g]);
        f[sig_zx_v][g] = zx_v;
        f[sig_zy_v][g] = zy_v;
        f[sig_zxy_v][g] = std::hypot(zx_v, zy_v);
        f[sig_zz][g] = zz;
        f[sig_zx][g] = zx;
        f[sig_zy][g] = zy;
        f[sig_zxy][g] = zxy;
        f[sig_11][g] = zz / 2 + root;
        f[sig_33][g] = zz / 2 - root;
        f[sig_vm][g] = std::sqrt(zz * zz + 3 * zxy * zxy);
    }, 1024);
    return r;
}

namespace {

// Gathers the coordinates and only the nodal functions the load case reads.
ElementInput gather(const FieldView& f, std::size_t e, const LoadCase& load) {
    const Tri6& el = f.elements[e];
    ElementInput in{};
    // Nodal functions that no action reads stay zero from in{}, so their values are never fetched.
    const bool w = nonzero(load.mzz), s = nonzero(load.vx), p = nonzero(load.vy);
    for (std::size_t k = 0; k < 6; ++k) {
        const std::uint64_t g = el[k];
        in.xy[k] = f.nodes[g];
        if (w) in.omega[k] = f.omega[g];
        if (s) in.psi[k] = f.psi[g];
        if (p) in.phi[k] = f.phi[g];
    }
    return in;
}

}  // namespace

ElementInput element_input(const FieldView& f, std::size_t e) {
    // A load with vx, vy and mzz set makes gather fetch all three nodal functions, whatever load
    // the caller later applies.
    return gather(f, e, {.vx = 1.0, .vy = 1.0, .mzz = 1.0});
}

namespace {

void check_sizes(const FieldView& f) {
    const std::size_t n = f.nodes.size();
    VARNOK_ASSERT(f.omega.size() == n && f.psi.size() == n && f.phi.size() == n,
                  "nodal functions and nodes differ in length");
}

void check_view(const FieldView& f) {
    check_sizes(f);
    const std::size_t n = f.nodes.size();
    // Besides the sizes, this pass checks every element node index, which point_stress does not
    // do.
    for (const Tri6& el : f.elements)
        for (std::uint64_t g : el) VARNOK_ASSERT(g < n, "element node index out of range");
}

}  // namespace

Result<StressResult> nodal_stress(const FieldView& f, const StressConstants& c,
                                  const LoadCase& load) {
    // The load gates run before any mesh work, so a refused load costs no pass.
    VARNOK_CHECK(check_load(c, load));
    check_view(f);
    const std::size_t n = f.nodes.size();

    // Node -> (element, local node) in element order. Each node then sums its own
    // element contributions in that order: the same sums as one sequential pass over
    // the elements, at any thread count, with no per-element buffer.
    const std::size_t ne = f.elements.size();
    std::vector<std::size_t> start(n + 1, 0);
    parallel::for_each(ne, [&](std::size_t e) {
        for (std::uint64_t g : f.elements[e])
            std::atomic_ref<std::size_t>(start[g + 1]).fetch_add(1, std::memory_order_relaxed);
    });
    for (std::size_t g = 0; g < n; ++g) start[g + 1] += start[g];
    std::vector<std::uint64_t> uses(start.back());
    {
        std::vector<std::size_t> cursor(start.begin(), start.end() - 1);
        parallel::for_each(ne, [&](std::size_t e) {
            for (std::size_t k = 0; k < 6; ++k) {
                auto slot = std::atomic_ref<std::size_t>(cursor[f.elements[e][k]]);
                // fetch_add hands each use a distinct slot inside its node's range, in whatever
                // order threads arrive.
                uses[slot.fetch_add(1, std::memory_order_relaxed)] = e * 6 + k;
            }
        });
        // Filled in any order; each node's few uses sorted back into element order.
        parallel::for_each(n, [&](std::size_t g) {
            // Sorting the codes e * 6 + k restores element order, then local node order within an
            // element.
            std::sort(uses.begin() + static_cast<std::ptrdiff_t>(start[g]),
                      uses.begin() + static_cast<std::ptrdiff_t>(start[g + 1]));
        }, 1024);
    }

    std::array<std::vector<double>, kBaseCount> base;
    parallel::for_each(kBaseCount, [&](std::size_t i) { base[i].resize(n); }, 1);
    parallel::for_each(n, [&](std::size_t g) {
        const std::size_t count = start[g + 1] - start[g];
        // A node that no element uses keeps the zero from resize.
        if (count == 0) return;
        NodeComponents sum{};
        for (std::size_t u = start[g]; u < start[g + 1]; ++u) {
            const std::size_t e = uses[u] / 6, k = uses[u] % 6;
            // One material: e and g are 1 and nu is the section's.
            const NodeComponents s = node_stress(gather(f, e, load), k, c, 1.0, 1.0, c.nu, load);
            for (std::size_t i = 0; i < kBaseCount; ++i) sum[i] += s[i];
        }
        for (std::size_t i = 0; i < kBaseCount; ++i) base[i][g] = sum[i] / static_cast<double>(count);
    }, 256);
    StressResult result = assemble_stress_result(std::move(base));
    // Finite actions can still overflow, so the assembled fields are checked before returning.
    VARNOK_CHECK(check_finite_result(result));
    return result;
}

Result<std::vector<PointStress>> point_stress(const FieldView& f, const ElementLocator& locator,
                                              const StressConstants& c, Point centroid,
                                              std::span<const Point> points, const LoadCase& load) {
    VARNOK_CHECK(check_load(c, load));
    // The locator has read every element's corners already: a call with a few
    // points costs no pass over the mesh.
    check_sizes(f);
    // An empty request returns empty, but only after the load gates have run.
    if (points.empty()) return std::vector<PointStress>{};
    std::vector<std::optional<PointStress>> found =
        parallel::map_collect<std::optional<PointStress>>(points.size(), [&](std::size_t i) {
            const Point p = points[i];
            // Points shift by the centroid into the frame that the locator and the nodes share.
            const auto at = locator.locate({p.x - centroid.x, p.y - centroid.y});
            // A point the locator cannot place gets no value here and an outside_domain error
            // below.
            if (!at) return std::optional<PointStress>{};
            const ElementNodeStress s = element_node_stress(gather(f, at->element, load), c, 1.0, 1.0,
                                                            c.nu, load);
            // Each node's combined components are weighted by the quadratic shape functions at the
            // point's area coordinates.
            const auto n = shape_functions(at->l[0], at->l[1], at->l[2]);
            double zz = 0, zx = 0, zy = 0;
            for (std::size_t k = 0; k < 6; ++k) {
                const NodeComponents& v = s[k];
                zz += n[k] * (v[zz_n] + v[zz_mxx] + v[zz_myy] + v[zz_m11] + v[zz_m22]);
                zx += n[k] * (v[zx_mzz] + v[zx_vx] + v[zx_vy]);
                zy += n[k] * (v[zy_mzz] + v[zy_vx] + v[zy_vy]);
            }
            const double zxy = std::hypot(zx, zy);
            const double root = std::sqrt(zxy * zxy + (zz / 2) * (zz / 2));
            return std::optional<PointStress>(PointStress{
                p.x, p.y, zz, zx, zy, zxy, zz / 2 + root, zz / 2 - root,
                std::sqrt(3 * zxy * zxy + zz * zz)});
        }, 64);
    std::vector<PointStress> out;
    out.reserve(points.size());
    // Results are scanned in input order, so the first outside or non-finite point is reported
    // even though all points were computed in parallel.
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!found[i])
            return error::outside_domain(fmt::format("point ({}, {}) is outside the section mesh",
                                                     points[i].x, points[i].y));
        const PointStress& s = *found[i];
        for (double v : {s.sig_zz, s.sig_zx, s.sig_zy, s.sig_zxy, s.sig_11, s.sig_33, s.sig_vm})
            if (!std::isfinite(v))
                return error::unsupported(fmt::format(
                    "stress at point ({}, {}) is not finite ({}): the actions are beyond double precision",
                    points[i].x, points[i].y, v));
        out.push_back(s);
    }
    return out;
}

}  // namespace varnok::stress
