#include "core/rc/ec2/sizing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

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
// measured along the target moment, both about the gross centroid: about a distant
// origin both would be mostly n times the offset. A failed ultimate state (an axial
// force these bars cannot carry), one whose axial force misses the target (at factors
// where the steel swamps the concrete, the pivot search returns planes off
// equilibrium), or a moment that turns against the target falls short of every
// target. The target is carried where it lies between the ultimate moments at theta
// and at theta + pi along it: past the uniform -eps_c2, or in tension, with unequal
// steel on the two sides every ultimate state bends one way, and a target on the
// other side of them is not carried however far theta's state reaches. A zero target
// is measured along the moment theta's ultimate state gives a doubly symmetric
// section, (m_y, m_x) along (sin theta, -cos theta), and is carried where the two
// ultimate moments lie either side of zero.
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
    double tol;             // of the moment, as the bisection reads it
    bool both = true;       // read the ultimate state at theta + pi as well
    bool reached = false;   // some factor gave a moment on the target's side
    bool against = false;   // some factor gave one against it

    // The ultimate moment at direction t along the target, or nothing where it fails.
    std::optional<double> along(double t) {
        const auto u = ultimate_bending_inner(work, prestress, t, target.n);
        if (!u.ok() || !(std::abs(u->n - target.n) <= n_tol)) return std::nullopt;
        const double m_x = u->m_x - u->n * cy, m_y = u->m_y - u->n * cx;
        // The target's (sx, sy) are the result's (m_y, m_x).
        if (magnitude == 0.0) return m_y * std::sin(theta) - m_x * std::cos(theta);
        return (m_y * target.sx + m_x * target.sy) / magnitude;
    }

    double operator()(double factor) {
        constexpr double kShort = -std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < base.size(); ++i) work.bars[i].area = std::max(factor * base[i], 0.0);
        const std::optional<double> c = along(theta);
        if (!c) return kShort;
        if (magnitude > 0.0) {
            if (*c > 0.0) reached = true;
            if (*c < 0.0) against = true;
            if (!(*c > 0.0)) return kShort;
        }
        if (!both || *c < magnitude - tol) return *c;
        const std::optional<double> other = along(theta + M_PI);
        if (!other || *other > magnitude + tol) return kShort;
        return *c;
    }
};

Result<SizingResult> size_by_factor(const ConcreteSection& section, const EffortTriple& target, double theta,
                                    std::span<const ResolvedTendon> prestress) {
    if (section.bars.empty())
        return error::unsupported("size_reinforcement needs at least one candidate bar position");
    const SectionProperties g = section.properties(false);
    const double cx = std::isfinite(g.cx) ? g.cx : 0.0, cy = std::isfinite(g.cy) ? g.cy : 0.0;
    EffortTriple about = effort_in_frame(target, {cx, cy, 0.0});
    const double area = g.area;
    const double squash = std::isfinite(area) ? std::abs(area) * section.material.f_cd : 0.0;
    const double force = std::max({1.0, std::abs(target.n), squash});
    // A moment the ultimate states do not resolve, a billionth of the force scale times
    // the outline's extent, is no moment: its direction is the round-off of the frame
    // change, and a hair against theta would refuse what no moment at all is sized for.
    const RingBox box = section.outer.empty() ? RingBox{} : box_of(section.outer);
    if (std::hypot(about.sx, about.sy) <= 1e-9 * force * std::max(box.xmax - box.xmin, box.ymax - box.ymin))
        about.sx = about.sy = 0.0;
    const double m = std::hypot(about.sx, about.sy);
    const double tol = std::max(m, 1.0) * 1e-6;
    Capacity capacity{section, {}, prestress, theta, about, cx, cy, m, 1e-6 * force, tol};
    capacity.base.reserve(section.bars.size());
    for (const Bar& b : section.bars) capacity.base.push_back(b.area > 0.0 ? b.area : 1.0);

    // The least factor above `low`, which falls short: doubling from `high`, then
    // bisection.
    auto least = [&](double low, double high) -> Result<double> {
        while (!(capacity(high) >= m)) {
            if (high >= kMaxFactor) {
                if (capacity.against && !capacity.reached)
                    return error::unsupported(fmt::format(
                        "section non-dimensionnable: the ultimate moment at theta = {} acts against the target "
                        "moment (theta sets the compressed side)",
                        theta));
                return error::unsupported(
                    "section non-dimensionnable: target moment exceeds the concrete-limited capacity");
            }
            low = high;
            high = std::min(2.0 * high, kMaxFactor);
        }
        low = std::min(low, high);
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
        return factor;
    };
    // Theta's side first; the state at theta + pi is read at the factor found, and
    // where it keeps the target there no smaller factor keeps both: only where it does
    // not (unequal faces in tension, or past the uniform -eps_c2) is the search
    // carried on with both sides.
    capacity.both = false;
    VARNOK_TRY(double factor, least(0.0, 1.0));
    capacity.both = true;
    if (!(capacity(factor) >= m - tol)) {
        VARNOK_TRY(factor, least(factor, std::max(2.0 * factor, 1.0)));
    }
    SizingResult out;
    out.areas.reserve(capacity.base.size());
    for (double b : capacity.base) {
        out.areas.push_back(b * factor);
        out.total += b * factor;
    }
    // Steel past the concrete area cannot be placed in it, and any larger factor has more.
    const double concrete = std::isfinite(area) ? std::abs(area) : 0.0;
    if (out.total > concrete)
        return error::unsupported(
            fmt::format("section non-dimensionnable: the least steel found, {:.0} mm², passes the concrete area "
                        "of {:.0} mm²",
                        out.total, concrete));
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

// The one plane solve of the zone sizing: the section's own plane solver from `start`,
// then, when that fails and `cold` allows it, from zero strain. A warm start that lies
// past a bend of the section's response can fail where zero strain does not; a start
// that is not finite is no plane to start from. `concrete`, when given, is the
// concrete's share integrated at `start`.
std::optional<PlaneSolution> plane_of(const ConcreteSection& section, const EffortTriple& target,
                                      const StrainPlane& start, std::span<const ResolvedTendon> prestress,
                                      bool cold = true, std::uint64_t updates = 100,
                                      const SectionIntegral* concrete = nullptr) {
    auto sol = solve_plane_inner(section, target, start, prestress, updates, concrete);
    if (sol.ok()) return std::move(*sol);
    const bool finite = std::isfinite(start.eps0) && std::isfinite(start.chi_x) && std::isfinite(start.chi_y);
    const bool zero = start.eps0 == 0.0 && start.chi_x == 0.0 && start.chi_y == 0.0;
    if (!cold || !finite || zero) return std::nullopt;
    sol = solve_plane_inner(section, target, StrainPlane{}, prestress, updates);
    if (!sol.ok()) return std::nullopt;
    return std::move(*sol);
}

// The concrete's share at start t, where `concretes` holds one per start.
const SectionIntegral* concrete_at(std::span<const SectionIntegral> concretes, std::size_t starts, std::size_t t) {
    return concretes.size() == starts ? &concretes[t] : nullptr;
}

// Every target's plane from `starts`, side by side; none where plane_of finds none.
// `concretes`: the concrete's share at every start, or none.
std::vector<std::optional<PlaneSolution>> planes_of(const ConcreteSection& section,
                                                    std::span<const SizingTarget> targets,
                                                    std::span<const StrainPlane> starts,
                                                    std::span<const ResolvedTendon> prestress, bool cold = true,
                                                    std::uint64_t updates = 100,
                                                    std::span<const SectionIntegral> concretes = {}) {
    return parallel::map_collect<std::optional<PlaneSolution>>(
        targets.size(),
        [&](std::size_t t) {
            return plane_of(section, targets[t].effort, starts[t], prestress, cold, updates,
                            concrete_at(concretes, starts.size(), t));
        },
        1);
}

// Every plane, or nothing when a target has none.
std::optional<std::vector<StrainPlane>> all_of(const std::vector<std::optional<PlaneSolution>>& found) {
    std::vector<StrainPlane> out;
    out.reserve(found.size());
    for (const auto& f : found) {
        if (!f) return std::nullopt;
        out.push_back(f->plane);
    }
    return out;
}

// The section integrated at every plane found.
std::vector<SectionIntegral> integrals_of(const std::vector<std::optional<PlaneSolution>>& found) {
    std::vector<SectionIntegral> out;
    out.reserve(found.size());
    for (const auto& f : found) out.push_back(f->integral);
    return out;
}

// The concrete's share of it.
std::vector<SectionIntegral> concretes_of(const std::vector<std::optional<PlaneSolution>>& found) {
    std::vector<SectionIntegral> out;
    out.reserve(found.size());
    for (const auto& f : found) out.push_back(f->concrete);
    return out;
}

}  // namespace

std::optional<std::vector<StrainPlane>> equilibrate_all(const ConcreteSection& section,
                                                        std::span<const SizingTarget> targets,
                                                        std::vector<StrainPlane>& planes,
                                                        std::span<const ResolvedTendon> prestress) {
    // Solved side by side, then taken in target order so that a failure leaves exactly
    // the earlier targets' planes written.
    const auto found = planes_of(section, targets, planes, prestress);
    std::vector<StrainPlane> out;
    out.reserve(targets.size());
    for (std::size_t t = 0; t < targets.size(); ++t) {
        if (!found[t]) return std::nullopt;
        planes[t] = found[t]->plane;
        out.push_back(found[t]->plane);
    }
    return out;
}

namespace {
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

// The points in order, each left out where an earlier kept one lies within 1e-6 of it
// along both axes. The kept ones are also held by x, so that a point is compared with
// those near it alone: compared with every kept one, the 8192 vertices of a fine round
// column took 33 million comparisons. A point that is not finite is near none.
std::vector<Point> distinct_points(std::span<const Point> in) {
    std::vector<Point> out;
    std::multimap<double, Point> by_x;
    for (const Point& p : in) {
        if (std::isfinite(p.x) && std::isfinite(p.y)) {
            // Wider than 1e-6 by a few units of rounding, so that every kept point that the
            // test below accepts lies within it.
            const double reach = 1e-6 + 8.0 * std::numeric_limits<double>::epsilon() * std::abs(p.x);
            bool near = false;
            for (auto it = by_x.lower_bound(p.x - reach); it != by_x.end() && it->first <= p.x + reach; ++it) {
                const Point& q = it->second;
                if (std::abs(q.x - p.x) < 1e-6 && std::abs(q.y - p.y) < 1e-6) {
                    near = true;
                    break;
                }
            }
            if (near) continue;
            by_x.emplace(p.x, p);
        }
        out.push_back(p);
    }
    return out;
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
    std::vector<Point> on_hull;
    for (const Point& p : candidates)
        if (std::binary_search(hull.begin(), hull.end(), p, below)) on_hull.push_back(p);
    return distinct_points(on_hull);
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

// The check of a sized section, which takes no part in the programme: every target's
// plane found by plane_of on it and read by plane_excess.
struct Check {
    double excess = 0.0;              // the worst over the targets; +inf where a target has no plane
    std::size_t worst = 0;            // the target of that excess
    std::vector<StrainPlane> planes;  // every target's, when every target passes
    std::vector<SectionIntegral> concretes;  // the concrete's share at each of them
};

// Check of `section` with each target's plane solved from `warm` (with the concrete's
// share at each in `concretes`, or none). With `probe`, that
// target is solved first on its own, and when it fails its excess is returned without
// the others: most checks of the closing moves fail, on the target that failed the
// last one.
Check check_of(const ConcreteSection& section, std::span<const SizingTarget> targets,
               std::span<const StrainPlane> warm, std::span<const SectionIntegral> concretes,
               std::span<const ResolvedTendon> prestress, const Band& band, std::size_t* probe = nullptr) {
    struct Found {
        double excess = std::numeric_limits<double>::infinity();
        StrainPlane plane;
        SectionIntegral concrete;
    };
    auto one = [&](std::size_t t) {
        const auto sol =
            plane_of(section, targets[t].effort, warm[t], prestress, true, 100, concrete_at(concretes, warm.size(), t));
        if (!sol) return Found{};
        return Found{plane_excess(section, sol->plane, prestress, band), sol->plane, sol->concrete};
    };
    std::optional<Found> first;
    if (probe && targets.size() > 1) {
        first = one(*probe);
        if (first->excess > 0.0) return Check{first->excess, *probe, {}, {}};
    }
    const auto each = parallel::map_collect<Found>(
        targets.size(), [&](std::size_t t) { return first && t == *probe ? *first : one(t); }, 1);
    Check out;
    for (std::size_t t = 0; t < each.size(); ++t)
        if (each[t].excess > out.excess) {
            out.excess = each[t].excess;
            out.worst = t;
        }
    if (probe && out.excess > 0.0) *probe = out.worst;
    if (out.excess == 0.0)
        for (const Found& f : each) {
            out.planes.push_back(f.plane);
            out.concretes.push_back(f.concrete);
        }
    return out;
}

// A retry of a refused step, with the solver's whole budget and from zero strain
// where the last planes fail, comes once its damping has fallen to this: the retry of
// a step beyond the capacity costs the whole budget, and most steps that need it have
// been refused at every damping down to here.
constexpr double kRetryBelow = 0.125;

// The damped trials of a step solve their planes from the last ones with this budget
// of the solver's updates: a step that the areas carry settles in some 5, one beyond
// their capacity drifts through all of them.
constexpr std::uint64_t kTrialUpdates = 25;

// Sweeps of the closing moves over the zones and their pairs: each but the last moves
// some steel.
constexpr int kClosingSweeps = 50;

// A transfer takes at first this share of the giving zone's area (at least its grain),
// and passes when the receiving zone needs at most kTransferReturn of what it is given.
constexpr double kTransferShare = 1.0 / 64.0;
constexpr double kTransferReturn = 0.875;

// Outlines of fewer vertices than this are checked one move at a time.
constexpr std::size_t kSideBySideVertices = 128;

// Zone areas and, for every target, its plane on the section with those areas, the
// concrete's share integrated at each (the next solves from these planes start from
// it) and, where the programme's own solves found them, the whole section integrated
// at each (the sensitivities start from it; empty where a check moved the planes).
struct Sized {
    std::vector<double> areas;
    std::vector<StrainPlane> planes;
    std::vector<SectionIntegral> integrals = {};
    std::vector<SectionIntegral> concretes = {};
};

// The sequential linear programme and the moves around it, on one work copy of the
// section whose dimensionable zones take the areas each step asks about.
class ZoneSizer {
public:
    enum class Stop { NotRun, Settled, MaxIter, Stalled };
    struct Programme {
        Sized at;
        std::uint64_t iterations = 0;
        Stop stop = Stop::NotRun;
    };

    ZoneSizer(const ConcreteSection& section, std::span<const SizingTarget> targets, const SizingOptions& options,
              std::span<const ResolvedTendon> prestress, std::vector<SizedZone> sized)
        : targets_(targets),
          options_(options),
          prestress_(prestress),
          work_(section),
          sized_(std::move(sized)),
          gross_(section.properties(false)),
          points_(control_points(section, sized_)),
          band_(band_of(section, options)),
          length_(outline_length(section.outer)),
          ceiling_(std::abs(gross_.area)),
          grain_(std::max(options.tol, 1e-9)) {
        const double f_y0 = section.bars[section.zones[sized_[0].zone].bars[0]].steel.f_yd;
        double mt = 1.0;
        for (const SizingTarget& t : targets)
            mt = std::max(mt, std::hypot(t.effort.sx, t.effort.sy) + std::abs(t.effort.n) * length_);
        scale_ = std::max(1.0, mt / (length_ * f_y0));
        a0_ = std::max(1.0, mt / (0.25 * length_ * f_y0));
        e_ = std::max(1.0, section.material.e_cm);
        s_a_ = std::max(1.0, std::abs(gross_.area) * e_) * 1e-7;
        s_i1_ = std::max(1.0, std::abs(gross_.i_yy) * e_) * 1e-7;
        s_i2_ = std::max(1.0, std::abs(gross_.i_xx) * e_) * 1e-7;
    }

    std::size_t zones() const { return sized_.size(); }
    std::size_t points() const { return points_.size(); }
    const std::string& name(std::size_t z) const { return work_.zones[sized_[z].zone].name; }

    // The starting areas, the same in every zone, doubled until every target has a
    // plane; refused once they pass the concrete area without.
    Result<Sized> grow() {
        // A second moment that is zero, or NaN, gives no starting curvature.
        auto bends = [](double i) { return std::isfinite(i) && i != 0.0; };
        Sized s{std::vector<double>(zones(), a0_), {}};
        for (const SizingTarget& t : targets_)
            s.planes.push_back({t.effort.n / (std::max(1.0, std::abs(gross_.area)) * e_),
                                bends(gross_.i_yy) ? t.effort.sx / (e_ * gross_.i_yy) : 0.0,
                                bends(gross_.i_xx) ? t.effort.sy / (e_ * gross_.i_xx) : 0.0});
        for (int attempt = 0; attempt < 31; ++attempt) {
            if (attempt > 0)
                for (double& a : s.areas) a *= 2.0;
            cancel::poll();
            apply(s.areas);
            const auto found = planes_of(work_, targets_, s.planes, prestress_);
            if (auto all = all_of(found)) {
                s.planes = std::move(*all);
                s.integrals = integrals_of(found);
                s.concretes = concretes_of(found);
                return s;
            }
            std::size_t failed = 0;
            for (std::size_t t = found.size(); t-- > 0;) {
                if (found[t])
                    s.planes[t] = found[t]->plane;
                else
                    failed = t;
            }
            if (total(s.areas) > ceiling_ || attempt == 30)
                return error::unsupported(fmt::format(
                    "section non-dimensionnable: target action exceeds the concrete-limited capacity: no strain "
                    "plane carries target {:?} with every zone at {} mm² ({} mm² in all; the concrete area is "
                    "{} mm²)",
                    targets_[failed].name, s.areas[0], total(s.areas), ceiling_));
        }
        return error::unsupported("unreachable");
    }

    // Linear programmes, each followed by a damped step towards its areas, until the
    // areas settle (their largest relative change below tol), max_iter programmes are
    // solved, or no damped step keeps every target in equilibrium.
    Result<Programme> programme(Sized start) {
        Programme run{std::move(start)};
        if (options_.max_iter == 0) return run;
        // Where the total is nearly flat in the split between zones, the programme's
        // vertex jumps from side to side and the areas would swap to and fro: each step
        // that turns back on the one before halves the relaxation of the later steps. A
        // relaxed step stays between the current areas and the programme's, so it keeps
        // the linearised band wherever both keep it.
        double relax = 1.0;
        std::vector<double> last_step(zones(), 0.0);
        for (std::uint64_t pass = 0; pass < options_.max_iter; ++pass) {
            cancel::poll();
            VARNOK_TRY(const auto lin, linearise(run.at));
            VARNOK_TRY(const auto proposed, propose(run.at.areas, lin));
            ++run.iterations;
            std::vector<double> towards(zones());
            for (std::size_t z = 0; z < zones(); ++z)
                towards[z] = run.at.areas[z] + relax * (proposed[z] - run.at.areas[z]);
            auto next = step(run.at, towards);
            if (!next) {
                run.stop = Stop::Stalled;
                return run;
            }
            double change = 0.0, turn = 0.0;
            for (std::size_t z = 0; z < zones(); ++z) {
                const double d = next->areas[z] - run.at.areas[z];
                change = std::max(change, std::abs(d) / std::max(std::abs(run.at.areas[z]), scale_));
                turn += d * last_step[z];
                last_step[z] = d;
            }
            if (turn < 0.0) relax *= 0.5;
            run.at = std::move(*next);
            if (change < options_.tol) {
                run.stop = Stop::Settled;
                return run;
            }
        }
        run.stop = Stop::MaxIter;
        return run;
    }

    // The areas checked on their own (check_of), and where they fail grown by the least
    // common factor, to within tol, that passes; refused when even the concrete area
    // does not. Near the ultimate state a strain answers steeply to the area (a beam
    // 0.1 % short of its hand area strained its soffit to 0.3 under the band's 0.045).
    Result<Sized> hold(Sized s) {
        Check c = check(s.areas, s);
        if (c.excess == 0.0) {
            s.planes = std::move(c.planes);
            s.concretes = std::move(c.concretes);
            s.integrals.clear();
            return s;
        }
        const double sum = total(s.areas);
        const double most = sum > 0.0 ? ceiling_ / sum - 1.0 : 0.0;
        double low = 0.0, high = -1.0;
        Check last = c;
        for (double g = grain_; low < most; g *= 2.0) {
            const double grow = std::min(g, most);
            Check at = check(grown(s.areas, grow), s);
            if (at.excess == 0.0) {
                high = grow;
                c = std::move(at);
                break;
            }
            low = grow;
            last = std::move(at);
        }
        if (high < 0.0) return beyond(last);
        while (high - low > 0.5 * grain_) {
            const double mid = 0.5 * (low + high);
            Check at = check(grown(s.areas, mid), s);
            if (at.excess == 0.0) {
                high = mid;
                c = std::move(at);
            } else {
                low = mid;
            }
        }
        s.areas = grown(s.areas, high);
        s.planes = std::move(c.planes);
        s.concretes = std::move(c.concretes);
        s.integrals.clear();
        return s;
    }

    // Cuts of one zone and transfers between two, each kept only where every target
    // passes the check on its areas, sweep after sweep until no move lowers the total;
    // false when the sweeps ran out first. The moves are tried in a fixed order, each
    // at the areas the moves before it left; the first check of the next few is asked
    // side by side, and the first of them that passes is made, so the moves made are
    // those of the one-by-one order whatever the number of threads.
    bool closing_moves(Sized& s) {
        constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
        const std::size_t nz = zones();
        std::vector<Move> order;
        for (std::size_t z = 0; z < nz; ++z) order.push_back({z, z});
        for (std::size_t i = 0; i < nz; ++i)
            for (std::size_t j = 0; j < nz; ++j)
                if (i != j) order.push_back({i, j});
        // A move that failed with nothing moved since would ask the very same check.
        std::size_t moves = 0;
        std::vector<std::size_t> failed(order.size(), kNever);
        // The target that failed a move's last check, asked first at its next.
        std::vector<std::size_t> probes(order.size(), 0);
        const std::size_t width = side_by_side();
        std::vector<std::size_t> batch;
        std::vector<std::vector<double>> trials;
        for (int sweep = 0; sweep < kClosingSweeps; ++sweep) {
            bool moved = false;
            for (std::size_t k = 0; k < order.size();) {
                batch.clear();
                trials.clear();
                for (; k < order.size() && batch.size() < width; ++k) {
                    if (failed[k] == moves) continue;
                    auto trial = first_trial(s, order[k]);
                    if (!trial) {
                        failed[k] = moves;
                        continue;
                    }
                    batch.push_back(k);
                    trials.push_back(std::move(*trial));
                }
                auto found = first_checks(trials, s, batch, probes);
                for (std::size_t b = 0; b < batch.size(); ++b) {
                    const std::size_t m = batch[b];
                    if (found[b]) {
                        const bool done = order[m].i == order[m].j
                                              ? cut(s, order[m].i, std::move(*found[b]), probes[m])
                                              : transfer(s, order[m].i, order[m].j, std::move(*found[b]), probes[m]);
                        if (done) {
                            ++moves;
                            moved = true;
                            // The later candidates were asked at the areas before the move.
                            k = m + 1;
                            break;
                        }
                    }
                    failed[m] = moves;
                }
            }
            if (!moved) return true;
        }
        return false;
    }

    // Refused when the areas pass the concrete area: such steel cannot be placed.
    Status within_concrete(const Sized& s) {
        const double sum = total(s.areas);
        if (!(sum > ceiling_)) return {};
        // The target that governs: the one that fails first as every zone gives up 1 %.
        const Check c = check(grown(s.areas, -0.01), s);
        return error::unsupported(fmt::format(
            "section non-dimensionnable: the least steel found, {} mm², passes the concrete area of {} mm²{}", sum,
            ceiling_,
            c.excess > 0.0 ? fmt::format("; target {:?} governs it", targets_[c.worst].name) : std::string{}));
    }

private:
    static double total(std::span<const double> areas) {
        double sum = 0.0;
        for (double a : areas) sum += a;
        return sum;
    }

    static std::vector<double> grown(std::span<const double> areas, double grow) {
        std::vector<double> out(areas.begin(), areas.end());
        for (double& a : out) a *= 1.0 + grow;
        return out;
    }

    void apply(std::span<const double> areas) { apply_zone_areas(work_.bars, work_.zones, sized_, areas); }

    // The check of `areas` from the planes of `from`.
    Check check(std::span<const double> areas, const Sized& from, std::size_t* probe = nullptr) {
        cancel::poll();
        apply(areas);
        return check_of(work_, targets_, from.planes, from.concretes, prestress_, band_, probe);
    }

    // The planes of every target at `areas`, or nothing when one fails the check.
    std::optional<Check> holds(std::span<const double> areas, const Sized& from, std::size_t& probe) {
        Check c = check(areas, from, &probe);
        if (c.excess > 0.0) return std::nullopt;
        return c;
    }

    Error beyond(const Check& c) const {
        const std::string& name = targets_[c.worst].name;
        if (std::isinf(c.excess))
            return error::unsupported(fmt::format(
                "section non-dimensionnable: no strain plane carries target {:?} with these zones' areas grown up "
                "to the concrete area of {} mm²",
                name, ceiling_));
        return error::unsupported(fmt::format(
            "section non-dimensionnable: the strain plane of target {:?} lies {} past the strain limits with these "
            "zones' areas grown up to the concrete area of {} mm²",
            name, c.excess, ceiling_));
    }

    // How many checks the closing moves ask side by side: one on a section of few
    // vertices, whose check costs less than handing it to another thread.
    std::size_t side_by_side() const {
        std::size_t vertices = work_.outer.size();
        for (const Ring& h : work_.holes) vertices += h.size();
        for (const auto& r : work_.regions) vertices += r.ring.size();
        if (vertices < kSideBySideVertices) return 1;
        return std::max<std::size_t>(1, static_cast<std::size_t>(tbb::this_task_arena::max_concurrency()));
    }

    // A move of the closing sweeps: a cut of zone i (j == i), else a transfer from zone
    // i to zone j.
    struct Move {
        std::size_t i;
        std::size_t j;
    };

    // The grain of a cut of an area: tol of the larger of it and the area scale.
    double grain_of(double area) const { return grain_ * std::max(area, scale_); }

    // What a transfer gives at first out of an area a: kTransferShare of it, at least its
    // grain.
    double first_give(double a) const { return std::min(a, std::max(kTransferShare * a, grain_of(a))); }

    // A transfer that cannot lower the total by this is not tried: two nearly empty
    // zones would pass crumbs to and fro, a few hundredths of a mm² a sweep.
    double least_gain(const Sized& s) const { return grain_ * std::max(total(s.areas), scale_); }

    // The areas a move asks about first; nothing where it is not tried.
    std::optional<std::vector<double>> first_trial(const Sized& s, const Move& m) const {
        const double a = s.areas[m.i];
        std::vector<double> trial = s.areas;
        if (m.i == m.j) {
            if (!(a > 0.0)) return std::nullopt;
            trial[m.i] = std::max(a - grain_of(a), 0.0);
            return trial;
        }
        if (!(a * (1.0 - kTransferReturn) > least_gain(s))) return std::nullopt;
        const double give = first_give(a);
        trial[m.i] = give < a ? a - give : 0.0;
        trial[m.j] += kTransferReturn * give;
        return trial;
    }

    // The check of each trial from the planes of `from`, side by side, each on its own
    // copy of the work section: the passing check, else nothing. probes
    // [batch[b]] names the target that trial b asks first, and then the one it failed.
    std::vector<std::optional<Check>> first_checks(const std::vector<std::vector<double>>& trials, const Sized& from,
                                                   std::span<const std::size_t> batch,
                                                   std::vector<std::size_t>& probes) {
        if (trials.size() == 1) return {holds(trials[0], from, probes[batch[0]])};
        while (copies_.size() + 1 < trials.size()) copies_.push_back(work_);
        return parallel::map_collect<std::optional<Check>>(
            trials.size(),
            [&](std::size_t b) -> std::optional<Check> {
                ConcreteSection& on = b == 0 ? work_ : copies_[b - 1];
                apply_zone_areas(on.bars, on.zones, sized_, trials[b]);
                Check c = check_of(on, targets_, from.planes, from.concretes, prestress_, band_, &probes[batch[b]]);
                if (c.excess > 0.0) return std::nullopt;
                return c;
            },
            1);
    }

    // Zone z cut by the most that keeps every target passing, bisected to within its
    // grain, from the planes `first` of its first trial, which passed.
    bool cut(Sized& s, std::size_t z, Check first, std::size_t& probe) {
        const double grain = grain_of(s.areas[z]);
        std::vector<double> trial = s.areas;
        auto at = [&](double kept) {
            trial[z] = kept;
            return holds(trial, s, probe);
        };
        double high = std::max(s.areas[z] - grain, 0.0), low = 0.0;
        std::optional<Check> planes = std::move(first);
        if (high > 0.0) {
            if (auto none = at(0.0)) {
                high = 0.0;
                planes = std::move(none);
            }
            while (high - low > grain) {
                const double mid = 0.5 * (low + high);
                if (auto p = at(mid)) {
                    high = mid;
                    planes = std::move(p);
                } else {
                    low = mid;
                }
            }
        }
        s.areas[z] = high;
        s.planes = std::move(planes->planes);
        s.concretes = std::move(planes->concretes);
        s.integrals.clear();
        return true;
    }

    // Steel moved from zone i to zone j where j needs less of it than i gives, from the
    // planes `first` of its first trial, which passed: the share given doubles while j
    // still needs at most kTransferReturn of it, and then what j takes is bisected to
    // within its grain; kept where it lowers the total by more than least_gain.
    bool transfer(Sized& s, std::size_t i, std::size_t j, Check first, std::size_t& probe) {
        const double a = s.areas[i];
        const double grain_j = grain_of(s.areas[j]);
        std::vector<double> trial;
        auto at = [&](double give, double take) {
            trial = s.areas;
            trial[i] = give < a ? a - give : 0.0;
            trial[j] += take;
            return holds(trial, s, probe);
        };
        double give = first_give(a);
        std::optional<Check> planes = std::move(first);
        while (give < a) {
            const double more = std::min(a, 2.0 * give);
            auto p = at(more, kTransferReturn * more);
            if (!p) break;
            give = more;
            planes = std::move(p);
        }
        double low = 0.0, high = kTransferReturn * give;
        while (high - low > grain_j) {
            const double mid = 0.5 * (low + high);
            if (auto p = at(give, mid)) {
                high = mid;
                planes = std::move(p);
            } else {
                low = mid;
            }
        }
        if (!(give - high > least_gain(s))) return false;
        s.areas[i] = give < a ? a - give : 0.0;
        s.areas[j] += high;
        s.planes = std::move(planes->planes);
        s.concretes = std::move(planes->concretes);
        s.integrals.clear();
        return true;
    }

    // One step towards `to`, damped until every target has a plane at the trial areas;
    // nothing when even the retry finds none.
    std::optional<Sized> step(const Sized& from, std::span<const double> to) {
        std::vector<double> trial(zones());
        for (double lambda = 1.0; lambda > 0.001; lambda /= 2.0) {
            for (std::size_t z = 0; z < zones(); ++z) trial[z] = from.areas[z] + lambda * (to[z] - from.areas[z]);
            if (auto p = sized_at(trial, from, false, kTrialUpdates)) return p;
            if (lambda == kRetryBelow)
                if (auto r = retry(from, to)) return r;
        }
        return std::nullopt;
    }

    // The full step again with the solver's whole budget, from zero strain where the last
    // planes fail: after a full step the warm start can lie where the solver finds no way
    // within its trial budget while the areas carry the target (a beam's step from 545 to
    // 222 mm² was damped to 1/64, and the iteration stalled there).
    std::optional<Sized> retry(const Sized& from, std::span<const double> to) {
        std::vector<double> trial(to.begin(), to.end());
        return sized_at(trial, from, true, 100);
    }

    std::optional<Sized> sized_at(std::span<const double> areas, const Sized& from, bool cold,
                                  std::uint64_t updates) {
        apply(areas);
        const auto found = planes_of(work_, targets_, from.planes, prestress_, cold, updates, from.concretes);
        auto planes = all_of(found);
        if (!planes) return std::nullopt;
        return Sized{{areas.begin(), areas.end()}, std::move(*planes), integrals_of(found), concretes_of(found)};
    }

    // Per target, at its plane: the strain at every control point and its sensitivity
    // to every zone's area with the target held.
    Result<std::vector<Linearised>> linearise(const Sized& at) {
        const std::size_t nz = zones(), np = points(), nt = targets_.size();
        apply(at.areas);
        std::vector<std::optional<Error>> failed(nt);
        auto lin = parallel::map_collect<Linearised>(
            nt,
            [&](std::size_t t) {
                Linearised out;
                const StrainPlane& pl = at.planes[t];
                const SectionIntegral s =
                    at.integrals.size() == nt ? at.integrals[t] : integrate_prestressed(work_, pl, prestress_);
                const std::vector<double> kmat = {s.k00 + s_a_, s.k01,         s.k02,  //
                                                  s.k01,        s.k11 + s_i1_, s.k12,  //
                                                  s.k02,        s.k12,         s.k22 + s_i2_};
                std::vector<double> d(3 * nz);
                for (std::size_t z = 0; z < nz; ++z) {
                    auto col = m_a_column(work_, work_.zones[sized_[z].zone].bars, pl);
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
                    const double x = points_[p].x, y = points_[p].y;
                    out.strain[p] = pl.at(x, y);
                    for (std::size_t z = 0; z < nz; ++z)
                        out.sensitivity[p * nz + z] = -(d[3 * z] + d[3 * z + 1] * x + d[3 * z + 2] * y);
                }
                return out;
            },
            1);
        // The first failure in target order wins.
        for (const auto& f : failed)
            if (f) return *f;
        return lin;
    }

    // The programme's areas, each within half and twice the current one.
    Result<std::vector<double>> propose(std::span<const double> cur, const std::vector<Linearised>& lin) {
        const std::size_t nz = zones(), np = points(), nt = targets_.size();
        // Strains in thousandths, each row with its own slack (upper) or surplus (lower)
        // column. A strain affine in the areas: its value at cur, g its gradient. Of a
        // target's points, only those in the quarter of its strain range (at least 1 per
        // mille) next to a limit get that limit's row: the outline of a round column has
        // dozens of vertices, and a point far from the limit at the current plane stays
        // within it over a step that at most halves or doubles an area (the check of the
        // result holds every point whatever the rows). The rows go into buffers kept from
        // one programme to the next, each target's counted first and then written side by
        // side in its own stretch: a round column's fine outline gives tens of thousands
        // of rows, and gathering them one by one cost more than the simplex.
        struct Span {
            double least, most, window;
            std::size_t top;
            bool pivot;
            std::size_t first = 0;
        };
        std::vector<Span> spans(nt);
        std::size_t rows = 0;
        for (std::size_t t = 0; t < nt; ++t) {
            const Linearised& l = lin[t];
            const auto [lo_it, hi_it] = std::minmax_element(l.strain.begin(), l.strain.end());
            Span& sp = spans[t];
            sp.least = *lo_it;
            sp.most = *hi_it;
            sp.window = std::max(0.25 * (sp.most - sp.least), 0.001);
            sp.top = static_cast<std::size_t>(hi_it - l.strain.begin());
            // Pivot C binds only a plane that compresses the whole depth, and reads the
            // least compressed point, which the step may move: held at the one of the
            // current plane, the row is a restriction of the true limit, and exact once
            // the iteration settles.
            sp.pivot = band_.pivot && sp.most < -band_.pivot_strain;
            sp.first = rows;
            for (std::size_t p = 0; p < np; ++p) {
                const bool lower = l.strain[p] <= sp.least + sp.window;
                rows += (l.strain[p] >= sp.most - sp.window) + lower + (sp.pivot && lower);
            }
        }
        std::vector<double>& a = rows_a_;  // nz per row
        std::vector<double>& b = rows_b_;
        std::vector<char>& upper = rows_upper_;
        std::vector<std::size_t>& group = rows_group_;  // 3 per target: upper, lower and pivot-C rows
        a.resize(rows * nz);
        b.resize(rows);
        upper.resize(rows);
        group.resize(rows);
        parallel::for_each(
            nt,
            [&](std::size_t t) {
                const Linearised& l = lin[t];
                const Span& sp = spans[t];
                std::size_t k = sp.first;
                auto add_row = [&](const double* g, double c, double limit, bool up, std::size_t kind) {
                    for (std::size_t z = 0; z < nz; ++z) c -= g[z] * cur[z];
                    for (std::size_t z = 0; z < nz; ++z) a[k * nz + z] = g[z] * scale_ / 0.001;
                    b[k] = (limit - c) / 0.001;
                    upper[k] = up;
                    group[k] = 3 * t + kind;
                    ++k;
                };
                for (std::size_t p = 0; p < np; ++p) {
                    const double* gp = l.sensitivity.data() + p * nz;
                    if (l.strain[p] >= sp.most - sp.window) add_row(gp, l.strain[p], band_.hi, true, 0);
                    if (l.strain[p] <= sp.least + sp.window) add_row(gp, l.strain[p], band_.lo, false, 1);
                }
                if (!sp.pivot) return;
                const double* gt = l.sensitivity.data() + sp.top * nz;
                std::vector<double> g(nz);
                for (std::size_t p = 0; p < np; ++p) {
                    if (!(l.strain[p] <= sp.least + sp.window)) continue;
                    const double* gp = l.sensitivity.data() + p * nz;
                    for (std::size_t z = 0; z < nz; ++z) g[z] = pivot_c_strain(band_, gp[z], gt[z]);
                    add_row(g.data(), pivot_c_strain(band_, l.strain[p], l.strain[sp.top]), band_.pivot_strain,
                            false, 2);
                }
            },
            1);
        // Of each target, a row of each kind binds at the optimum at most: the
        // programme is solved on the rows that bind, grouped so.
        std::vector<double> y(nz);
        for (std::size_t z = 0; z < nz; ++z) y[z] = cur[z] / scale_;
        const std::vector<double> costs(nz, 1.0);
        VARNOK_TRY(auto solution, simplex_binding({costs, a, b, upper, group, 3 * nt}, y));
        if (!solution) return no_band(a, b, upper, group, y);
        std::vector<double> proposed(nz);
        for (std::size_t z = 0; z < nz; ++z)
            proposed[z] = std::clamp(std::max(scale_ * (*solution)[z], 0.0), 0.5 * cur[z], 2.0 * cur[z]);
        return proposed;
    }

    // The programme has no solution: named by the first target whose rows alone have
    // none, where one does.
    Error no_band(std::span<const double> a, std::span<const double> b, std::span<const char> upper,
                  std::span<const std::size_t> group, std::span<const double> y) const {
        const std::size_t nz = zones();
        const std::vector<double> costs(nz, 1.0);
        std::string which;
        for (std::size_t t = 0; t < targets_.size() && which.empty(); ++t) {
            std::vector<double> at, bt;
            std::vector<char> ut;
            std::vector<std::size_t> gt;
            for (std::size_t k = 0; k < b.size(); ++k) {
                if (group[k] / 3 != t) continue;
                at.insert(at.end(), a.begin() + static_cast<std::ptrdiff_t>(k * nz),
                          a.begin() + static_cast<std::ptrdiff_t>((k + 1) * nz));
                bt.push_back(b[k]);
                ut.push_back(upper[k]);
                gt.push_back(group[k] % 3);
            }
            const auto alone = simplex_binding({costs, at, bt, ut, gt, 3}, y);
            if (alone.ok() && !*alone) which = fmt::format(
                    ": target {:?} alone has none (its strains linearised at the areas reached)", targets_[t].name);
        }
        return error::unsupported("section non-dimensionnable: no reinforcement keeps the strains within limits" +
                                  which);
    }

    std::span<const SizingTarget> targets_;
    const SizingOptions& options_;
    std::span<const ResolvedTendon> prestress_;
    ConcreteSection work_;
    std::vector<SizedZone> sized_;
    SectionProperties gross_;
    std::vector<Point> points_;
    Band band_;
    double length_;
    double ceiling_;  // the gross concrete area: no steel beyond it can be placed
    double grain_;    // the relative grain of the closing moves and of the growth
    double scale_ = 1.0;
    double a0_ = 1.0;
    double e_ = 1.0;
    double s_a_ = 0.0, s_i1_ = 0.0, s_i2_ = 0.0;
    std::vector<double> rows_a_, rows_b_;
    std::vector<char> rows_upper_;
    std::vector<std::size_t> rows_group_;
    std::vector<ConcreteSection> copies_;  // of work_, for checks side by side
};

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
    // The programme holds at least the band's two rows of each target.
    const std::size_t rows_n = 2 * targets.size();
    VARNOK_CHECK(check_tableau(rows_n, sized.size() + rows_n));

    ZoneSizer sizer(section, targets, options, prestress, std::move(sized));
    VARNOK_TRY(Sized start, sizer.grow());
    VARNOK_TRY(ZoneSizer::Programme run, sizer.programme(std::move(start)));
    // The check is of the areas reported: raised to the crack-control floor, and held.
    Sized held = std::move(run.at);
    bool settled = false;
    if (options.max_iter > 0) {
        VARNOK_TRY(held, sizer.hold(std::move(held)));
        settled = sizer.closing_moves(held);
    }
    const double least = options.crack_control_min_area.value_or(0.0);
    const std::vector<double> before = held.areas;
    if (least > 0.0)
        for (double& a : held.areas) a = std::max(a, least);
    const std::vector<double> floored = held.areas;
    if (options.max_iter == 0 || floored != before) {
        VARNOK_TRY(held, sizer.hold(std::move(held)));
    }
    const bool regrown = held.areas != floored;
    VARNOK_CHECK(sizer.within_concrete(held));

    ZoneSizingResult out;
    for (std::size_t z = 0; z < sizer.zones(); ++z) {
        out.per_zone.emplace_back(sizer.name(z), held.areas[z]);
        out.total += held.areas[z];
    }
    out.iterations = run.iterations;
    out.converged = settled && !regrown;
    out.residual = 0.0;
    if (options.max_iter == 0)
        out.cause = "max_iter is 0: no linear programme was solved and no closing move tried, so the areas are the "
                    "starting ones (grown until every target holds) and may be far from the least";
    else if (regrown)
        out.cause = "the areas raised to crack_control_min_area left a target outside the strain limits, and every "
                    "zone grew by the least common factor that holds it, so the areas may not be the least";
    else if (!settled)
        out.cause = fmt::format(
            "the closing moves still lowered the total after {} sweeps; every target holds, but the areas may not "
            "be the least",
            kClosingSweeps);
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
