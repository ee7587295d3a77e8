#include "core/rc/ec2/service_check.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/format.hpp"
#include "core/geometry/geometry.hpp"
#include "core/geometry/half_plane.hpp"
#include "core/geometry/hull.hpp"
#include "core/geometry/vector.hpp"
#include "core/properties/principal.hpp"
#include "core/rc/frame.hpp"
#include "core/rc/stress.hpp"

namespace varnok::rc::ec2 {

std::optional<SlsCombination> parse_sls_combination(std::string_view word) {
    const std::string w = ascii_lower(word);
    if (w == "characteristic" || w == "char") return SlsCombination::Characteristic;
    if (w == "frequent" || w == "freq") return SlsCombination::Frequent;
    if (w == "quasi_permanent" || w == "quasi-permanent" || w == "qp") return SlsCombination::QuasiPermanent;
    return std::nullopt;
}

std::string unknown_sls_combination_message(std::string_view word) {
    return fmt::format("unknown SLS combination {:?}", ascii_lower(word));
}

Status require_f_ck(const material::ConcreteMaterial& card, std::string_view check, std::string_view limit) {
    if (card.f_ck > 0.0) return {};
    return error::unsupported(fmt::format(
        "{}: the concrete card is a user law with no characteristic strength f_ck; its {} is undefined", check,
        limit));
}

Status require_f_ctm(const material::ConcreteMaterial& card, std::string_view check, std::string_view limit) {
    if (card.f_ctm > 0.0) return {};
    return error::unsupported(fmt::format(
        "{}: the concrete card is a user law with no mean tensile strength f_ctm; its {} is undefined", check,
        limit));
}

namespace {

template <class Require>
Status require_at_vertices(const ConcreteSection& section, const Require& require) {
    // Where every card has its grade no vertex need be placed.
    bool all = require(section.material).ok();
    for (const ConcreteRegion& r : section.regions) all = all && require(r.material).ok();
    if (all) return {};
    const ConcreteAt card_at(section);
    std::vector<const material::ConcreteMaterial*> cards;
    const auto ring = [&](const Ring& r) -> Status {
        for (const Point& p : r) {
            card_at.around(p, cards);
            for (const material::ConcreteMaterial* card : cards) VARNOK_CHECK(require(*card));
        }
        return {};
    };
    VARNOK_CHECK(ring(section.outer));
    for (const ConcreteRegion& r : section.regions) VARNOK_CHECK(ring(r.ring));
    return {};
}

}  // namespace

Status require_f_ck_at_vertices(const ConcreteSection& section, std::string_view check, std::string_view limit) {
    return require_at_vertices(section, [&](const material::ConcreteMaterial& c) { return require_f_ck(c, check, limit); });
}

Status require_f_ctm_at_vertices(const ConcreteSection& section, std::string_view check, std::string_view limit) {
    return require_at_vertices(section,
                               [&](const material::ConcreteMaterial& c) { return require_f_ctm(c, check, limit); });
}

namespace {

// 7.2(5): the card's coefficient for the combination, else its absolute limit, else
// k_sls_steel f_yk; a pile factor caps it.
double steel_limit(const material::SteelMaterial& s, const Ec2Params& params, SlsCombination combination) {
    std::optional<double> coeff;
    switch (combination) {
        case SlsCombination::Characteristic: coeff = s.els_char_coeff; break;
        case SlsCombination::Frequent: coeff = s.els_freq_coeff; break;
        case SlsCombination::QuasiPermanent: coeff = s.els_qp_coeff; break;
    }
    double limit = coeff ? *coeff * s.f_yk : s.sls_stress_limit ? *s.sls_stress_limit : params.k_sls_steel * s.f_yk;
    if (s.section_pieu) limit = std::min(limit, *s.section_pieu * s.f_yk);
    return limit;
}

// 7.2(2), 7.2(3): the card's overrides win; the characteristic one also serves the
// frequent combination.
double concrete_coefficient(const material::ConcreteMaterial& c, const Ec2Params& params,
                            SlsCombination combination) {
    switch (combination) {
        case SlsCombination::Characteristic: return c.sls_char_coeff.value_or(params.k_sls_char);
        case SlsCombination::Frequent: return c.sls_char_coeff.value_or(params.k_sls_freq);
        case SlsCombination::QuasiPermanent: return c.sls_qp_coeff.value_or(params.k_sls_qp);
    }
    return params.k_sls_char;
}

// 7.2(2): each concrete against its own grade. A vertex of the outline or of a region
// is read with the card of the innermost region that holds it (the base card where none
// does), its compression E_cm |eps| on the linear service law; the point nearest its
// limit gives sigma_c and sigma_c_limit.
void concrete_nearest_limit(const ConcreteSection& section, const Ec2Params& params, SlsCombination combination,
                            const StrainPlane& plane, SlsStressVerdict& v) {
    const ConcreteAt card_at(section);
    double worst = -1.0;
    v.sigma_c = 0.0;
    v.sigma_c_limit = concrete_coefficient(section.material, params, combination) * section.material.f_ck;
    std::vector<const material::ConcreteMaterial*> cards;
    const auto take = [&](const Ring& ring) {
        for (const Point& p : ring) {
            card_at.around(p, cards);
            for (const material::ConcreteMaterial* card : cards) {
                const double stress = std::max(0.0, -card->e_cm * plane.at(p.x, p.y));
                const double limit = concrete_coefficient(*card, params, combination) * card->f_ck;
                keep_nearest_limit(stress, limit, worst, v.sigma_c, v.sigma_c_limit);
            }
        }
    };
    take(section.outer);
    for (const ConcreteRegion& r : section.regions) take(r.ring);
}

}  // namespace

Status require_sls_limits(const ConcreteSection& section, std::string_view check, std::string_view limit) {
    // A pile's limits come from its own fck*; any other section reads each concrete's f_ck.
    if (section.kind.kind == SectionType::Kind::Pile) return {};
    return require_f_ck_at_vertices(section, check, limit);
}

Result<SlsStressVerdict> sls_stress(const ConcreteSection& section, const Ec2Params& params,
                                    const EffortTriple& effort, SlsCombination combination, bool cracked) {
    VARNOK_CHECK(require_sls_limits(section, "sls_stress", "compression limit k f_ck"));
    auto solved = cracked ? elastic_cracked_stress(section, effort) : elastic_uncracked_stress(section, effort);
    if (!solved.ok()) return solved.error();
    return sls_verdict(section, params, solved.value(), combination);
}

Result<SlsStressVerdict> sls_stress_prestressed(const ConcreteSection& section, const Ec2Params& params,
                                                const EffortTriple& effort, SlsCombination combination,
                                                bool cracked, const PrestressState& state) {
    VARNOK_CHECK(require_sls_limits(section, "sls_stress", "compression limit k f_ck"));
    const Reconciliation at_e_cm{};
    auto solved = cracked ? elastic_cracked_stress_prestressed(section, effort, state, at_e_cm, 0.0)
                          : elastic_uncracked_stress_prestressed(section, effort, state, at_e_cm, 0.0);
    if (!solved.ok()) return solved.error();
    return sls_verdict(section, params, solved.value(), combination);
}

SlsStressVerdict sls_verdict(const ConcreteSection& section, const Ec2Params& params, const StressState& st,
                             SlsCombination combination) {
    SlsStressVerdict v;
    v.sigma_c = std::max(0.0, -st.concrete_stress_min);
    // 7.2(5) holds each bar to its own card: the bar nearest its limit speaks for all
    // (with none in tension, the tightest limit).
    double worst = -1.0;
    const std::size_t nb = std::min(st.bars.size(), section.bars.size());
    for (std::size_t i = 0; i < nb; ++i) {
        const double stress = std::max(0.0, st.bars[i].stress);
        const double limit = steel_limit(section.bars[i].steel, params, combination);
        keep_nearest_limit(stress, limit, worst, v.sigma_s, v.sigma_s_limit);
    }

    const material::ConcreteMaterial& c = section.material;
    if (section.kind.kind == SectionType::Kind::Pile) {
        const double k3 = section.kind.k3, fck_star = section.kind.fck_star;
        // fck* never exceeds f_ck, so a card without a grade leaves the pile's own limit.
        v.sigma_c_limit = c.f_ck > 0.0 ? std::min(0.6 * k3 * fck_star, 0.6 * c.f_ck) : 0.6 * k3 * fck_star;
        const SectionProperties gross = section.properties(false);
        const double eps = st.plane.eps0 + st.plane.chi_x * gross.cx + st.plane.chi_y * gross.cy;
        material::ConcreteMaterial linear = c;
        linear.law = material::ConcreteLaw::LinearNoTension;
        linear.refresh_breaks();
        v.sigma_c_mean = std::max(0.0, -linear.stress(eps));
        v.sigma_c_mean_limit = 0.3 * k3 * fck_star;
    } else {
        concrete_nearest_limit(section, params, combination, st.plane, v);
        v.sigma_c_mean_limit = std::numeric_limits<double>::infinity();
    }
    v.ok = v.sigma_c_mean <= v.sigma_c_mean_limit && v.sigma_c <= v.sigma_c_limit && v.sigma_s_limit >= v.sigma_s;
    return v;
}

namespace {

// The cracked plane is read as solved wherever it is determined. It is not where the
// compressed concrete carries nothing and the tension bars lie on one line (or at one
// point): any rotation about that line carries the action, and the solve returns one of
// them by round-off. Nothing and one line are taken to the solve's tolerance -- a
// compression resultant below this share of the bars' pull, bars within this fraction
// of the section's size of the line -- and the rotation left undetermined is dropped:
// the layer's uniform tension.
constexpr double kUnheldShare = 1e-6;
constexpr double kUnheldSpread = 1e-6;

// The direction across which the crack strips are measured, pointing to the most
// tensioned side. Bent, the lever arm of the internal couple: from the compression
// resultant to that of the tension bars, (S - N p_T) / C by equilibrium, which is
// (m_y, m_x) in pure bending; a strain plane tilted by bars off the axis of bending
// would put its most tensioned fibre at an unreinforced corner. Where the couple is
// lost in round-off (a compression resultant next to nothing), the plane's gradient,
// and failing that the section's thinnest direction.
Point crack_direction(const ConcreteSection& section, const StressState& st, const StrainPlane& plane,
                      const EffortTriple& effort, double extent, const std::vector<std::size_t>& tension) {
    double t = 0.0, tx = 0.0, ty = 0.0;
    for (std::size_t i : tension) {
        const double f = st.bars[i].stress * section.bars[i].area;
        t += f;
        tx += f * section.bars[i].x;
        ty += f * section.bars[i].y;
    }
    const double c = t - effort.n;  // the compression resultant's magnitude
    if (t > 0.0 && c > 1e-9 * t) {
        const double ax = effort.sx - effort.n * tx / t, ay = effort.sy - effort.n * ty / t;
        const double len = std::hypot(ax, ay);
        if (len > 1e-9 * (std::abs(effort.sx) + std::abs(effort.sy) + std::abs(effort.n) * extent))
            return {ax / len, ay / len};
    }
    const double g = std::hypot(plane.chi_x, plane.chi_y);
    const double eps = std::max(std::abs(plane.eps0), g * extent);
    if (g * extent > 1e-9 * eps) return {plane.chi_x / g, plane.chi_y / g};
    const SectionProperties gross = section.properties(false);
    // Along the major principal axis: across it the section is thinnest.
    const properties::PrincipalAxes axes = properties::principal_axes(gross.i_xx, gross.i_yy, gross.i_xy);
    if (axes.isotropic) return {0.0, 1.0};
    // The larger component positive, y at a tie (-pi/4).
    const double sign = axes.angle <= -std::numbers::pi / 4.0 ? -1.0 : 1.0;
    return {sign * std::cos(axes.angle), sign * std::sin(axes.angle)};
}

// A face named by its outward direction where it is one of the drawing's own.
std::string_view face_word(Point u) {
    if (u.y == -1.0) return "bottom";
    if (u.y == 1.0) return "top";
    if (u.x == -1.0) return "left";
    if (u.x == 1.0) return "right";
    return "tension";
}

// Area of the region where u . (p - origin) >= level, from each ring's part on that side,
// its shoelace taken about `origin` so that a drawing far from (0, 0) keeps its digits.
double area_beyond(const geometry::Polygons& polygons, Point u, double level, Point origin) {
    const auto part = [&](const Ring& ring) {
        const Ring cut = geometry::clip_half_plane(ring, origin, u, level);
        double twice = 0.0;
        for (std::size_t i = 0; i < cut.size(); ++i)
            twice += geometry::cross(geometry::sub(cut[i], origin), geometry::sub(cut[(i + 1) % cut.size()], origin));
        return std::abs(twice) / 2.0;
    };
    double area = 0.0;
    for (const geometry::Polygon& poly : polygons) {
        area += part(poly.exterior);
        for (const Ring& hole : poly.holes) area -= part(hole);
    }
    return std::max(area, 0.0);
}

// The outline's reach along a direction, max u . p over its vertices, in O(log n): the
// convex hull's vertex between the two hull edges whose normals bracket u.
class Reach {
public:
    Reach(const Ring& ring, Point origin) : hull_(geometry::convex_hull(Ring(ring.begin(), ring.end()))) {
        if (hull_.size() < 3) return;  // no area: every vertex is read
        double previous = 0.0;
        for (std::size_t j = 0; j < hull_.size(); ++j) {
            const Point e = geometry::sub(hull_[(j + 1) % hull_.size()], hull_[j]);
            double angle = std::atan2(-e.x, e.y);
            while (j > 0 && angle < previous) angle += 2.0 * std::numbers::pi;
            angles_.push_back(angle);
            previous = angle;
        }
        const std::size_t m = hull_.size();
        for (const Point& p : hull_) rel_.push_back(geometry::sub(p, origin));
        sums_.assign(2 * m + 1, 0.0);
        for (std::size_t j = 0; j < 2 * m; ++j)
            sums_[j + 1] = sums_[j] + geometry::cross(rel_[j % m], rel_[(j + 1) % m]);
        hull_area_ = 0.5 * sums_[m];
    }

    double along(Point u) const { return dot(u, hull_[support(u)]); }

    // The outward normals of the hull's edges, each once (the hull has no collinear
    // corners).
    std::vector<Point> faces() const {
        std::vector<Point> out;
        if (angles_.empty()) return out;
        for (std::size_t j = 0; j < hull_.size(); ++j) {
            const Point e = geometry::sub(hull_[(j + 1) % hull_.size()], hull_[j]);
            const double len = std::hypot(e.x, e.y);
            out.push_back(Point{e.y / len, -e.x / len});
        }
        return out;
    }

    // The area of the hull beyond u . (p - origin) >= level, in O(log n): the run of
    // vertices beyond, found by bisection on either side of the reach, and the shoelace
    // of that run read from running sums.
    double hull_area_beyond(Point u, double level) const {
        const std::size_t m = hull_.size();
        if (angles_.empty()) return 0.0;
        const auto t = [&](std::size_t j) { return dot(u, rel_[j % m]); };
        const std::size_t hi = support(u), lo = support(Point{-u.x, -u.y});
        if (!(t(hi) > level)) return 0.0;
        if (t(lo) >= level) return hull_area_;
        // From hi on to lo the depth falls: the first vertex short of the level.
        std::size_t a = 0, b = (lo + m - hi) % m;
        while (a < b) {
            const std::size_t c = (a + b) / 2;
            if (t(hi + c) < level) b = c;
            else a = c + 1;
        }
        const std::size_t out_at = hi + a;
        // From lo on to hi it rises: the first vertex at the level.
        a = 0;
        b = (hi + m - lo) % m;
        while (a < b) {
            const std::size_t c = (a + b) / 2;
            if (t(lo + c) >= level) b = c;
            else a = c + 1;
        }
        const std::size_t in_at = lo + a;
        const auto cut = [&](std::size_t j, std::size_t k) {
            const Point p = rel_[j % m], q = rel_[k % m];
            const double f = (t(j) - level) / (t(j) - t(k));
            return Point{p.x + f * (q.x - p.x), p.y + f * (q.y - p.y)};
        };
        const Point enter = cut(in_at + m - 1, in_at), leave = cut(out_at + m - 1, out_at);
        const std::size_t first = in_at % m, last = (out_at + m - 1) % m;
        const double run = sums_[first + (last + m - first) % m] - sums_[first];
        const double twice = geometry::cross(enter, rel_[first]) + run + geometry::cross(rel_[last], leave) +
                             geometry::cross(leave, enter);
        return std::max(0.0, 0.5 * twice);
    }

    double hull_area() const { return hull_area_; }

private:
    static double dot(Point u, Point p) { return u.x * p.x + u.y * p.y; }

    // The hull vertex farthest along u: the one between the two hull edges whose normals
    // bracket u, or a neighbour of it against round-off in the angles.
    std::size_t support(Point u) const {
        const std::size_t m = hull_.size();
        if (angles_.empty()) {
            std::size_t best = 0;
            for (std::size_t j = 1; j < m; ++j)
                if (dot(u, hull_[j]) > dot(u, hull_[best])) best = j;
            return best;
        }
        double angle = std::atan2(u.y, u.x);
        while (angle < angles_.front()) angle += 2.0 * std::numbers::pi;
        while (angle >= angles_.front() + 2.0 * std::numbers::pi) angle -= 2.0 * std::numbers::pi;
        const std::size_t j =
            static_cast<std::size_t>(std::lower_bound(angles_.begin(), angles_.end(), angle) - angles_.begin()) % m;
        std::size_t best = j;
        for (std::size_t k : {(j + m - 1) % m, (j + 1) % m})
            if (dot(u, hull_[k]) > dot(u, hull_[best])) best = k;
        return best;
    }

    std::vector<Point> hull_;
    std::vector<Point> rel_;  // the hull from the origin
    std::vector<double> angles_;
    std::vector<double> sums_;  // running twice-areas of the hull's edges, twice round
    double hull_area_ = 0.0;
};

// The concrete the strips are cut from. Depths u . (p - origin) are measured from the
// drawing's centre.
struct Outline {
    geometry::Geometry geometry;
    Point origin;
    double extent;
    Reach reach;
    bool convex;  // one ring, no holes, its own hull: its strips are read in log time

    double depth(Point u, const Bar& b) const { return u.x * (b.x - origin.x) + u.y * (b.y - origin.y); }

    // The outline's nearest and farthest depth along u.
    std::pair<double, double> across(Point u) const {
        const double shift = u.x * origin.x + u.y * origin.y;
        return {-reach.along(Point{-u.x, -u.y}) - shift, reach.along(u) - shift};
    }

    double area_beyond(Point u, double level) const {
        return convex ? reach.hull_area_beyond(u, level)
                      : ::varnok::rc::ec2::area_beyond(geometry.polygons(), u, level, origin);
    }
};

Result<Outline> outline_of(const ConcreteSection& section) {
    VARNOK_TRY(geometry::Geometry g, geometry::Geometry::from_contours({section.outer}, section.holes));
    const geometry::Bounds box = g.bounds();
    const Point origin{0.5 * (box.xmin + box.xmax), 0.5 * (box.ymin + box.ymax)};
    Reach reach(section.outer, origin);
    const geometry::Polygons& polygons = g.polygons();
    const bool convex = polygons.size() == 1 && polygons.front().holes.empty() &&
                        std::abs(reach.hull_area() - g.area()) <= 1e-9 * g.area();
    const double extent = std::hypot(box.xmax - box.xmin, box.ymax - box.ymin);
    return Outline{std::move(g), origin, extent, std::move(reach), convex};
}

// The bars under the cracked plane: those in tension, and those on the neutral axis (a
// strain within round-off of none, which a hair of the action puts on either side).
struct Steel {
    std::vector<std::size_t> tension;
    std::vector<std::size_t> neutral;
};

Steel steel_under(const ConcreteSection& section, const StressState& st) {
    double scale = 0.0;
    for (const Point& p : section.outer) scale = std::max(scale, std::abs(st.plane.at(p.x, p.y)));
    const double tol = 1e-9 * scale;
    Steel steel;
    const std::size_t n = std::min(section.bars.size(), st.bars.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double e = st.bars[i].strain;
        if (e > tol) steel.tension.push_back(i);
        else if (e >= -tol) steel.neutral.push_back(i);
    }
    return steel;
}

// The plane the strips are read from: the cracked plane, without the rotation it leaves
// undetermined (kUnheldShare, kUnheldSpread) about the tension bars' principal
// directions; the strain at the bars' centroid is kept.
StrainPlane reading_plane(const ConcreteSection& section, const StressState& st, const EffortTriple& effort,
                          const std::vector<std::size_t>& tension, double extent) {
    double t = 0.0, a = 0.0, ax = 0.0, ay = 0.0;
    for (std::size_t i : tension) {
        const Bar& b = section.bars[i];
        t += std::max(st.bars[i].stress, 0.0) * b.area;
        a += b.area;
        ax += b.area * b.x;
        ay += b.area * b.y;
    }
    if (!(t > 0.0) || !(a > 0.0) || !(extent > 0.0)) return st.plane;
    if (t - effort.n > kUnheldShare * t) return st.plane;  // the compressed concrete holds it
    const Point c{ax / a, ay / a};
    double sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (std::size_t i : tension) {
        const Bar& b = section.bars[i];
        sxx += b.area * (b.x - c.x) * (b.x - c.x);
        syy += b.area * (b.y - c.y) * (b.y - c.y);
        sxy += b.area * (b.x - c.x) * (b.y - c.y);
    }
    const double angle = 0.5 * std::atan2(2.0 * sxy, sxx - syy);
    const Point along{std::cos(angle), std::sin(angle)}, normal{-along.y, along.x};
    double across_line = 0.0, along_line = 0.0;  // the bars' spread across and along their line
    for (std::size_t i : tension) {
        const Point d = geometry::sub(Point{section.bars[i].x, section.bars[i].y}, c);
        across_line = std::max(across_line, std::abs(geometry::dot(d, normal)));
        along_line = std::max(along_line, std::abs(geometry::dot(d, along)));
    }
    const bool held_normal = across_line > kUnheldSpread * extent, held_along = along_line > kUnheldSpread * extent;
    if (held_normal && held_along) return st.plane;
    const Point g{st.plane.chi_x, st.plane.chi_y};
    const double g_along = held_along ? geometry::dot(g, along) : 0.0;
    const double g_normal = held_normal ? geometry::dot(g, normal) : 0.0;
    const Point kept{g_along * along.x + g_normal * normal.x, g_along * along.y + g_normal * normal.y};
    const double at_c = st.plane.at(c.x, c.y);
    return StrainPlane{at_c - kept.x * c.x - kept.y * c.y, kept.x, kept.y};
}

// 7.3.4(3): the greater and lesser strains at the section's boundaries.
std::pair<double, double> boundary_strains(const ConcreteSection& section, const StrainPlane& plane) {
    double eps_1 = -std::numeric_limits<double>::infinity();
    double eps_2 = std::numeric_limits<double>::infinity();
    const auto boundary = [&](const Ring& ring) {
        for (const Point& p : ring) {
            const double e = plane.at(p.x, p.y);
            eps_1 = std::max(eps_1, e);
            eps_2 = std::min(eps_2, e);
        }
    };
    boundary(section.outer);
    for (const Ring& hole : section.holes) boundary(hole);
    return {eps_1, eps_2};
}

double diameter(const Bar& b) { return std::sqrt(4.0 * b.area / std::numbers::pi); }

// The strips along the faces of the outline, read with the section's bars.
class StripReader {
public:
    StripReader(const ConcreteSection& section, const StressState& st, const Outline& outline, const Steel& steel,
                double eps_1, double eps_2)
        : section_(section), st_(st), outline_(outline), steel_(steel), eps_1_(eps_1), eps_2_(eps_2) {}

    // The strip along the face whose outward normal is u: d at the resultant of the
    // tension in `own` (a bar that carries next to none, as on the neutral axis, does
    // not move it), h_c,ef of 7.3.2(3) without the (h - x) / 3 term, and A_s the bars
    // of `pool` within it. A bar on the strip's edge, or on the neutral axis within it,
    // lies where a hair of the action puts it in or out: each way is read, and the
    // widest governs. The bars in tension of `own` stand in where none lies within.
    Result<std::vector<CrackGeometry>> read(Point u, const std::vector<std::size_t>& own,
                                            const std::vector<std::size_t>& pool, bool midline_shared) const {
        const auto [t_min, t_max] = outline_.across(u);
        const double h = t_max - t_min, slack = 1e-7 * h;
        const double t_s = resultant_depth(u, own);
        CrackGeometry base;
        base.eps_1 = eps_1_;
        base.eps_2 = eps_2_;
        base.d = t_s - t_min;
        const double h_minus_d = t_max - t_s;
        base.h_c_ef = h_minus_d > 1e-9 * h ? std::min(2.5 * h_minus_d, h / 2.0) : 0.0;
        const double edge = t_max - base.h_c_ef;
        base.a_c_eff = base.h_c_ef > 0.0 ? outline_.area_beyond(u, edge) : 0.0;
        // Bars in tension with no concrete around them: a width of 0 would pass what
        // cannot be checked.
        if (!(base.a_c_eff > 0.0))
            return error::unsupported(fmt::format(
                "crack width: the tension bars' centroid lies on or outside the {} face, leaving no effective "
                "tension area",
                face_word(u)));

        const Placed placed = place(u, pool, edge, slack);
        // The edge at mid-depth of a member in tension is also the opposite face's: its
        // bars are held half by each.
        const bool halves = midline_shared && 2.5 * h_minus_d >= h / 2.0;
        std::vector<CrackGeometry> out;
        for (int edge_way = 0; edge_way < (placed.on_edge.empty() ? 1 : halves ? 3 : 2); ++edge_way) {
            for (int axis_way = 0; axis_way < (placed.on_axis.empty() ? 1 : 2); ++axis_way) {
                std::vector<std::pair<std::size_t, double>> held;  // bar, share of its area
                for (std::size_t i : placed.within) held.emplace_back(i, 1.0);
                if (edge_way > 0)
                    for (std::size_t i : placed.on_edge) held.emplace_back(i, edge_way == 2 ? 0.5 : 1.0);
                if (axis_way > 0)
                    for (std::size_t i : placed.on_axis) held.emplace_back(i, 1.0);
                if (held.empty())
                    for (std::size_t i : own) held.emplace_back(i, 1.0);
                out.push_back(with_steel(base, u, t_max, held));
            }
        }
        return out;
    }

private:
    // The bars of a pool by where they lie against a strip's edge.
    struct Placed {
        std::vector<std::size_t> within, on_edge, on_axis;
    };

    Placed place(Point u, const std::vector<std::size_t>& pool, double edge, double slack) const {
        Placed placed;
        for (std::size_t i : pool) {
            const double t = outline_.depth(u, section_.bars[i]);
            if (t < edge - slack) continue;
            if (t <= edge + slack) placed.on_edge.push_back(i);
            else if (neutral(i)) placed.on_axis.push_back(i);
            else placed.within.push_back(i);
        }
        return placed;
    }

    bool neutral(std::size_t i) const {
        return std::binary_search(steel_.neutral.begin(), steel_.neutral.end(), i);
    }

    double resultant_depth(Point u, const std::vector<std::size_t>& own) const {
        double f = 0.0, ft = 0.0, a = 0.0, at = 0.0;
        for (std::size_t i : own) {
            const Bar& b = section_.bars[i];
            const double t = outline_.depth(u, b);
            const double force = b.area * std::max(st_.bars[i].stress, 0.0);
            f += force;
            ft += force * t;
            a += b.area;
            at += b.area * t;
        }
        return f > 0.0 ? ft / f : at / a;
    }

    // Eq 7.12 and the face's steel: sigma_s the largest stress of the held bars, the
    // clear cover to the nearest of them.
    CrackGeometry with_steel(CrackGeometry out, Point u, double t_max,
                             const std::vector<std::pair<std::size_t, double>>& held) const {
        double sigma = 0.0, sum_phi = 0.0, sum_phi2 = 0.0, nearest = std::numeric_limits<double>::infinity();
        for (const auto& [i, share] : held) {
            const Bar& b = section_.bars[i];
            out.a_s += share * b.area;
            sigma = std::max(sigma, st_.bars[i].stress);
            const double phi = diameter(b);
            sum_phi += share * phi;
            sum_phi2 += share * phi * phi;
            nearest = std::min(nearest, t_max - outline_.depth(u, b));
        }
        out.sigma_s = sigma;
        out.phi_eq = sum_phi > 0.0 ? sum_phi2 / sum_phi : 0.0;
        out.cover = std::max(0.0, nearest - out.phi_eq / 2.0);
        out.rho_p_eff = out.a_s / out.a_c_eff;
        const auto pulled =
            std::find_if(held.begin(), held.end(), [&](const auto& bar) { return st_.bars[bar.first].strain > 0.0; });
        out.e_s = section_.bars[(pulled != held.end() ? *pulled : held.front()).first].steel.e_s;
        // The concrete that cracks is the one around the bars: of the cards holding them,
        // the one that stiffens the least, k_t f_ct,eff / rho_p,eff (1 + alpha_e rho_p,eff)
        // of Eq 7.9 being the strain it takes off.
        const ConcreteAt card_at(section_);
        const material::ConcreteMaterial* card = nullptr;
        double least = std::numeric_limits<double>::infinity();
        std::vector<const material::ConcreteMaterial*> cards;
        for (const auto& [i, share] : held) {
            card_at.around(Point{section_.bars[i].x, section_.bars[i].y}, cards);
            for (const material::ConcreteMaterial* c : cards) {
                const double stiffening = c->f_ctm * (1.0 + out.e_s / c->e_cm * out.rho_p_eff);
                if (!card || stiffening < least) {
                    least = stiffening;
                    card = c;
                }
            }
        }
        if (!card) card = &section_.material;
        out.alpha_e = out.e_s / card->e_cm;
        out.f_ct_eff = card->f_ctm;
        return out;
    }

    const ConcreteSection& section_;
    const StressState& st_;
    const Outline& outline_;
    const Steel& steel_;
    double eps_1_, eps_2_;
};

// All in tension (Figure 7.1(c)): every face of the outline's hull that has tension bars
// near it, each read with its own. A bar is near a face when it lies no more than its
// diameter deeper below it than below the face it is nearest to: the corner bars of
// every face of a tie, not the end bar of a slab's layer seen from the slab's edge.
Result<std::vector<CrackGeometry>> tension_strips(const StripReader& reader, const Outline& outline,
                                                  const ConcreteSection& section, const Steel& steel) {
    const std::vector<Point> faces = outline.reach.faces();
    std::vector<double> reach(faces.size());  // each face's depth from the centre
    std::vector<double> least(steel.tension.size(), std::numeric_limits<double>::infinity());
    for (std::size_t f = 0; f < faces.size(); ++f) {
        reach[f] = outline.across(faces[f]).second;
        for (std::size_t k = 0; k < steel.tension.size(); ++k)
            least[k] = std::min(least[k], reach[f] - outline.depth(faces[f], section.bars[steel.tension[k]]));
    }
    const double slack = 1e-7 * outline.extent;
    std::vector<CrackGeometry> out;
    std::vector<std::size_t> own;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        own.clear();
        for (std::size_t k = 0; k < steel.tension.size(); ++k) {
            const Bar& b = section.bars[steel.tension[k]];
            if (reach[f] - outline.depth(faces[f], b) <= least[k] + diameter(b) + slack)
                own.push_back(steel.tension[k]);
        }
        if (own.empty()) continue;
        VARNOK_TRY(std::vector<CrackGeometry> strips, reader.read(faces[f], own, steel.tension, true));
        out.insert(out.end(), strips.begin(), strips.end());
    }
    return out;
}

}  // namespace

Result<std::vector<CrackGeometry>> crack_geometry(const ConcreteSection& section, const EffortTriple& effort) {
    auto solved = elastic_cracked_stress(section, effort);
    if (!solved.ok()) return solved.error();
    const StressState& st = solved.value();

    const Steel steel = steel_under(section, st);
    double a_s = 0.0;
    for (std::size_t i : steel.tension) a_s += section.bars[i].area;
    if (steel.tension.empty() || !(a_s > 0.0)) return std::vector<CrackGeometry>{};

    VARNOK_TRY(const Outline outline, outline_of(section));
    const StrainPlane plane = reading_plane(section, st, effort, steel.tension, outline.extent);
    const auto [eps_1, eps_2] = boundary_strains(section, plane);
    const StripReader reader(section, st, outline, steel, eps_1, eps_2);
    if (eps_2 > 0.0) return tension_strips(reader, outline, section, steel);

    // Bent, one face is in tension: the one the internal lever arm points to. 7.3.2(3),
    // 7.3.4(2): A_s is the tension steel within A_c,eff.
    const Point u = crack_direction(section, st, plane, effort, outline.extent, steel.tension);
    std::vector<std::size_t> pool = steel.tension;
    pool.insert(pool.end(), steel.neutral.begin(), steel.neutral.end());
    return reader.read(u, steel.tension, pool, false);
}

namespace {

CrackWidth face_width(const CrackGeometry* g, const CrackCoefficients& k, double kt, double w_max) {
    if (!g) return {0.0, 0.0, 0.0, crack_width_ok(0.0, w_max)};
    // 7.3.4(3): `k.k2` in bending, Eq 7.13 where the whole section is in tension.
    CrackCoefficients coefficients = k;
    if (g->eps_2 > 0.0) coefficients.k2 = (g->eps_1 + g->eps_2) / (2.0 * g->eps_1);
    return crack_width(g->sigma_s, g->cover, g->phi_eq, g->rho_p_eff, g->f_ct_eff, g->alpha_e, g->e_s, kt, w_max,
                       coefficients);
}

}  // namespace

CrackWidth crack_width_of(const std::vector<CrackGeometry>& faces, const CrackCoefficients& k, double kt,
                          double w_max) {
    if (faces.empty()) return face_width(nullptr, k, kt, w_max);
    std::optional<CrackWidth> worst;
    for (const CrackGeometry& face : faces) {
        const CrackWidth w = face_width(&face, k, kt, w_max);
        // A NaN width is kept: it passes nothing.
        if (!worst || !(w.w_k <= worst->w_k) || (w.w_k == worst->w_k && w.s_r_max > worst->s_r_max)) worst = w;
        if (std::isnan(worst->w_k)) break;
    }
    return *worst;
}

}  // namespace varnok::rc::ec2
