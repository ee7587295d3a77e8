// The exact integration of one law over one polygonal ring cut by a strain plane.
// A template over the law so that the concrete card and the tests' own laws share
// one kernel; every concrete analysis ends up here, so it keeps its scratch space
// per thread and allocates nothing once that space has grown.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "core/geometry/point.hpp"

namespace varnok::rc {

// The strain at (x, y) is eps0 + chi_x x + chi_y y.
struct StrainPlane {
    double eps0 = 0.0;
    double chi_x = 0.0;
    double chi_y = 0.0;
    double at(double x, double y) const noexcept { return eps0 + chi_x * x + chi_y * y; }
};

// Resultants (n, sx, sy) = integrals of sigma, sigma x, sigma y, and the tangent
// stiffness: [[k00, k01, k02], [k01, k11, k12], [k02, k12, k22]] is their derivative
// with respect to (eps0, chi_x, chi_y).
struct SectionIntegral {
    double k00 = 0.0;
    double k01 = 0.0;
    double k02 = 0.0;
    double k11 = 0.0;
    double k12 = 0.0;
    double k22 = 0.0;
    double n = 0.0;
    double sx = 0.0;
    double sy = 0.0;

    // A point (or point area) of weight `area` at (x, y) with stress s and tangent t.
    void add_point(double x, double y, double area, double s, double t) noexcept {
        const double f = area * s;
        const double k = area * t;
        n += f;
        sx += f * x;
        sy += f * y;
        k00 += k;
        k01 += k * x;
        k02 += k * y;
        k11 += k * x * x;
        k12 += k * x * y;
        k22 += k * y * y;
    }
    SectionIntegral& operator+=(const SectionIntegral& o) noexcept {
        k00 += o.k00;
        k01 += o.k01;
        k02 += o.k02;
        k11 += o.k11;
        k12 += o.k12;
        k22 += o.k22;
        n += o.n;
        sx += o.sx;
        sy += o.sy;
        return *this;
    }
};

namespace detail {

// Six-point degree-4 rule on a triangle: (a, b, w), the point a P0 + b P1 + (1-a-b) P2.
inline constexpr double kRule[6][3] = {
    {0.445948490915965, 0.445948490915965, 0.223381589678011},
    {0.445948490915965, 0.10810301816807, 0.223381589678011},
    {0.10810301816807, 0.445948490915965, 0.223381589678011},
    {0.091576213509771, 0.091576213509771, 0.109951743655322},
    {0.091576213509771, 0.816847572980459, 0.109951743655322},
    {0.816847572980459, 0.091576213509771, 0.109951743655322},
};

struct RingScratch {
    std::vector<geometry::Point> ring;
    std::vector<double> strain;
    std::vector<double> cuts;
    std::vector<std::pair<double, double>> voids;
    std::vector<geometry::Point> band;
};

// Not inlined: inlined, the compiler fetched the thread-local address again at every
// use inside the kernel's loops (a call each in a shared library), a tenth of the time
// of a fine ring's integration.
[[gnu::noinline]] inline RingScratch& ring_scratch() {
    thread_local RingScratch scratch;
    return scratch;
}

// The part of the ring where lower <= strain <= upper, in one pass over its edges
// with the vertex strains known: each edge contributes, in order along it, its
// crossing into the band, its end vertex when that lies in the band, or its
// crossing out of it.
inline void clip_band(const std::vector<geometry::Point>& ring, const std::vector<double>& strain, double lower,
                      double upper, std::vector<geometry::Point>& out) {
    out.clear();
    const std::size_t m = ring.size();
    auto cross = [&](std::size_t i, std::size_t j, double level) {
        const double t = (strain[i] - level) / (strain[i] - strain[j]);
        out.push_back({ring[i].x + (ring[j].x - ring[i].x) * t, ring[i].y + (ring[j].y - ring[i].y) * t});
    };
    std::size_t i = m - 1;
    for (std::size_t j = 0; j < m; i = j, ++j) {
        const double ep = strain[i];
        const double ec = strain[j];
        if (ep < lower) {
            if (ec < lower) continue;
            cross(i, j, lower);
        } else if (ep > upper) {
            if (ec > upper) continue;
            cross(i, j, upper);
        }
        if (ec > upper)
            cross(i, j, upper);
        else if (ec < lower)
            cross(i, j, lower);
        else
            out.push_back(ring[j]);
    }
}

template <class Law>
void integrate_fan(const std::vector<geometry::Point>& q, const StrainPlane& plane, const Law& law, double sign,
                   SectionIntegral& out) {
    if (q.size() < 3) return;
    SectionIntegral acc = out;
    const geometry::Point q0 = q[0];
    for (std::size_t k = 1; k + 1 < q.size(); ++k) {
        const geometry::Point qk = q[k];
        const geometry::Point ql = q[k + 1];
        const double area = ((ql.y - q0.y) * (qk.x - q0.x) - (ql.x - q0.x) * (qk.y - q0.y)) / 2.0;
        if (area == 0.0) continue;
        for (const auto& r : kRule) {
            const double c = 1.0 - r[0] - r[1];
            const double x = r[0] * q0.x + r[1] * qk.x + c * ql.x;
            const double y = r[0] * q0.y + r[1] * qk.y + c * ql.y;
            const double e = plane.at(x, y);
            const double s = law.stress(e);
            const double t = law.tangent(e);
            acc.add_point(x, y, r[2] * sign * area, s, t);
        }
    }
    out = acc;
}

}  // namespace detail

// Adds `sign` times the integral of `law` over `ring` (either orientation, closing
// edge implied) to `acc`. `breaks` are the law's strain breakpoints. The ring is cut
// into strain bands at the breakpoints it spans; a band over which the tangent
// varies is split into twelve slices, and every band piece is fanned into
// triangles integrated by the six-point rule.
template <class Law>
void integrate_ring_with(std::span<const geometry::Point> ring, const StrainPlane& plane, const Law& law,
                         std::span<const double> breaks, SectionIntegral& acc, double sign) {
    if (ring.empty()) return;
    auto& w = detail::ring_scratch();
    w.ring.assign(ring.begin(), ring.end());
    const std::size_t m = w.ring.size();
    double twice_area = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        const auto& a = w.ring[i];
        const auto& b = w.ring[(i + 1) % m];
        twice_area += a.x * b.y - b.x * a.y;
    }
    if (twice_area < 0.0) std::reverse(w.ring.begin(), w.ring.end());

    w.strain.resize(m);
    double emin = std::numeric_limits<double>::infinity();
    double emax = -emin;
    double terms = 0.0;  // the largest sum of the plane's terms' sizes at a vertex
    for (std::size_t i = 0; i < m; ++i) {
        const double e = plane.at(w.ring[i].x, w.ring[i].y);
        w.strain[i] = e;
        emin = std::min(emin, e);
        emax = std::max(emax, e);
        terms = std::max(terms, std::abs(plane.eps0) + std::abs(plane.chi_x * w.ring[i].x) +
                                    std::abs(plane.chi_y * w.ring[i].y));
    }
    // Levels closer than this to each other or to the ring's extremes are not cut: a
    // cut crosses each edge at a ratio of strain differences, which round-off (of the
    // plane's terms) spoils once they are a few thousand units of it apart, and the law
    // varies too little over a millionth of the plane's strains, or 1e-9, to matter. A
    // fixed 1e-9 is too coarse for a plane that carries a few newtons, which spans some
    // 1e-8: a crack a hair from a face, left uncut, makes the resultant jump by more than
    // the plane solver's tolerance between neighbouring planes.
    const double delta = std::max(1e-12 * std::max(std::abs(emax - emin), terms), 1e-6 * std::min(terms, 1e-3));

    w.cuts.clear();
    for (double b : breaks)
        if (std::isfinite(b) && b > emin + delta && b < emax - delta) w.cuts.push_back(b);
    std::sort(w.cuts.begin(), w.cuts.end());

    // Smoothness probe over [emin, cuts..., emax].
    const std::size_t n_levels = w.cuts.size() + 2;
    auto level = [&](std::size_t i) { return i == 0 ? emin : (i + 1 == n_levels ? emax : w.cuts[i - 1]); };
    const std::size_t n_breaks = w.cuts.size();
    w.voids.clear();
    for (std::size_t i = 0; i + 1 < n_levels; ++i) {
        const double lo = level(i);
        const double hi = level(i + 1);
        // A band no wider than that is one piece (sliced, an L-shaped ring at a nearly
        // uniform strain lost a hundredth of its force).
        if (!(hi - lo > delta)) continue;
        const double d = hi - lo;
        const double t1 = law.tangent(lo + d / 4.0);
        const double t2 = law.tangent(lo + d / 2.0);
        const double t3 = law.tangent(lo + 3.0 * d / 4.0);
        const double s = std::max({std::abs(t1), std::abs(t2), std::abs(t3)});
        if (s == 0.0) {
            // A branch without stress or tangent (concrete in tension): its band adds
            // exact zeros, so it is skipped. Zero at three strains with a zero slope at
            // three more, a branch of these laws vanishes throughout.
            if (law.stress(lo) == 0.0 && law.stress(lo + d / 2.0) == 0.0 && law.stress(hi) == 0.0)
                w.voids.emplace_back(lo, hi);
            continue;
        }
        const double dev = std::max({std::abs(t1 - t2), std::abs(t3 - t2), std::abs(t1 - t3)});
        if (1e-9 * s >= dev) continue;
        for (int k = 1; k <= 11; ++k) w.cuts.push_back(lo + k * d / 12.0);
    }
    if (w.cuts.size() != n_breaks) std::sort(w.cuts.begin(), w.cuts.end());

    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::size_t n_cuts = w.cuts.size();
    // Summed apart from `acc`, which the law calls could otherwise reach, so the
    // sums stay in registers.
    SectionIntegral ring_sum;
    for (std::size_t j = 0; j <= n_cuts; ++j) {
        const double lower = j == 0 ? -inf : w.cuts[j - 1];
        const double upper = j == n_cuts ? inf : w.cuts[j];
        const double mid = 0.5 * (std::max(lower, emin) + std::min(upper, emax));
        if (std::any_of(w.voids.begin(), w.voids.end(), [mid](auto v) { return v.first < mid && mid < v.second; }))
            continue;
        // A band that holds every vertex is the ring itself.
        const std::vector<geometry::Point>* piece = &w.ring;
        if (upper < emax || lower > emin) {
            detail::clip_band(w.ring, w.strain, lower, upper, w.band);
            piece = &w.band;
        }
        detail::integrate_fan(*piece, plane, law, sign, ring_sum);
    }
    acc += ring_sum;
}

}  // namespace varnok::rc
