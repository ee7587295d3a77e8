#include "core/rc/ec2/shear_check.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/format.hpp"
#include "core/geometry/geometry.hpp"
#include "core/geometry/vector.hpp"
#include "core/rc/frame.hpp"
#include "core/rc/monomial.hpp"
#include "core/rc/ring_kernel.hpp"
#include "core/rc/ultimate.hpp"
#include "core/rc/ec2/service_check.hpp"
#include "core/rc/ec2/shear.hpp"

namespace varnok::rc::ec2 {

namespace {

// The width of the section along the line at level y: the chords of the outer ring
// less those of the holes.
double width_at(const ConcreteSection& section, double y) {
    std::vector<double> xs;
    auto chords = [&](const Ring& ring) {
        xs.clear();
        const std::size_t n = ring.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Point& a = ring[i];
            const Point& b = ring[(i + 1) % n];
            if ((a.y <= y) != (b.y <= y)) xs.push_back(a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y));
        }
        std::sort(xs.begin(), xs.end());
        double w = 0.0;
        for (std::size_t i = 0; i + 1 < xs.size(); i += 2) w += xs[i + 1] - xs[i];
        return w;
    };
    double w = chords(section.outer);
    for (const Ring& h : section.holes) w -= chords(h);
    return w;
}

// The smallest width between the levels lo and hi (EN 1992-1-1 6.2.3(1): between the
// tension steel and the compression chord). The width of a polygon is linear between
// its vertex levels, so the ends of the band and the vertex levels within it (read
// just above and below, for a horizontal edge there) are the only candidates. The
// levels are read in one sweep that keeps only the edges crossing the current level:
// on a ring of n vertices that is a few edges a level, not n.
double narrowest_width(const ConcreteSection& section, double lo, double hi, double h) {
    const double eps = 1e-9 * h;
    std::vector<double> levels;
    const auto take = [&](double y) { levels.push_back(std::clamp(y, lo + eps, hi - eps)); };
    take(lo);
    take(hi);
    struct Edge {
        Point a, b;
        double y0, y1;  // the levels it crosses: y0 <= y < y1
        double sign;    // +1 where its crossing is a right end of the material, -1 a left one
    };
    std::vector<Edge> edges;
    const auto add_ring = [&](const Ring& ring, double weight) {
        const std::size_t n = ring.size();
        // A counter-clockwise ring bounds its inside on the right where it runs up.
        const double turn = geometry::twice_signed_area(ring) >= 0.0 ? 1.0 : -1.0;
        for (std::size_t i = 0; i < n; ++i) {
            const Point& a = ring[i];
            const Point& b = ring[(i + 1) % n];
            if (a.y > lo && a.y < hi) {
                take(a.y - eps);
                take(a.y + eps);
            }
            if (a.y == b.y) continue;
            const double up = b.y > a.y ? 1.0 : -1.0;
            edges.push_back(Edge{a, b, std::min(a.y, b.y), std::max(a.y, b.y), weight * turn * up});
        }
    };
    add_ring(section.outer, 1.0);
    for (const Ring& hole : section.holes) add_ring(hole, -1.0);
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    std::sort(edges.begin(), edges.end(), [](const Edge& p, const Edge& q) { return p.y0 < q.y0; });

    double least = std::numeric_limits<double>::infinity();
    std::vector<std::size_t> active;
    std::size_t next = 0;
    for (const double y : levels) {
        while (next < edges.size() && edges[next].y0 <= y) active.push_back(next++);
        double w = 0.0;
        std::size_t kept = 0;
        for (const std::size_t e : active) {
            const Edge& edge = edges[e];
            if (!(y < edge.y1)) continue;  // passed below this level for good
            active[kept++] = e;
            const Point &a = edge.a, &b = edge.b;
            w += edge.sign * (a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y));
        }
        active.resize(kept);
        if (w > 1e-9) least = std::min(least, w);
    }
    return std::isinf(least) ? 0.0 : least;
}

// The check that decides the verdict: the failed one (the web before the chord),
// or else the one nearest its limit.
ShearCheck governing_check(const ShearVerdict& v, double v_ed, bool web_ok, bool chord_ok, bool has_chord) {
    ShearCheck web = ShearCheck::Concrete;
    if (v.strut_crushed || v_ed > v.v_rd_max + 1e-6) web = ShearCheck::Strut;
    else if (v.v_rd_c < v_ed) web = v.v_rd_s <= v.v_rd_max ? ShearCheck::Links : ShearCheck::Strut;
    if (!web_ok) return web;
    if (!chord_ok) return ShearCheck::Chord;
    if (!has_chord) return web;
    const double u_web = v.v_rd > 0.0 ? v_ed / v.v_rd : 0.0;
    const double u_chord = v.chord_capacity > 0.0 ? v.f_td / v.chord_capacity : 0.0;
    return u_chord > u_web ? ShearCheck::Chord : web;
}

// Bars this near the centroid's depth lie on the axis of bending, on neither side: the
// band is wide enough that round-off in the centroid, which moves with how the ring is
// written, cannot put such a bar on one side or the other.
double centroid_band(double cy, double h) { return 1e-9 * h + 64.0 * std::numeric_limits<double>::epsilon() * std::abs(cy); }

bool on_tension_side(double y, double cy, double band, bool top) { return top ? y > cy + band : y < cy - band; }

}  // namespace

std::string_view shear_check_word(ShearCheck check) {
    switch (check) {
        case ShearCheck::Concrete: return "v_rd_c";
        case ShearCheck::Links: return "v_rd_s";
        case ShearCheck::Strut: return "v_rd_max";
        case ShearCheck::Chord: return "chord";
    }
    return "v_rd_c";
}

std::optional<bool> parse_shear_side(std::string_view word) {
    const std::string w = ascii_lower(word);
    if (w == "bottom" || w == "bot" || w == "inf" || w == "sagging") return false;
    if (w == "top" || w == "sup" || w == "hogging") return true;
    return std::nullopt;
}

std::string unknown_shear_side_message(std::string_view word) {
    return fmt::format("unknown shear side {:?}", ascii_lower(word));
}

namespace {

// Of the concretes present between the levels lo and hi, the one of least f_ck (then
// least f_cd): the web's resistance is no greater than that of its weakest part.
const material::ConcreteMaterial& weakest_concrete(const ConcreteSection& section, double lo, double hi) {
    if (section.regions.empty() || !(hi > lo)) return section.material;
    // The area of a ring between the two levels: the ring clipped to the band of its heights.
    std::vector<double> heights;
    std::vector<Point> kept;
    const auto band = [&](const Ring& ring) {
        heights.clear();
        for (const Point& p : ring) heights.push_back(p.y);
        detail::clip_band(ring, heights, lo, hi, kept);
        double a = 0.0;
        for (std::size_t i = 0, m = kept.size(); i < m; ++i) {
            const Point& p = kept[i];
            const Point& q = kept[(i + 1) % m];
            a += (p.x - kept.front().x) * (q.y - kept.front().y) - (q.x - kept.front().x) * (p.y - kept.front().y);
        }
        return std::abs(0.5 * a);
    };
    const std::size_t n = section.regions.size();
    std::vector<double> areas(n), own(n);
    for (std::size_t k = 0; k < n; ++k) {
        areas[k] = band(section.regions[k].ring);
        own[k] = areas[k];
    }
    double base = band(section.outer);
    for (const Ring& hole : section.holes) base -= band(hole);
    const double scale = 1e-9 * std::max(base, 0.0);
    // Each region's band less that of the regions directly inside it; the section's
    // own concrete less that of the outermost regions.
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t holder = n;
        for (std::size_t j = 0; j < n; ++j) {
            if (j == k || section.regions[j].ring.size() < 3) continue;
            if (!ring_within(section.regions[k].ring, section.regions[j].ring)) continue;
            if (holder == n || ring_within(section.regions[j].ring, section.regions[holder].ring)) holder = j;
        }
        (holder == n ? base : own[holder]) -= areas[k];
    }
    const material::ConcreteMaterial* weakest = nullptr;
    const auto consider = [&](const material::ConcreteMaterial& c, double present) {
        if (!(present > scale)) return;
        if (!weakest || c.f_ck < weakest->f_ck || (c.f_ck == weakest->f_ck && c.f_cd < weakest->f_cd)) weakest = &c;
    };
    consider(section.material, base);
    for (std::size_t k = 0; k < n; ++k) consider(section.regions[k].material, own[k]);
    return weakest ? *weakest : section.material;
}

}  // namespace

Result<ShearGeometry> derive_geometry(const ConcreteSection& section, const ShearInput& input) {
    const SectionProperties gross = section.properties(false);
    auto built = geometry::Geometry::from_contours({section.outer}, section.holes);
    if (!built.ok()) return built.error();
    const geometry::Geometry& g = built.value();
    const geometry::Bounds box = g.bounds();
    const double h = box.ymax - box.ymin;

    ShearGeometry out;
    out.area = gross.area;
    out.inertia = gross.i_xx;

    double as = 0.0, as_y = 0.0, pull = 0.0;
    double weakest = section.bars.empty() ? 0.0 : std::numeric_limits<double>::infinity();
    const double level = centroid_band(gross.cy, h);
    for (const Bar& b : section.bars) {
        weakest = std::min(weakest, b.steel.f_yd);
        if (!on_tension_side(b.y, gross.cy, level, input.top)) continue;
        as += b.area;
        as_y += b.area * b.y;
        pull += b.area * b.steel.f_yd;
    }
    out.a_sl = input.a_sl ? *input.a_sl : as;
    // A given a_sl with no tension bar to read it from is steel of no card in the section:
    // the compression bars' cards say nothing of it, and the weakest of them never
    // overstates the chord.
    out.f_yd = as > 0.0 ? pull / as : weakest;
    if (input.d) {
        out.d = *input.d;
    } else if (as > 0.0) {
        const double ys = as_y / as;
        out.d = input.top ? ys - box.ymin : box.ymax - ys;
    } else {
        out.d = 0.9 * h;
    }
    out.z = input.z ? *input.z : 0.9 * out.d;
    // Over the lever arm, from the tension steel at depth d towards the compressed face.
    const double steel = input.top ? box.ymin + out.d : box.ymax - out.d;
    const double chord = input.top ? steel - out.z : steel + out.z;
    const double lo = std::clamp(std::min(steel, chord), box.ymin, box.ymax);
    const double hi = std::clamp(std::max(steel, chord), box.ymin, box.ymax);
    if (input.b_w) {
        out.b_w = *input.b_w;
    } else {
        out.b_w = hi > lo ? narrowest_width(section, lo, hi, h) : width_at(section, lo);
    }
    out.concrete = &weakest_concrete(section, lo, hi);
    const geometry::AreaCentroid above = g.region_above_y(gross.cy);
    out.first_moment = above.area * (above.cy - gross.cy);
    out.fibre_distance = input.top ? box.ymax - gross.cy : gross.cy - box.ymin;
    return out;
}

double effective_prestress(const ConcreteSection& section, const PrestressState& state) {
    return std::get<0>(isostatic_action(section, resolve(section, state)));
}

double tendon_chord_reserve(const ConcreteSection& section, const PrestressState& state, bool top) {
    const double cy = section.properties(false).cy;
    double y_min = std::numeric_limits<double>::infinity(), y_max = -y_min;
    for (const Point& q : section.outer) {
        y_min = std::min(y_min, q.y);
        y_max = std::max(y_max, q.y);
    }
    const double band = section.outer.empty() ? 0.0 : centroid_band(cy, y_max - y_min);
    double reserve = 0.0;
    for (std::size_t k = 0; k < section.tendons.size() && k < state.entries.size(); ++k) {
        const Tendon& t = section.tendons[k];
        if (t.bond != TendonBond::Bonded || !on_tension_side(t.y, cy, band, top)) continue;
        const double spare = t.strand.f_pd - state.entries[k].tension;
        if (spare > 0.0) reserve += t.area * spare * t.normal_cosine();
    }
    return reserve;
}

Result<ShearVerdict> shear_inner(const ConcreteSection& section, const Ec2Params& params, const ShearInput& input,
                                 double p, const PrestressState* prestress) {
    auto derived = derive_geometry(section, input);
    if (!derived.ok()) return derived.error();
    const ShearGeometry& geo = derived.value();
    const material::ConcreteMaterial& c = *geo.concrete;
    VARNOK_CHECK(require_f_ck(c, "shear", "resistance V_Rd,c and strength reduction nu_1"));
    if (!input.d) {
        // Tension bars beyond the section would lend it an effective depth, and with it
        // a resistance, that no concrete carries.
        double y_min = std::numeric_limits<double>::infinity(), y_max = -y_min;
        for (const Point& q : section.outer) {
            y_min = std::min(y_min, q.y);
            y_max = std::max(y_max, q.y);
        }
        if (geo.d > (y_max - y_min) * (1.0 + 1e-12))
            return error::unsupported(
                fmt::format("shear: the tension bars' centroid lies outside the section (d = {} mm, h = {} mm)",
                            geo.d, y_max - y_min));
    }

    ShearVerdict v;
    v.v_ed = input.v_ed;
    v.b_w = geo.b_w;
    v.d = geo.d;
    v.a_sl = geo.a_sl;
    v.z = geo.z;
    // A shear force acts the same whichever way it points.
    const double v_ed = std::abs(input.v_ed);

    // The concrete and bars at the uniform pivot strain (the least of the concretes')
    // carry the most compression there is; beyond it no web is left to check.
    const double squash = -integrate(section, StrainPlane{-uniform_pivot_strain(section, true), 0.0, 0.0}).n;
    if (p - input.n_ed > squash)
        return error::unsupported(fmt::format(
            "shear: the axial compression {} N exceeds the section's squash load {} N", p - input.n_ed, squash));

    // EN 1992-1-1 6.2.2(1): sigma_cp = N_Ed / A_c, negative in tension, at most 0.2 f_cd.
    const double sigma_cp_raw = (p - input.n_ed) / geo.area;
    v.sigma_cp = std::min(sigma_cp_raw, 0.2 * c.f_cd);
    const double bd = geo.b_w * geo.d;
    v.rho_l = bd > 0.0 ? std::min(geo.a_sl / bd, 0.02) : 0.0;
    v.k_size = std::min(1.0 + std::sqrt(200.0 / geo.d), 2.0);
    const double v_min = params.v_min_coeff * std::pow(v.k_size, 1.5) * std::sqrt(c.f_ck);  // Eq 6.3N
    const double c_rd_c = params.c_rd_c / c.gamma_c;
    // An axial tension may take the whole concrete resistance, never more.
    v.v_rd_c_cracked =
        std::max(v_rd_c(c_rd_c, v.k_size, v.rho_l, c.f_ck, v.sigma_cp, geo.b_w, geo.d, params.shear_k1, v_min), 0.0);
    v.v_rd_c_min = std::max((v_min + params.shear_k1 * v.sigma_cp) * bd, 0.0);

    // Eq 6.4 where the tension face stays below f_ctd; the precompression is not capped here.
    const double f_ctd = 0.7 * c.f_ctm / c.gamma_c;
    const double sigma_m = geo.inertia > 0.0 ? geo.fibre_distance * std::abs(input.m_ed) / geo.inertia : 0.0;
    if (sigma_cp_raw > 0.0 && sigma_m - sigma_cp_raw < f_ctd && std::abs(geo.first_moment) > 1e-9)
        v.v_rd_c_uncracked = geo.inertia * geo.b_w / std::abs(geo.first_moment) *
                             std::sqrt(f_ctd * f_ctd + input.alpha_l * sigma_cp_raw * f_ctd);
    v.v_rd_c = std::max(v.v_rd_c_cracked, v.v_rd_c_uncracked);

    double cot_alpha = 0.0, sin_alpha = 1.0;
    if (std::abs(input.alpha_deg - 90.0) >= 1e-9) {
        const double a = input.alpha_deg * 0.017453292519943295;
        cot_alpha = 1.0 / std::tan(a);
        sin_alpha = std::sin(a);
    }

    // Strut angle: the flattest strut whose vertical-link limit (Eq 6.9) carries V_Ed.
    const double nu1 = params.nu_coeff * (1.0 - c.f_ck / 250.0);  // Eq 6.6N
    const double v_b = params.alpha_cw * geo.b_w * geo.z * nu1 * c.f_cd;
    const double lo = params.cot_theta_min, hi = params.cot_theta_max;
    const auto strut = [&](double cot) { return v_b * cot / (1.0 + cot * cot); };
    if (v_ed <= 0.0 || strut(hi) >= v_ed) {
        v.cot_theta = hi;
    } else if (strut(lo) >= v_ed) {
        const double disc = v_b * v_b - 4.0 * v_ed * v_ed;
        const double root = disc <= 0.0 ? lo : (v_b + std::sqrt(disc)) / (2.0 * v_ed);
        v.cot_theta = std::clamp(root, lo, hi);
    } else {
        v.cot_theta = lo;
        v.strut_crushed = true;
    }

    v.v_rd_max = v_b * (v.cot_theta + cot_alpha) / (1.0 + v.cot_theta * v.cot_theta);
    const double f_ywd = input.f_ywk / params.gamma_s;
    v.v_rd_s = v_rd_s(input.asw_s, geo.z, f_ywd, v.cot_theta, cot_alpha, sin_alpha);
    v.v_rd = v.v_rd_c >= v_ed ? v.v_rd_c : std::min(v.v_rd_s, v.v_rd_max);
    const double per_link = f_ywd * geo.z * (v.cot_theta + cot_alpha) * sin_alpha;
    v.asw_s_req = per_link > 0.0 ? v_ed / per_link : std::numeric_limits<double>::infinity();
    v.asw_s_min = 0.08 * std::sqrt(c.f_ck) / input.f_ywk * geo.b_w * sin_alpha;  // Eq 9.4, 9.5N

    v.delta_f_td = 0.5 * v_ed * (v.cot_theta - cot_alpha);  // Eq 6.18
    v.f_td = std::abs(input.m_ed) / geo.z + v.delta_f_td;
    const double tendons = prestress ? tendon_chord_reserve(section, *prestress, input.top) : 0.0;
    v.chord_capacity = (section.bars.empty() ? 0.0 : geo.a_sl * geo.f_yd) + tendons;

    v.links_required = v_ed > v.v_rd_c;
    const bool web_ok = !v.strut_crushed && v_ed <= v.v_rd_max + 1e-6 && v_ed <= v.v_rd + 1e-6;
    const bool has_chord = geo.a_sl > 0.0 || tendons > 0.0;
    const bool chord_ok = !has_chord || v.f_td <= v.chord_capacity + 1e-6;
    v.ok = web_ok && chord_ok;
    v.governing = governing_check(v, v_ed, web_ok, chord_ok, has_chord);
    return v;
}

Result<PrincipalStressVerdict> principal_tensile(const ConcreteSection& section, double v_ed, double n_ed,
                                                 double p) {
    ShearInput input;
    input.v_ed = v_ed;
    input.n_ed = n_ed;
    auto derived = derive_geometry(section, input);
    if (!derived.ok()) return derived.error();
    const ShearGeometry& geo = derived.value();
    VARNOK_CHECK(require_f_ctm(*geo.concrete, "principal_tensile", "tensile limit 0.7 f_ctm"));
    PrincipalStressVerdict v;
    const double bi = geo.b_w * geo.inertia;
    v.tau = bi > 0.0 ? v_ed * std::abs(geo.first_moment) / bi : 0.0;
    v.sigma_cp = std::max((p - n_ed) / geo.area, 0.0);
    const double half = 0.5 * v.sigma_cp;
    v.sigma_1 = std::sqrt(v.tau * v.tau + half * half) - half;
    // Of the web's weakest concrete, as the shear check reads it.
    v.sigma_1_limit = 0.7 * geo.concrete->f_ctm;
    v.ok = v.sigma_1 <= v.sigma_1_limit + 1e-9;
    return v;
}

}  // namespace varnok::rc::ec2
