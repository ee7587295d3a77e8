#include "core/rc/equilibrium.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "core/format.hpp"
#include "core/linalg/dense.hpp"

namespace varnok::rc {

namespace {

constexpr double kStartBracket = 0.05;
constexpr int kBracketTests = 41;
constexpr int kBisectionSteps = 200;
constexpr double kBisectionWidth = 1e-14;
constexpr double kRelativeTolerance = 1e-9;
// Newton steps that locate the axial root, and doublings that seek safe points.
constexpr int kLocateSteps = 8;
// A value of f beyond this share of |f(lo)| + |f(hi)| has a sign that rounding in the
// integration (some 1e-16 of it) cannot change.
constexpr double kSafeMargin = 1e-9;

Error non_finite_target(double n, double sx, double sy) {
    return error::unsupported(
        fmt::format("equilibrium target must be finite, got ({}, {}, {})", n, sx, sy));
}

struct Box {
    double w = 0.0, h = 0.0;    // width and height
    double xc = 0.0, yc = 0.0;  // centre
};

// The bounding box of the outer contour's vertices.
Box outer_box(const ConcreteSection& section) {
    if (section.outer.empty()) return {};
    double x0 = section.outer.front().x, x1 = x0;
    double y0 = section.outer.front().y, y1 = y0;
    for (const auto& p : section.outer) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return {x1 - x0, y1 - y0, 0.5 * (x0 + x1), 0.5 * (y0 + y1)};
}

// True when the axial force of the plane (eps0, chi_x, chi_y) cannot fall as eps0
// grows and the integrator computes it exactly up to rounding: concrete laws that are
// non-decreasing polynomials of degree 2 at most between their breakpoints (not
// Sargin's softening, a parabola of another degree or a user curve), bars and
// tendons with non-negative slopes and areas.
bool axial_force_exactly_monotone(const ConcreteSection& section,
                                  std::span<const ResolvedTendon> prestress) {
    using material::ConcreteLaw;
    const auto exact = [](const material::ConcreteMaterial& c) {
        switch (c.law) {
            case ConcreteLaw::Parabola: return c.n == 2.0 && c.f_cd >= 0.0 && c.eps_c2 > 0.0;
            case ConcreteLaw::Block: return c.f_cd >= 0.0 && c.eta >= 0.0;
            case ConcreteLaw::Bilinear: return c.f_cd >= 0.0 && c.eps_c3 > 0.0;
            case ConcreteLaw::Linear:
            case ConcreteLaw::LinearNoTension: return c.e_cm >= 0.0;
            default: return false;
        }
    };
    if (!exact(section.material)) return false;
    for (const ConcreteRegion& r : section.regions)
        if (!exact(r.material)) return false;
    for (const Bar& bar : section.bars)
        if (!(bar.area >= 0.0 && bar.steel.e_s > 0.0 && bar.steel.slope >= 0.0)) return false;
    const std::size_t count = std::min(section.tendons.size(), prestress.size());
    for (std::size_t i = 0; i < count; ++i) {
        const Tendon& t = section.tendons[i];
        if (!(t.area >= 0.0 && t.strand.e_p > 0.0 && t.strand.slope >= 0.0 &&
              prestress[i].rho * prestress[i].xi_1 >= 0.0))
            return false;
    }
    return true;
}

}  // namespace

Result<double> solve_axial_inner(const ConcreteSection& section, std::span<const ResolvedTendon> prestress,
                                 double chi_x, double chi_y, double n_target) {
    if (!std::isfinite(n_target)) return non_finite_target(n_target, 0.0, 0.0);
    auto integral = [&](double e) { return integrate_prestressed(section, StrainPlane{e, chi_x, chi_y}, prestress); };
    auto f = [&](double e) { return integral(e).n - n_target; };
    double lo = -kStartBracket, hi = kStartBracket;
    double f_lo = f(lo), f_hi = f(hi);
    // A NaN resultant never counts as a sign change: bisecting on it would return an
    // arbitrary end as if it were a root.
    int tests = 1;
    while (!(f_lo * f_hi <= 0.0)) {
        if (tests == kBracketTests)
            return error::singular_system(fmt::format(
                "no uniform strain carries the axial force {} at this curvature: it lies beyond the section's "
                "capacity",
                n_target));
        lo *= 2.0;
        hi *= 2.0;
        f_lo = f(lo);
        f_hi = f(hi);
        ++tests;
    }

    // The bisection below is the root-find; a few Newton steps first only locate the
    // root. When the section's axial force cannot fall as eps0 grows and its laws are
    // integrated exactly, every midpoint left of a point `safe_lo` (f < -margin) has
    // f < 0 and every one right of `safe_hi` (f > +margin) has f > 0, far beyond
    // rounding: those steps are taken without integrating, the others as usual, so
    // the result is the bisection's own, bit for bit.
    double safe_lo = -std::numeric_limits<double>::infinity();
    double safe_hi = std::numeric_limits<double>::infinity();
    if (f_lo < 0.0 && f_hi > 0.0 && axial_force_exactly_monotone(section, prestress)) {
        const double margin = kSafeMargin * (std::fabs(f_lo) + std::fabs(f_hi));
        double a = lo, b = hi, fa = f_lo, fb = f_hi;  // f(a) < 0 < f(b)
        auto note = [&](double x, double fx) {
            if (fx < 0.0 && x > a) {
                a = x;
                fa = fx;
            } else if (fx > 0.0 && x < b) {
                b = x;
                fb = fx;
            }
            if (fx < -margin) safe_lo = std::max(safe_lo, x);
            if (fx > margin) safe_hi = std::min(safe_hi, x);
        };
        note(lo, f_lo);
        note(hi, f_hi);
        double x = a - fa * (b - a) / (fb - fa);
        double slope = 0.0;
        for (int step = 0; step < kLocateSteps; ++step) {
            const SectionIntegral s = integral(x);
            const double fx = s.n - n_target;
            note(x, fx);
            slope = s.k00;
            if (std::fabs(fx) <= margin) break;
            double next = x - fx / slope;
            if (!(next > a && next < b)) next = 0.5 * (a + b);
            x = next;
        }
        // Safe points on either side, a few margins away from the root.
        double delta = slope > 0.0 ? 4.0 * margin / slope : 1e-3 * (b - a);
        for (int step = 0; step < kLocateSteps; ++step) {
            if (x - delta > safe_lo) note(x - delta, f(x - delta));
            if (x + delta < safe_hi) note(x + delta, f(x + delta));
            if (safe_lo >= x - delta && safe_hi <= x + delta) break;
            delta *= 8.0;
        }
    }

    bool f_lo_known = true;  // false while lo is a skipped midpoint (f_lo < -margin)
    for (int step = 0; step < kBisectionSteps; ++step) {
        const double mid = 0.5 * (lo + hi);
        // The width test comes first: the mid returned is the same, one integration less.
        if (std::fabs(hi - lo) <= kBisectionWidth) return mid;
        if (mid <= safe_lo) {
            lo = mid;
            f_lo_known = false;
            continue;
        }
        if (mid >= safe_hi) {
            hi = mid;
            continue;
        }
        const double f_mid = f(mid);
        if (f_mid == 0.0) return mid;
        bool to_hi;
        if (f_lo_known) {
            to_hi = f_lo * f_mid <= 0.0;
        } else if (std::fabs(f_mid) < 1e-290) {
            f_lo = f(lo);  // a product this small may underflow: take it as it is
            f_lo_known = true;
            to_hi = f_lo * f_mid <= 0.0;
        } else {
            to_hi = f_mid > 0.0;  // f_lo < -margin: the product has the sign of -f_mid
        }
        if (to_hi) {
            hi = mid;
        } else {
            lo = mid;
            f_lo = f_mid;
        }
    }
    return 0.5 * (lo + hi);
}

namespace {

// The 3 x 3 section tangent about the box centre: with e' = eps0 + chi_x xc + chi_y yc
// the system is T'K T d' = T'r, T mapping (e', chi_x, chi_y) to (eps0, chi_x, chi_y).
using Matrix3 = std::array<double, 9>;

Matrix3 about_box(const SectionIntegral& s, double xc, double yc) {
    const double k01 = s.k01 - xc * s.k00;
    const double k02 = s.k02 - yc * s.k00;
    const double k11 = s.k11 - 2.0 * xc * s.k01 + xc * xc * s.k00;
    const double k12 = s.k12 - xc * s.k02 - yc * s.k01 + xc * yc * s.k00;
    const double k22 = s.k22 - 2.0 * yc * s.k02 + yc * yc * s.k00;
    return {s.k00, k01, k02, k01, k11, k12, k02, k12, k22};
}

// The gross concrete section at E_cm about the box centre: positive definite for any
// outline with an area, so it regularises a tangent that the yield plateau or cracked
// concrete leaves singular.
Matrix3 reference_stiffness(const ConcreteSection& section, double xc, double yc) {
    const SectionProperties g = section.properties(false);
    const double e = section.material.e_cm > 0.0 ? section.material.e_cm : 30000.0;
    const double a = std::isfinite(g.area) && g.area > 0.0 ? g.area : 1.0;
    const double u = std::isfinite(g.cx) ? g.cx - xc : 0.0;
    const double v = std::isfinite(g.cy) ? g.cy - yc : 0.0;
    const double ixx = std::isfinite(g.i_xx) && g.i_xx > 0.0 ? g.i_xx : a;
    const double iyy = std::isfinite(g.i_yy) && g.i_yy > 0.0 ? g.i_yy : a;
    const double ixy = std::isfinite(g.i_xy) ? g.i_xy : 0.0;
    return {e * a,     e * a * u,               e * a * v,                //
            e * a * u, e * (iyy + a * u * u),   e * (ixy + a * u * v),    //
            e * a * v, e * (ixy + a * u * v),   e * (ixx + a * v * v)};
}

// The step (in (eps0, chi_x, chi_y)) of (K + mu R) d' = T'r; none when singular.
std::optional<StrainPlane> step_of(const Matrix3& k, const Matrix3& r, double mu, const std::array<double, 3>& rhs,
                                   double xc, double yc) {
    std::vector<double> m(9);
    for (std::size_t i = 0; i < 9; ++i) m[i] = k[i] + mu * r[i];
    auto d = linalg::solve_dense(std::move(m), {rhs[0], rhs[1], rhs[2]}, 3);
    if (!d.ok()) return std::nullopt;
    const std::vector<double>& v = d.value();
    const StrainPlane step{v[0] - xc * v[1] - yc * v[2], v[1], v[2]};
    if (!std::isfinite(step.eps0) || !std::isfinite(step.chi_x) || !std::isfinite(step.chi_y)) return std::nullopt;
    return step;
}

StrainPlane moved(const StrainPlane& p, const StrainPlane& d, double alpha) {
    return {p.eps0 + alpha * d.eps0, p.chi_x + alpha * d.chi_x, p.chi_y + alpha * d.chi_y};
}

// The slope of the section's potential along d, sign reversed: positive while a step
// along d still lowers it (for laws whose stress never falls as the strain grows, the
// potential is convex and its gradient is the negative residual).
double descent(const StrainPlane& d, const EffortTriple& target, const SectionIntegral& s) {
    return d.eps0 * (target.n - s.n) + d.chi_x * (target.sx - s.sx) + d.chi_y * (target.sy - s.sy);
}

constexpr int kLineSearchSteps = 40;
constexpr double kDescentShare = 0.5;
// How far past the potential's minimum along d a step may land, as a share of the
// starting slope. The potential is convex, so a step short of the minimum lowers it;
// past a kink in its slope (a bar reaching its plateau, a cracked face starting to
// compress) it can rise by the whole slope beyond the kink times the step, and Newton
// can then go round the same few planes without end.
constexpr double kOvershootShare = 0.1;

}  // namespace

Result<PlaneSolution> solve_plane_inner(const ConcreteSection& section, const EffortTriple& target,
                                        const StrainPlane& start, std::span<const ResolvedTendon> prestress,
                                        std::uint64_t updates, const SectionIntegral* start_concrete) {
    if (!std::isfinite(target.n) || !std::isfinite(target.sx) || !std::isfinite(target.sy))
        return non_finite_target(target.n, target.sx, target.sy);

    const auto [w, h, xc, yc] = outer_box(section);
    const double length = std::max({w, h, 1.0});
    const double force = std::max(w * h * section.material.f_cd, 1.0);
    // The moments are held about the box centre, as the Newton step takes them: about the
    // drawing origin a force short by d would read as d times the section's offset in
    // each moment, and whether a target is carried would hang on where it is drawn.
    const double tol_n = (std::fabs(target.n) + force) * kRelativeTolerance;
    const double tol_sx = (std::fabs(target.sx - xc * target.n) + length * force) * kRelativeTolerance;
    const double tol_sy = (std::fabs(target.sy - yc * target.n) + length * force) * kRelativeTolerance;
    // The moments of the action in an engineer's order: m_x = Sy, m_y = Sx.
    const auto beyond = [&] {
        return error::singular_system(fmt::format(
            "no strain plane carries the action (n={}, m_x={}, m_y={}): it lies beyond the section's capacity",
            target.n, target.sy, target.sx));
    };

    // The concrete's share kept apart, for a later solve that starts where this one ends.
    auto integrated = [&](const StrainPlane& p, SectionIntegral& concrete) {
        concrete = integrate_concrete(section, p);
        return integrate_prestressed_over(concrete, section, p, prestress);
    };
    StrainPlane plane = start;
    SectionIntegral c_s;
    SectionIntegral s;
    if (start_concrete) {
        c_s = *start_concrete;
        s = integrate_prestressed_over(c_s, section, plane, prestress);
    } else {
        s = integrated(plane, c_s);
    }
    std::optional<Matrix3> reference;
    std::uint64_t count = 0;
    for (;;) {
        const double r_n = target.n - s.n;
        const double r_sx = target.sx - s.sx;
        const double r_sy = target.sy - s.sy;
        // Written so that a NaN residual fails the test.
        if (std::fabs(r_n) <= tol_n && std::fabs(r_sx - xc * r_n) <= tol_sx && std::fabs(r_sy - yc * r_n) <= tol_sy)
            return PlaneSolution{plane, EffortTriple{s.n, s.sx, s.sy}, count, s, c_s};
        if (!std::isfinite(r_n) || !std::isfinite(r_sx) || !std::isfinite(r_sy)) return beyond();
        if (count >= updates) return beyond();

        // Newton on the tangent about the box centre (about the origin, a section drawn far
        // from it has a tangent whose curvature terms dwarf the axial one, and the
        // elimination takes it for singular). Where the plateau or cracked concrete leaves
        // it singular, or its step does not descend, the tangent is regularised with the
        // gross section's elastic stiffness, more at each refusal.
        const Matrix3 k = about_box(s, xc, yc);
        const std::array<double, 3> rhs{r_n, r_sx - xc * r_n, r_sy - yc * r_n};
        std::optional<StrainPlane> d = step_of(k, k, 0.0, rhs, xc, yc);
        if (!d || !(descent(*d, target, s) > 0.0)) {
            if (!reference) reference = reference_stiffness(section, xc, yc);
            const double scale = std::max(std::fabs(k[0]) / (*reference)[0], 1e-12);
            d.reset();
            for (double mu = 1e-6 * scale; mu <= 1e6 * scale; mu *= 100.0) {
                d = step_of(k, *reference, mu, rhs, xc, yc);
                if (d && descent(*d, target, s) > 0.0) break;
                d.reset();
            }
            if (!d) return beyond();
        }

        // Line search: the full step unless it overshoots the potential's minimum along d
        // by more than kOvershootShare of its starting slope; then the minimum is bracketed
        // and bisected to a point that falls short of it by at most half that slope, or
        // passes it by at most kOvershootShare of it.
        const double slope0 = descent(*d, target, s);
        SectionIntegral c_at;
        SectionIntegral at = integrated(moved(plane, *d, 1.0), c_at);
        double alpha = 1.0;
        double slope = descent(*d, target, at);
        if (!(slope >= -kOvershootShare * slope0)) {
            double lo = 0.0, hi = 1.0;
            for (int i = 0; i < kLineSearchSteps; ++i) {
                alpha = 0.5 * (lo + hi);
                at = integrated(moved(plane, *d, alpha), c_at);
                slope = descent(*d, target, at);
                if (slope <= kDescentShare * slope0 && slope >= -kOvershootShare * slope0) break;
                if (slope > 0.0)
                    lo = alpha;
                else
                    hi = alpha;
            }
        }
        plane = moved(plane, *d, alpha);
        s = at;
        c_s = c_at;
        ++count;
        if (!std::isfinite(plane.eps0) || !std::isfinite(plane.chi_x) || !std::isfinite(plane.chi_y)) return beyond();
    }
}

}  // namespace varnok::rc
