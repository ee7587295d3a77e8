/*
 * Turns shear forces and torque on a wall graph into mid-fibre shear stresses. solve_shear takes
 * each wall about the modulus-weighted centroid and, for the y and x fields in turn, asks
 * statical_constants for the constant flows that close the open statical moments. solve_constants
 * finds those flows as the least-energy flows under node balance. The resulting ShearField adds
 * the constants to each wall's open moment in statical, which both stress and results build on;
 * stress also adds the torque's cell flows phi. shear_stress derives the modulus ratios from the
 * walls' materials before solving, and tau_t_max takes the peak of its stresses.
 */
#include "core/thinwall/shear.hpp"

#include <cmath>
#include <numbers>
#include <utility>

#include "core/fault.hpp"
#include "core/format.hpp"
#include "core/linalg/dense.hpp"
#include "core/properties/principal.hpp"
#include "core/thinwall/quadrature.hpp"

namespace varnok::thinwall {

namespace shear {

// Expanding the product gives c0 ti s, the cross terms over 2l and dc dt over 3l². The value is 0
// at s = 0, so a wall's open moment starts from nothing and only q0 brings flow in. For example,
// c0 = 1, dc = 0, ti = 2 and dt = 0 give 2s.
double open_moment(double c0, double dc, double ti, double dt, double l, double s) {
    return c0 * ti * s + (c0 * dt + ti * dc) * s * s / (2.0 * l) + dc * dt * s * s * s / (3.0 * l * l);
}

namespace {

// The open moments of the y and x coordinates about the centroid, each linear along the wall from
// its start offset.
double moment_y(const WallGeometry& w, double s) { return open_moment(w.yi, w.dy, w.ti, w.dt, w.l, s); }
double moment_x(const WallGeometry& w, double s) { return open_moment(w.xi, w.dx, w.ti, w.dt, w.l, s); }

}  // namespace

// The open moment is scaled by e because a wall's normal stress scales with its modulus ratio. The
// constant flows go in unscaled, since statical_constants already solved them with e in their
// terms.
std::pair<double, double> ShearField::statical(std::size_t k, double s) const {
    const WallGeometry& w = walls[k];
    return {q0_y[k] + w.e * moment_y(w, s), q0_x[k] + w.e * moment_x(w, s)};
}

ShearResults ShearField::results() const {
    const double ixx = moments.ixx, iyy = moments.iyy, ixy = moments.ixy;
    double bx = 0, by = 0, bxy = 0, ax = 0, ay = 0;
    for (std::size_t k = 0; k < walls.size(); ++k) {
        const WallGeometry& w = walls[k];
        double ix = 0, iy = 0;
        // Five points per wall are exact for a uniform wall, whose squared flows are of degree 6
        // against the rule's degree 9.
        for (std::size_t g = 0; g < kGaussU.size(); ++g) {
            const double s = kGaussU[g] * w.l, wt = kGaussW[g] * w.l;
            auto [fy, fx] = statical(k, s);
            // ux and uy are the flows per unit vx and vy: they are stress's -(fx px + fy py) / d
            // with px and py expanded. bx, by and bxy are their complementary energies over g t,
            // and the shear areas are the reciprocals of these.
            const double ux = (fy * ixy - fx * ixx) / d;
            const double uy = -(fy * iyy - fx * ixy) / d;
            const double t = w.g * w.thickness(s);
            bx += wt * ux * ux / t;
            by += wt * uy * uy / t;
            bxy += wt * ux * uy / t;
            ix += wt * ux;
            iy += wt * uy;
        }
        // r[k] times the flow's integral is the flow's moment about the centroid. The flows of
        // unit vy turn by ay, which places the shear centre at x = ay; the flows of unit vx turn
        // by ax, which places it at y = -ax.
        ax += r[k] * ix;
        ay += r[k] * iy;
    }
    return {1.0 / bx, 1.0 / by, 1.0 / bxy, ay, -ax};
}

std::vector<WallStress> ShearField::stress(const Torsor& torsor, std::size_t n) const {
    const double ixx = moments.ixx, iyy = moments.iyy, ixy = moments.ixy;
    double alpha = 0.0, x0 = 0.0, y0 = 0.0;
    // Gross efforts are turned by the folded principal angle, Net ones are left unturned, and
    // Explicit ones bring their own angle and point of application.
    switch (torsor.frame.kind) {
        case rc::EffortFrame::Kind::Gross:
            alpha = properties::folded_principal_angle(ixx, iyy, ixy);
            break;
        case rc::EffortFrame::Kind::Net:
            break;
        case rc::EffortFrame::Kind::Explicit:
            alpha = torsor.frame.angle;
            x0 = torsor.frame.x0;
            y0 = torsor.frame.y0;
            break;
    }
    const double ca = std::cos(alpha), sa = std::sin(alpha);
    const double vx = torsor.vx * ca - torsor.vy * sa;
    const double vy = torsor.vx * sa + torsor.vy * ca;
    // Forces placed at the frame's origin turn about the centroid and so add to the torque. Gross
    // and Net keep the origin at 0, so for them mz is mzz.
    const double mz = torsor.mzz + x0 * vy - y0 * vx;
    // px and py fold the inverse second-moment matrix, whose determinant is d, into the forces.
    const double py = iyy * vy - ixy * vx;
    const double px = ixx * vx - ixy * vy;

    // station_count throws past a list's capacity and raises any n below 2 to 2.
    const std::size_t count = station_count(n);
    std::vector<WallStress> out;
    out.reserve(walls.size());
    for (std::size_t k = 0; k < walls.size(); ++k) {
        const WallGeometry& w = walls[k];
        out.push_back(sample_wall(k, w.l, count, [&](double s) {
            auto [fy, fx] = statical(k, s);
            // The flow is divided by the bare thickness: g enters only the cells' compatibility,
            // not the stress.
            return (phi[k] * mz - (fx * px + fy * py) / d) / w.thickness(s);
        }));
    }
    return out;
}

Result<std::vector<double>> solve_constants(const std::vector<std::vector<Incident>>& incidence,
                                            const std::vector<double>& s, const std::vector<double>& g,
                                            const std::vector<double>& r) {
    // The unknowns are the m flows and n - 1 node multipliers. Row k is the stationarity of s[k]
    // q²/2 + g[k] q, and row m + v - 1 asks the flows at node v to balance r[v - 1]. Node 0's row
    // is left out because the balances of all nodes sum to zero, and keeping it would make the
    // system singular.
    const std::size_t m = s.size(), n = incidence.size();
    VARNOK_ASSERT(g.size() == m && r.size() + 1 == n, "shear constants: size mismatch");
    const std::size_t size = m + n - 1;
    std::vector<double> a(size * size, 0.0), rhs(size, 0.0);
    for (std::size_t k = 0; k < m; ++k) {
        a[k * size + k] = s[k];
        rhs[k] = -g[k];
    }
    for (std::size_t v = 1; v < n; ++v) {
        const std::size_t row = m + v - 1;
        for (const Incident& e : incidence[v]) {
            a[row * size + e.wall] = e.sign;
            a[e.wall * size + row] = e.sign;
        }
        rhs[row] = r[v - 1];
    }
    VARNOK_TRY(std::vector<double> x, linalg::solve_dense(std::move(a), std::move(rhs), size));
    // Only the flows are returned; the node multipliers are dropped.
    x.resize(m);
    return x;
}

Result<std::vector<double>> statical_constants(const WallGraph& graph, const std::vector<WallGeometry>& walls,
                                               const std::vector<double>& c0, const std::vector<double>& dc) {
    const auto& gw = graph.walls();
    const std::size_t m = gw.size(), n = graph.nodes().size();
    VARNOK_ASSERT(walls.size() == m && c0.size() == m && dc.size() == m, "statical constants: size mismatch");
    std::vector<double> s(m), g(m), r(n - 1, 0.0);
    for (std::size_t k = 0; k < m; ++k) {
        const WallGeometry& w = walls[k];
        // s[k] and g[k] are the quadratic and linear terms of the wall's energy: the constant flow
        // against itself, and the constant flow against the open flow, both divided by g.
        s[k] = graph.wall_s(k) / w.g;
        // S/t is rational along a tapered wall: the piecewise rule closes the cells exactly.
        g[k] = w.e / w.g * along_wall(0.0, w.l, w.ti, w.ti + w.dt, [&](double st) {
            return open_moment(c0[k], dc[k], w.ti, w.dt, w.l, st) / w.thickness(st);
        });
        // The open moment is 0 at a wall's start, so only its end value enters, at node j. Node 0
        // has no row, so walls ending there add nothing.
        if (gw[k].j != 0) r[gw[k].j - 1] += w.e * open_moment(c0[k], dc[k], w.ti, w.dt, w.l, w.l);
    }
    return solve_constants(graph.incidence(), s, g, r);
}

Result<ShearField> solve_shear(const WallGraph& graph, const torsion::UniformTorsion& torsion,
                               const std::vector<double>& e, const std::vector<double>& g) {
    const auto& nodes = graph.nodes();
    const auto& gw = graph.walls();
    const std::size_t m = gw.size();
    // Each weight list is either empty, meaning 1 for every wall, or has one entry per wall.
    VARNOK_ASSERT((e.empty() || e.size() == m) && (g.empty() || g.size() == m), "shear weights: size mismatch");
    ShearField f;
    // The centroid and second moments weighted by e; all of the wall geometry below is taken about
    // this centroid.
    f.moments = graph.area_moments(e);
    const Point c{f.moments.cx, f.moments.cy};

    f.walls.resize(m);
    f.r.resize(m);
    std::vector<double> xi(m), dx(m), yi(m), dy(m);
    for (std::size_t k = 0; k < m; ++k) {
        const Wall& w = gw[k];
        const Point pi = nodes[w.i], pj = nodes[w.j];
        WallGeometry& wg = f.walls[k];
        wg = {pi.x - c.x, pi.y - c.y, pj.x - pi.x, pj.y - pi.y, w.t_i, w.t_j - w.t_i, graph.wall_length(k),
              e.empty() ? 1.0 : e[k], g.empty() ? 1.0 : g[k]};
        xi[k] = wg.xi;
        dx[k] = wg.dx;
        yi[k] = wg.yi;
        dy[k] = wg.dy;
        // The cross product over the length is the signed distance of the wall's line from the
        // centroid; results uses it for the flows' moment.
        f.r[k] = cross(sub(pi, c), sub(pj, c)) / wg.l;
    }
    VARNOK_TRY(f.q0_y, statical_constants(graph, f.walls, yi, dy));
    VARNOK_TRY(f.q0_x, statical_constants(graph, f.walls, xi, dx));
    f.phi = torsion.phi;
    // d is the determinant of the second moments, which divides every bending flow.
    f.d = f.moments.ixx * f.moments.iyy - f.moments.ixy * f.moments.ixy;
    return f;
}

Result<ShearField> solve_shear(const WallGraph& graph) {
    VARNOK_TRY(torsion::UniformTorsion ut, torsion::uniform_torsion(graph));
    return solve_shear(graph, ut);
}

}  // namespace shear

Result<std::vector<WallStress>> shear_stress(const WallGraph& graph, const Torsor& torsor, std::size_t n,
                                             const material::Material* reference) {
    // A non-finite effort makes every stress NaN, which the peak would skip and report as 0.
    for (auto [name, value] : {std::pair{"vx", torsor.vx}, std::pair{"vy", torsor.vy}, std::pair{"mzz", torsor.mzz}})
        if (!std::isfinite(value))
            return error::unsupported(fmt::format("{} must be a finite value, got {}", name, value));
    // The shear forces' flows share out by each wall's elastic modulus and the torque
    // goes round the cells as compatibility with each wall's own shear modulus shares it.
    const auto& mats = graph.wall_materials();
    std::vector<double> e, g;
    bool unknown = false;
    if (!mats.empty()) {
        // base is the reference when one is given, and otherwise the first wall that has a
        // material. bare records whether any wall has no material.
        const material::Material* base = reference;
        bool bare = false;
        for (const auto& mat : mats) {
            if (!base && mat) base = &*mat;
            bare |= !mat;
        }
        // Walls all without a material are all of one, whatever it is.
        unknown = bare && base && !reference;
        // The ratios are taken to base, so base's walls and bare walls get 1. With no base, or
        // when the material is unknown, e and g stay empty and every wall weighs 1.
        if (base && !unknown) {
            e.resize(mats.size());
            g.resize(mats.size());
            for (std::size_t k = 0; k < mats.size(); ++k) {
                const material::Material& mat = mats[k] ? *mats[k] : *base;
                e[k] = mat.elastic_modulus / base->elastic_modulus;
                g[k] = mat.shear_modulus() / base->shear_modulus();
            }
        }
    }
    // Solved with g, so the cells share the torque by shear modulus.
    VARNOK_TRY(torsion::UniformTorsion ut, torsion::uniform_torsion(graph, g));
    const bool torque = torsor.mzz != 0.0 || (torsor.frame.kind == rc::EffortFrame::Kind::Explicit &&
                                              (torsor.frame.x0 != 0.0 || torsor.frame.y0 != 0.0));
    const bool force = torsor.vx != 0.0 || torsor.vy != 0.0;
    // An unknown material only matters where walls must share a load by their moduli: any shear
    // force, or a torque on a section with cells. Torque on an open section goes ahead with unit
    // ratios.
    if (unknown && (force || (torque && torsion::has_cells(ut.k1, ut.k))))
        return error::unsupported(
            "material: the walls without a material are of the reference material, which the shear forces and "
            "the cells need to share the load with the walls of other materials; give it");
    VARNOK_TRY(shear::ShearField f, shear::solve_shear(graph, ut, e, g));
    return f.stress(torsor, n);
}

Result<double> tau_t_max(const WallGraph& graph, const Torsor& torsor, std::size_t n,
                         const material::Material* reference) {
    VARNOK_TRY(auto stresses, shear_stress(graph, torsor, n, reference));
    // The peak starts at 0, so a graph with no walls reports 0.
    double peak = 0.0;
    for (const WallStress& ws : stresses)
        for (double t : ws.tau)
            if (std::fabs(t) > peak) peak = std::fabs(t);
    return peak;
}

}  // namespace varnok::thinwall
