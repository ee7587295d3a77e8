/*
 * Recovers torsion, warping, shear-centre, shear-area and beta constants of a section from a
 * finite-element warping solve. recover_scalars integrates fourteen sums over each element's
 * quadrature points in parallel. recover_warping_weighted checks the inertia determinant, dots the
 * solve's load vector with its three fields and combines these with the sums, then turns the
 * results to the principal axes. recover_warping supplies unit moduli and one Poisson ratio, and
 * warping() runs the solve on nodes moved to the centroid, which the integrals take as their
 * origin.
 */
#include "core/properties/warping.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/fault.hpp"
#include "core/fea/quadrature.hpp"
#include "core/format.hpp"
#include "core/parallel.hpp"
#include "core/properties/principal.hpp"

namespace varnok::properties {

// Field-by-field sum, used to reduce the per-element records.
Recovery& Recovery::operator+=(const Recovery& o) {
    a_e += o.a_e;
    q_w += o.q_w;
    i_ww += o.i_ww;
    i_xw += o.i_xw;
    i_yw += o.i_yw;
    s_x += o.s_x;
    s_y += o.s_y;
    k_x += o.k_x;
    k_y += o.k_y;
    k_xy += o.k_xy;
    m_x += o.m_x;
    m_y += o.m_y;
    m_11 += o.m_11;
    m_22 += o.m_22;
    return *this;
}

Recovery recover_scalars(const fea::Solve& solve, std::span<const mesh::Tri6> elements,
                         const std::vector<geometry::Point>& nodes, const fea::AreaMoments& am,
                         const std::vector<double>& moduli, const std::vector<double>& poissons_ratios,
                         std::span<const double> warping) {
    const std::size_t ne = elements.size();
    const std::size_t n = nodes.size();
    // An empty span selects solve.omega, so the warping moments then use the solve's own warping
    // function.
    if (warping.empty()) warping = solve.omega;
    VARNOK_ASSERT(warping.size() >= n, "one warping value per node");
    VARNOK_ASSERT(moduli.size() >= ne && poissons_ratios.size() >= ne, "one weight per element");
    VARNOK_ASSERT(solve.omega.size() >= n && solve.psi.size() >= n && solve.phi.size() >= n,
                  "one solve value per node");
    // am[3..5] are read as the centroidal Ixx, Iyy, Ixy; am[1] and am[2] hold the centroid that
    // centroidal() subtracts.
    const double ixx = am[3], iyy = am[4], ixy = am[5];
    const double angle = principal_angle(ixx, iyy, ixy);
    // One principal angle for all elements, from the same routine as the elastic record, so m_11
    // and m_22 refer to its 11/22 axes.
    const double c = std::cos(angle), s = std::sin(angle);

    return parallel::deterministic_sum<Recovery>(ne, [&](std::size_t e) {
        const mesh::Tri6& el = elements[e];
        std::array<double, 6> xs, ys, w, p, f;
        for (int i = 0; i < 6; ++i) {
            VARNOK_ASSERT(el[i] < n, "element node index out of range");
            xs[i] = nodes[el[i]].x;
            ys[i] = nodes[el[i]].y;
            w[i] = warping[el[i]];
            p[i] = solve.psi[el[i]];
            f[i] = solve.phi[el[i]];
        }
        const double nu = poissons_ratios[e];
        Recovery r;
        for (const fea::QuadPoint& q : fea::kRule) {
            const fea::PointMap m = fea::map_point(q, xs, ys);
            // Point weight: the element's modulus times the rule weight, the mapping's determinant
            // and one half.
            const double wt = moduli[e] * q.weight * m.det * 0.5;
            double om = 0, dpx = 0, dpy = 0, dfx = 0, dfy = 0;
            for (int i = 0; i < 6; ++i) {
                om += q.n[i] * w[i];
                dpx += m.dx[i] * p[i];
                dpy += m.dy[i] * p[i];
                dfx += m.dx[i] * f[i];
                dfy += m.dy[i] * f[i];
            }
            const double x = m.x, y = m.y;
            const double rr = x * x - y * y, qq = 2.0 * x * y, rho2 = x * x + y * y;
            // d1, d2 and h1, h2, scaled by nu/2, are subtracted from the psi and phi gradients;
            // the squared integrals of the results make k_x, k_y and k_xy.
            const double d1 = ixx * rr - ixy * qq, d2 = ixy * rr + ixx * qq;
            const double h1 = iyy * qq - ixy * rr, h2 = -(iyy * rr + ixy * qq);
            const double ux = dpx - (nu / 2.0) * d1, uy = dpy - (nu / 2.0) * d2;
            const double vx = dfx - (nu / 2.0) * h1, vy = dfy - (nu / 2.0) * h2;
            // Coordinates turned into the principal frame: at angle pi/2, c = 0 and s = 1, so x1 =
            // y and y1 = -x.
            const double x1 = c * x + s * y, y1 = c * y - s * x;
            r.a_e += wt;
            r.q_w += wt * om;
            r.i_ww += wt * om * om;
            r.i_xw += wt * x * om;
            r.i_yw += wt * y * om;
            // Each element's own ratio: these are the moments of its nu/2 d and nu/2 h
            // shear-stress terms.
            r.s_x += wt * (nu / 2.0) * (iyy * x + ixy * y) * rho2;
            r.s_y += wt * (nu / 2.0) * (ixx * y + ixy * x) * rho2;
            r.k_x += wt * (ux * ux + uy * uy);
            r.k_y += wt * (vx * vx + vy * vy);
            r.k_xy += wt * (ux * vx + uy * vy);
            // m_x, m_y, m_11 and m_22 integrate y, x, y1 and x1 times rho^2; these are the
            // numerators of the beta constants.
            r.m_x += wt * y * rho2;
            r.m_y += wt * x * rho2;
            r.m_11 += wt * y1 * rho2;
            r.m_22 += wt * x1 * rho2;
        }
        return r;
    });
}

Result<WarpingProperties> recover_warping_weighted(const fea::Solve& solve,
                                                   std::span<const mesh::Tri6> elements,
                                                   const std::vector<geometry::Point>& nodes, double nu,
                                                   const fea::AreaMoments& am,
                                                   const std::vector<double>& moduli,
                                                   const std::vector<double>& poissons_ratios,
                                                   std::span<const double> warping) {
    const double ixx = am[3], iyy = am[4], ixy = am[5];
    const double d = ixx * iyy - ixy * ixy;
    // ds = 2 (1 + nu) (Ixx Iyy - Ixy^2) divides the shear centre and, squared, the shear areas.
    const double ds = 2.0 * (1.0 + nu) * d;
    // Relative to the moments themselves: an absolute floor refused every section
    // under about a millimetre, whose Ixx Iyy is below 1e-12 mm^8. Moments that
    // overflow are left to the finiteness checks of the results.
    const double scale = std::abs(ixx * iyy) + ixy * ixy;
    // Refused when the determinant is within 1e-12 of the moment scale or 1 + nu is within 1e-12
    // of zero, so nu = -1 fails. A NaN determinant also fails because the comparison is false,
    // while an infinite scale skips the determinant test.
    if ((std::isfinite(scale) && !(std::abs(d) > 1e-12 * scale)) || !(std::abs(1.0 + nu) > 1e-12))
        return error::singular_system("degenerate section: shear denominator ~ 0");
    const double half = std::sqrt(0.25 * (ixx - iyy) * (ixx - iyy) + ixy * ixy);
    // Same formula as the elastic record: Ixx = 4, Iyy = 2, Ixy = 0 give half = 1, i11 = 4, i22 =
    // 2.
    const double i11 = (ixx + iyy) / 2.0 + half, i22 = (ixx + iyy) / 2.0 - half;
    const double angle = principal_angle(ixx, iyy, ixy);
    const double c = std::cos(angle), s = std::sin(angle);

    const Recovery r = recover_scalars(solve, elements, nodes, am, moduli, poissons_ratios, warping);
    const std::size_t n = nodes.size();
    VARNOK_ASSERT(solve.f_omega.size() >= n, "one load value per node");
    double w_f = 0, f_phi = 0, f_psi = 0;
    // Dot products of the load vector f_omega with omega, phi and psi; w_f brings Ixx + Iyy down
    // to the torsion constant.
    for (std::size_t i = 0; i < n; ++i) {
        w_f += solve.omega[i] * solve.f_omega[i];
        f_phi += solve.f_omega[i] * solve.phi[i];
        f_psi += solve.f_omega[i] * solve.psi[i];
    }

    WarpingProperties p;
    p.j = ixx + iyy - w_f;
    // Elastic shear centre from the nu/2 moments and the phi and psi load products, which enter
    // with opposite signs.
    p.x_se = (r.s_x - f_phi) / ds;
    p.y_se = (r.s_y + f_psi) / ds;
    // Trefftz centre from the warping's first moments i_xw and i_yw over the determinant d.
    p.x_st = (ixy * r.i_xw - iyy * r.i_yw) / d;
    p.y_st = (ixx * r.i_xw - ixy * r.i_yw) / d;
    // The warping referred to the shear centre S, w_S = w - y_S x + x_S y, squared and
    // integrated about its mean. Its linear part alone, taken once, gives the constant
    // only where S is the Trefftz centre, at which the integral is least; the elastic
    // centre lies off it when nu > 0.
    p.cw = r.i_ww - r.q_w * r.q_w / r.a_e + 2.0 * (r.i_yw * p.x_se - r.i_xw * p.y_se) + ixx * p.x_se * p.x_se +
           iyy * p.y_se * p.y_se - 2.0 * ixy * p.x_se * p.y_se;
    const double ds2 = ds * ds;
    // Shear areas as ds^2 over the squared-gradient sums; k_xy can take either sign, and so can
    // a_sxy.
    p.a_sx = ds2 / r.k_x;
    p.a_sy = ds2 / r.k_y;
    p.a_sxy = ds2 / r.k_xy;
    // Each beta pair is antisymmetric: the minus value is computed and the plus value is its
    // negation.
    p.beta_x_minus = r.m_x / ixx - 2.0 * p.y_se;
    p.beta_x_plus = -p.beta_x_minus;
    p.beta_y_minus = r.m_y / iyy - 2.0 * p.x_se;
    p.beta_y_plus = -p.beta_y_minus;
    p.x11_se = c * p.x_se + s * p.y_se;
    p.y22_se = c * p.y_se - s * p.x_se;
    p.x11_st = c * p.x_st + s * p.y_st;
    p.y22_st = c * p.y_st - s * p.x_st;
    // ax, ay and axy are shear flexibilities times area; turning them by the principal angle gives
    // a_s11 and a_s22. At angle 0, a_s11 = a_e / ax = ds^2 / k_x = a_sx.
    const double ax = r.a_e * r.k_x / ds2, ay = r.a_e * r.k_y / ds2, axy = r.a_e * r.k_xy / ds2;
    p.a_s11 = r.a_e / (ax * c * c + 2.0 * axy * s * c + ay * s * s);
    p.a_s22 = r.a_e / (ax * s * s - 2.0 * axy * s * c + ay * c * c);
    // Principal betas divide the rotated moments by i11 and i22 and use the shear centre in
    // principal coordinates.
    p.beta_11_minus = r.m_11 / i11 - 2.0 * p.y22_se;
    p.beta_11_plus = -p.beta_11_minus;
    p.beta_22_minus = r.m_22 / i22 - 2.0 * p.x11_se;
    p.beta_22_plus = -p.beta_22_minus;
    // The constants of any real section are finite; an infinite or NaN one means
    // its products overflowed double precision (sides of about 1e77 and beyond).
    const std::pair<const char*, double> constants[] = {
        {"torsion constant j", p.j},    {"warping constant cw", p.cw},      {"shear centre x_se", p.x_se},
        {"shear centre y_se", p.y_se},  {"shear centre x_st", p.x_st},      {"shear centre y_st", p.y_st}};
    // Only these six constants are checked; the first non-finite one is named in the error.
    for (const auto& [name, value] : constants)
        if (!std::isfinite(value))
            return error::unsupported(
                fmt::format("{} is not finite ({}): the section's size is beyond double precision", name, value));
    return p;
}

Result<WarpingProperties> recover_warping(const fea::Solve& solve, std::span<const mesh::Tri6> elements,
                                          const std::vector<geometry::Point>& nodes, double nu,
                                          const fea::AreaMoments& am) {
    const std::size_t ne = elements.size();
    // Unit modulus on every element and the single ratio nu on each, so the weighted route serves
    // the one-material case.
    return recover_warping_weighted(solve, elements, nodes, nu, am, std::vector<double>(ne, 1.0),
                                    std::vector<double>(ne, nu));
}

std::vector<geometry::Point> centroidal(std::span<const geometry::Point> nodes,
                                        const fea::AreaMoments& am) {
    std::vector<geometry::Point> out(nodes.size());
    parallel::for_each(
        nodes.size(), [&](std::size_t i) { out[i] = {nodes[i].x - am[1], nodes[i].y - am[2]}; }, 4096);
    return out;
}

Result<WarpingProperties> warping(const mesh::Mesh& mesh, const fea::AreaMoments& am, double nu) {
    // A failed solve returns its error here; recovery then runs on centroidal nodes, since the
    // integrals measure x and y from the centroid.
    VARNOK_TRY(fea::Solve solve, fea::assemble_and_solve(mesh, am, nu));
    return recover_warping(solve, mesh.elements, centroidal(mesh.nodes, am), nu, am);
}

}  // namespace varnok::properties
