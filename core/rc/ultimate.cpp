#include "core/rc/ultimate.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core/format.hpp"
#include "core/material/constitutive.hpp"

namespace varnok::rc {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Bisection on [ref, other] keeping the value f_ref at the reference end; stops at
// the midpoint once the bracket is `stop` wide, or after 200 halvings. A NaN value
// never brackets, so the reference end moves past it.
template <class F>
double bisect(F&& f, double ref, double other, double f_ref, double stop) {
    for (int step = 0; step < 200; ++step) {
        const double mid = 0.5 * (ref + other);
        if (std::abs(other - ref) <= stop) return mid;
        const double fm = f(mid);
        if (f_ref * fm <= 0.0) {
            other = mid;
        } else {
            ref = mid;
            f_ref = fm;
        }
    }
    return 0.5 * (ref + other);
}

// A bracket needs values of opposite signs (or a zero); a NaN product is none.
bool brackets(double fa, double fb) { return fa * fb <= 0.0; }

Point turned(const Point& p, double s, double c) { return {p.x * c + p.y * s, -p.x * s + p.y * c}; }

void turn_ring(Ring& ring, double s, double c) {
    for (Point& p : ring) p = turned(p, s, c);
}

// The section in the frame where the neutral axis is parallel to x' and the
// compressed side lies towards the largest y'. Zones are not needed there.
ConcreteSection turned_section(const ConcreteSection& section, double s, double c) {
    ConcreteSection t;
    t.material = section.material;
    t.kind = section.kind;
    t.outer = section.outer;
    t.holes = section.holes;
    t.regions = section.regions;
    t.bars = section.bars;
    t.tendons = section.tendons;
    turn_ring(t.outer, s, c);
    for (Ring& h : t.holes) turn_ring(h, s, c);
    for (ConcreteRegion& r : t.regions) turn_ring(r.ring, s, c);
    for (Bar& b : t.bars) {
        const Point p = turned({b.x, b.y}, s, c);
        b.x = p.x;
        b.y = p.y;
    }
    for (Tendon& td : t.tendons) {
        const Point p = turned({td.x, td.y}, s, c);
        td.x = p.x;
        td.y = p.y;
    }
    return t;
}

// The steel that would pass its ultimate strain first on a plane, as the level
// and the section strain that bring it to its limit.
struct GoverningSteel {
    double y = 0.0;
    double limit = 0.0;
    double ratio = 0.0;
};

std::optional<GoverningSteel> governing_steel(const ConcreteSection& t, std::span<const ResolvedTendon> prestress,
                                              double eps0, double chi) {
    std::optional<GoverningSteel> best;
    for (const Bar& b : t.bars) {
        if (!b.steel.hardening && !b.steel.eps_ud_explicit) continue;
        const double strain = eps0 + chi * b.y;
        if (!(strain > 0.0)) continue;
        const double ratio = strain / b.steel.eps_ud;
        if (!best || ratio > best->ratio) best = GoverningSteel{b.y, b.steel.eps_ud, ratio};
    }
    const std::size_t n = std::min(t.tendons.size(), prestress.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Tendon& td = t.tendons[i];
        const double pre = prestress[i].prestrain;
        const double strain = eps0 + chi * td.y + pre;
        if (!(strain > 0.0)) continue;
        const double ratio = strain / td.strand.eps_ud;
        if (!best || ratio > best->ratio) best = GoverningSteel{td.y, td.strand.eps_ud - pre, ratio};
    }
    return best;
}

}  // namespace

std::optional<double> tension_end_strain(const ConcreteSection& section, std::span<const ResolvedTendon> prestress) {
    std::optional<double> e;
    auto take = [&](double v) { e = e ? std::min(*e, v) : v; };
    for (const Bar& b : section.bars)
        if (b.steel.hardening || b.steel.eps_ud_explicit) take(b.steel.eps_ud);
    const std::size_t nt = std::min(section.tendons.size(), prestress.size());
    for (std::size_t i = 0; i < nt; ++i) take(section.tendons[i].strand.eps_ud - prestress[i].prestrain);
    if (e) return e;
    if (section.bars.empty()) return std::nullopt;
    double yield = 0.0;
    for (const Bar& b : section.bars) yield = std::max(yield, b.steel.eps_yd);
    return yield;
}

namespace {

struct Sample {
    double t;
    double n;
};

// The least axial force of a function taken as convex between the first and the last
// of `pts` (sorted by t, at least two). Each step reads the bound that convexity puts
// under the force: beside the best sample, on each side, the chords of the two
// samples beyond each end of that interval, extended, meet; the force is sampled where
// they meet in the interval with the lower bound (its middle where a chord is
// missing). Stops once the best sample lies within 1e-12 of its force above the bound.
Sample convex_least(const std::function<double(double)>& n_of, std::vector<Sample> pts) {
    auto least = [&] {
        std::size_t b = 0;
        for (std::size_t i = 1; i < pts.size(); ++i)
            if (pts[i].n < pts[b].n || std::isnan(pts[b].n)) b = i;
        return b;
    };
    auto chord = [&](std::size_t i, double t) {
        return pts[i].n + (pts[i + 1].n - pts[i].n) / (pts[i + 1].t - pts[i].t) * (t - pts[i].t);
    };
    for (int step = 0; step < 100; ++step) {
        const std::size_t b = least();
        if (pts[std::min(b + 1, pts.size() - 1)].t - pts[b == 0 ? 0 : b - 1].t <= 1e-15) break;
        double bound = kInf;
        double next = 0.0;
        for (const std::size_t hi : {b, b + 1}) {
            if (hi == 0 || hi >= pts.size()) continue;
            const std::size_t lo = hi - 1;
            const double a = pts[lo].t;
            const double z = pts[hi].t;
            const bool left = lo >= 1;
            const bool right = hi + 1 < pts.size();
            double at = 0.5 * (a + z);
            double under = -kInf;
            if (left && right) {
                const double sl = (pts[lo].n - pts[lo - 1].n) / (a - pts[lo - 1].t);
                const double sr = (pts[hi + 1].n - pts[hi].n) / (pts[hi + 1].t - z);
                if (sr > sl) {
                    at = std::clamp(a + (pts[hi].n - pts[lo].n - sr * (z - a)) / (sl - sr), a, z);
                    under = chord(lo - 1, at);
                }
            } else if (left) {
                under = chord(lo - 1, z);
            } else if (right) {
                under = chord(hi, a);
            }
            if (std::isnan(under)) under = -kInf;
            if (under < bound) {
                bound = under;
                // Not on a sample: the bracket must shrink.
                next = std::clamp(at, a + 1e-3 * (z - a), z - 1e-3 * (z - a));
            }
        }
        const double best = pts[b].n;
        if (!(bound < best - 1e-12 * std::abs(best))) break;
        if (!(next > pts.front().t && next < pts.back().t)) break;
        const Sample s{next, n_of(next)};
        const auto at = std::lower_bound(pts.begin(), pts.end(), next,
                                         [](const Sample& p, double t) { return p.t < t; });
        if (at != pts.end() && at->t == next) break;
        pts.insert(at, s);
    }
    return pts[least()];
}

}  // namespace

double pivot_c_end(const std::function<double(double)>& n_of, std::optional<PivotCSlopes> slopes) {
    const double n_uniform = n_of(0.0);
    Sample end{0.0, n_uniform};
    auto take = [&](const Sample& s) {
        if (s.n < end.n) end = s;
    };
    if (slopes) {
        // Convex along each side: a side that starts level or rising stays above the
        // uniform force throughout.
        for (const auto& [side, slope] : {std::pair{-1.0, slopes->below}, std::pair{1.0, slopes->above}}) {
            if (!(slope < 0.0)) continue;
            const double d = 1e-4 * side;
            std::vector<Sample> pts{{0.0, n_uniform}, {d, n_of(d)}, {side, n_of(side)}};
            if (side < 0.0) std::reverse(pts.begin(), pts.end());
            take(convex_least(n_of, std::move(pts)));
        }
    } else {
        constexpr int kScan = 32;
        std::vector<Sample> scan;
        for (int i = 0; i <= kScan; ++i) {
            const double t = -1.0 + 2.0 * double(i) / double(kScan);
            scan.push_back({t, i == kScan / 2 ? n_uniform : n_of(t)});
        }
        // Taken as unimodal along the family: the end lies within a scan step of the
        // best sample.
        std::size_t best = kScan / 2;
        for (std::size_t i = 0; i < scan.size(); ++i)
            if (scan[i].n < scan[best].n) best = i;
        const std::size_t lo = best == 0 ? 0 : best - 1;
        const std::size_t hi = std::min<std::size_t>(best + 1, kScan);
        take(convex_least(n_of, std::vector<Sample>(scan.begin() + lo, scan.begin() + hi + 1)));
    }
    // Round-off about a uniform end must not move it.
    return end.n < n_uniform - 1e-12 * std::abs(n_uniform) ? end.t : 0.0;
}

bool pivot_c_convex(const ConcreteSection& section, std::span<const ResolvedTendon> prestress, double s, double c,
                    double ymin, double ymax) {
    using L = material::ConcreteLaw;
    auto convex = [](const material::ConcreteMaterial& m) {
        return m.law == L::Bilinear || m.law == L::Linear || m.law == L::LinearNoTension ||
               (m.law == L::Parabola && m.n >= 1.0);
    };
    if (!convex(section.material)) return false;
    for (const ConcreteRegion& r : section.regions)
        if (!convex(r.material)) return false;
    if (std::min(section.tendons.size(), prestress.size()) > 0) return false;
    for (const Bar& b : section.bars) {
        const double y = b.y * c - b.x * s;
        if (!(y >= ymin && y <= ymax) || !(b.steel.slope <= b.steel.e_s)) return false;
    }
    return true;
}

PivotCSlopes pivot_c_slopes(const SectionIntegral& uniform, double s, double c, double y_c, double y_o,
                            double rate_below, double rate_above) {
    const double turned_below = y_c * uniform.k00 + s * uniform.k01 - c * uniform.k02;
    const double turned_above = -y_o * uniform.k00 - s * uniform.k01 + c * uniform.k02;
    return {rate_below * turned_below, rate_above * turned_above};
}

namespace {

// The names of pivot_strains' pair.
std::pair<const char*, const char*> pivot_strain_names(const ConcreteSection& section) {
    if (section.kind.kind == SectionType::Kind::Caisson) return {"eps_c2", "eps_c2"};
    using L = material::ConcreteLaw;
    switch (section.material.law) {
        case L::Sargin: return {"eps_c1", "eps_cu1"};
        case L::Bilinear: return {"eps_c3", "eps_cu3"};
        case L::Specifique: return {"eps_cu2", "eps_cu2"};
        default: return {"eps_c2", "eps_cu2"};
    }
}

}  // namespace

std::pair<double, double> card_pivot_strains(const material::ConcreteMaterial& m, const SectionType& kind,
                                             bool caisson_kind) {
    if (caisson_kind && kind.kind == SectionType::Kind::Caisson) return {m.eps_c2, m.eps_c2};
    using L = material::ConcreteLaw;
    switch (m.law) {
        case L::Sargin: return {m.eps_c1, m.eps_cu1};
        case L::Bilinear: return {m.eps_c3, m.eps_cu3};
        case L::Specifique: return {m.eps_cu2, m.eps_cu2};
        default: return {m.eps_c2, m.eps_cu2};
    }
}

std::pair<double, double> pivot_strains(const ConcreteSection& section, bool caisson_kind) {
    return card_pivot_strains(section.material, section.kind, caisson_kind);
}

double uniform_pivot_strain(const ConcreteSection& section, bool caisson_kind) {
    double e = card_pivot_strains(section.material, section.kind, caisson_kind).first;
    for (const ConcreteRegion& r : section.regions)
        e = std::min(e, card_pivot_strains(r.material, section.kind, caisson_kind).first);
    return e;
}

double least_eps_c2(const ConcreteSection& section) {
    double e = section.material.eps_c2;
    for (const ConcreteRegion& r : section.regions) e = std::min(e, r.material.eps_c2);
    return e;
}

double PivotLimits::kappa(double x, bool from_bottom) const {
    double k = kInf;
    for (const Reach& r : reach) {
        const double d = from_bottom ? r.d_bottom : r.d_top;
        if (x > d) k = std::min(k, r.eps_cu / (x - d));
    }
    return k;
}

PivotLimits pivot_limits(const ConcreteSection& section, double s, double c, bool caisson_kind, bool with_steel) {
    PivotLimits out;
    out.eps_c = uniform_pivot_strain(section, caisson_kind);
    auto level = [&](const Point& p) { return p.y * c - p.x * s; };
    // Each concrete's highest and lowest level, keyed by its card.
    struct Span {
        const material::ConcreteMaterial* card;
        double top, bottom;
    };
    std::vector<Span> spans;
    auto take = [&](const material::ConcreteMaterial* card, double y) {
        for (Span& sp : spans)
            if (sp.card == card) {
                sp.top = std::max(sp.top, y);
                sp.bottom = std::min(sp.bottom, y);
                return;
            }
        spans.push_back({card, y, y});
    };
    if (section.regions.empty()) {
        for (const Point& p : section.outer) take(&section.material, level(p));
        if (with_steel) {
            for (const Bar& b : section.bars) take(&section.material, level({b.x, b.y}));
            for (const Tendon& td : section.tendons) take(&section.material, level({td.x, td.y}));
        }
    } else {
        // Regions nest, so every corner of a concrete's area is a corner of some ring.
        const ConcreteAt at(section);
        std::vector<const material::ConcreteMaterial*> cards;
        auto corner = [&](const Point& p) {
            cards.clear();
            at.around(p, cards);
            for (const auto* card : cards) take(card, level(p));
        };
        for (const Point& p : section.outer) corner(p);
        for (const Ring& h : section.holes)
            for (const Point& p : h) corner(p);
        for (const ConcreteRegion& r : section.regions)
            for (const Point& p : r.ring) corner(p);
        if (with_steel) {
            for (const Bar& b : section.bars) take(&at({b.x, b.y}), level({b.x, b.y}));
            for (const Tendon& td : section.tendons) take(&at({td.x, td.y}), level({td.x, td.y}));
        }
    }
    out.ymax = -kInf;
    out.ymin = kInf;
    for (const Span& sp : spans) {
        out.ymax = std::max(out.ymax, sp.top);
        out.ymin = std::min(out.ymin, sp.bottom);
    }
    for (const Span& sp : spans)
        out.reach.push_back(
            {out.ymax - sp.top, sp.bottom - out.ymin, card_pivot_strains(*sp.card, section.kind, caisson_kind).second, sp.card});
    return out;
}

namespace {

// The section turned so that the moment acts about x', the depth of its material and
// steel, and the axial force each plane must carry.
struct TurnedSection {
    const ConcreteSection& t;
    std::span<const ResolvedTendon> prestress;
    double n;
    const PivotLimits& limits;
    double eps_c;  // the uniform strain of pivot C
    double ymax, ymin, h;
    // In the turned frame every plane has chi_x' = 0: eps(y') = eps0 + chi y'.
    double axial(double eps0, double chi) const {
        return integrate_prestressed(t, StrainPlane{eps0, 0.0, chi}, prestress).n - n;
    }
};

// A plane of the turned frame, eps0 + chi y', with its neutral-axis depth.
struct PivotPlane {
    double eps0 = 0.0;
    double chi = 0.0;
    double d_n = kInf;
    Pivot pivot = Pivot::C;
};

// Pivot B, the first concrete at its own -eps_cu, the neutral axis at depth x; or
// pivot A where that plane strains the governing steel past its limit. None when
// neither carries n. `f_h` is set to pivot B's value at x = h, the plane where pivot
// C takes over.
std::optional<PivotPlane> pivot_a_or_b(const TurnedSection& q, double& f_h) {
    const ConcreteSection& t = q.t;
    const auto prestress = q.prestress;
    const double ymax = q.ymax, h = q.h;
    const auto axial = [&q](double eps0, double chi) { return q.axial(eps0, chi); };
    auto pivot_b = [&](double x) {
        const double kappa = q.limits.kappa(x);
        return std::pair{(ymax - x) * kappa, -kappa};
    };
    auto f = [&](double x) {
        const auto [e, k] = pivot_b(x);
        return axial(e, k);
    };
    f_h = f(h);
    double lo = 1e-6 * h;
    double f_lo = f(lo);
    if (!brackets(f_lo, f_h)) {
        lo = 1e-9 * h;
        f_lo = f(lo);
    }
    if (!brackets(f_lo, f_h)) return std::nullopt;
    const double x = bisect(f, lo, h, f_lo, 1e-12 * h);
    PivotPlane out;
    std::tie(out.eps0, out.chi) = pivot_b(x);
    out.d_n = x;
    out.pivot = Pivot::B;
    const auto steel = governing_steel(t, prestress, out.eps0, out.chi);
    if (!(steel && steel->ratio > 1.000000000001)) return out;
    // Pivot A: the governing steel held at its limit, the plane turning about it.
    const double y_s = steel->y;
    const double e_s = steel->limit;
    auto plane_a = [&](double k) { return e_s - y_s * k; };
    auto fa = [&](double k) { return axial(plane_a(k), k); };
    const double chi_max = -std::max(std::abs(e_s), 1e-6) / (1e-6 * h);
    const double f_zero = fa(0.0);
    if (!brackets(f_zero, fa(chi_max))) return std::nullopt;
    out.chi = bisect(fa, 0.0, chi_max, f_zero, 1e-15);
    out.eps0 = plane_a(out.chi);
    out.d_n = std::abs(out.chi) < 1e-30 ? kInf : ymax + out.eps0 / out.chi;
    out.pivot = Pivot::A;
    return out;
}

// An end of the axial range carries a force that the pivot families reach only to
// round-off (the squash load, all steel yielded), or only in the limit (pivot B as its
// depth goes to zero): an n past the end by no more than the solver's tolerance is
// the end's.
bool at_end(double f_end, double n) { return std::abs(f_end) <= 1e-9 * std::abs(f_end + n); }

// The uniform tension plane of the tension end, when it carries n to within 1e-9 of
// the section's force range (`squash` the force of the uniform -eps_c): pivot B's
// shallowest plane falls short of it by its sliver of concrete, some 1e-9 of that.
std::optional<PivotPlane> tension_end(const TurnedSection& q, double squash) {
    const std::optional<double> e_t = tension_end_strain(q.t, q.prestress);
    if (!e_t) return std::nullopt;
    const double f_t = q.axial(*e_t, 0.0);
    if (!(std::abs(f_t) <= 1e-9 * (std::abs(f_t + q.n) + std::abs(squash)))) return std::nullopt;
    PivotPlane out;
    out.eps0 = *e_t;
    out.chi = 0.0;
    // Steel held at its ultimate strain is pivot A; bars without one reach the end
    // as pivot B's depth goes to zero.
    bool limited = std::min(q.t.tendons.size(), q.prestress.size()) > 0;
    for (const Bar& b : q.t.bars) limited = limited || b.steel.hardening || b.steel.eps_ud_explicit;
    out.pivot = limited ? Pivot::A : Pivot::B;
    out.d_n = limited ? kInf : 0.0;
    return out;
}

// Pivot C: the planes from pivot B's x = h to the uniform -eps_c, turning about the
// level where the two meet (ymax - (1 - eps_c / eps_cu) h for one concrete), and past
// the uniform strain the planes up to the compression end. `f_h` as pivot_a_or_b
// left it, or NaN.
Result<PivotPlane> pivot_c(const TurnedSection& q, double f_h) {
    const ConcreteSection& t = q.t;
    const auto prestress = q.prestress;
    const double eps_c = q.eps_c, ymax = q.ymax, ymin = q.ymin, h = q.h;
    const auto axial = [&q](double eps0, double chi) { return q.axial(eps0, chi); };
    const double kappa_c = q.limits.kappa(h);
    const double kappa_o = q.limits.kappa(h, true);
    const double y_c = ymax - (1.0 - eps_c / (kappa_c * h)) * h;
    auto plane_c = [&](double k) { return -eps_c - y_c * k; };
    auto fc = [&](double k) { return axial(plane_c(k), k); };
    const double chi_b = -kappa_c;
    // The same plane as pivot B's x = h, and read as pivot B read it: evaluated
    // again its round-off could differ in sign, and an n carried there exactly
    // would fall between the two pivots.
    const double f_b = std::isnan(f_h) ? fc(chi_b) : f_h;
    const double f_0 = fc(0.0);
    PivotPlane out;
    out.pivot = Pivot::C;
    if (brackets(f_0, f_b)) {
        out.chi = bisect(fc, chi_b, 0.0, f_b, 1e-18);
        out.eps0 = plane_c(out.chi);
        out.d_n = std::abs(out.chi) < 1e-30 ? kInf : std::max(ymax + out.eps0 / out.chi, h);
        return out;
    }
    // More compression than the uniform strain carries: the planes up to the
    // compression end, on this side's pivot-C planes or on the other side's.
    const double y_o = ymin + (1.0 - eps_c / (kappa_o * h)) * h;
    auto plane_t = [&](double s) {
        const double k = s * (s <= 0.0 ? kappa_c : kappa_o);
        return std::pair{-eps_c - (s <= 0.0 ? y_c : y_o) * k, k};
    };
    auto ft = [&](double s) {
        const auto [e, k] = plane_t(s);
        return axial(e, k);
    };
    const auto outside = [] { return error::singular_system("ultimate bending: axial force outside the section capacity"); };
    if (!(f_0 > 0.0)) {
        // Less compression than the uniform strain carries, and more tension than
        // pivots B and A reach.
        if (const auto end = tension_end(q, f_0 + q.n)) return *end;
        return outside();
    }
    std::optional<PivotCSlopes> slopes;
    if (pivot_c_convex(t, prestress, 0.0, 1.0, ymin, ymax)) {
        // Each side turns at its own rate: pivot B's curvature at x = h on that side.
        const SectionIntegral uniform = integrate_prestressed(t, StrainPlane{-eps_c, 0.0, 0.0}, prestress);
        slopes = pivot_c_slopes(uniform, 0.0, 1.0, y_c, y_o, kappa_c, kappa_o);
    }
    const double t_end = pivot_c_end(ft, slopes);
    const double f_end = ft(t_end);
    if (!(f_end <= 0.0) && !at_end(f_end, q.n)) return outside();
    const double s = !(f_end <= 0.0) ? t_end
                     : t_end < 0.0   ? bisect(ft, -1.0, t_end, f_b, 1e-15)
                                     : bisect(ft, 0.0, t_end, f_0, 1e-15);
    std::tie(out.eps0, out.chi) = plane_t(s);
    if (std::abs(out.chi) < 1e-30)
        out.d_n = kInf;
    else
        out.d_n = std::max(out.chi < 0.0 ? ymax + out.eps0 / out.chi : -out.eps0 / out.chi - ymin, h);
    return out;
}

}  // namespace

Result<UltimateResult> ultimate_bending_inner(const ConcreteSection& section,
                                              std::span<const ResolvedTendon> prestress, double theta,
                                              double n) {
    VARNOK_CHECK(material::require_finite("ultimate bending", "theta", theta));
    VARNOK_CHECK(material::require_finite("ultimate bending", "axial force", n));
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    const ConcreteSection t = turned_section(section, s, c);
    const PivotLimits limits = pivot_limits(section, s, c, true, true);
    const double eps_c = limits.eps_c;

    double ymax = -kInf;
    double ymin = kInf;
    double steel_min = kInf;
    for (const Point& p : t.outer) {
        ymax = std::max(ymax, p.y);
        ymin = std::min(ymin, p.y);
    }
    auto steel_level = [&](double y) {
        ymax = std::max(ymax, y);
        ymin = std::min(ymin, y);
        steel_min = std::min(steel_min, y);
    };
    for (const Bar& b : t.bars) steel_level(b.y);
    for (const Tendon& td : t.tendons) steel_level(td.y);
    const double h = ymax - ymin;
    if (!(h > 0.0)) return error::degenerate_polygon("zero-depth section");
    const double d = std::isfinite(steel_min) ? ymax - steel_min : h;

    const TurnedSection q{t, prestress, n, limits, eps_c, ymax, ymin, h};
    double f_h = std::numeric_limits<double>::quiet_NaN();
    std::optional<PivotPlane> found = pivot_a_or_b(q, f_h);
    if (!found) {
        VARNOK_TRY(found, pivot_c(q, f_h));
    }
    const auto [eps0, chi, d_n, pivot] = *found;

    const StrainPlane plane{eps0, -chi * s, chi * c};
    const SectionIntegral r = integrate_prestressed(section, plane, prestress);
    // The plane integrated again on the section as drawn must carry n.
    const double scale = std::max(std::abs(n), std::abs(q.axial(-eps_c, 0.0) + n));
    if (!(std::abs(r.n - n) <= 1e-7 * scale))
        return error::singular_system(
            fmt::format("ultimate bending: the plane found carries {} N, not the axial force {} N", r.n, n));
    UltimateResult out;
    out.d_n = d_n;
    out.k_u = d > 0.0 ? d_n / d : std::numeric_limits<double>::quiet_NaN();
    out.n = r.n;
    out.m_x = r.sy;
    out.m_y = r.sx;
    out.plane = plane;
    out.pivot = pivot;
    return out;
}

Pivot3Verdict pivot3_verdict(const ConcreteSection& section, const UltimateResult& ultimate) {
    const SectionProperties g = section.properties(false);
    Pivot3Verdict v;
    v.eps_centroid = ultimate.plane.at(g.cx, g.cy);
    v.eps_limit = least_eps_c2(section);
    v.ok = v.eps_centroid >= -1e-12 - v.eps_limit;
    return v;
}

std::vector<StrainExcess> strain_limits_passed(const ConcreteSection& section, const StrainPlane& plane,
                                               std::span<const ResolvedTendon> prestress,
                                               const StrainLimits& limits) {
    using Kind = StrainExcess::Kind;
    const bool band = limits.bars == BarLimit::Band;
    // The depths of ultimate bending: concrete, bars and tendons alike.
    double lo = kInf;
    double hi = -kInf;
    double outline_hi = -kInf;
    auto take = [&](double e) {
        lo = std::min(lo, e);
        hi = std::max(hi, e);
    };
    for (const Point& p : section.outer) {
        const double e = plane.at(p.x, p.y);
        take(e);
        outline_hi = std::max(outline_hi, e);
    }
    for (const Bar& b : section.bars) take(plane.at(b.x, b.y));
    for (const Tendon& td : section.tendons) take(plane.at(td.x, td.y));
    std::vector<StrainExcess> out;
    if (!(lo <= hi)) return out;
    const double eps_cu = limits.eps_cu;
    // A band holds the concrete's stretched fibres too.
    const bool crushed = past_limit(lo, -eps_cu, -1.0);
    const bool stretched = band && past_limit(outline_hi, limits.eps_max, 1.0);
    if (crushed || stretched)
        out.push_back({Kind::Concrete, 0,
                       std::max(crushed ? -eps_cu - lo : 0.0, stretched ? outline_hi - limits.eps_max : 0.0)});
    if (limits.eps_c > 0.0 && eps_cu > 0.0) {
        const double e = lo + (1.0 - limits.eps_c / eps_cu) * (hi - lo);
        if (past_limit(e, -limits.eps_c, -1.0)) out.push_back({Kind::PivotC, 0, -limits.eps_c - e});
    }
    for (std::size_t i = 0; i < section.bars.size(); ++i) {
        const Bar& b = section.bars[i];
        const double e = plane.at(b.x, b.y);
        double limit = b.steel.eps_ud;
        if (band) {
            if (!(b.area > 0.0)) continue;
            // Within the band, and never past the bar's own rupture strain.
            limit = std::min(limits.eps_max, b.steel.eps_ud);
        } else if (limits.bars == BarLimit::Card && !b.steel.hardening && !b.steel.eps_ud_explicit) {
            continue;
        }
        if (past_limit(e, limit, 1.0)) out.push_back({Kind::Bar, i, e - limit});
        else if (band && past_limit(e, -eps_cu, -1.0)) out.push_back({Kind::Bar, i, -eps_cu - e});
    }
    const std::size_t nt = std::min(section.tendons.size(), prestress.size());
    for (std::size_t i = 0; i < nt; ++i) {
        const Tendon& td = section.tendons[i];
        const double total = plane.at(td.x, td.y) + prestress[i].prestrain;
        if (past_limit(total, td.strand.eps_ud, 1.0)) out.push_back({Kind::Tendon, i, total - td.strand.eps_ud});
    }
    return out;
}

std::string excess_label(const StrainExcess& excess, std::string_view concrete, std::string_view pivot_c) {
    switch (excess.kind) {
        case StrainExcess::Kind::Concrete: return fmt::format("concrete ({})", concrete);
        case StrainExcess::Kind::PivotC: return fmt::format("pivot C ({})", pivot_c);
        case StrainExcess::Kind::Bar: return fmt::format("bar {} (eps_ud)", excess.index);
        case StrainExcess::Kind::Tendon: return fmt::format("tendon {} (eps_ud)", excess.index);
    }
    return {};
}

std::vector<std::string> ultimate_limits_passed(const ConcreteSection& section, const StrainPlane& plane,
                                                std::span<const ResolvedTendon> prestress) {
    const auto [eps_c, eps_cu] = pivot_strains(section, true);
    const auto [name_c, name_cu] = pivot_strain_names(section);
    // Pivot C named with its depth below the most compressed fibre, as a fraction of h.
    const std::string pivot = fmt::format("{} at {:.3} h", name_c, 1.0 - eps_c / eps_cu);
    std::vector<std::string> out;
    if (section.regions.empty()) {
        const StrainLimits limits{eps_cu, eps_c, BarLimit::Card, 0.0};
        for (const StrainExcess& e : strain_limits_passed(section, plane, prestress, limits))
            out.push_back(excess_label(e, name_cu, pivot));
        return out;
    }
    // Several concretes: each held to its own eps_cu at its own extreme fibre, and pivot C
    // where ultimate bending turns it, along the plane's gradient (eps = eps0 - g y').
    const double g = std::hypot(plane.chi_x, plane.chi_y);
    const double s = g > 0.0 ? plane.chi_x / g : 0.0;
    const double c = g > 0.0 ? -plane.chi_y / g : 1.0;
    const PivotLimits lim = pivot_limits(section, s, c, true, true);
    auto strain = [&](double y) { return plane.eps0 - g * y; };
    for (const PivotLimits::Reach& r : lim.reach)
        if (past_limit(strain(lim.ymax - r.d_top), -r.eps_cu, -1.0)) {
            out.push_back(fmt::format("concrete ({})", name_cu));
            break;
        }
    const double h = lim.ymax - lim.ymin;
    const double y_c = h > 0.0 ? lim.ymin + lim.eps_c / lim.kappa(h) : lim.ymax;
    if (past_limit(strain(y_c), -lim.eps_c, -1.0))
        out.push_back(fmt::format("pivot C ({} at {:.3} h)", name_c, h > 0.0 ? (lim.ymax - y_c) / h : 0.0));
    // The steel alone: no concrete limit to pass.
    const StrainLimits steel{kInf, 0.0, BarLimit::Card, 0.0};
    for (const StrainExcess& e : strain_limits_passed(section, plane, prestress, steel))
        out.push_back(excess_label(e, name_cu, pivot));
    return out;
}

}  // namespace varnok::rc
