#include "core/rc/ec2/sizing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/cancel.hpp"
#include "core/format.hpp"
#include "core/geometry/hull.hpp"
#include "core/linalg/dense.hpp"
#include "core/parallel.hpp"
#include "core/rc/ec2/simplex.hpp"
#include "core/rc/efforts.hpp"
#include "core/rc/equilibrium.hpp"
#include "core/rc/monomial.hpp"
#include "core/rc/ultimate.hpp"

namespace varnok::rc::ec2::sizing {

// ---------------------------------------------------------------- one target

namespace {

constexpr double kMaxFactor = 1099511627776.0;  // 2^40

// The ultimate moment of the section with every bar at factor x its base area,
// measured along the target moment (its magnitude for a zero target), both about the
// gross centroid: about a distant origin both would be mostly n times the offset. A failed
// ultimate state (an axial force these bars cannot carry), one whose axial force
// misses the target (at factors where the steel swamps the concrete, the pivot
// search returns planes off equilibrium), or a moment that turns against the target
// falls short of every target, a zero moment included: taken as zero it would pass
// for a zero target and size bars too weak for the axial force.
struct Capacity {
    ConcreteSection work;
    std::vector<double> base;
    std::span<const ResolvedTendon> prestress;
    double theta;
    EffortTriple target;  // moments about (cx, cy)
    double cx;
    double cy;
    double magnitude;
    double n_tol;
    bool reached = false;   // some factor gave a moment on the target's side
    bool against = false;   // some factor gave one against it

    double operator()(double factor) {
        constexpr double kShort = -std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < base.size(); ++i) work.bars[i].area = std::max(factor * base[i], 0.0);
        const auto u = ultimate_bending_inner(work, prestress, theta, target.n);
        if (!u.ok() || !(std::abs(u->n - target.n) <= n_tol)) return kShort;
        const double m_x = u->m_x - u->n * cy, m_y = u->m_y - u->n * cx;
        if (magnitude == 0.0) return std::hypot(m_x, m_y);
        // The target's (sx, sy) are the result's (m_y, m_x).
        const double along = (m_y * target.sx + m_x * target.sy) / magnitude;
        if (along > 0.0) {
            reached = true;
            return along;
        }
        if (along < 0.0) against = true;
        return kShort;
    }
};

Result<SizingResult> size_by_factor(const ConcreteSection& section, const EffortTriple& target, double theta,
                                    std::span<const ResolvedTendon> prestress) {
    if (section.bars.empty())
        return error::unsupported("size_reinforcement needs at least one candidate bar position");
    const SectionProperties g = section.properties(false);
    const double cx = std::isfinite(g.cx) ? g.cx : 0.0, cy = std::isfinite(g.cy) ? g.cy : 0.0;
    const EffortTriple about = effort_in_frame(target, {cx, cy, 0.0});
    const double m = std::hypot(about.sx, about.sy);
    const double area = g.area;
    const double squash = std::isfinite(area) ? std::abs(area) * section.material.f_cd : 0.0;
    const double force = std::max({1.0, std::abs(target.n), squash});
    Capacity capacity{section, {}, prestress, theta, about, cx, cy, m, 1e-6 * force};
    capacity.base.reserve(section.bars.size());
    for (const Bar& b : section.bars) capacity.base.push_back(b.area > 0.0 ? b.area : 1.0);

    double high = 1.0;
    while (!(capacity(high) >= m)) {
        if (high == kMaxFactor) {
            if (capacity.against && !capacity.reached)
                return error::unsupported(fmt::format(
                    "section non-dimensionnable: the ultimate moment at theta = {} acts against the target moment "
                    "(theta sets the compressed side)",
                    theta));
            return error::unsupported(
                "section non-dimensionnable: target moment exceeds the concrete-limited capacity");
        }
        high *= 2.0;
    }
    double low = 0.0;
    const double tol = std::max(m, 1.0) * 1e-6;
    double factor = high;
    for (int step = 0; step < 200; ++step) {
        const double mid = 0.5 * (low + high);
        const double c = capacity(mid);
        if (std::abs(c - m) <= tol) {
            factor = mid;
            break;
        }
        if (c < m)
            low = mid;
        else
            high = mid;
        factor = high;
        if (high - low <= std::max(high, 1.0) * 1e-12) break;
    }
    SizingResult out;
    out.areas.reserve(capacity.base.size());
    for (double b : capacity.base) {
        out.areas.push_back(b * factor);
        out.total += b * factor;
    }
    return out;
}

}  // namespace

Result<SizingResult> size_reinforcement(const ConcreteSection& section, const EffortTriple& target, double theta) {
    return size_by_factor(section, target, theta, {});
}

Result<SizingResult> size_reinforcement_prestressed(const ConcreteSection& section, const EffortTriple& target,
                                                    double theta, const PrestressState& prestress,
                                                    const Reconciliation&) {
    // The resolution reads only the tendons, which the factor leaves alone.
    const auto resolved = resolve(section, prestress);
    return size_by_factor(section, target, theta, resolved);
}

// ---------------------------------------------------------------- zone equilibrium

SizingOptions SizingOptions::eurocode(const ConcreteSection& section) {
    SizingOptions o;
    o.eps_min = -section.material.eps_cu2;
    double top = -std::numeric_limits<double>::infinity();
    for (const Bar& b : section.bars)
        if (!std::isnan(b.steel.eps_ud)) top = std::max(top, b.steel.eps_ud);
    o.eps_max = std::isfinite(top) ? top : 0.045;
    return o;
}

void apply_zone_areas(std::vector<Bar>& bars, std::span<const ReinfZone> zones, std::span<const SizedZone> sized,
                      std::span<const double> areas) {
    for (std::size_t z = 0; z < sized.size(); ++z) {
        const auto& listed = zones[sized[z].zone].bars;
        for (std::size_t j = 0; j < listed.size(); ++j) bars[listed[j]].area = sized[z].shares[j] * areas[z];
    }
}

namespace {

struct Scales {
    double force;
    double moment;
    double strain = 0.001;
    double curvature;
};

Scales scales_of(const ConcreteSection& section, double area, double length) {
    Scales k;
    k.force = std::max(1.0, std::abs(area) * section.material.f_cd);
    k.moment = std::max(1.0, length * k.force);
    k.curvature = 0.001 / length;
    return k;
}

double norm3(const double r[3]) { return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]); }

void residual(const SizingTarget& t, const SectionIntegral& s, const Scales& k, double r[3]) {
    r[0] = (t.effort.n - s.n) / k.force;
    r[1] = (t.effort.sx - s.sx) / k.moment;
    r[2] = (t.effort.sy - s.sy) / k.moment;
}

// One target's plane by damped Newton in scaled variables; nothing when its scaled
// residual stays above 1e-4.
std::optional<StrainPlane> equilibrate(const ConcreteSection& section, const SizingTarget& target,
                                       StrainPlane plane, std::span<const ResolvedTendon> prestress,
                                       const Scales& k) {
    SectionIntegral s = integrate_prestressed(section, plane, prestress);
    double r[3];
    residual(target, s, k, r);
    double rho = norm3(r);
    double lambda = 0.001;
    const double u = k.strain, c = k.curvature, f = k.force, m = k.moment;
    for (int it = 0; it < 200 && !(rho <= 1e-7); ++it) {
        const double j[9] = {s.k00 * u / f, s.k01 * c / f, s.k02 * c / f,  //
                             s.k01 * u / m, s.k11 * c / m, s.k12 * c / m,  //
                             s.k02 * u / m, s.k12 * c / m, s.k22 * c / m};
        bool accepted = false;
        for (int attempt = 0; attempt < 40; ++attempt) {
            std::vector<double> a(j, j + 9);
            // Damping in proportion to each diagonal term: a cracked section's
            // curvature terms lie far below the axial one, and a uniform lambda
            // held its steps to a crawl (200 iterations, residual stalled at 1e-5).
            const double floor = 1e-9 * std::max({std::abs(j[0]), std::abs(j[4]), std::abs(j[8])});
            for (int i : {0, 4, 8}) a[i] += lambda * std::max({std::abs(j[i]), floor, 1e-12});
            auto d = linalg::solve_dense(std::move(a), {r[0], r[1], r[2]}, 3);
            if (d.ok()) {
                const auto& dv = *d;
                const StrainPlane cand{plane.eps0 + std::clamp(dv[0], -4.0, 4.0) * u,
                                       plane.chi_x + std::clamp(dv[1], -4.0, 4.0) * c,
                                       plane.chi_y + std::clamp(dv[2], -4.0, 4.0) * c};
                if (std::isfinite(cand.eps0) && std::isfinite(cand.chi_x) && std::isfinite(cand.chi_y)) {
                    const SectionIntegral cs = integrate_prestressed(section, cand, prestress);
                    double cr[3];
                    residual(target, cs, k, cr);
                    const double crho = norm3(cr);
                    if (crho < rho) {
                        plane = cand;
                        s = cs;
                        std::copy(cr, cr + 3, r);
                        rho = crho;
                        lambda = std::max(lambda / 2.0, 1e-9);
                        accepted = true;
                        break;
                    }
                }
            }
            lambda *= 3.0;
        }
        if (!accepted) break;
    }
    // A NaN residual (a plane or section that integrates to NaN) is no equilibrium.
    if (!(rho <= 1e-4)) return std::nullopt;
    return plane;
}

}  // namespace

std::optional<std::vector<StrainPlane>> equilibrate_all(const ConcreteSection& section,
                                                        std::span<const SizingTarget> targets,
                                                        std::vector<StrainPlane>& planes,
                                                        std::span<const ResolvedTendon> prestress, double area,
                                                        double length) {
    const Scales k = scales_of(section, area, length);
    // Targets are independent: solved side by side, then taken in target order so
    // that a failure leaves exactly the earlier targets' planes written.
    const auto found = parallel::map_collect<std::optional<StrainPlane>>(
        targets.size(), [&](std::size_t t) { return equilibrate(section, targets[t], planes[t], prestress, k); },
        1);
    std::vector<StrainPlane> out;
    out.reserve(targets.size());
    for (std::size_t t = 0; t < targets.size(); ++t) {
        if (!found[t]) return std::nullopt;
        planes[t] = *found[t];
        out.push_back(*found[t]);
    }
    return out;
}

namespace {

// The plane solver's updates in the retry of a full step: a step that the areas carry
// settles in some 5, one beyond their capacity drifts through all of them, and each
// costs an integration over every bar and vertex.
constexpr std::uint64_t kRetryUpdates = 25;

// Every target's plane on `section` from `planes`, as equilibrate_all finds it, one
// per target, none where it fails; with `solve`, for a target whose damped Newton
// stalls there, as the section's own plane solver finds it from the same start: after
// a full step of the programme the warm start can lie where the damped Newton finds no
// way down while the areas carry the target (a beam's step from 545 to 222 mm² was
// damped to 1/64, and the iteration stalled there). `known`, when given, holds what
// the damped Newton already found on these areas from these planes: it is taken as it
// is, and only the targets it failed go to the solver.
std::vector<std::optional<StrainPlane>> settle_each(const ConcreteSection& section,
                                                    std::span<const SizingTarget> targets,
                                                    std::span<const StrainPlane> planes,
                                                    std::span<const ResolvedTendon> prestress, double area,
                                                    double length, bool solve,
                                                    const std::vector<std::optional<StrainPlane>>* known = nullptr) {
    const Scales k = scales_of(section, area, length);
    return parallel::map_collect<std::optional<StrainPlane>>(
        targets.size(),
        [&](std::size_t t) -> std::optional<StrainPlane> {
            if (known && (*known)[t]) return (*known)[t];
            if (!known)
                if (auto p = equilibrate(section, targets[t], planes[t], prestress, k)) return p;
            if (!solve) return std::nullopt;
            const auto fresh = solve_plane_inner(section, targets[t].effort, planes[t], prestress, kRetryUpdates);
            if (!fresh.ok()) return std::nullopt;
            return equilibrate(section, targets[t], fresh->plane, prestress, k);
        },
        1);
}

// Every plane, or nothing when a target has none.
std::optional<std::vector<StrainPlane>> all_of(const std::vector<std::optional<StrainPlane>>& found) {
    std::vector<StrainPlane> out;
    out.reserve(found.size());
    for (const auto& f : found) {
        if (!f) return std::nullopt;
        out.push_back(*f);
    }
    return out;
}

// Every index names a bar, and names it once: a bar listed twice would take its
// share twice in the sensitivity and in the zone's reported area, but its area once.
Status check_bars(std::span<const std::uint64_t> bars, std::size_t count, const std::string& zone,
                  bool once = true) {
    for (std::uint64_t i : bars)
        if (i >= count)
            return error::unsupported(fmt::format("{} lists bar {}, but the section has {} bars", zone, i, count));
    if (!once) return {};
    std::vector<std::uint64_t> sorted(bars.begin(), bars.end());
    std::sort(sorted.begin(), sorted.end());
    if (const auto twice = std::adjacent_find(sorted.begin(), sorted.end()); twice != sorted.end())
        return error::unsupported(fmt::format("{} lists bar {} twice", zone, *twice));
    return {};
}

// Each sized zone is reported by its name and owns its bars: a bar in two sized
// zones would be counted in both areas, and two zones of one name could not be told
// apart in the result.
Status check_disjoint(const ConcreteSection& section, std::span<const SizedZone> sized) {
    constexpr std::size_t kFree = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> owner(section.bars.size(), kFree);
    std::vector<const std::string*> names;
    names.reserve(sized.size());
    for (const SizedZone& s : sized) {
        const ReinfZone& zone = section.zones[s.zone];
        for (std::uint64_t b : zone.bars) {
            if (owner[b] != kFree)
                return error::unsupported(fmt::format(
                    "zones {:?} and {:?} both list bar {}: a bar belongs to one dimensionable zone at most",
                    section.zones[owner[b]].name, zone.name, b));
            owner[b] = s.zone;
        }
        names.push_back(&zone.name);
    }
    std::sort(names.begin(), names.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    if (const auto twice = std::adjacent_find(names.begin(), names.end(),
                                              [](const std::string* a, const std::string* b) { return *a == *b; });
        twice != names.end())
        return error::unsupported(
            fmt::format("two dimensionable zones are named {:?}: each needs its own name", **twice));
    return {};
}

}  // namespace

Result<EffortTriple> m_a_column(const ConcreteSection& section, std::span<const std::uint64_t> bars,
                                const StrainPlane& plane) {
    VARNOK_CHECK(check_bars(bars, section.bars.size(), "the zone"));
    if (bars.empty()) return EffortTriple{};
    double r = 0.0;
    for (std::uint64_t i : bars) r += section.bars[i].area;
    EffortTriple out;
    for (std::uint64_t i : bars) {
        const Bar& b = section.bars[i];
        const double w = r > 0.0 ? b.area / r : 1.0 / static_cast<double>(bars.size());
        const double s = w * b.steel.stress(plane.at(b.x, b.y), b.confined);
        out.n += s;
        out.sx += s * b.x;
        out.sy += s * b.y;
    }
    return out;
}

// ---------------------------------------------------------------- zone sizing

namespace {

using Point = geometry::Point;

void add_point(std::vector<Point>& points, Point p) {
    for (const Point& q : points)
        if (std::abs(q.x - p.x) < 1e-6 && std::abs(q.y - p.y) < 1e-6) return;
    points.push_back(p);
}

// The vertices of the convex hull of `points`, points on an edge left out, sorted by x
// then y.
std::vector<Point> hull_vertices(std::vector<Point> points) {
    std::vector<Point> hull = geometry::convex_hull(std::move(points));
    std::sort(hull.begin(), hull.end(), [](const Point& a, const Point& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    return hull;
}

// The candidates are the zones' own points (or their bars), the other bars that carry
// area, and every vertex of the outline: a corner that none of the outline's extremes
// along x or y reaches may govern a skew plane. Strains and their sensitivities to the
// zone areas are affine in (x, y), so a band held at the vertices of the candidates'
// convex hull holds at every candidate: only those vertices are kept, in candidate
// order. A zone of many bars then adds a few rows to the programme, not two per bar
// and target.
std::vector<Point> control_points(const ConcreteSection& section, std::span<const SizedZone> sized) {
    std::vector<Point> candidates;
    std::vector<bool> in_zone(section.bars.size(), false);
    for (const SizedZone& z : sized) {
        const ReinfZone& zone = section.zones[z.zone];
        for (std::uint64_t i : zone.bars) in_zone[i] = true;
        if (!zone.control_points.empty())
            candidates.insert(candidates.end(), zone.control_points.begin(), zone.control_points.end());
        else
            for (std::uint64_t i : zone.bars) candidates.push_back({section.bars[i].x, section.bars[i].y});
    }
    for (std::size_t i = 0; i < section.bars.size(); ++i)
        if (!in_zone[i] && section.bars[i].area > 0.0) candidates.push_back({section.bars[i].x, section.bars[i].y});
    candidates.insert(candidates.end(), section.outer.begin(), section.outer.end());

    const std::vector<Point> hull = hull_vertices(candidates);
    auto below = [](const Point& a, const Point& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); };
    std::vector<Point> points;
    for (const Point& p : candidates)
        if (std::binary_search(hull.begin(), hull.end(), p, below)) add_point(points, p);
    return points;
}

double outline_length(const Ring& outer) {
    if (outer.empty()) return 1.0;
    double x0 = outer[0].x, x1 = x0, y0 = outer[0].y, y1 = y0;
    for (const Point& p : outer) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return std::max(1.0, std::max(x1 - x0, y1 - y0));
}

// The damping below which the full step is retried once with the plane solver: the
// retry of a step beyond the capacity costs the solver's whole budget, and most
// steps that need it have been refused at every damping down to here.
constexpr double kRetryBelow = 0.125;

// Sweeps of the closing descent over the zones: each but the last cuts some zone by
// its grain at least.
constexpr int kDescentSweeps = 50;

// Per target: the strain and its sensitivity to every zone's area at every control point.
struct Linearised {
    std::vector<double> strain;       // [p]
    std::vector<double> sensitivity;  // [p * zones + z]
};

// The strains the sizing allows: [lo, hi] and, on a plane that compresses the whole
// depth, pivot C (EN 1992-1-1 6.1(5)): at the level `ratio` = eps_c / eps_cu of the
// depth from the least compressed fibre the strain stays at or above -eps_c. Without
// it a squat column was sized with its steel at -3.5 per mille and f_yd, short of its
// squash load.
struct Band {
    double lo;
    double hi;
    bool pivot = false;
    double ratio = 0.0;
    double pivot_strain = 0.0;
};

Band band_of(const ConcreteSection& section, const SizingOptions& options) {
    Band b{options.eps_min, options.eps_max};
    const double eps_cu = -options.eps_min;
    const double eps_c = std::min(pivot_strains(section, true).first, eps_cu);
    if (eps_cu > 0.0 && eps_c > 0.0) {
        b.pivot = true;
        b.ratio = eps_c / eps_cu;
        b.pivot_strain = -eps_c;
    }
    return b;
}

// The strain at pivot C of a plane whose strains over the depth span [least, most].
double pivot_c_strain(const Band& b, double least, double most) {
    return b.ratio * least + (1.0 - b.ratio) * most;
}

// How far the plane strays outside the band: at every vertex of the outline, every
// bar that carries area, every tendon past its rupture strain, and at pivot C over
// the depth of all of them, as the ultimate state spans it.
double plane_excess(const ConcreteSection& section, const StrainPlane& plane,
                    std::span<const ResolvedTendon> prestress, const Band& band) {
    const StrainLimits limits{-band.lo, band.pivot ? -band.pivot_strain : 0.0, BarLimit::Band, band.hi};
    double worst = 0.0;
    for (const StrainExcess& e : strain_limits_passed(section, plane, prestress, limits))
        worst = std::max(worst, e.excess);
    return worst;
}

// The check of a sized section that takes no part in the programme: every target's
// plane solved afresh on it (from zero strain, else from the sizing's plane) and read
// by plane_excess. The worst excess over the targets; +inf when no plane carries one.
// With `warm`, each target is solved from its plane there first, and the planes found
// are written back when every target passes: the closing descent asks the check over
// and over of areas a cut apart, whose planes lie close to the last ones found. With
// `probe`, that target is solved first on its own, and when it fails its excess is
// returned without the others (most of the descent's checks fail, on the target that
// failed the last one); a failing check writes the worst target to `probe`.
double ultimate_excess(const ConcreteSection& section, std::span<const SizingTarget> targets,
                       std::span<const StrainPlane> starts, std::span<const ResolvedTendon> prestress,
                       const Band& band, std::vector<StrainPlane>* warm = nullptr, std::size_t* probe = nullptr) {
    struct Found {
        double excess = std::numeric_limits<double>::infinity();
        StrainPlane plane;
    };
    auto one = [&](std::size_t t) {
        const EffortTriple& e = targets[t].effort;
        auto sol = solve_plane_inner(section, e, warm ? (*warm)[t] : StrainPlane{}, prestress);
        if (!sol.ok()) sol = solve_plane_inner(section, e, warm ? StrainPlane{} : starts[t], prestress);
        if (!sol.ok()) return Found{};
        return Found{plane_excess(section, sol->plane, prestress, band), sol->plane};
    };
    std::optional<Found> first;
    if (probe && targets.size() > 1) {
        first = one(*probe);
        if (first->excess > 0.0) return first->excess;
    }
    const auto each = parallel::map_collect<Found>(
        targets.size(), [&](std::size_t t) { return first && t == *probe ? *first : one(t); }, 1);
    double worst = 0.0;
    for (std::size_t t = 0; t < each.size(); ++t)
        if (each[t].excess > worst) {
            worst = each[t].excess;
            if (probe) *probe = t;
        }
    if (warm && worst == 0.0)
        for (std::size_t t = 0; t < each.size(); ++t) (*warm)[t] = each[t].plane;
    return worst;
}

// The sizing of a section whose moments are taken about the drawing origin, which
// its starting planes, Newton scales and steps read as they are.
Result<ZoneSizingResult> size_zones_drawn(const ConcreteSection& section, std::span<const SizingTarget> targets,
                                          const SizingOptions& options, std::span<const ResolvedTendon> prestress) {
    if (!std::isfinite(options.eps_min) || !std::isfinite(options.eps_max))
        return error::unsupported(fmt::format("the strain limits must be finite, got eps_min {} and eps_max {}",
                                              options.eps_min, options.eps_max));
    // A frozen zone's bars only need to exist; a sized zone must list each bar once.
    for (const ReinfZone& z : section.zones)
        VARNOK_CHECK(check_bars(z.bars, section.bars.size(), fmt::format("zone {:?}", z.name), z.dimensionable));

    std::vector<SizedZone> sized;
    for (std::size_t i = 0; i < section.zones.size(); ++i) {
        const ReinfZone& z = section.zones[i];
        if (!z.dimensionable || z.bars.empty()) continue;
        double r = 0.0;
        for (std::uint64_t b : z.bars) r += section.bars[b].area;
        SizedZone s{i, {}};
        for (std::uint64_t b : z.bars)
            s.shares.push_back(r > 0.0 ? section.bars[b].area / r : 1.0 / static_cast<double>(z.bars.size()));
        sized.push_back(std::move(s));
    }
    if (sized.empty()) return error::unsupported("size_reinforcement_zones needs at least one dimensionable zone");
    VARNOK_CHECK(check_disjoint(section, sized));
    const std::size_t nz = sized.size();

    const SectionProperties gross = section.properties(false);
    // A second moment that is zero, or NaN for a section without concrete area, gives
    // no starting curvature.
    auto bends = [](double i) { return std::isfinite(i) && i != 0.0; };
    const std::vector<Point> points = control_points(section, sized);
    const Band band = band_of(section, options);
    const std::size_t np = points.size();
    const std::size_t nt = targets.size();
    // The programme holds at least the band's two rows of each target.
    const std::size_t rows_n = 2 * nt;
    VARNOK_CHECK(check_tableau(rows_n, nz + rows_n));

    const double length = outline_length(section.outer);
    const double f_y0 = section.bars[section.zones[sized[0].zone].bars[0]].steel.f_yd;
    double mt = 1.0;
    for (const SizingTarget& t : targets)
        mt = std::max(mt, std::hypot(t.effort.sx, t.effort.sy) + std::abs(t.effort.n) * length);
    const double scale = std::max(1.0, mt / (length * f_y0));
    const double a0 = std::max(1.0, mt / (0.25 * length * f_y0));
    const double e = std::max(1.0, section.material.e_cm);

    ConcreteSection work = section;
    std::vector<double> cur(nz, a0);
    auto apply = [&](std::span<const double> areas) { apply_zone_areas(work.bars, work.zones, sized, areas); };
    apply(cur);

    std::vector<StrainPlane> planes;
    planes.reserve(nt);
    for (const SizingTarget& t : targets)
        planes.push_back({t.effort.n / (std::max(1.0, std::abs(gross.area)) * e),
                          bends(gross.i_yy) ? t.effort.sx / (e * gross.i_yy) : 0.0,
                          bends(gross.i_xx) ? t.effort.sy / (e * gross.i_xx) : 0.0});

    bool balanced = false;
    for (int attempt = 0; attempt < 31; ++attempt) {
        if (attempt > 0) {
            for (double& a : cur) a *= 2.0;
            apply(cur);
        }
        if (equilibrate_all(work, targets, planes, prestress, gross.area, length)) {
            balanced = true;
            break;
        }
    }
    if (!balanced)
        return error::unsupported("section non-dimensionnable: target action exceeds the concrete-limited capacity");

    const double s_a = std::max(1.0, std::abs(gross.area) * e) * 1e-7;
    const double s_i1 = std::max(1.0, std::abs(gross.i_yy) * e) * 1e-7;
    const double s_i2 = std::max(1.0, std::abs(gross.i_xx) * e) * 1e-7;

    std::uint64_t iterations = 0;
    bool converged = false;
    // Where the total is nearly flat in the split between zones, the programme's
    // vertex jumps from side to side and the areas would swap to and fro for ever
    // (two corner zones of a column trading 365 to 435 mm² until max_iter): each
    // step that turns back on the one before halves the relaxation of the later
    // steps. A relaxed step stays between the current areas and the programme's, so
    // it keeps the linearised band wherever both keep it.
    double relax = 1.0;
    std::vector<double> last_step(nz, 0.0);
    for (std::uint64_t pass = 0; pass < options.max_iter; ++pass) {
        cancel::poll();
        apply(cur);
        if (!equilibrate_all(work, targets, planes, prestress, gross.area, length))
            return error::unsupported(
                "section non-dimensionnable: the section lost its equilibrium at the areas it had reached");

        // Sensitivities per target, side by side; the first failure in target order wins.
        std::vector<std::optional<Error>> failed(nt);
        const auto lin = parallel::map_collect<Linearised>(
            nt,
            [&](std::size_t t) {
                Linearised out;
                const StrainPlane& pl = planes[t];
                const SectionIntegral s = integrate_prestressed(work, pl, prestress);
                const std::vector<double> kmat = {s.k00 + s_a, s.k01,        s.k02,  //
                                                  s.k01,       s.k11 + s_i1, s.k12,  //
                                                  s.k02,       s.k12,        s.k22 + s_i2};
                std::vector<double> d(3 * nz);
                for (std::size_t z = 0; z < nz; ++z) {
                    auto col = m_a_column(work, work.zones[sized[z].zone].bars, pl);
                    if (!col.ok()) {
                        failed[t] = col.error();
                        return out;
                    }
                    auto dz = linalg::solve_dense(kmat, {col->n, col->sx, col->sy}, 3);
                    if (!dz.ok()) {
                        failed[t] = dz.error();
                        return out;
                    }
                    std::copy(dz->begin(), dz->end(), d.begin() + static_cast<std::ptrdiff_t>(3 * z));
                }
                out.strain.resize(np);
                out.sensitivity.resize(np * nz);
                for (std::size_t p = 0; p < np; ++p) {
                    const double x = points[p].x, y = points[p].y;
                    out.strain[p] = pl.at(x, y);
                    for (std::size_t z = 0; z < nz; ++z)
                        out.sensitivity[p * nz + z] = -(d[3 * z] + d[3 * z + 1] * x + d[3 * z + 2] * y);
                }
                return out;
            },
            1);
        for (const auto& f : failed)
            if (f) return *f;

        // Strains in thousandths, each row with its own slack (upper) or surplus (lower)
        // column. A strain affine in the areas: its value at cur, g its gradient. Of a
        // target's points, only those in the quarter of its strain range (at least
        // 1 per mille) next to a limit get that limit's row: the outline of a round column has dozens of
        // vertices, and a point far from the limit at the current plane stays within
        // it over a step that at most halves or doubles an area (the check on the
        // result holds every point whatever the rows).
        std::vector<double> coeff;  // nz per row
        std::vector<double> consts, limits;
        std::vector<char> upper;
        std::vector<std::size_t> group;  // 3 per target: upper, lower and pivot-C rows
        std::size_t current = 0;         // the target whose rows add_row adds
        auto add_row = [&](const double* g, double c, double limit, bool up, std::size_t kind) {
            for (std::size_t z = 0; z < nz; ++z) c -= g[z] * cur[z];
            coeff.insert(coeff.end(), g, g + nz);
            consts.push_back(c);
            limits.push_back(limit);
            upper.push_back(up);
            group.push_back(3 * current + kind);
        };
        std::vector<double> g(nz);
        for (std::size_t t = 0; t < nt; ++t) {
            current = t;
            const Linearised& l = lin[t];
            const auto [lo_it, hi_it] = std::minmax_element(l.strain.begin(), l.strain.end());
            const double least = *lo_it, most = *hi_it;
            const double window = std::max(0.25 * (most - least), 0.001);
            for (std::size_t p = 0; p < np; ++p) {
                const double* gp = l.sensitivity.data() + p * nz;
                if (l.strain[p] >= most - window) add_row(gp, l.strain[p], band.hi, true, 0);
                if (l.strain[p] <= least + window) add_row(gp, l.strain[p], band.lo, false, 1);
            }
            // Pivot C binds only a plane that compresses the whole depth, and reads the
            // least compressed point, which the step may move: held at the one of the
            // current plane, the row is a restriction of the true limit, and exact once
            // the iteration settles.
            if (!band.pivot || !(most < -band.pivot_strain)) continue;
            const std::size_t top = static_cast<std::size_t>(hi_it - l.strain.begin());
            const double* gt = l.sensitivity.data() + top * nz;
            for (std::size_t p = 0; p < np; ++p) {
                if (!(l.strain[p] <= least + window)) continue;
                const double* gp = l.sensitivity.data() + p * nz;
                for (std::size_t z = 0; z < nz; ++z) g[z] = pivot_c_strain(band, gp[z], gt[z]);
                add_row(g.data(), pivot_c_strain(band, l.strain[p], l.strain[top]), band.pivot_strain, false, 2);
            }
        }
        // Of each target, a row of each kind binds at the optimum at most: the
        // programme is solved on the rows that bind, grouped so.
        const std::size_t n_all = consts.size();
        std::vector<double> a(n_all * nz);
        std::vector<double> b(n_all);
        for (std::size_t k = 0; k < n_all; ++k) {
            for (std::size_t z = 0; z < nz; ++z) a[k * nz + z] = coeff[k * nz + z] * scale / 0.001;
            b[k] = (limits[k] - consts[k]) / 0.001;
        }
        std::vector<double> y(nz);
        for (std::size_t z = 0; z < nz; ++z) y[z] = cur[z] / scale;
        const std::vector<double> costs(nz, 1.0);
        VARNOK_TRY(auto solution, simplex_binding({costs, a, b, upper, group, 3 * nt}, y));
        if (!solution)
            return error::unsupported("section non-dimensionnable: no reinforcement keeps the strains within limits");
        ++iterations;

        std::vector<double> proposed(nz);
        for (std::size_t z = 0; z < nz; ++z)
            proposed[z] = std::clamp(std::max(scale * (*solution)[z], 0.0), 0.5 * cur[z], 2.0 * cur[z]);

        std::vector<double> trial(nz);
        std::optional<std::vector<StrainPlane>> found;
        // The retry steps to the areas of the first try from the same planes: the
        // damped Newton's planes found there are kept, and only its failures re-solved.
        std::vector<std::optional<StrainPlane>> full;
        auto step_to = [&](double lambda, bool solve) {
            for (std::size_t z = 0; z < nz; ++z) trial[z] = cur[z] + relax * lambda * (proposed[z] - cur[z]);
            apply(trial);
            auto each = settle_each(work, targets, planes, prestress, gross.area, length, solve,
                                    solve ? &full : nullptr);
            found = all_of(each);
            if (lambda == 1.0 && !solve) full = std::move(each);
            return found.has_value();
        };
        bool retried = false;
        for (double lambda = 1.0; lambda > 0.001; lambda /= 2.0) {
            if (step_to(lambda, false)) break;
            if (!retried && lambda <= kRetryBelow) {
                retried = true;
                if (step_to(1.0, true)) break;
            }
        }
        if (!found) {
            apply(cur);
            break;
        }
        planes = std::move(*found);
        double change = 0.0;
        double turn = 0.0;
        for (std::size_t z = 0; z < nz; ++z) {
            change = std::max(change, std::abs(trial[z] - cur[z]) / std::max(std::abs(cur[z]), scale));
            turn += (trial[z] - cur[z]) * last_step[z];
            last_step[z] = trial[z] - cur[z];
        }
        if (turn < 0.0) relax *= 0.5;
        cur = trial;
        apply(cur);
        if (change < options.tol) {
            converged = true;
            break;
        }
    }

    // The programme keeps its band at the control points of the linearised planes;
    // the result is checked on its own: every target's plane solved afresh on the
    // sized section (ultimate_excess). Near the ultimate state a strain answers steeply
    // to the area (a beam 0.1 % short of its hand area strained its soffit to 0.3 under
    // the band's 0.045), so settled areas that fail the check grow by the least common
    // factor, to within tol, that passes it.
    auto check = [&](std::span<const double> areas) {
        cancel::poll();
        apply(areas);
        return ultimate_excess(work, targets, planes, prestress, band);
    };
    std::vector<double> trial(nz);
    auto grown = [&](double grow) {
        for (std::size_t z = 0; z < nz; ++z) trial[z] = cur[z] * (1.0 + grow);
        return trial;
    };
    double excess = check(cur);
    const std::vector<double> first_checked = cur;
    if (excess > 0.0) {
        const double step = std::max(options.tol, 1e-9);
        double low = 0.0, high = 0.0;
        bool kept = false;
        for (double grow = step; grow <= 1.0 && !kept; grow *= 2.0) {
            kept = check(grown(grow)) == 0.0;
            (kept ? high : low) = grow;
        }
        if (kept) {
            while (high - low > 0.5 * step) {
                const double mid = 0.5 * (low + high);
                (check(grown(mid)) == 0.0 ? high : low) = mid;
            }
            cur = grown(high);
            excess = 0.0;
        }
    }

    // The iteration can settle where the programme's steps stall (relaxed or damped to
    // nothing) short of the least steel: a beam once settled at 545 mm² where 183 mm²
    // carry its target, three zones each 10 % more than it needs. So each zone in turn
    // is cut by the most that keeps every target held by the check (bisected to within
    // its grain, tol of max(area, S)), until a sweep cuts none.
    bool settled = true;
    if (options.max_iter > 0 && excess == 0.0) {
        const double step = std::max(options.tol, 1e-9);
        std::vector<StrainPlane> warm = planes;
        std::size_t probe = 0;
        // A zone whose cut failed with no cut since would be asked the very same check
        // (the warm planes move only with a cut): it stays as it is.
        std::size_t cuts = 0;
        std::vector<std::size_t> failed_at(nz, std::numeric_limits<std::size_t>::max());
        settled = false;
        for (int sweep = 0; sweep < kDescentSweeps && !settled; ++sweep) {
            settled = true;
            for (std::size_t z = 0; z < nz; ++z) {
                if (!(cur[z] > 0.0) || failed_at[z] == cuts) continue;
                // The grain of a cut, as the iteration measures a change.
                const double grain = step * std::max(cur[z], scale);
                trial = cur;
                auto held = [&](double kept) {
                    trial[z] = kept;
                    cancel::poll();
                    apply(trial);
                    return ultimate_excess(work, targets, planes, prestress, band, &warm, &probe) == 0.0;
                };
                double high = std::max(cur[z] - grain, 0.0), low = 0.0;
                if (!held(high)) {
                    failed_at[z] = cuts;
                    continue;
                }
                if (high > 0.0 && !held(low)) {
                    while (high - low > grain) {
                        const double mid = 0.5 * (low + high);
                        (held(mid) ? high : low) = mid;
                    }
                } else {
                    high = 0.0;
                }
                cur[z] = high;
                ++cuts;
                settled = false;
            }
        }
    }

    ZoneSizingResult out;
    const double least = options.crack_control_min_area.value_or(0.0);
    for (std::size_t z = 0; z < nz; ++z) {
        if (least > 0.0) cur[z] = std::max(cur[z], least);
        out.per_zone.emplace_back(work.zones[sized[z].zone].name, cur[z]);
        out.total += cur[z];
    }
    // What the result reports is what the check finds on the areas it returns.
    // The check reads only the areas (its planes solved from zero strain, else from
    // the iteration's last): on the areas it was first asked of, it answers as it did.
    out.residual = cur == first_checked ? excess : check(cur);
    out.iterations = iterations;
    out.converged = converged && settled && out.residual == 0.0;
    return out;
}

}  // namespace

Result<ZoneSizingResult> size_zones_inner(const ConcreteSection& section, std::span<const SizingTarget> targets,
                                          const SizingOptions& options, std::span<const ResolvedTendon> prestress) {
    if (targets.empty()) return error::unsupported("size_reinforcement_zones needs at least one sollicitation");
    for (const SizingTarget& t : targets)
        if (!std::isfinite(t.effort.n) || !std::isfinite(t.effort.sx) || !std::isfinite(t.effort.sy))
            return error::unsupported(fmt::format("sizing target {:?} has a non-finite effort ({}, {}, {})", t.name,
                                                  t.effort.n, t.effort.sy, t.effort.sx));
    // Sized about the gross centroid: about a distant origin n times the offset swamped
    // the moments that the starting planes, the Newton scales and steps read, and a
    // section that carries its targets drawn centred was refused drawn 1 m away.
    const SectionProperties g = section.properties(false);
    if (!std::isfinite(g.cx) || !std::isfinite(g.cy) || (g.cx == 0.0 && g.cy == 0.0))
        return size_zones_drawn(section, targets, options, prestress);
    std::vector<SizingTarget> about(targets.begin(), targets.end());
    for (SizingTarget& t : about) t.effort = effort_in_frame(t.effort, {g.cx, g.cy, 0.0});
    return size_zones_drawn(moved(section, -g.cx, -g.cy), about, options, prestress);
}

}  // namespace varnok::rc::ec2::sizing
