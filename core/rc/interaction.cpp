#include "core/rc/interaction.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string_view>
#include <tuple>

#include "core/format.hpp"
#include "core/geometry/ring_position.hpp"
#include "core/material/constitutive.hpp"
#include "core/parallel.hpp"
#include "core/rc/efforts.hpp"
#include "core/rc/equilibrium.hpp"
#include "core/rc/monomial.hpp"
#include "core/rc/ultimate.hpp"

namespace varnok::rc {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Point2 {
    double n = 0.0;
    double m = 0.0;
};

// Linear interpolation of (n, m) at `axial` within [n.front(), n.back()], n ascending
// and at least two long.
double interpolate(std::span<const double> n, std::span<const double> m, double axial) {
    // The segment [i, i + 1] with n[i + 1] the first from n[1] on not below axial.
    const auto hi = std::lower_bound(n.begin() + 1, n.end() - 1, axial);
    const std::size_t i = static_cast<std::size_t>(hi - n.begin()) - 1;
    const double span = n[i + 1] - n[i];
    const double t = span > 0.0 ? (axial - n[i]) / span : 0.0;
    return m[i] + t * (m[i + 1] - m[i]);
}

// One branch: sorted by N (stable), points without a number dropped, then near-equal
// axial forces merged into the first.
struct Branch {
    std::vector<double> n;
    std::vector<double> m;
    double at(double axial) const { return interpolate(n, m, axial); }
};

bool near_equal(double a, double b) { return std::abs(a - b) < 1e-6 * (std::abs(a) + std::abs(b) + 1.0); }

Branch sorted_branch(std::vector<Point2> pts) {
    std::erase_if(pts, [](const Point2& p) { return std::isnan(p.n) || std::isnan(p.m); });
    std::stable_sort(pts.begin(), pts.end(), [](const Point2& a, const Point2& b) { return a.n < b.n; });
    Branch d;
    for (const Point2& p : pts) {
        if (!d.n.empty() && near_equal(p.n, d.n.back())) continue;
        d.n.push_back(p.n);
        d.m.push_back(p.m);
    }
    return d;
}

// The value of branch `a` at `axial`; beyond a's own axial range the diagram is closed
// by the chord from a's end to the end of `b`, which reaches further.
double closed_value(const Branch& a, const Branch& b, double axial) {
    if (axial < a.n.front()) {
        const double span = a.n.front() - b.n.front();
        const double t = span > 0.0 ? (a.n.front() - axial) / span : 1.0;
        return a.m.front() + t * (b.m.front() - a.m.front());
    }
    if (axial > a.n.back()) {
        const double span = b.n.back() - a.n.back();
        const double t = span > 0.0 ? (axial - a.n.back()) / span : 1.0;
        return a.m.back() + t * (b.m.back() - a.m.back());
    }
    return a.at(axial);
}

// Both branches on the union of their axial forces (a polyline keeps its shape when
// points on it are added), the opposite one's moments turned into the own sense.
MomentInteraction two_branches(std::vector<Point2> own_pts, std::vector<Point2> opposite_pts) {
    for (Point2& p : opposite_pts) p.m = -p.m;
    const Branch own = sorted_branch(std::move(own_pts));
    const Branch opp = sorted_branch(std::move(opposite_pts));
    MomentInteraction d;
    if (own.n.size() < 2 || opp.n.size() < 2) {
        // Nothing to close a diagram with: keep what there is, each side on its own.
        const Branch& kept = own.n.size() >= opp.n.size() ? own : opp;
        d.n = kept.n;
        d.m = kept.m;
        d.m_opposite = kept.m;
        return d;
    }
    std::vector<double> grid = own.n;
    grid.insert(grid.end(), opp.n.begin(), opp.n.end());
    std::sort(grid.begin(), grid.end());
    for (double v : grid) {
        if (!d.n.empty() && near_equal(v, d.n.back())) continue;
        d.n.push_back(v);
        d.m.push_back(closed_value(own, opp, v));
        d.m_opposite.push_back(closed_value(opp, own, v));
    }
    return d;
}

// The extent of the outer contour across the neutral axis of direction theta.
struct Depths {
    double ymax = -kInf;
    double ymin = kInf;
    double h() const { return ymax - ymin; }
};

Depths contour_depths(const ConcreteSection& section, double s, double c) {
    Depths d;
    for (const Point& p : section.outer) {
        const double y = p.y * c - p.x * s;
        d.ymax = std::max(d.ymax, y);
        d.ymin = std::min(d.ymin, y);
    }
    return d;
}

// Neutral axis at the turned level y_na, curvature kappa: compression above it.
StrainPlane plane_about(double y_na, double kappa, double s, double c) {
    return {kappa * y_na, kappa * s, -kappa * c};
}

// (N, signed moment c M_x - s M_y about the gross centroid) for direction (s, c).
Point2 about_centroid(const SectionIntegral& r, const SectionProperties& g, double s, double c) {
    return {r.n, c * (r.sy - g.cy * r.n) - s * (r.sx - g.cx * r.n)};
}

// What both N-M diagrams start from: the sweep count, the concrete strain pair and
// the gross centroid.
struct NmFrame {
    std::size_t n = 0;
    double eps_c = 0.0;
    double eps_cu = 0.0;
    SectionProperties g;
};

Result<NmFrame> nm_frame(const ConcreteSection& section, std::uint64_t n_points, double theta,
                         std::string_view subject) {
    VARNOK_CHECK(check_diagram_points(n_points));
    VARNOK_CHECK(material::require_finite(subject, "theta", theta));
    NmFrame f;
    f.n = std::max<std::uint64_t>(n_points, 8);
    std::tie(f.eps_c, f.eps_cu) = pivot_strains(section, false);
    VARNOK_TRY(f.g, section.moment_reference());
    return f;
}

// One branch of a diagram for the direction (s, c), its moments in that direction's
// sense; the other branch is the same sweep for (-s, -c).
template <class Sweep>
MomentInteraction both_branches(double theta, Sweep&& sweep) {
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    return two_branches(sweep(s, c), sweep(-s, -c));
}

std::size_t point_grain(std::size_t n) { return std::max<std::size_t>(1, n / 64); }

}  // namespace

Status check_diagram_points(std::uint64_t n_points) {
    if (n_points > kMaxDiagramPoints)
        return error::unsupported(
            fmt::format("n_points must be at most {}, got {}", kMaxDiagramPoints, n_points));
    return {};
}

double MomentInteraction::capacity(double axial) const {
    if (!holds_axial(axial)) return 0.0;
    return interpolate(n, m, axial);
}

bool MomentInteraction::holds_axial(double axial) const {
    return n.size() >= 2 && m_opposite.size() == n.size() && axial >= n.front() && axial <= n.back();
}

std::pair<double, double> MomentInteraction::band(double axial) const {
    const double a = interpolate(n, m, axial);
    const double b = interpolate(n, m_opposite, axial);
    return {std::min(a, b), std::max(a, b)};
}

double MomentInteraction::delta_m(double axial, double moment) const {
    if (!holds_axial(axial)) return kInf;
    const auto [lo, hi] = band(axial);
    if (lo <= 0.0 && hi >= 0.0) {
        const double edge = moment >= 0.0 ? hi : -lo;
        if (edge <= 0.0) return moment == 0.0 ? 0.0 : kInf;
        return std::abs(moment) - edge;
    }
    // m = 0 is outside: no ray from it means anything, measure from the band's middle.
    return std::abs(moment - 0.5 * (lo + hi)) - 0.5 * (hi - lo);
}

double MomentInteraction::utilization(double axial, double moment) const {
    if (!holds_axial(axial)) return kInf;
    const auto [lo, hi] = band(axial);
    if (lo <= 0.0 && hi >= 0.0) {
        if (moment == 0.0) return 0.0;
        const double edge = moment > 0.0 ? hi : -lo;
        return edge > 0.0 ? std::abs(moment) / edge : kInf;
    }
    const double half = 0.5 * (hi - lo);
    return half > 0.0 ? std::abs(moment - 0.5 * (lo + hi)) / half : kInf;
}

bool MomentInteraction::point_in_diagram(double axial, double moment) const {
    if (!holds_axial(axial)) return false;
    double top = 0.0;
    for (double v : m) top = std::max(top, std::abs(v));
    for (double v : m_opposite) top = std::max(top, std::abs(v));
    const auto [lo, hi] = band(axial);
    return lo - 1e-9 * top <= moment && moment <= hi + 1e-9 * top;
}

Result<MomentInteraction> moment_interaction_inner(const ConcreteSection& section, std::uint64_t n_points,
                                                   std::span<const ResolvedTendon> prestress, double theta) {
    VARNOK_TRY(const NmFrame f, nm_frame(section, n_points, theta, "moment interaction"));
    const std::size_t n = f.n;
    const SectionProperties& g = f.g;
    const std::optional<double> e_t = tension_end_strain(section, prestress);
    auto integral = [&](const StrainPlane& plane) { return integrate_within_limits(section, plane, prestress); };
    // The planes without curvature, and the compression end, are the same for both
    // branches: found once.
    const double eps_u = uniform_pivot_strain(section, false);
    const SectionIntegral uniform = integral({-eps_u, 0.0, 0.0});
    const std::optional<SectionIntegral> tension = e_t ? std::optional(integral({*e_t, 0.0, 0.0})) : std::nullopt;
    // Past x = h the planes turn about pivot C (-eps_c at ymax - (1 - eps_c / eps_cu) h
    // for one concrete), as ultimate bending does: the chord from x = h straight to the
    // squash load overstates the moment of a section whose plastic and gross centroids
    // differ.
    // The branch runs on to the compression end: where that lies on the other
    // side's pivot-C planes, past the uniform strain, the branch takes them, and the
    // opposite branch, ending there too, leaves the uniform strain to this one.
    struct PivotC {
        double y_c, y_o, h, kappa_c, kappa_o;
    };
    auto pivot_c_levels = [&](const Depths& dep, const PivotLimits& lim) {
        const double h = dep.h();
        const double kc = lim.kappa(h);
        const double ko = lim.kappa(h, true);
        return PivotC{dep.ymax - (1.0 - eps_u / (kc * h)) * h, dep.ymin + (1.0 - eps_u / (ko * h)) * h, h, kc, ko};
    };
    auto pivot_c = [&](const PivotC& p, double t, double s, double c) {
        const double k = t * (t <= 0.0 ? p.kappa_c : p.kappa_o);
        return StrainPlane{-eps_u - (t <= 0.0 ? p.y_c : p.y_o) * k, -k * s, k * c};
    };
    // The search settles the force at the end to 1e-12 of itself, where the force lies
    // level along the family: t only to about 1e-6, which moves the moment there, and
    // the planes spaced up to it, by as much. The slope of the force, read from the
    // tangents, changes sign at the end: bracketed, that gives t to 1e-12.
    auto level_end = [&](const PivotC& p, double t0, double s, double c) {
        const double y = t0 < 0.0 ? p.y_c : p.y_o;
        auto slope = [&](double t) {
            const SectionIntegral r = integral(pivot_c(p, t, s, c));
            return -y * r.k00 - s * r.k01 + c * r.k02;
        };
        const double d = 1e-4;
        double a = t0 < 0.0 ? std::max(-1.0, t0 - d) : std::max(t0 - d, 0.5 * t0);
        double b = t0 < 0.0 ? std::min(t0 + d, 0.5 * t0) : std::min(1.0, t0 + d);
        double ga = slope(a);
        double gb = slope(b);
        if (!(ga < 0.0 && gb > 0.0)) return t0;
        // Regula falsi; a bracket end kept twice running has its slope halved (Illinois).
        int kept = 0;
        for (int i = 0; i < 100 && b - a > 1e-12; ++i) {
            double m = (a * gb - b * ga) / (gb - ga);
            if (!(m > a && m < b)) m = 0.5 * (a + b);
            const double gm = slope(m);
            if (gm == 0.0) return m;
            if (gm < 0.0) {
                a = m, ga = gm;
                if (kept == -1) gb *= 0.5;
                kept = -1;
            } else {
                b = m, gb = gm;
                if (kept == 1) ga *= 0.5;
                kept = 1;
            }
        }
        const double t = 0.5 * (a + b);
        const double n0 = integral(pivot_c(p, t0, s, c)).n;
        return integral(pivot_c(p, t, s, c)).n <= n0 + 1e-12 * std::abs(n0) ? t : t0;
    };
    const double s0 = std::sin(theta);
    const double c0 = std::cos(theta);
    double t_end = 0.0;
    {
        const Depths dep = contour_depths(section, s0, c0);
        const PivotC p = pivot_c_levels(dep, pivot_limits(section, s0, c0, false, false));
        if (p.h > 0.0) {
            std::optional<PivotCSlopes> slopes;
            if (pivot_c_convex(section, prestress, s0, c0, dep.ymin, dep.ymax))
                slopes = pivot_c_slopes(uniform, s0, c0, p.y_c, p.y_o, p.kappa_c, p.kappa_o);
            t_end = pivot_c_end(
                [&](double t) { return t == 0.0 ? uniform.n : integral(pivot_c(p, t, s0, c0)).n; }, slopes);
            if (t_end != 0.0) t_end = level_end(p, t_end, s0, c0);
        }
    }
    // One branch for the direction (s, c), whose family ends at `end`.
    auto sweep = [&](double s, double c, double end) {
        const Depths dep = contour_depths(section, s, c);
        const double h = dep.h();
        auto at = [&](const StrainPlane& plane) { return about_centroid(integral(plane), g, s, c); };
        // Below 0.02 h, down to 2e-5 h, the bars nearest the compressed face still
        // yield one after another on the way to the tension end: without these depths
        // the diagram ran a chord there, off ultimate bending's planes.
        const std::size_t n_shallow = std::max<std::size_t>(2, n / 4);
        const PivotLimits lim = pivot_limits(section, s, c, false, false);
        const PivotC p = pivot_c_levels(dep, lim);
        const std::size_t n_c = std::max<std::size_t>(2, n / 4);
        std::vector<Point2> pts = parallel::map_collect<Point2>(
            n + n_shallow + n_c,
            [&](std::size_t k) {
                if (parallel::stopping()) return Point2{kNaN, kNaN};
                if (k >= n + n_shallow) {
                    const std::size_t j = k - n - n_shallow + 1;
                    const double t = end == 0.0 ? -1.0 + double(j) / double(n_c + 1)
                                                : -1.0 + (end + 1.0) * double(j) / double(n_c);
                    return t == 0.0 ? Point2{kNaN, kNaN} : at(pivot_c(p, t, s, c));
                }
                const double x = k < n ? h * std::exp((1.0 - double(k) / double(n - 1)) * std::log(0.02))
                                       : 0.02 * h * std::exp(double(k + 1 - n) / double(n_shallow) * std::log(1e-3));
                return at(plane_about(dep.ymax - x, lim.kappa(x), s, c));
            },
            point_grain(n));
        if (tension) pts.push_back(about_centroid(*tension, g, s, c));
        if (end >= 0.0) pts.push_back(about_centroid(uniform, g, s, c));
        return pts;
    };
    // The opposite branch runs along the family end for end.
    return two_branches(sweep(s0, c0, t_end), sweep(-s0, -c0, -t_end));
}

Result<MomentInteraction> bounded_strain_interaction(const ConcreteSection& section, std::uint64_t n_points,
                                                     double theta) {
    VARNOK_TRY(const NmFrame f, nm_frame(section, n_points, theta, "bounded-strain interaction"));
    const std::size_t n = f.n;
    const SectionProperties& g = f.g;
    const double eps_c = uniform_pivot_strain(section, false);
    return both_branches(theta, [&](double s, double c) {
        const Depths dep = contour_depths(section, s, c);
        const double h = dep.h();
        // Each concrete within its own eps_cu at its own extreme fibre.
        const PivotLimits lim = pivot_limits(section, s, c, false, false);
        struct BarLimit {
            double y;
            double eps_ud;
        };
        std::vector<BarLimit> bars;
        bars.reserve(section.bars.size());
        for (const Bar& b : section.bars) bars.push_back({b.y * c - b.x * s, b.steel.eps_ud});
        auto at = [&](const StrainPlane& plane) { return about_centroid(integrate(section, plane), g, s, c); };

        std::vector<std::optional<Point2>> swept = parallel::map_collect<std::optional<Point2>>(
            n,
            [&](std::size_t k) -> std::optional<Point2> {
                if (parallel::stopping()) return std::nullopt;
                const double y_na = dep.ymin + double(k) * (dep.ymax + h / 4.0 - dep.ymin) / double(n - 1);
                double kappa = y_na < dep.ymax ? lim.kappa(dep.ymax - y_na) : kInf;
                for (const BarLimit& b : bars) {
                    const double arm = std::abs(y_na - b.y);
                    if (arm > 1e-9) kappa = std::min(kappa, b.eps_ud / arm);
                }
                if (std::isinf(kappa)) return std::nullopt;
                return at(plane_about(y_na, kappa, s, c));
            },
            point_grain(n));
        std::vector<Point2> pts;
        pts.reserve(n + 2);
        for (const auto& p : swept)
            if (p) pts.push_back(*p);
        pts.push_back(at({-eps_c, 0.0, 0.0}));
        if (!section.bars.empty()) {
            double e = kInf;
            for (const Bar& b : section.bars) e = std::min(e, b.steel.eps_ud);
            pts.push_back(at({e, 0.0, 0.0}));
        }
        return pts;
    });
}

namespace {

// Distance from (ox, oy) to the nearest edge along the direction (dx, dy).
std::optional<double> ray_from(const BiaxialDiagram& d, double ox, double oy, double mx, double my) {
    const std::size_t np = d.m_x.size();
    const double len = std::hypot(mx, my);
    if (np < 3 || len == 0.0) return std::nullopt;
    const double ux = mx / len;
    const double uy = my / len;
    std::optional<double> best;
    for (std::size_t i = 0; i < np; ++i) {
        const std::size_t r = i == 0 ? np - 1 : i - 1;
        const double px = d.m_x[r] - ox;
        const double py = d.m_y[r] - oy;
        const double dx = d.m_x[i] - d.m_x[r];
        const double dy = d.m_y[i] - d.m_y[r];
        const double g = dx * uy - dy * ux;
        if (std::abs(g) < 1e-12) continue;
        const double t = (py * dx - px * dy) / g;
        const double along = (ux * py - uy * px) / g;
        if (t > 0.0 && along >= -1e-9 && along <= 1.000000001 && (!best || t < *best)) best = t;
    }
    return best;
}

}  // namespace

std::optional<double> BiaxialDiagram::ray_boundary(double mx, double my) const { return ray_from(*this, 0.0, 0.0, mx, my); }

std::optional<std::pair<bool, double>> BiaxialDiagram::axis_boundary(bool mx_held, double held, double free) const {
    const std::size_t np = m_x.size();
    if (np < 3) return std::nullopt;
    const std::vector<double>& a = mx_held ? m_x : m_y;
    const std::vector<double>& b = mx_held ? m_y : m_x;
    double lo = kInf;
    double hi = -kInf;
    bool any = false;
    for (std::size_t i = 0; i < np; ++i) {
        const std::size_t r = i == 0 ? np - 1 : i - 1;
        if (!((a[i] - held) * (a[r] - held) <= 0.0) || !(std::abs(a[i] - a[r]) > 1e-12)) continue;
        const double v = b[r] + (held - a[r]) / (a[i] - a[r]) * (b[i] - b[r]);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        any = true;
    }
    if (!any) return std::nullopt;
    const bool inside = lo - 1e-9 <= free && free <= hi + 1e-9;
    return std::pair{inside, free >= 0.0 ? hi : -lo};
}

bool BiaxialDiagram::point_in_diagram(double mx, double my) const {
    // On the boundary is at the capacity, not within it.
    const auto at = [&](std::size_t i) { return geometry::Point{m_x[i], m_y[i]}; };
    return geometry::ring_position(m_x.size(), at, {mx, my}) > 0;
}

double BiaxialDiagram::delta_m(double mx, double my) const {
    const double dx = mx - origin_x, dy = my - origin_y;
    const double moment = std::hypot(dx, dy);
    if (const auto e = ray_from(*this, origin_x, origin_y, dx, dy)) return *e > 0.0 ? moment - *e : kInf;
    if (moment != 0.0 || m_x.size() < 3) return kInf;
    if (const auto e = ray_from(*this, origin_x, origin_y, 1.0, 0.0)) return -*e;
    return -0.0;
}

double BiaxialDiagram::utilization(double mx, double my) const {
    const double dx = mx - origin_x, dy = my - origin_y;
    const double moment = std::hypot(dx, dy);
    if (moment == 0.0) return m_x.size() < 3 ? kInf : 0.0;
    const auto e = ray_from(*this, origin_x, origin_y, dx, dy);
    return e && *e > 0.0 ? moment / *e : kInf;
}

namespace {

// With one component held: (inside, |free - o|, the capacity on free's side of o), or
// none when the held line has no cut or free lies outside it with no edge to scale to:
// on the side of o away from the cut, or between o and the cut where that misses o.
std::optional<std::tuple<bool, double, double>> held_measure(const BiaxialDiagram& d, double mx, double my,
                                                             FixedComponent fixed) {
    const bool mx_held = fixed == FixedComponent::Mx;
    const double free = mx_held ? my : mx;
    const double o = mx_held ? d.origin_y : d.origin_x;
    // The crossings of the held line; axis_boundary reports them about zero.
    const auto hi = d.axis_boundary(mx_held, mx_held ? mx : my, 1.0);
    const auto lo = d.axis_boundary(mx_held, mx_held ? mx : my, -1.0);
    if (!hi || !lo) return std::nullopt;
    const double top = hi->second, bottom = -lo->second;
    const bool inside = bottom - 1e-9 <= free && free <= top + 1e-9;
    const bool up = free >= o;
    const double cap = up ? top - o : o - bottom;
    if (!(cap > 0.0)) return std::nullopt;
    if (!inside && (up ? free < bottom : free > top)) return std::nullopt;
    return std::tuple{inside, std::abs(free - o), cap};
}

}  // namespace

double BiaxialDiagram::delta_m_fixed(double mx, double my, FixedComponent fixed) const {
    if (fixed == FixedComponent::N) return delta_m(mx, my);
    const auto cut = held_measure(*this, mx, my, fixed);
    if (!cut) return kInf;
    // Signed as the ratio is clamped: no reserve outside, no excess inside.
    const double dm = std::get<1>(*cut) - std::get<2>(*cut);
    return std::get<0>(*cut) ? std::min(dm, 0.0) : std::max(dm, 0.0);
}

double BiaxialDiagram::utilization_fixed(double mx, double my, FixedComponent fixed) const {
    if (fixed == FixedComponent::N) return utilization(mx, my);
    const auto cut = held_measure(*this, mx, my, fixed);
    if (!cut) return kInf;
    const double r = std::get<1>(*cut) / std::get<2>(*cut);
    // Past the far edge by less than the quotient resolves still reads above 1.
    return std::get<0>(*cut) ? std::min(r, 1.0) : std::max(r, std::nextafter(1.0, 2.0));
}

std::pair<double, double> diagram_centre(const ConcreteSection& section, std::span<const ResolvedTendon> prestress,
                                         double n) {
    const SectionProperties g = section.properties(false);
    const std::pair<double, double> at_centroid{n * g.cy, n * g.cx};
    const auto eps0 = solve_axial_inner(section, prestress, 0.0, 0.0, n);
    if (!eps0) return at_centroid;
    const SectionIntegral r = integrate_prestressed(section, StrainPlane{*eps0, 0.0, 0.0}, prestress);
    if (!std::isfinite(r.sx) || !std::isfinite(r.sy)) return at_centroid;
    // A symmetric stress field puts it at the centroid up to rounding: take it exactly.
    const double tol = 1e-9 * std::abs(n) * std::sqrt(g.area);
    if (std::abs(r.sy - at_centroid.first) <= tol && std::abs(r.sx - at_centroid.second) <= tol) return at_centroid;
    return {r.sy, r.sx};
}

Result<BiaxialDiagram> biaxial_inner(const ConcreteSection& section, std::uint64_t n_points,
                                     std::span<const ResolvedTendon> prestress, double n) {
    VARNOK_CHECK(check_diagram_points(n_points));
    VARNOK_CHECK(material::require_finite("biaxial diagram", "axial force", n));
    const std::size_t rays = std::max<std::uint64_t>(n_points, 8);
    constexpr double kPi = std::numbers::pi;
    BiaxialDiagram d;
    d.n = n;
    // Past the uniform -eps_c (steel differing from side to side reaches a little
    // further) the planes that carry n compress one side, in a narrow fan of
    // directions, by a curvature between two bounds: a crescent that no centre or ray
    // measures. The diagram stays empty there, on the safe side.
    const double eps_c = uniform_pivot_strain(section, true);
    if (n < integrate_prestressed(section, StrainPlane{-eps_c, 0.0, 0.0}, prestress).n) return d;
    // The rays fan out from the section's own principal axis (the drawing's x where it
    // is isotropic), so that a section drawn at another angle meets the same
    // directions and reads the same ratio between them.
    const SectionProperties g = section.properties(false);
    const double start = principal_frame_angle(g) - kPi;
    auto points = parallel::map_collect<std::optional<std::pair<double, double>>>(
        rays,
        [&](std::size_t k) -> std::optional<std::pair<double, double>> {
            if (parallel::stopping()) return std::nullopt;
            const double theta = start + 2.0 * kPi * double(k) / double(rays);
            auto r = ultimate_bending_inner(section, prestress, theta, n);
            if (!r) return std::nullopt;
            return std::pair{r->m_x, r->m_y};
        },
        1);
    if (std::none_of(points.begin(), points.end(), [](const auto& p) { return p.has_value(); })) return d;
    // A direction without capacity carries no moment beyond the diagram's centre.
    std::pair<double, double> centre{0.0, 0.0};
    if (std::any_of(points.begin(), points.end(), [](const auto& p) { return !p.has_value(); }))
        centre = diagram_centre(section, prestress, n);
    d.m_x.reserve(rays);
    d.m_y.reserve(rays);
    for (const auto& p : points) {
        d.m_x.push_back(p ? p->first : centre.first);
        d.m_y.push_back(p ? p->second : centre.second);
    }
    const bool centroid = std::isfinite(g.cx) && std::isfinite(g.cy);
    measure_from(d, section, prestress, centroid ? std::pair{n * g.cy, n * g.cx} : std::pair{0.0, 0.0});
    return d;
}

void measure_from(BiaxialDiagram& diagram, const ConcreteSection& section, std::span<const ResolvedTendon> prestress,
                  std::pair<double, double> zero_moment) {
    std::pair<double, double> o = zero_moment;
    if (!diagram.point_in_diagram(o.first, o.second)) o = diagram_centre(section, prestress, diagram.n);
    diagram.origin_x = o.first;
    diagram.origin_y = o.second;
}

}  // namespace varnok::rc
