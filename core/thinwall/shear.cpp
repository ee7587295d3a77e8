#include "core/thinwall/shear.hpp"

#include <cmath>
#include <numbers>
#include <utility>

#include "core/cancel.hpp"
#include "core/fault.hpp"
#include "core/format.hpp"
#include "core/linalg/dense.hpp"
#include "core/properties/principal.hpp"

namespace varnok::thinwall {

namespace shear {

namespace {

// Integral from 0 to s of (coordinate - centroid) t ds' along a wall.
double open_moment(double c0, double dc, double ti, double dt, double l, double s) {
    return c0 * ti * s + (c0 * dt + ti * dc) * s * s / (2.0 * l) + dc * dt * s * s * s / (3.0 * l * l);
}

double moment_y(const WallGeometry& w, double s) { return open_moment(w.yi, w.dy, w.ti, w.dt, w.l, s); }
double moment_x(const WallGeometry& w, double s) { return open_moment(w.xi, w.dx, w.ti, w.dt, w.l, s); }

}  // namespace

std::pair<double, double> ShearField::statical(std::size_t k, double s) const {
    const WallGeometry& w = walls[k];
    return {q0_y[k] + moment_y(w, s), q0_x[k] + moment_x(w, s)};
}

ShearResults ShearField::results() const {
    const double ixx = moments.ixx, iyy = moments.iyy, ixy = moments.ixy;
    double bx = 0, by = 0, bxy = 0, ax = 0, ay = 0;
    for (std::size_t k = 0; k < walls.size(); ++k) {
        const WallGeometry& w = walls[k];
        double ix = 0, iy = 0;
        for (std::size_t g = 0; g < kGaussU.size(); ++g) {
            const double s = kGaussU[g] * w.l, wt = kGaussW[g] * w.l;
            auto [fy, fx] = statical(k, s);
            const double ux = (fy * ixy - fx * ixx) / d;
            const double uy = -(fy * iyy - fx * ixy) / d;
            const double t = w.thickness(s);
            bx += wt * ux * ux / t;
            by += wt * uy * uy / t;
            bxy += wt * ux * uy / t;
            ix += wt * ux;
            iy += wt * uy;
        }
        ax += r[k] * ix;
        ay += r[k] * iy;
    }
    return {1.0 / bx, 1.0 / by, 1.0 / bxy, ay, -ax};
}

std::vector<WallStress> ShearField::stress(const Torsor& torsor, std::size_t n) const {
    const double ixx = moments.ixx, iyy = moments.iyy, ixy = moments.ixy;
    double alpha = 0.0, x0 = 0.0, y0 = 0.0;
    switch (torsor.frame.kind) {
        case rc::EffortFrame::Kind::Gross: {
            constexpr double quarter = std::numbers::pi / 4.0;
            // The shared angle counts an Ixy of rounding size as zero: with Ixx = Iyy
            // (a square box) the raw atan2 of that noise turns the frame anywhere.
            alpha = properties::principal_angle(ixx, iyy, ixy);
            if (alpha > quarter)
                alpha -= std::numbers::pi / 2.0;
            else if (alpha <= -quarter)
                alpha += std::numbers::pi / 2.0;
            break;
        }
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
    const double mz = torsor.mzz + x0 * vy - y0 * vx;
    const double py = iyy * vy - ixy * vx;
    const double px = ixx * vx - ixy * vy;

    const std::size_t count = station_count(n);
    std::vector<WallStress> out(walls.size());
    for (std::size_t k = 0; k < walls.size(); ++k) {
        const WallGeometry& w = walls[k];
        WallStress& ws = out[k];
        ws.wall = k;
        ws.s.resize(count);
        ws.tau.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            cancel::poll();
            const double s = static_cast<double>(i) * w.l / static_cast<double>(count - 1);
            auto [fy, fx] = statical(k, s);
            ws.s[i] = s;
            ws.tau[i] = (phi[k] * mz - (fx * px + fy * py) / d) / w.thickness(s);
        }
    }
    return out;
}

Result<std::vector<double>> solve_constants(const std::vector<std::vector<Incident>>& incidence,
                                            const std::vector<double>& s, const std::vector<double>& g,
                                            const std::vector<double>& r) {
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
    x.resize(m);
    return x;
}

Result<ShearField> solve_shear(const WallGraph& graph, const torsion::UniformTorsion& torsion) {
    const auto& nodes = graph.nodes();
    const auto& gw = graph.walls();
    const std::size_t m = gw.size(), n = nodes.size();
    ShearField f;
    f.moments = graph.area_moments();
    const Point c{f.moments.cx, f.moments.cy};

    f.walls.resize(m);
    std::vector<double> s(m), gy(m), gx(m), ry(n - 1, 0.0), rx(n - 1, 0.0);
    f.r.resize(m);
    for (std::size_t k = 0; k < m; ++k) {
        const Wall& w = gw[k];
        const Point pi = nodes[w.i], pj = nodes[w.j];
        WallGeometry& g = f.walls[k];
        g = {pi.x - c.x, pi.y - c.y, pj.x - pi.x, pj.y - pi.y, w.t_i, w.t_j - w.t_i, graph.wall_length(k)};
        s[k] = graph.wall_s(k);
        double sy = 0, sx = 0;
        for (std::size_t q = 0; q < kGaussU.size(); ++q) {
            const double st = kGaussU[q] * g.l, wt = kGaussW[q] * g.l, t = g.thickness(st);
            sy += wt * moment_y(g, st) / t;
            sx += wt * moment_x(g, st) / t;
        }
        gy[k] = sy;
        gx[k] = sx;
        if (w.j != 0) {
            ry[w.j - 1] += moment_y(g, g.l);
            rx[w.j - 1] += moment_x(g, g.l);
        }
        f.r[k] = cross(sub(pi, c), sub(pj, c)) / g.l;
    }
    const auto incidence = graph.incidence();
    VARNOK_TRY(f.q0_y, solve_constants(incidence, s, gy, ry));
    VARNOK_TRY(f.q0_x, solve_constants(incidence, s, gx, rx));
    f.phi = torsion.phi;
    f.d = f.moments.ixx * f.moments.iyy - f.moments.ixy * f.moments.ixy;
    return f;
}

Result<ShearField> solve_shear(const WallGraph& graph) {
    VARNOK_TRY(torsion::UniformTorsion ut, torsion::uniform_torsion(graph));
    return solve_shear(graph, ut);
}

}  // namespace shear

Result<std::vector<WallStress>> shear_stress(const WallGraph& graph, const Torsor& torsor, std::size_t n) {
    // A non-finite effort makes every stress NaN, which the peak would skip and report as 0.
    for (auto [name, value] : {std::pair{"vx", torsor.vx}, std::pair{"vy", torsor.vy}, std::pair{"mzz", torsor.mzz}})
        if (!std::isfinite(value))
            return error::unsupported(fmt::format("{} must be a finite value, got {}", name, value));
    VARNOK_TRY(shear::ShearField f, shear::solve_shear(graph));
    return f.stress(torsor, n);
}

Result<double> tau_t_max(const WallGraph& graph, const Torsor& torsor, std::size_t n) {
    VARNOK_TRY(auto stresses, shear_stress(graph, torsor, n));
    double peak = 0.0;
    for (const WallStress& ws : stresses)
        for (double t : ws.tau)
            if (std::fabs(t) > peak) peak = std::fabs(t);
    return peak;
}

}  // namespace varnok::thinwall
