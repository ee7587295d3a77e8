#include "core/rc/ec2/service_check.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/format.hpp"
#include "core/geometry/geometry.hpp"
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

}  // namespace

Result<SlsStressVerdict> sls_stress(const ConcreteSection& section, const Ec2Params& params,
                                    const EffortTriple& effort, SlsCombination combination, bool cracked) {
    auto solved = cracked ? elastic_cracked_stress(section, effort) : elastic_uncracked_stress(section, effort);
    if (!solved.ok()) return solved.error();
    return sls_verdict(section, params, solved.value(), combination);
}

Result<SlsStressVerdict> sls_stress_prestressed(const ConcreteSection& section, const Ec2Params& params,
                                                const EffortTriple& effort, SlsCombination combination,
                                                bool cracked, const PrestressState& state) {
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
    for (const BarStress& b : st.bars) v.sigma_s = std::max(v.sigma_s, b.stress);
    v.sigma_s_limit = section.bars.empty() ? 0.0 : steel_limit(section.bars.front().steel, params, combination);

    const material::ConcreteMaterial& c = section.material;
    if (section.kind.kind == SectionType::Kind::Pile) {
        const double k3 = section.kind.k3, fck_star = section.kind.fck_star;
        v.sigma_c_limit = std::min(0.6 * k3 * fck_star, 0.6 * c.f_ck);
        const SectionProperties gross = section.properties(false);
        const double eps = st.plane.eps0 + st.plane.chi_x * gross.cx + st.plane.chi_y * gross.cy;
        material::ConcreteMaterial linear = c;
        linear.law = material::ConcreteLaw::LinearNoTension;
        linear.refresh_breaks();
        v.sigma_c_mean = std::max(0.0, -linear.stress(eps));
        v.sigma_c_mean_limit = 0.3 * k3 * fck_star;
    } else {
        v.sigma_c_limit = concrete_coefficient(c, params, combination) * c.f_ck;
        v.sigma_c_mean_limit = std::numeric_limits<double>::infinity();
    }
    v.ok = v.sigma_c_mean <= v.sigma_c_mean_limit && v.sigma_c <= v.sigma_c_limit && v.sigma_s_limit >= v.sigma_s;
    return v;
}

namespace {

// The direction across which the crack strips are measured, pointing to the most
// tensioned side. Bent, the lever arm of the internal couple: from the compression
// resultant to that of the tension bars, (S - N p_T) / C by equilibrium, which is
// (m_y, m_x) in pure bending; a strain plane tilted by bars off the axis of bending
// would put its most tensioned fibre at an unreinforced corner. Where the couple is
// lost in round-off (a compression resultant next to nothing), the plane's gradient,
// and failing that the section's thinnest direction. (All in tension, the faces of
// `thickness_faces` are read instead.)
Point crack_direction(const ConcreteSection& section, const StressState& st, const EffortTriple& effort,
                      bool whole, double extent, const std::vector<std::size_t>& tension) {
    if (!whole) {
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
    }
    const StrainPlane& p = st.plane;
    const double g = std::hypot(p.chi_x, p.chi_y);
    const double eps = std::max(std::abs(p.eps0), g * extent);
    if (g * extent > 1e-9 * eps) return {p.chi_x / g, p.chi_y / g};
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

// Area of the region where u . (p - origin) >= level: each ring clipped by the
// half-plane (the clipped ring's shoelace area is that of the part, even for a concave
// ring), measured from `origin` so that a drawing far from (0, 0) keeps its digits.
double area_beyond(const geometry::Polygons& polygons, Point u, double level, Point origin) {
    const auto clipped = [&](const Ring& ring) {
        double twice = 0.0;
        const std::size_t m = ring.size();
        bool have = false;
        Point first{}, prev{};
        const auto emit = [&](Point p) {
            if (have) twice += prev.x * p.y - prev.y * p.x;
            else first = p;
            prev = p;
            have = true;
        };
        for (std::size_t i = 0; i < m; ++i) {
            const Point p{ring[i].x - origin.x, ring[i].y - origin.y};
            const Point q{ring[(i + 1) % m].x - origin.x, ring[(i + 1) % m].y - origin.y};
            const double dp = u.x * p.x + u.y * p.y - level, dq = u.x * q.x + u.y * q.y - level;
            if (dp >= 0.0) emit(p);
            if ((dp >= 0.0) != (dq >= 0.0)) {
                const double f = dp / (dp - dq);
                emit(Point{p.x + f * (q.x - p.x), p.y + f * (q.y - p.y)});
            }
        }
        if (have) twice += prev.x * first.y - prev.y * first.x;
        return std::abs(twice) / 2.0;
    };
    double area = 0.0;
    for (const geometry::Polygon& poly : polygons) {
        area += clipped(poly.exterior);
        for (const Ring& hole : poly.holes) area -= clipped(hole);
    }
    return std::max(area, 0.0);
}

// A tension bar read by one face, with its share (1, or 1/2 for a bar on the mid-depth
// line, which the faces on either side hold together).
struct FaceBar {
    std::size_t i;
    double share;
};

// The outline's reach along a direction, max u . p over its vertices, in O(log n): the
// convex hull's vertex between the two hull edges whose normals bracket u.
class Reach {
public:
    Reach(const Ring& ring, Point origin) {
        std::vector<Point> pts(ring.begin(), ring.end());
        std::sort(pts.begin(), pts.end(), [](Point a, Point b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
        pts.erase(std::unique(pts.begin(), pts.end(), [](Point a, Point b) { return a.x == b.x && a.y == b.y; }),
                  pts.end());
        // Andrew's monotone chain, counter-clockwise, collinear points dropped.
        const auto turn = [](Point o, Point a, Point b) { return geometry::cross(geometry::sub(a, o), geometry::sub(b, o)); };
        for (int pass = 0; pass < 2; ++pass) {
            const std::size_t floor = hull_.size();
            for (std::size_t k = 0; k < pts.size(); ++k) {
                const Point p = pass == 0 ? pts[k] : pts[pts.size() - 1 - k];
                while (hull_.size() >= floor + 2 && turn(hull_[hull_.size() - 2], hull_.back(), p) <= 0.0)
                    hull_.pop_back();
                hull_.push_back(p);
            }
            hull_.pop_back();
        }
        if (hull_.size() < 3) {
            hull_ = pts;  // no area: every vertex is read
            return;
        }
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

// The faces a member in tension is read on: those across its thickness, the least width
// of the outline across one of its faces (an edge on its convex hull), and the faces
// opposite them. Every face at the least width counts (all four of a square, all of a
// regular polygon), so no drawing's axis decides.
std::vector<Point> thickness_faces(const Ring& outer, const Reach& reach, double extent) {
    const std::size_t m = outer.size();
    const double orientation = geometry::twice_signed_area(outer) >= 0.0 ? 1.0 : -1.0;
    const double slack = 1e-7 * extent;
    std::vector<std::pair<double, Point>> faces;  // (normal's angle, outward normal)
    std::vector<double> widths;
    double least = std::numeric_limits<double>::infinity();
    for (std::size_t e = 0; e < m; ++e) {
        const Point& p = outer[e];
        const Point& q = outer[(e + 1) % m];
        const double len = std::hypot(q.x - p.x, q.y - p.y);
        if (!(len > 0.0)) continue;
        const Point u{orientation * (q.y - p.y) / len, -orientation * (q.x - p.x) / len};
        const double level = std::min(u.x * p.x + u.y * p.y, u.x * q.x + u.y * q.y);
        if (reach.along(u) > level + slack) continue;
        faces.emplace_back(std::atan2(u.y, u.x), u);
        widths.push_back(level + reach.along(Point{-u.x, -u.y}));
        least = std::min(least, widths.back());
    }
    std::vector<std::pair<double, Point>> picked;
    const auto add = [&](Point u) { picked.emplace_back(std::atan2(u.y, u.x), u); };
    std::vector<std::pair<double, Point>> around = faces;
    std::sort(around.begin(), around.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::size_t k = around.size();
    for (std::size_t f = 0; f < faces.size(); ++f) {
        if (widths[f] > least + slack) continue;
        const Point u = faces[f].second;
        add(u);
        // The opposite surface: the faces turned most nearly against u (the parallel one
        // of a slab, the lower face of a tapered wall, both sides of a wedge's apex),
        // sought among the faces sorted by angle around -u.
        double target = faces[f].first + std::numbers::pi;
        if (target > std::numbers::pi) target -= 2.0 * std::numbers::pi;
        const std::size_t at = static_cast<std::size_t>(
            std::lower_bound(around.begin(), around.end(), target,
                             [](const auto& a, double t) { return a.first < t; }) -
            around.begin());
        const auto against = [&](std::size_t j) {
            const Point v = around[j % k].second;
            return -(u.x * v.x + u.y * v.y);
        };
        double best = -1.0;
        for (std::size_t j = at + k - 2; j <= at + k + 1; ++j) best = std::max(best, against(j));
        // Ties lie next to one another around -u.
        for (std::size_t j = at + k, seen = 0; seen < k && against(j) >= best - 1e-12; ++j, ++seen) add(around[j % k].second);
        for (std::size_t j = at + k - 1, seen = 0; seen < k && against(j) >= best - 1e-12; --j, ++seen)
            add(around[j % k].second);
    }
    // Each face once: the same normal met twice lies next to itself by angle.
    std::sort(picked.begin(), picked.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    const auto same = [](Point u, Point v) { return u.x * v.x + u.y * v.y > 1.0 - 1e-12; };
    std::vector<Point> out;
    for (const auto& [angle, u] : picked)
        if (out.empty() || !same(out.back(), u)) out.push_back(u);
    if (out.size() > 1 && same(out.back(), out.front())) out.pop_back();
    return out;
}

}  // namespace

Result<std::vector<CrackGeometry>> crack_geometry(const ConcreteSection& section, const EffortTriple& effort) {
    auto solved = elastic_cracked_stress(section, effort);
    if (!solved.ok()) return solved.error();
    const StressState& st = solved.value();

    const std::size_t n = std::min(section.bars.size(), st.bars.size());
    std::vector<std::size_t> tension;
    double a_s = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!(st.bars[i].strain > 0.0)) continue;
        tension.push_back(i);
        a_s += section.bars[i].area;
    }
    if (tension.empty() || !(a_s > 0.0)) return std::vector<CrackGeometry>{};

    auto built = geometry::Geometry::from_contours({section.outer}, section.holes);
    if (!built.ok()) return built.error();
    const geometry::Geometry& g = built.value();
    const geometry::Bounds box = g.bounds();
    const double extent = std::hypot(box.xmax - box.xmin, box.ymax - box.ymin);
    const Point origin{0.5 * (box.xmin + box.xmax), 0.5 * (box.ymin + box.ymax)};

    // 7.3.4(3): the greater and lesser strains at the section's boundaries.
    double eps_1 = -std::numeric_limits<double>::infinity();
    double eps_2 = std::numeric_limits<double>::infinity();
    const auto boundary = [&](const Ring& ring) {
        for (const Point& p : ring) {
            const double e = st.plane.at(p.x, p.y);
            eps_1 = std::max(eps_1, e);
            eps_2 = std::min(eps_2, e);
        }
    };
    boundary(section.outer);
    for (const Ring& hole : section.holes) boundary(hole);
    const bool whole = eps_2 > 0.0;

    // The strip along the face whose outward normal is u: d from `bars`, its tension
    // bars; A_s from those of `within` that the strip holds. Depths t = u . p are measured
    // from the drawing's centre.
    const Reach reach(section.outer, origin);
    // A convex outline without holes is its own hull: its strips are read in log time.
    const geometry::Polygons& polygons = g.polygons();
    const bool convex = polygons.size() == 1 && polygons.front().holes.empty() &&
                        std::abs(reach.hull_area() - g.area()) <= 1e-9 * g.area();
    const auto strip_along = [&](Point u, const std::vector<FaceBar>& bars,
                                 const std::vector<FaceBar>& within) -> Result<CrackGeometry> {
        const auto depth = [&](double x, double y) { return u.x * (x - origin.x) + u.y * (y - origin.y); };
        const double shift = u.x * origin.x + u.y * origin.y;
        const double t_max = reach.along(u) - shift, t_min = -reach.along(Point{-u.x, -u.y}) - shift;
        const double h = t_max - t_min;
        const double slack = 1e-7 * h;
        // d at the resultant of the bars' tension: a bar that carries next to none, as
        // on the neutral axis, does not move it.
        double f = 0.0, ft = 0.0, a = 0.0, at = 0.0;
        for (const FaceBar& fb : bars) {
            const Bar& b = section.bars[fb.i];
            const double t = depth(b.x, b.y);
            const double force = fb.share * b.area * std::max(st.bars[fb.i].stress, 0.0);
            f += force;
            ft += force * t;
            a += fb.share * b.area;
            at += fb.share * b.area * t;
        }
        const double t_s = f > 0.0 ? ft / f : at / a;
        CrackGeometry out;
        out.eps_1 = eps_1;
        out.eps_2 = eps_2;
        out.d = t_s - t_min;
        // 7.3.2(3) without the (h - x) / 3 term.
        const double h_minus_d = t_max - t_s;
        out.h_c_ef = h_minus_d > 1e-9 * h ? std::min(2.5 * h_minus_d, h / 2.0) : 0.0;
        const double edge = t_max - out.h_c_ef;
        out.a_c_eff = !(out.h_c_ef > 0.0) ? 0.0
                      : convex            ? reach.hull_area_beyond(u, edge)
                                          : area_beyond(polygons, u, edge, origin);
        // Bars in tension with no concrete around them: a width of 0 would pass what
        // cannot be checked.
        if (!(out.a_c_eff > 0.0))
            return error::unsupported(fmt::format(
                "crack width: the tension bars' centroid lies on or outside the {} face, leaving no effective "
                "tension area",
                face_word(u)));

        // 7.3.2(3): the bars within the effective area, a bar there that the neutral axis
        // crosses included, so that it changes nothing; all the tension bars where none
        // lies there (a face with no steel of its own, which the far bars barely hold).
        std::vector<FaceBar> held;
        for (const FaceBar& fb : within)
            if (depth(section.bars[fb.i].x, section.bars[fb.i].y) >= edge - slack) held.push_back(fb);
        if (held.empty()) held = bars;
        double sigma = 0.0, sum_phi = 0.0, sum_phi2 = 0.0, nearest = std::numeric_limits<double>::infinity();
        for (const FaceBar& fb : held) {
            const Bar& b = section.bars[fb.i];
            out.a_s += fb.share * b.area;
            sigma = std::max(sigma, st.bars[fb.i].stress);
            const double phi = std::sqrt(4.0 * b.area / std::numbers::pi);
            sum_phi += fb.share * phi;
            sum_phi2 += fb.share * phi * phi;
            nearest = std::min(nearest, t_max - depth(b.x, b.y));
        }
        out.sigma_s = sigma;
        out.phi_eq = sum_phi > 0.0 ? sum_phi2 / sum_phi : 0.0;  // Eq 7.12
        out.cover = std::max(0.0, nearest - out.phi_eq / 2.0);
        out.rho_p_eff = out.a_s / out.a_c_eff;
        const auto pulled = std::find_if(held.begin(), held.end(),
                                         [&](const FaceBar& fb) { return st.bars[fb.i].strain > 0.0; });
        out.e_s = section.bars[(pulled != held.end() ? *pulled : held.front()).i].steel.e_s;
        out.alpha_e = out.e_s / section.material.e_cm;
        out.f_ct_eff = section.material.f_ctm;
        return out;
    };

    std::vector<CrackGeometry> out;
    if (!whole) {
        // Bent, one face is in tension: the one the internal lever arm points to.
        const Point u = crack_direction(section, st, effort, false, extent, tension);
        std::vector<FaceBar> bars, every;
        for (std::size_t i : tension) bars.push_back({i, 1.0});
        for (std::size_t i = 0; i < n; ++i) every.push_back({i, 1.0});
        VARNOK_TRY(CrackGeometry face, strip_along(u, bars, every));
        out.push_back(face);
        return out;
    }
    // All in tension, each face across the member's thickness has its own strip (the upper
    // and lower surfaces of Figure 7.1(c)) with the bars in its half of the thickness; a
    // face with none there is held by no bar of its own.
    const std::vector<Point> faces = thickness_faces(section.outer, reach, extent);
    for (const Point& u : faces) {
        const double shift = u.x * origin.x + u.y * origin.y;
        const double t_max = reach.along(u) - shift, t_min = -reach.along(Point{-u.x, -u.y}) - shift;
        const double mid = 0.5 * (t_max + t_min), slack = 1e-7 * (t_max - t_min);
        std::vector<FaceBar> bars;
        for (std::size_t i : tension) {
            const double t = u.x * (section.bars[i].x - origin.x) + u.y * (section.bars[i].y - origin.y);
            if (t > mid + slack) bars.push_back({i, 1.0});
            else if (t >= mid - slack) bars.push_back({i, 0.5});
        }
        if (bars.empty()) continue;
        VARNOK_TRY(CrackGeometry face, strip_along(u, bars, bars));
        out.push_back(face);
    }
    // Bars in tension that no face's half holds (between the slopes of a wedge) are still
    // read: all of them on every face.
    if (out.empty()) {
        std::vector<FaceBar> bars;
        for (std::size_t i : tension) bars.push_back({i, 1.0});
        for (const Point& u : faces) {
            VARNOK_TRY(CrackGeometry face, strip_along(u, bars, bars));
            out.push_back(face);
        }
    }
    return out;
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
