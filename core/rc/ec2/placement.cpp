#include "core/rc/ec2/placement.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <utility>

#include "core/format.hpp"
#include "core/geometry/ring_position.hpp"
#include "core/geometry/vector.hpp"
#include "core/rc/ec2/inset.hpp"

namespace varnok::rc::ec2::placement {

using fmt::format;
using geometry::add_scaled;
using geometry::cross;
using geometry::dot;
using geometry::Point;
using geometry::Ring;
using geometry::sub;
using geometry::twice_signed_area;

namespace {

constexpr double kColumnMinDiameter = 8.0;  // mm
constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint64_t>::max();

// Counts from floats saturate: negative or NaN gives 0, too large the largest.
std::uint64_t to_count(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 18446744073709551616.0) return kMaxCount;
    return static_cast<std::uint64_t>(v);
}

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) { return a > kMaxCount - b ? kMaxCount : a + b; }

// The per-diameter values of a placement.
struct DiameterTerms {
    double phi = 0.0;
    double c0 = 0.0;     // bundle diameter plus the 8.2(2) clear distance
    double s_min = 0.0;  // smallest pitch in a layer
    double lp = 0.0;     // layer pitch
    double a1 = 0.0;     // area of one bar or bundle
    double o = 0.0;      // axis distance from a face
};

DiameterTerms terms_for(double phi, std::uint64_t ng, const ZoneSpec& zone) {
    const PlacementRules& r = zone.rules;
    const double phi_n = phi * std::sqrt(static_cast<double>(ng));  // 8.9.1(2)
    DiameterTerms t;
    t.phi = phi;
    t.c0 = phi_n + std::max({r.k1 * phi_n, r.d_g + r.k2, 20.0});
    t.s_min = std::max(r.e_min, t.c0);
    t.lp = std::max(zone.lits.layer_pitch, t.c0);
    t.a1 = M_PI / 4.0 * phi * phi * static_cast<double>(ng);
    t.o = phi / 2.0 + r.cover + r.link_dia;
    return t;
}

constexpr std::size_t kNoFace = std::numeric_limits<std::size_t>::max();

// One face chosen to carry bars: its ends, the unit normal into the concrete, how
// far the bar line stops short of each end, in axis distances, and the selected
// face that ends where this one starts (kNoFace when that face is not selected).
struct PlacementFace {
    Point a, b, m;
    double start_factor = 1.0;
    double end_factor = 1.0;
    std::size_t previous = kNoFace;
    bool joined = false;  // `previous` looks the same way: one soffit (top, side) with this face
};

// A face moved inward for one diameter.
struct BarLine {
    Point p0, p1, m;
    double available = 0.0;
};

Status check_finite(double v, const char* name) {
    if (!std::isfinite(v)) return error::unsupported(format("placement rule {} must be finite, got {}", name, v));
    return {};
}

Status check_rules(const ZoneSpec& zone) {
    const PlacementRules& r = zone.rules;
    const std::pair<double, const char*> values[] = {
        {r.cover, "cover"}, {r.e_min, "e_min"},       {r.e_max, "e_max"},       {r.d_g, "d_g"},
        {r.k1, "k1"},       {r.k2, "k2"},             {r.link_dia, "link_dia"}, {r.devap_deg, "devap_deg"},
        {zone.lits.layer_pitch, "layer_pitch"},
    };
    for (const auto& [v, name] : values) VARNOK_CHECK(check_finite(v, name));
    // A negative cover or link would put the bars outside the concrete.
    if (r.cover < 0.0) return error::unsupported(format("placement rule cover must not be negative, got {}", r.cover));
    if (r.link_dia < 0.0)
        return error::unsupported(format("placement rule link_dia must not be negative, got {}", r.link_dia));
    return {};
}

// How far a bar line stops short of the corner between the face before and this
// one, in axis distances: one, more at a corner sharper than a right angle, so the
// end bar keeps the axis distance from the neighbouring face as well. Along one
// soffit (`joined`: the faces either side of a bend or a step) the line follows its
// face at the cover: to where the bar lines cross at a salient bend, tan(turn / 2),
// and to the corner itself at a re-entrant one, whose neighbouring face lies behind
// the line.
double corner_factor(Point u_prev, Point u_cur, double left, bool joined) {
    const double turn = std::atan2(left * cross(u_prev, u_cur), dot(u_prev, u_cur));
    if (joined) return turn > 0.0 ? std::tan(turn / 2.0) : 0.0;
    return turn > 0.0 ? std::max(1.0, std::tan(turn / 2.0)) : 1.0;
}

// The faces of one ring that `select` assigns a side (given the normal it tests),
// in ring order. `select` returns the unit axis the face looks along (down for a
// soffit, up for a top face, -x or +x for a side), or zero to leave it out. Of the
// runs of consecutive faces looking the same way, only those coming within `reach`
// of the ring's furthest level that way are kept: a zone lies along the soffit of a
// T-beam, not under its flanges, but along both halves of a soffit stepped or sloped
// by less than a bar's axis distance. `left` is +1 when the concrete lies left of
// travel, -1 when right; `test_inward` chooses whether the test sees the normal into
// the concrete or out of it.
template <class Select>
void collect_faces(const Ring& ring, double left, bool test_inward, double reach, Select&& select,
                   std::vector<PlacementFace>& out) {
    const std::size_t n = ring.size();
    std::vector<Point> dirs(n);
    std::vector<bool> real(n);
    std::vector<double> lengths(n);
    double extent = 1.0;
    Point lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    Point hi{-lo.x, -lo.y};
    for (std::size_t i = 0; i < n; ++i) {
        const Point d = sub(ring[(i + 1) % n], ring[i]);
        const double len = std::hypot(d.x, d.y);
        lengths[i] = len;
        real[i] = len > 1e-12;
        const double l = std::max(len, 1e-12);
        dirs[i] = {d.x / l, d.y / l};
        extent = std::max({extent, std::abs(ring[i].x), std::abs(ring[i].y)});
        lo = {std::min(lo.x, ring[i].x), std::min(lo.y, ring[i].y)};
        hi = {std::max(hi.x, ring[i].x), std::max(hi.y, ring[i].y)};
    }
    std::vector<Point> looks(n, Point{0.0, 0.0});
    for (std::size_t i = 0; i < n; ++i) {
        const Point u = dirs[i];
        const Point inward{-left * u.y, left * u.x};
        looks[i] = select(test_inward ? inward : Point{-inward.x, -inward.y});
    }
    const auto chosen = [&](std::size_t i) { return looks[i].x != 0.0 || looks[i].y != 0.0; };
    const auto same_way = [&](std::size_t i, std::size_t j) {
        return chosen(i) && chosen(j) && looks[i].x == looks[j].x && looks[i].y == looks[j].y;
    };
    // Walk the ring once from a face that does not continue the run before it (any
    // face when the whole ring looks one way), a run at a time.
    std::size_t first = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (!same_way((i + n - 1) % n, i)) {
            first = i;
            break;
        }
    std::vector<bool> keep(n, false);
    const double tol = 1e-9 * extent;
    for (std::size_t k = 0; k < n;) {
        const std::size_t s = (first + k) % n;
        std::size_t count = 1;
        while (k + count < n && same_way((s + count - 1) % n, (s + count) % n)) ++count;
        k += count;
        if (!chosen(s)) continue;
        const Point e = looks[s];  // an axis direction: the ring's furthest level is a bound
        const double furthest = e.x > 0.0 ? hi.x : e.x < 0.0 ? -lo.x : e.y > 0.0 ? hi.y : -lo.y;
        double level = -std::numeric_limits<double>::infinity();
        for (std::size_t j = 0; j <= count; ++j) level = std::max(level, dot(ring[(s + j) % n], e));
        if (level < furthest - reach - tol) continue;
        for (std::size_t j = 0; j < count; ++j) keep[(s + j) % n] = true;
    }
    // The nearest face with a length before (step n - 1) or after (step 1) face i.
    auto neighbour = [&](std::size_t i, std::size_t step) -> std::size_t {
        for (std::size_t k = 1; k < n; ++k) {
            const std::size_t j = (i + k * step) % n;
            if (real[j]) return j;
        }
        return i;
    };
    // The selected face that face i follows (step n - 1) or that follows it (step 1):
    // across their corner, or across the faces of a step between them no longer
    // together than `reach`, the riser of a stepped soffit; kNoFace when none.
    auto linked = [&](std::size_t i, std::size_t step) -> std::size_t {
        double between = 0.0;
        for (std::size_t k = 1; k < n && between <= reach; ++k) {
            const std::size_t j = (i + k * step) % n;
            if (!real[j]) continue;
            if (keep[j]) return j;
            between += lengths[j];
        }
        return kNoFace;
    };
    std::vector<std::size_t> face_of(n, kNoFace);  // ring edge -> index in `out`
    std::vector<std::size_t> previous_of(n, kNoFace);
    for (std::size_t i = 0; i < n; ++i) {
        if (!keep[i]) continue;
        const Point u = dirs[i];
        const Point inward{-left * u.y, left * u.x};
        PlacementFace f{ring[i], ring[(i + 1) % n], inward, 1.0, 1.0};
        if (real[i]) {
            const std::size_t before = neighbour(i, n - 1), after = neighbour(i, 1);
            const std::size_t prev = linked(i, n - 1), next = linked(i, 1);
            const bool joined_before = prev != kNoFace && same_way(prev, i);
            if (before != i) f.start_factor = corner_factor(dirs[before], u, left, joined_before);
            if (after != i) f.end_factor = corner_factor(u, dirs[after], left, next != kNoFace && same_way(i, next));
            // A face always follows a selected face at its corner, one across a step only
            // when both look the same way.
            if (prev != kNoFace && (prev == before || joined_before)) {
                previous_of[i] = prev;
                f.joined = joined_before;
            }
        }
        face_of[i] = out.size();
        out.push_back(f);
    }
    for (std::size_t i = 0; i < n; ++i)
        if (previous_of[i] != kNoFace) out[face_of[i]].previous = face_of[previous_of[i]];
}

// The ring without the vertices at which it runs straight on (a bend below 1e-9 rad,
// round-off of a point drawn on the face): such a vertex cuts one face in two and
// would change the bars.
Ring without_straight_vertices(const Ring& ring) {
    const auto straight = [](Point a, Point b, Point c) {
        const Point d0 = sub(b, a), d1 = sub(c, b);
        const double l0 = std::hypot(d0.x, d0.y), l1 = std::hypot(d1.x, d1.y);
        return l0 > 0.0 && l1 > 0.0 && dot(d0, d1) > 0.0 && std::abs(cross(d0, d1)) <= 1e-9 * l0 * l1;
    };
    Ring out;
    out.reserve(ring.size());
    for (const Point& p : ring) {
        while (out.size() >= 2 && straight(out[out.size() - 2], out.back(), p)) out.pop_back();
        out.push_back(p);
    }
    // Across the ring's start.
    std::size_t first = 0;
    while (out.size() - first > 3) {
        if (straight(out[out.size() - 2], out.back(), out[first]))
            out.pop_back();
        else if (straight(out.back(), out[first], out[first + 1]))
            ++first;
        else
            break;
    }
    return out.size() - first >= 3 ? Ring(out.begin() + static_cast<std::ptrdiff_t>(first), out.end()) : ring;
}

// The outline and the voids as the faces are read from them: without their vertices in line.
struct FaceRings {
    Ring outer;
    std::vector<Ring> holes;
};

FaceRings face_rings(const ConcreteSection& section, const ZoneSpec& zone) {
    FaceRings r{without_straight_vertices(section.outer), {}};
    if (zone.mode == WallMode::Parois)
        for (const Ring& hole : section.holes)
            if (hole.size() >= 3) r.holes.push_back(without_straight_vertices(hole));
    return r;
}

std::vector<PlacementFace> select_faces(const FaceRings& rings, const ZoneSpec& zone, double reach) {
    const double cosd = std::cos(zone.rules.devap_deg * M_PI / 180.0);
    auto select = [&](Point n) -> Point {
        switch (zone.disposition) {
            case Disposition::Top: return n.y >= cosd ? Point{0.0, 1.0} : Point{0.0, 0.0};
            case Disposition::Bottom: return n.y <= -cosd ? Point{0.0, -1.0} : Point{0.0, 0.0};
            default: return std::abs(n.x) >= cosd ? Point{n.x > 0.0 ? 1.0 : -1.0, 0.0} : Point{0.0, 0.0};
        }
    };
    std::vector<PlacementFace> faces;
    // The outer contour is judged by its outward normals whichever way it runs.
    const double outer_left = twice_signed_area(rings.outer) >= 0.0 ? 1.0 : -1.0;
    collect_faces(rings.outer, outer_left, false, reach, select, faces);
    for (const Ring& hole : rings.holes) {
        // The concrete lies outside the void: to the right of a counter-clockwise hole.
        const double left = twice_signed_area(hole) > 0.0 ? -1.0 : 1.0;
        collect_faces(hole, left, true, reach, select, faces);
    }
    return faces;
}

// Two selected faces meeting at a corner would put their end bars at the same
// place (any corner of a right angle or sharper) or nearer than the pitch. `split`:
// both lines draw back from the corner by the same length, the least that keeps
// `s_min` between their ends, so that a symmetric soffit keeps its symmetry (a line
// too short for its share gives what it has and the other the rest). Else the line
// whose face lies further along x (then y) draws back alone and the other keeps its
// bar at the corner, which an odd count on a V needs. Either way the layout is the
// same whichever way the ring runs. True when a line moved.
bool yield_shared_corners(const std::vector<PlacementFace>& faces, std::vector<BarLine>& lines, double s_min,
                          bool split) {
    const auto unit = [](const PlacementFace& f) {
        const Point d = sub(f.b, f.a);
        const double len = std::max(std::hypot(d.x, d.y), 1e-12);
        return Point{d.x / len, d.y / len};
    };
    // The least t >= 0 with |w + t v| >= s_min, or none.
    const auto least = [&](Point w, Point v) -> std::optional<double> {
        const double vv = dot(v, v), wv = dot(w, v), ww = dot(w, w);
        if (ww >= s_min * s_min) return 0.0;
        if (!(vv > 1e-12)) return std::nullopt;
        return std::max(0.0, (-wv + std::sqrt(wv * wv - vv * (ww - s_min * s_min))) / vv);
    };
    bool moved = false;
    for (std::size_t j = 0; j < faces.size(); ++j) {
        const std::size_t p = faces[j].previous;
        if (p == kNoFace || p == j) continue;
        BarLine &line = lines[j], &before = lines[p];
        const Point u = unit(faces[j]), u_p = unit(faces[p]);
        // From the end of the line before to the start of this one; this start moves
        // along u, that end back along u_p.
        const Point w = sub(line.p0, before.p1);
        if (!(dot(w, w) < s_min * s_min)) continue;
        double t_j = 0.0, t_p = 0.0;
        const std::optional<double> both = least(w, add_scaled(u, u_p, 1.0));
        if (!split) {
            const auto mid = [](const PlacementFace& f) { return std::pair{f.a.x + f.b.x, f.a.y + f.b.y}; };
            if (mid(faces[p]) < mid(faces[j]))
                t_j = least(w, u).value_or(0.0);
            else
                t_p = least(w, u_p).value_or(0.0);
        } else if (both && *both <= line.available && *both <= before.available) {
            t_j = t_p = *both;
        } else {
            const bool j_short = line.available <= before.available;
            const double given = both ? std::min(line.available, before.available) : 0.0;
            const std::optional<double> rest = least(add_scaled(w, j_short ? u : u_p, given), j_short ? u_p : u);
            if (rest) {
                t_j = j_short ? given : *rest;
                t_p = j_short ? *rest : given;
            } else {
                t_j = least(w, u).value_or(0.0);  // a hairpin: this line alone draws back
            }
        }
        line.p0 = add_scaled(line.p0, u, t_j);
        line.available = std::max(line.available - t_j, 0.0);
        before.p1 = add_scaled(before.p1, u_p, -t_p);
        before.available = std::max(before.available - t_p, 0.0);
        moved = true;
    }
    return moved;
}

// No two bars of faces that meet at a corner nearer than the pitch in a layer, and
// no two bars at all nearer than the bar plus its clear distance (8.2(2)).
// `line_of` names the face of each layout.
template <class Corner>
bool bars_keep_apart(const std::vector<BarLayout>& layouts, const std::vector<std::size_t>& line_of, Corner&& corner,
                     const DiameterTerms& t) {
    struct Box {
        double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    };
    std::vector<Box> boxes(layouts.size());
    for (std::size_t a = 0; a < layouts.size(); ++a)
        for (const Point& p : layouts[a].positions) {
            Box& b = boxes[a];
            b.x0 = std::min(b.x0, p.x), b.x1 = std::max(b.x1, p.x);
            b.y0 = std::min(b.y0, p.y), b.y1 = std::max(b.y1, p.y);
        }
    for (std::size_t a = 0; a < layouts.size(); ++a)
        for (std::size_t b = a + 1; b < layouts.size(); ++b) {
            const bool row = corner(line_of[a], line_of[b]) && layouts[a].layer_index == layouts[b].layer_index;
            const double limit = (row ? t.s_min : t.c0) * (1.0 - 1e-9);
            const Box &ba = boxes[a], &bb = boxes[b];
            if (ba.x0 - bb.x1 >= limit || bb.x0 - ba.x1 >= limit || ba.y0 - bb.y1 >= limit || bb.y0 - ba.y1 >= limit)
                continue;  // too far apart for any pair to be near
            for (const Point& p : layouts[a].positions)
                for (const Point& q : layouts[b].positions)
                    if (std::hypot(p.x - q.x, p.y - q.y) < limit) return false;
        }
    return true;
}

BarLine bar_line(const PlacementFace& f, double o) {
    const Point d = sub(f.b, f.a);
    const double len = std::max(std::hypot(d.x, d.y), 1e-12);
    const Point u{d.x / len, d.y / len};
    // A sharp corner may call for more than the face offers; the line then stays
    // within the face's own length.
    auto shortening = [&](double factor) {
        return factor > 1.0 ? std::max(o, std::min(o * factor, len)) : o * factor;
    };
    const double s0 = shortening(f.start_factor), s1 = shortening(f.end_factor);
    return {add_scaled(add_scaled(f.a, f.m, o), u, s0), add_scaled(add_scaled(f.b, f.m, o), u, -s1), f.m,
            std::max(len - s0 - s1, 0.0)};
}

// About n bars shared out over lines (paths) of the capacities `caps`, in proportion
// to them: the bars left over go by the largest remainder, and lines whose remainders
// tie each take one (a bar more than asked rather than a layout that favours one of
// two equal lines: a soffit symmetric about a nib, or the two equal sides of a wall,
// are laid out symmetrically); then, where the capacities cut the shares, topped up
// in `order`.
std::vector<std::uint64_t> share_out(std::uint64_t n, const std::vector<std::uint64_t>& caps,
                                     const std::vector<std::size_t>& order) {
    std::uint64_t total = 0;
    for (auto c : caps) total = add_sat(total, c);
    if (total == 0) total = 1;
    const std::size_t m = caps.size();
    std::vector<std::uint64_t> k(m, 0);
    std::vector<double> rest(m, 0.0);
    std::vector<bool> topped(m, false);
    std::uint64_t given = 0;
    for (std::size_t j = 0; j < m; ++j) {
        const double quota = static_cast<double>(n) * static_cast<double>(caps[j]) / static_cast<double>(total);
        const double whole = std::floor(quota + 1e-9);
        k[j] = std::min(caps[j], to_count(whole));
        rest[j] = quota - whole;
        given += k[j];
    }
    while (given < n) {
        double best = -1.0;
        for (std::size_t j = 0; j < m; ++j)
            if (!topped[j] && k[j] < caps[j]) best = std::max(best, rest[j]);
        if (best < 0.0) break;
        for (std::size_t j = 0; j < m; ++j)
            if (!topped[j] && k[j] < caps[j] && rest[j] >= best - 1e-9) {
                ++k[j];
                ++given;
                topped[j] = true;
            }
    }
    for (std::size_t i = 0; i < order.size() && given < n; ++i) {
        const std::size_t j = order[i];
        const std::uint64_t add = std::min(caps[j] - k[j], n - given);
        k[j] += add;
        given += add;
    }
    return k;
}

Result<std::vector<BarLayout>> emit_layers(const DiameterTerms& t, const std::vector<BarLine>& lines,
                                           const std::vector<std::uint64_t>& caps, std::uint64_t n, std::uint64_t layers,
                                           std::uint64_t ng, const PlacementRules& rules, bool spread,
                                           const std::vector<std::size_t>& order, std::vector<std::size_t>& line_of) {
    const std::uint64_t w = n / layers + (n % layers != 0 ? 1 : 0);
    std::vector<BarLayout> out;
    std::uint64_t remaining = n;
    for (std::uint64_t l = 0; remaining > 0 && l < layers; ++l) {
        const std::uint64_t m = std::min(remaining, w);
        remaining -= m;
        const std::vector<std::uint64_t> k = share_out(m, caps, order);
        const double shift = static_cast<double>(l) * t.lp;
        for (std::size_t j = 0; j < lines.size(); ++j) {
            if (k[j] == 0) continue;
            const BarLine& line = lines[j];
            const Point p0 = add_scaled(line.p0, line.m, shift), p1 = add_scaled(line.p1, line.m, shift);
            double pitch = t.s_min;
            if (k[j] > 1 && spread) {
                if (t.s_min > rules.e_max)
                    return error::unsupported(
                        format("minimum pitch {} of diameter {} exceeds the maximum pitch e_max {} (check the "
                               "placement rules)",
                               t.s_min, t.phi, rules.e_max));
                pitch = std::clamp(line.available / static_cast<double>(k[j] - 1), t.s_min, rules.e_max);
            }
            const Point mid{(p0.x + p1.x) / 2.0, (p0.y + p1.y) / 2.0};
            const Point d = sub(p1, p0);
            const double len = std::max(std::hypot(d.x, d.y), 1e-12);
            const Point u{d.x / len, d.y / len};
            BarLayout layout;
            layout.positions.reserve(k[j]);
            const double half = (static_cast<double>(k[j]) - 1.0) / 2.0;
            for (std::uint64_t i = 0; i < k[j]; ++i)
                layout.positions.push_back(add_scaled(mid, u, (static_cast<double>(i) - half) * pitch));
            layout.diameter = t.phi;
            layout.n_bars = k[j];
            layout.bundle = ng;
            layout.pitch = pitch;
            layout.layer_index = l;
            out.push_back(std::move(layout));
            line_of.push_back(j);
        }
    }
    return out;
}

// Every bar centre inside the outer contour, outside every void, and at least the
// axis distance `o` from every face: an inner layer in a thin flange, or the bar of
// a short face, would otherwise stand with too little cover or out of the concrete.
bool inside_concrete(const ConcreteSection& s, const std::vector<BarLayout>& layouts, double o) {
    const double least = o * (1.0 - 1e-9);
    for (const BarLayout& b : layouts)
        for (const Point& p : b.positions) {
            if (geometry::ring_position(s.outer, p) < 0 || ring_distance(s.outer, p) < least) return false;
            for (const Ring& h : s.holes)
                if (geometry::ring_position(h, p) > 0 || ring_distance(h, p) < least) return false;
        }
    return true;
}

// Every face of the layer nearest the faces keeps its bars within e_max of each
// other and of both ends of its bar line (the corners of the face).
bool within_e_max(const std::vector<BarLayout>& layouts, const std::vector<std::size_t>& line_of,
                  const std::vector<double>& available, double e_max) {
    const double limit = e_max * (1.0 + 1e-9);
    std::vector<bool> carried(available.size(), false);
    for (std::size_t a = 0; a < layouts.size(); ++a) {
        const BarLayout& b = layouts[a];
        if (b.layer_index != 0) continue;
        carried[line_of[a]] = true;
        const double span = static_cast<double>(b.n_bars - 1) * b.pitch;
        if ((b.n_bars > 1 && b.pitch > limit) || (available[line_of[a]] - span) / 2.0 > limit) return false;
    }
    for (std::size_t j = 0; j < available.size(); ++j)
        if (!carried[j] && available[j] > limit) return false;
    return true;
}

// The bar lines of one soffit (top, side) that run on into each other: faces meeting at a
// salient bend, whose lines end where they cross, or in line (a vertex that bends the
// face by nothing). The bars are laid along the path as along one line, so that a bend
// of a hair, or none, lays them as the straight face would.
struct BarPath {
    std::vector<std::size_t> faces;  // in ring order
    std::vector<Point> points;
    std::vector<double> at;  // arc length at each point
    double available = 0.0;
};

std::vector<BarPath> bar_paths(const std::vector<PlacementFace>& faces, const std::vector<BarLine>& lines,
                               double o) {
    const std::size_t n = faces.size();
    std::vector<std::size_t> next(n, kNoFace);
    enum : std::uint8_t { kHead = 0, kContinues = 1, kDone = 2 };
    std::vector<std::uint8_t> state(n, kHead);
    const double touch = 1e-9 * o;
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t p = faces[j].previous;
        if (p == kNoFace || p == j || !faces[j].joined || next[p] != kNoFace) continue;
        if (!(lines[p].available > 0.0) || !(lines[j].available > 0.0)) continue;
        const Point gap = sub(lines[j].p0, lines[p].p1);
        if (!(std::hypot(gap.x, gap.y) <= touch)) continue;
        next[p] = j;
        state[j] = kContinues;
    }
    std::vector<BarPath> out;
    out.reserve(n);
    const auto walk = [&](std::size_t head) {
        std::size_t count = 0;
        for (std::size_t j = head; j != kNoFace && count < n; j = next[j]) ++count;
        BarPath path;
        path.faces.reserve(count);
        path.points.reserve(count + 1);
        path.at.reserve(count + 1);
        path.points.push_back(lines[head].p0);
        path.at.push_back(0.0);
        for (std::size_t j = head; j != kNoFace && state[j] != kDone; j = next[j]) {
            state[j] = kDone;
            path.faces.push_back(j);
            const Point d = sub(lines[j].p1, path.points.back());
            path.points.push_back(lines[j].p1);
            path.at.push_back(path.at.back() + std::hypot(d.x, d.y));
        }
        path.available = path.faces.size() == 1 ? lines[head].available : path.at.back();
        out.push_back(std::move(path));
    };
    for (std::size_t j = 0; j < n; ++j)
        if (state[j] == kHead) walk(j);
    for (std::size_t j = 0; j < n; ++j)
        if (state[j] != kDone) walk(j);
    return out;
}

Point path_point(const BarPath& path, double s) {
    const std::vector<double>& at = path.at;
    s = std::clamp(s, 0.0, at.back());
    const auto it = std::upper_bound(at.begin(), at.end(), s);
    const std::size_t e = std::min<std::size_t>(
        static_cast<std::size_t>(std::max<std::ptrdiff_t>(it - at.begin() - 1, 0)), at.size() - 2);
    const double len = at[e + 1] - at[e];
    const double f = len > 0.0 ? std::clamp((s - at[e]) / len, 0.0, 1.0) : 0.0;
    return add_scaled(path.points[e], sub(path.points[e + 1], path.points[e]), f);
}

// One layer of about n bars along the paths: shares of n in proportion to the
// capacities.
std::vector<BarLayout> emit_paths(const DiameterTerms& t, const std::vector<BarPath>& paths,
                                  const std::vector<BarLine>& lines, const std::vector<std::uint64_t>& caps,
                                  std::uint64_t n, std::uint64_t ng, const PlacementRules& rules,
                                  const std::vector<std::size_t>& order, std::vector<std::size_t>& path_of) {
    const std::size_t m = paths.size();
    const std::vector<std::uint64_t> k = share_out(n, caps, order);
    std::vector<BarLayout> out;
    out.reserve(m);
    path_of.reserve(m);
    for (std::size_t j = 0; j < m; ++j) {
        if (k[j] == 0) continue;
        const BarPath& path = paths[j];
        const double pitch =
            k[j] > 1 ? std::clamp(path.available / static_cast<double>(k[j] - 1), t.s_min, rules.e_max) : t.s_min;
        const double half = (static_cast<double>(k[j]) - 1.0) / 2.0;
        BarLayout layout;
        layout.positions.reserve(k[j]);
        if (path.faces.size() == 1) {
            // One face: centred on its line, which may be drawn back past its own ends.
            const BarLine& line = lines[path.faces.front()];
            const Point mid{(line.p0.x + line.p1.x) / 2.0, (line.p0.y + line.p1.y) / 2.0};
            const Point d = sub(line.p1, line.p0);
            const double len = std::max(std::hypot(d.x, d.y), 1e-12);
            const Point u{d.x / len, d.y / len};
            for (std::uint64_t i = 0; i < k[j]; ++i)
                layout.positions.push_back(add_scaled(mid, u, (static_cast<double>(i) - half) * pitch));
        } else {
            for (std::uint64_t i = 0; i < k[j]; ++i)
                layout.positions.push_back(
                    path_point(path, path.available / 2.0 + (static_cast<double>(i) - half) * pitch));
        }
        layout.diameter = t.phi;
        layout.n_bars = k[j];
        layout.bundle = ng;
        layout.pitch = pitch;
        layout.layer_index = 0;
        out.push_back(std::move(layout));
        path_of.push_back(j);
    }
    return out;
}

// The layouts of the paths cut into one per face, bars in path order: a bar at a bend
// goes with the face that comes first along x (then y), whichever way the ring runs.
std::vector<BarLayout> per_face(std::vector<BarLayout> layouts, const std::vector<std::size_t>& path_of,
                                const std::vector<BarPath>& paths, const std::vector<PlacementFace>& faces) {
    if (std::all_of(paths.begin(), paths.end(), [](const BarPath& p) { return p.faces.size() < 2; })) return layouts;
    const auto mid = [&](std::size_t f) { return std::pair{faces[f].a.x + faces[f].b.x, faces[f].a.y + faces[f].b.y}; };
    std::vector<BarLayout> out;
    for (std::size_t a = 0; a < layouts.size(); ++a) {
        const BarPath& path = paths[path_of[a]];
        if (path.faces.size() < 2) {
            out.push_back(std::move(layouts[a]));
            continue;
        }
        const BarLayout& whole = layouts[a];
        const std::size_t first = out.size();
        std::size_t face = kNoFace;
        const double half = (static_cast<double>(whole.n_bars) - 1.0) / 2.0;
        for (std::size_t i = 0; i < whole.positions.size(); ++i) {
            const double s = std::clamp(path.available / 2.0 + (static_cast<double>(i) - half) * whole.pitch, 0.0,
                                         path.at.back());
            const auto it = std::upper_bound(path.at.begin(), path.at.end(), s);
            std::size_t e = std::min<std::size_t>(
                static_cast<std::size_t>(std::max<std::ptrdiff_t>(it - path.at.begin() - 1, 0)), path.faces.size() - 1);
            const double bend = 1e-9 * path.at.back();
            if (e > 0 && s - path.at[e] <= bend && mid(path.faces[e - 1]) < mid(path.faces[e])) --e;
            else if (e + 1 < path.faces.size() && path.at[e + 1] - s <= bend &&
                     mid(path.faces[e + 1]) < mid(path.faces[e]))
                ++e;
            if (e != face || out.size() == first) {
                BarLayout part;
                part.diameter = whole.diameter;
                part.bundle = whole.bundle;
                part.pitch = whole.pitch;
                part.layer_index = whole.layer_index;
                out.push_back(std::move(part));
                face = e;
            }
            out.back().positions.push_back(whole.positions[i]);
            out.back().n_bars = out.back().positions.size();
        }
    }
    return out;
}

// Bars of one path that cut across a bend no nearer each other than the pitch.
bool path_bars_apart(const std::vector<BarLayout>& layouts, const std::vector<std::size_t>& path_of,
                     const std::vector<BarPath>& paths, double s_min) {
    const double limit = s_min * (1.0 - 1e-9);
    for (std::size_t a = 0; a < layouts.size(); ++a) {
        if (paths[path_of[a]].faces.size() < 2) continue;
        const std::vector<Point>& ps = layouts[a].positions;
        for (std::size_t i = 0; i < ps.size(); ++i)
            for (std::size_t j = i + 1; j < ps.size(); ++j)
                if (std::hypot(ps[i].x - ps[j].x, ps[i].y - ps[j].y) < limit) return false;
    }
    return true;
}

std::uint64_t position_count(const std::vector<BarLayout>& layouts) {
    std::uint64_t n = 0;
    for (const BarLayout& b : layouts) n += b.positions.size();
    return n;
}

PlacementResult finish(std::vector<BarLayout> layouts, const DiameterTerms& t, double area_required, Governing g) {
    PlacementResult r;
    r.area_placed = t.a1 * static_cast<double>(position_count(layouts));
    r.layers = std::move(layouts);
    r.area_required = area_required;
    r.diameter = t.phi;
    r.governing = g;
    return r;
}

// The corners of a bar ring, as increasing arc offsets from the returned start
// vertex (the first vertex after a long edge, so no corner straddles it): vertices closer than `s_min` along the ring that together turn no more
// than a right angle (a chamfer, a rounded corner) make one corner, at their middle,
// when they turn at least 45 degrees; the slight turns of a polygonal curve make none.
// A turn of 45 degrees or more the other way is a corner of its own: the two corners of
// a jog (a flange's underside and its tip, an inner corner and the next) do not cancel.
std::pair<std::size_t, std::vector<double>> ring_corners(const Ring& q, const std::vector<double>& at,
                                                         double perimeter, double s_min) {
    const std::size_t m = q.size();
    const double left = twice_signed_area(q) > 0.0 ? 1.0 : -1.0;
    std::vector<double> turn(m);
    for (std::size_t v = 0; v < m; ++v) {
        const Point d0 = sub(q[v], q[(v + m - 1) % m]), d1 = sub(q[(v + 1) % m], q[v]);
        turn[v] = left * std::atan2(cross(d0, d1), dot(d0, d1));
    }
    std::size_t start = 0;
    for (std::size_t v = 0; v < m; ++v) {
        const std::size_t before = (v + m - 1) % m;
        if (at[before + 1] - at[before] >= s_min) {
            start = v;
            break;
        }
    }
    const auto offset = [&](std::size_t v) {
        const double d = at[v] - at[start];
        return d < 0.0 ? d + perimeter : d;
    };
    std::vector<double> corners;
    double first_at = 0.0, last_at = 0.0, sum = turn[start];
    const auto close = [&] {
        if (std::abs(sum) >= M_PI / 4.0 - 1e-9) corners.push_back((first_at + last_at) / 2.0);
    };
    for (std::size_t k = 1; k < m; ++k) {
        const std::size_t v = (start + k) % m;
        const double here = offset(v);
        const bool against = std::abs(turn[v]) >= M_PI / 4.0 - 1e-9 && turn[v] * sum < 0.0;
        if (here - first_at < s_min && !against && std::abs(sum + turn[v]) <= M_PI / 2.0 + 1e-9) {
            sum += turn[v];
            last_at = here;
            continue;
        }
        close();
        first_at = last_at = here;
        sum = turn[v];
    }
    close();
    return {start, std::move(corners)};
}

// The point at arc position `s` along the closed ring.
Point ring_point(const Ring& q, const std::vector<double>& at, double s) {
    const std::size_t m = q.size();
    const double perimeter = at[m];
    s = std::fmod(s, perimeter);
    if (s < 0.0) s += perimeter;
    const auto it = std::upper_bound(at.begin(), at.end() - 1, s);
    const std::size_t e = static_cast<std::size_t>(std::max<std::ptrdiff_t>(it - at.begin() - 1, 0));
    const double len = at[e + 1] - at[e];
    const double f = len > 1e-12 ? std::clamp((s - at[e]) / len, 0.0, 1.0) : 0.0;
    return add_scaled(q[e], sub(q[(e + 1) % m], q[e]), f);
}

// One bar ring: the line the bars sit on, the arc length at each of its vertices,
// and its corners as offsets from the vertex `start`.
struct BarRing {
    Ring q;
    std::vector<double> at;
    std::size_t start = 0;
    std::vector<double> corners;
};

// The ring `q` measured, or none when it has no length.
std::optional<BarRing> measure_ring(Ring q, double s_min) {
    const std::size_t m = q.size();
    std::vector<double> at(m + 1, 0.0);
    for (std::size_t i = 0; i < m; ++i) {
        const Point d = sub(q[(i + 1) % m], q[i]);
        at[i + 1] = at[i] + std::hypot(d.x, d.y);
    }
    if (!(at[m] > 0.0)) return std::nullopt;
    auto [start, corners] = ring_corners(q, at, at[m], s_min);
    return BarRing{std::move(q), std::move(at), start, std::move(corners)};
}

// Where the bars of a ring without corners start, as an offset from its vertex
// `start`: the lowest point of the ring straight below the centre of its vertices'
// box, a place of the ring's own shape rather than of where its drawing starts or
// which way it runs, and the same for the ring mirrored about a vertical line (equal
// steps from one point give the same bars walked either way).
double lowest_below_centre(const BarRing& r) {
    const std::size_t m = r.q.size();
    double x0 = r.q[0].x, x1 = x0;
    for (const Point& p : r.q) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    const double cx = 0.5 * (x0 + x1);
    double lowest = std::numeric_limits<double>::infinity(), at = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        const Point a = r.q[i], b = r.q[(i + 1) % m];
        if ((a.x < cx && b.x < cx) || (a.x > cx && b.x > cx) || a.x == b.x) continue;
        const double f = std::clamp((cx - a.x) / (b.x - a.x), 0.0, 1.0);
        const double y = a.y + f * (b.y - a.y);
        if (y < lowest) {
            lowest = y;
            at = r.at[i] + f * (r.at[i + 1] - r.at[i]);
        }
    }
    const double length = r.at[m];
    const double d = at - r.at[r.start];
    return d < 0.0 ? d + length : d;
}

// Corners nearer each other along the ring than the bar plus its clear distance
// (8.2(2)), the tip of a thin flange or the two bends round a shallow dent, cannot each
// hold a bar: they share one at their middle. A ring too short for four bars at the
// pitch keeps its four corners.
void merge_crowded_corners(std::vector<double>& corners, double length, double c0) {
    std::vector<double> kept;
    for (double c : corners)
        if (!kept.empty() && c - kept.back() < c0) kept.back() = (kept.back() + c) / 2.0;
        else kept.push_back(c);
    // The last and the first meet across the start of the ring.
    if (kept.size() > 1 && kept.front() + length - kept.back() < c0) {
        kept.front() = (kept.front() + kept.back() - length) / 2.0;
        kept.pop_back();
    }
    corners = std::move(kept);
}

// No two bars nearer than the bar plus its clear distance (8.2(2)). Only a ring too
// short for four bars at the pitch `s_min` may crowd its own four.
bool rings_keep_apart(const std::vector<BarLayout>& layouts, const std::vector<BarRing>& rings, double c0,
                      double s_min) {
    const double limit = c0 * (1.0 - 1e-9);
    for (std::size_t a = 0; a < layouts.size(); ++a)
        for (std::size_t b = a; b < layouts.size(); ++b) {
            if (a == b && rings[a].at.back() < 4.0 * s_min) continue;
            const std::vector<Point>& pa = layouts[a].positions;
            const std::vector<Point>& pb = layouts[b].positions;
            for (std::size_t i = 0; i < pa.size(); ++i)
                for (std::size_t j = a == b ? i + 1 : 0; j < pb.size(); ++j)
                    if (std::hypot(pa[i].x - pb[j].x, pa[i].y - pb[j].y) < limit) return false;
        }
    return true;
}

Result<PlacementResult> place_peripheral(const ConcreteSection& section, const ZoneSpec& zone, double required,
                                         double area_required, std::uint64_t ng) {
    VARNOK_TRY(const std::vector<double> diameters, admissible_catalogue(zone));
    const auto refuse = [] {
        return error::unsupported("section non-dimensionnable: peripheral reinforcement does not fit within the spacing limit");
    };
    if (section.outer.empty()) return refuse();
    const double e_max = zone.rules.e_max;
    for (std::size_t idx = 0; idx < diameters.size(); ++idx) {
        const DiameterTerms t = terms_for(diameters[idx], ng, zone);
        // The bar axes lie one axis distance inside every face, measured square to it;
        // with both faces of the walls, a second ring round every void.
        std::vector<BarRing> rings;
        bool built = true;
        if (const auto ring = inset_ring(section.outer, t.o)) {
            if (auto r = measure_ring(*ring, t.s_min)) rings.push_back(std::move(*r));
            else built = false;
        } else {
            built = false;
        }
        if (zone.mode == WallMode::Parois)
            for (const Ring& hole : section.holes) {
                if (!built || hole.size() < 3) continue;
                const auto ring = outset_ring(hole, t.o);
                auto r = ring ? measure_ring(*ring, t.s_min) : std::nullopt;
                if (r) rings.push_back(std::move(*r));
                else built = false;
            }
        if (!built) continue;
        double perimeter = 0.0;
        for (const BarRing& r : rings) perimeter += r.at.back();
        const std::uint64_t n_fit = to_count(std::floor(perimeter / t.s_min));
        const std::uint64_t n_req = to_count(std::ceil(required / t.a1));
        const std::uint64_t n_first = std::max<std::uint64_t>(n_req, 4);

        // A bar in every corner (EN 1992-1-1 9.5.2(4)) and no gap along a ring beyond
        // e_max: each stretch between corners is cut into m_i equal steps, at least
        // L_i / e_max of them and at most L_i / s_min (one where the corners
        // themselves crowd); the steps left over go where they are longest.
        struct Stretch {
            std::size_t ring = 0;
            double from = 0.0, span = 0.0;
            std::uint64_t base = 0, steps = 0, cap = 0;  // base: the steps e_max asks
        };
        std::vector<Stretch> stretches;
        std::uint64_t base = 0, most = 0;
        bool fits = true;
        for (std::size_t ri = 0; ri < rings.size(); ++ri) {
            BarRing& r = rings[ri];
            const double length = r.at.back();
            if (length >= 4.0 * t.s_min) merge_crowded_corners(r.corners, length, t.c0);
            const bool round = r.corners.empty();
            if (round) r.corners.push_back(lowest_below_centre(r));
            const std::size_t k = r.corners.size();
            for (std::size_t i = 0; i < k; ++i) {
                Stretch st;
                st.ring = ri;
                st.from = r.corners[i];
                st.span = (i + 1 < k ? r.corners[i + 1] : r.corners[0] + length) - r.corners[i];
                st.base = st.steps = std::max<std::uint64_t>(to_count(std::ceil(st.span / e_max - 1e-9)), 1);
                st.cap = std::max<std::uint64_t>(to_count(std::floor(st.span / t.s_min + 1e-9)), 1);
                if (round) st.cap = std::max<std::uint64_t>(st.cap, 4);  // four bars even when they crowd
                fits = fits && st.steps <= st.cap;
                base = add_sat(base, st.steps);
                most = add_sat(most, st.cap);
                stretches.push_back(st);
            }
        }
        const std::uint64_t n = std::max(n_first, base);
        if (!fits || n > most) continue;
        const auto bar_at = [&](const Stretch& st, std::uint64_t j) {
            const BarRing& r = rings[st.ring];
            return ring_point(r.q, r.at,
                              r.at[r.start] + st.from + static_cast<double>(j) * st.span / static_cast<double>(st.steps));
        };
        // Equal steps along a stretch that bends between two bars leave them nearer,
        // straight across, than the step: such a stretch takes a step less, and the
        // steps are shared out again. Only two corners' bars may stand nearer than
        // s_min (and a ring too short for four bars at it may crowd its own four).
        bool spread = false;
        while (!spread) {
            for (Stretch& st : stretches) st.steps = st.base;
            // Stretches whose steps tie for the longest each take one (a bar more than
            // asked rather than a layout that favours one of two equal sides, by where
            // the ring happens to start).
            for (std::uint64_t placed = base; placed < n;) {
                const auto step_of = [](const Stretch& st) { return st.span / static_cast<double>(st.steps); };
                double longest = -1.0;
                for (const Stretch& st : stretches)
                    if (st.steps < st.cap) longest = std::max(longest, step_of(st));
                for (Stretch& st : stretches)
                    if (st.steps < st.cap && step_of(st) >= longest * (1.0 - 1e-9)) {
                        ++st.steps;
                        ++placed;
                    }
            }
            spread = true;
            for (Stretch& st : stretches) {
                if (st.steps < 2 || rings[st.ring].at.back() < 4.0 * t.s_min) continue;
                Point p = bar_at(st, 0);
                for (std::uint64_t j = 1; j <= st.steps; ++j) {
                    const Point q = bar_at(st, j);
                    if (std::hypot(q.x - p.x, q.y - p.y) < t.s_min * (1.0 - 1e-9)) {
                        st.cap = st.steps - 1;
                        spread = false;
                        break;
                    }
                    p = q;
                }
            }
            if (spread) break;
            most = 0;
            bool room = true;
            for (const Stretch& st : stretches) {
                most = add_sat(most, st.cap);
                room = room && st.base <= st.cap;
            }
            if (!room || n > most) break;
        }
        if (!spread) continue;
        std::vector<BarLayout> layouts(rings.size());
        double pitch = 0.0;
        for (const Stretch& st : stretches) {
            BarLayout& layout = layouts[st.ring];
            const double step = st.span / static_cast<double>(st.steps);
            layout.pitch = std::max(layout.pitch, step);
            pitch = std::max(pitch, step);
            for (std::uint64_t j = 0; j < st.steps; ++j) layout.positions.push_back(bar_at(st, j));
        }
        for (BarLayout& layout : layouts) {
            layout.diameter = t.phi;
            layout.n_bars = layout.positions.size();
            layout.bundle = ng;
            layout.layer_index = 0;
        }
        Governing g = Governing::SpacingMax;
        if (n > n_first)
            g = Governing::SpacingMax;
        else if (n > n_fit && idx + 1 == diameters.size())
            g = Governing::DiameterMax;
        else if (pitch <= 1.0001 * t.s_min)
            g = Governing::SpacingMin;
        // The rings keep clear of every face, their bars clear of each other.
        if (!inside_concrete(section, layouts, t.o) || !rings_keep_apart(layouts, rings, t.c0, t.s_min)) continue;
        return finish(std::move(layouts), t, area_required, g);
    }
    return refuse();
}

// One diameter's faces on one section, and what every arrangement of its bars there
// shares.
struct FaceJob {
    const ConcreteSection& section;
    const ZoneSpec& zone;
    const DiameterTerms& t;
    const std::vector<PlacementFace>& faces;
    double area_required;
    double as_min;
    std::uint64_t ng;
    std::uint64_t n_req;  // bars the required area takes
    std::uint64_t n_min;  // bars the member takes at least
    bool last_diameter;
    double extent;        // no layer starts further in than this
};

// What governs n bars in one layer.
Governing one_layer_governing(const FaceJob& job, std::uint64_t n) {
    if (n > std::max(job.n_req, job.n_min)) return Governing::SpacingMax;
    if (job.as_min > job.area_required) return Governing::AreaMin;
    if (job.n_req <= job.n_min) return Governing::Corners;
    if (job.last_diameter) return Governing::DiameterMax;
    return Governing::SpacingMax;
}

struct PathsTried {
    std::optional<PlacementResult> placed;
    bool single_faces = false;  // each face a path of its own
    bool broke = false;         // one layer left the concrete or its bars clashed
};

// The bars along the paths the joined faces make, in one layer.
PathsTried place_on_paths(const FaceJob& job, const std::vector<BarLine>& lines) {
    const ConcreteSection& section = job.section;
    const ZoneSpec& zone = job.zone;
    const DiameterTerms& t = job.t;
    const std::vector<PlacementFace>& faces = job.faces;
    const std::uint64_t ng = job.ng;
    PathsTried out;
    const std::vector<BarPath> paths = bar_paths(faces, lines, t.o);
    out.single_faces = paths.size() == faces.size();
    std::vector<std::size_t> path_at(faces.size(), 0);
    for (std::size_t j = 0; j < paths.size(); ++j)
        for (std::size_t f : paths[j].faces) path_at[f] = j;
    std::vector<std::uint64_t> caps;
    std::vector<double> available;
    caps.reserve(paths.size());
    available.reserve(paths.size());
    std::uint64_t capacity = 0;
    std::uint64_t n_spread = 0;
    for (const BarPath& path : paths) {
        caps.push_back(add_sat(to_count(std::floor(path.available / t.s_min)), 1));
        capacity = add_sat(capacity, caps.back());
        available.push_back(path.available);
        if (path.available > zone.rules.e_max)
            n_spread =
                add_sat(n_spread, to_count(std::ceil(path.available / zone.rules.e_max - 1e-9)) - 1);
    }
    std::vector<std::size_t> path_order(paths.size());
    for (std::size_t j = 0; j < paths.size(); ++j) path_order[j] = j;
    const auto path_mid = [&](std::size_t j) {
        const Point a = paths[j].points.front(), b = paths[j].points.back();
        return std::pair{a.x + b.x, a.y + b.y};
    };
    std::stable_sort(path_order.begin(), path_order.end(),
                     [&](std::size_t a, std::size_t b) { return path_mid(a) < path_mid(b); });
    const auto corner = [&](std::size_t a, std::size_t b) {
        for (std::size_t f : paths[a].faces) {
            const std::size_t p = faces[f].previous;
            if (p != kNoFace && path_at[p] == b) return true;
        }
        for (std::size_t f : paths[b].faces) {
            const std::size_t p = faces[f].previous;
            if (p != kNoFace && path_at[p] == a) return true;
        }
        return false;
    };
    const std::uint64_t n_first = std::max(job.n_req, job.n_min);
    for (std::uint64_t n = std::max(n_first, n_spread); n <= capacity; ++n) {
        std::vector<std::size_t> path_of;
        std::vector<BarLayout> layouts =
            emit_paths(t, paths, lines, caps, n, ng, zone.rules, path_order, path_of);
        if (!inside_concrete(section, layouts, t.o) || !bars_keep_apart(layouts, path_of, corner, t) ||
            !path_bars_apart(layouts, path_of, paths, t.s_min)) {
            out.broke = true;
            break;
        }
        if (!within_e_max(layouts, path_of, available, zone.rules.e_max)) continue;
        layouts = per_face(std::move(layouts), path_of, paths, faces);
        out.placed = finish(std::move(layouts), t, job.area_required, one_layer_governing(job, n));
        return out;
    }
    return out;
}

// The bars face by face, in as many layers as they need.
Result<std::optional<PlacementResult>> place_in_layers(const FaceJob& job, std::vector<BarLine> lines,
                                                       bool single_faces, bool one_layer_broke) {
    const ConcreteSection& section = job.section;
    const ZoneSpec& zone = job.zone;
    const DiameterTerms& t = job.t;
    const std::vector<PlacementFace>& faces = job.faces;
    const std::uint64_t ng = job.ng;
    const double extent = job.extent;
    // The faces as they are first; where that does not fit (bars of two faces
    // clash at a shared corner, or one stands too near another face), once more
    // with the corners split evenly, and last with one face keeping each corner.
    const std::vector<BarLine> drawn = lines;
    // Shares go out in an order the drawing fixes (the faces' midpoints by x, then
    // y), not the ring's: a ring walked the other way gets the same bars.
    std::vector<std::size_t> order(faces.size());
    for (std::size_t j = 0; j < order.size(); ++j) order[j] = j;
    const auto mid_of = [&](std::size_t j) {
        return std::pair{faces[j].a.x + faces[j].b.x, faces[j].a.y + faces[j].b.y};
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return mid_of(a) < mid_of(b); });
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Faces that each make a path of their own were laid as drawn in one layer
        // above: only more layers are left to try of them.
        if (attempt == 0 && single_faces && one_layer_broke) continue;
        if (attempt > 0) {
            lines = drawn;
            if (!yield_shared_corners(faces, lines, t.s_min, attempt == 1)) break;
        }
        std::vector<std::uint64_t> caps;
        caps.reserve(lines.size());
        std::uint64_t capacity = 0;
        for (const BarLine& line : lines) {
            caps.push_back(add_sat(to_count(std::floor(line.available / t.s_min)), 1));
            capacity = add_sat(capacity, caps.back());
        }
        // Bars are added until no pitch and no bare end of a face layer exceeds
        // e_max; k bars cover at most (k + 1) e_max of a line.
        std::uint64_t n_spread = 0;
        for (const BarLine& line : lines)
            if (line.available > zone.rules.e_max)
                n_spread = add_sat(n_spread, to_count(std::ceil(line.available / zone.rules.e_max - 1e-9)) - 1);
        const std::uint64_t n_first = std::max(job.n_req, job.n_min);
        const std::uint64_t n_start = std::max(n_first, n_spread);
        for (std::uint64_t n = attempt == 0 && single_faces ? std::max(n_start, capacity + 1) : n_start;; ++n) {
            std::uint64_t layers = 0;
            if (n <= capacity)
                layers = 1;
            else if (zone.lits.max_layers >= 2) {
                const std::uint64_t needed = n / capacity + (n % capacity != 0 ? 1 : 0);
                if (needed <= zone.lits.max_layers && static_cast<double>(needed - 1) * t.lp <= extent)
                    layers = needed;
            }
            if (layers == 0) break;
            std::vector<std::size_t> line_of;
            VARNOK_TRY(std::vector<BarLayout> layouts,
                       emit_layers(t, lines, caps, n, layers, ng, zone.rules, layers == 1, order, line_of));
            // Deep layers of a thin member, or bars on a face too short for them, can
            // leave the concrete or its cover: such a placement does not fit, and
            // more bars would not mend it.
            const auto corner = [&](std::size_t a, std::size_t b) {
                return faces[a].previous == b || faces[b].previous == a;
            };
            if (!inside_concrete(section, layouts, t.o) || !bars_keep_apart(layouts, line_of, corner, t)) break;
            std::vector<double> available;
            available.reserve(lines.size());
            for (const BarLine& line : lines) available.push_back(line.available);
            if (!within_e_max(layouts, line_of, available, zone.rules.e_max)) continue;
            const Governing g = layers == 1 ? one_layer_governing(job, n) : Governing::SpacingMin;
            return std::optional{finish(std::move(layouts), t, job.area_required, g)};
        }
    }
    return std::optional<PlacementResult>{};
}

Result<PlacementResult> place_on_faces(const ConcreteSection& section, const ZoneSpec& zone, double required,
                                       double area_required, double as_min, std::uint64_t ng) {
    VARNOK_TRY(const std::vector<double> diameters, admissible_catalogue(zone));
    // A face within a bar's axis distance of the furthest level is part of the soffit
    // (top, side): the widest reach, the largest bar's, finds them all.
    const FaceRings rings = face_rings(section, zone);
    if (select_faces(rings, zone, terms_for(diameters.back(), ng, zone).o).empty())
        return error::unsupported("no face matches the requested disposition (check the disposition / wall mode)");
    const std::uint64_t n_min = zone.member.tag == MemberKind::Tag::Column ? 4 : 2;
    // No layer may start further in than the section is wide.
    double lo_x = section.outer.empty() ? 0.0 : section.outer[0].x, hi_x = lo_x;
    double lo_y = section.outer.empty() ? 0.0 : section.outer[0].y, hi_y = lo_y;
    for (const Point& p : section.outer) {
        lo_x = std::min(lo_x, p.x), hi_x = std::max(hi_x, p.x);
        lo_y = std::min(lo_y, p.y), hi_y = std::max(hi_y, p.y);
    }
    const double extent = std::max(hi_x - lo_x, hi_y - lo_y);

    for (std::size_t idx = 0; idx < diameters.size(); ++idx) {
        const DiameterTerms t = terms_for(diameters[idx], ng, zone);
        if (t.s_min > zone.rules.e_max)
            return error::unsupported(format(
                "minimum pitch {} of diameter {} exceeds the maximum pitch e_max {} (check the placement rules)",
                t.s_min, t.phi, zone.rules.e_max));
        const std::vector<PlacementFace> faces = select_faces(rings, zone, t.o);
        if (faces.empty()) continue;
        std::vector<BarLine> lines;
        lines.reserve(faces.size());
        for (const PlacementFace& f : faces) lines.push_back(bar_line(f, t.o));
        const FaceJob job{section, zone, t, faces, area_required, as_min, ng, to_count(std::ceil(required / t.a1)),
                          n_min, idx + 1 == diameters.size(), extent};
        // First along the paths the joined faces make, in one layer.
        PathsTried paths = place_on_paths(job, lines);
        if (paths.placed) return std::move(*paths.placed);
        VARNOK_TRY(std::optional<PlacementResult> layered,
                   place_in_layers(job, std::move(lines), paths.single_faces, paths.broke));
        if (layered) return std::move(*layered);
    }
    return error::unsupported(
        "section non-dimensionnable: cannot fit the reinforcement within the spacing / cover / layer limits");
}

}  // namespace

double PlacementRules::min_pitch(double phi) const noexcept {
    return std::max(e_min, phi + std::max({k1 * phi, d_g + k2, 20.0}));
}

Result<AreaLimits> detailing_area_limits(const MemberKind& member, const material::SteelMaterial& steel, double f_ctm,
                                         double a_c) {
    // A user-law card has no f_ctm, and Eq. 9.1N without it would leave only its floor.
    if (member.tag != MemberKind::Tag::Column && !(f_ctm > 0.0))
        return error::unsupported(
            "detailing_area_limits: the concrete card is a user law with no mean tensile strength f_ctm; its "
            "minimum area 0.26 f_ctm / f_yk b_t d is undefined");
    AreaLimits l;
    switch (member.tag) {
        case MemberKind::Tag::Beam: {  // 9.2.1.1(1), Eq. 9.1N
            const double bt_d = member.first * member.second;
            l.as_min = std::fmax(0.26 * f_ctm / steel.f_yk * bt_d, 0.0013 * bt_d);
            break;
        }
        case MemberKind::Tag::Slab: {  // 9.3.1.1(1), as for beams with d = 0.9 h
            const double b_d = member.first * 0.9 * member.second;
            l.as_min = std::fmax(0.26 * f_ctm / steel.f_yk * b_d, 0.0013 * b_d);
            break;
        }
        case MemberKind::Tag::Column:  // 9.5.2(2), Eq. 9.12N
            l.as_min = std::fmax(0.1 * std::abs(member.first) / steel.f_yd, 0.002 * a_c);
            break;
    }
    l.as_max = 0.04 * a_c;  // 9.2.1.1(3), 9.5.2(3)
    return l;
}

Result<std::vector<double>> admissible_catalogue(const ZoneSpec& zone) {
    if (zone.catalogue.empty()) return error::unsupported("empty diameter catalogue");
    for (double phi : zone.catalogue)
        if (!std::isfinite(phi) || !(phi > 0.0))
            return error::unsupported(format("catalogue diameter must be a finite positive value, got {}", phi));
    std::vector<double> sorted = zone.catalogue;
    std::stable_sort(sorted.begin(), sorted.end());
    if (zone.member.tag == MemberKind::Tag::Column) {
        // 9.5.2(1): longitudinal bars of a column no thinner than 8 mm.
        std::erase_if(sorted, [](double phi) { return phi < kColumnMinDiameter; });
        if (sorted.empty())
            return error::unsupported(
                format("no catalogue diameter reaches the {} mm least diameter of a column's bars (EN 1992 "
                       "§9.5.2(1))",
                       kColumnMinDiameter));
    }
    if (zone.bundle <= 1) return sorted;
    const std::uint64_t ng = zone.bundle;
    const double root = std::sqrt(static_cast<double>(ng));
    std::vector<double> kept;
    for (double phi : sorted)
        if (phi * root <= 55.000000001) kept.push_back(phi);  // 8.9.1(2): phi_n <= 55 mm
    if (kept.empty())
        return error::unsupported(
            format("GROUPE ng={}: no catalogue diameter satisfies the EN 1992 §8.9.1 equivalent-diameter limit "
                   "phi_n = phi*sqrt(ng) <= 55 mm (use a smaller diameter or fewer bars)",
                   ng));
    return kept;
}

Result<PlacementResult> place_zone(const ConcreteSection& section, const ZoneSpec& zone, double area_required) {
    if (zone.bundle > 4)
        return error::unsupported(
            format("GROUPE ng={} exceeds the EN 1992 §8.9.1 bundle limit (nb <= 4)", zone.bundle));
    if (!std::isfinite(area_required))
        return error::unsupported(format("required steel area must be finite, got {}", area_required));
    VARNOK_CHECK(check_rules(zone));
    const std::uint64_t ng = std::max<std::uint64_t>(zone.bundle, 1);
    VARNOK_TRY(const AreaLimits limits, detailing_area_limits(zone.member, zone.material, section.material.f_ctm,
                                                              std::abs(section.properties(false).area)));
    const double required = std::fmax(area_required, limits.as_min);
    if (required > limits.as_max)
        return error::unsupported(
            format("section non-dimensionnable: required steel {:.0} exceeds As,max {:.0} (enlarge the concrete)",
                   required, limits.as_max));
    if (zone.disposition == Disposition::Peripheral)
        return place_peripheral(section, zone, required, area_required, ng);
    return place_on_faces(section, zone, required, area_required, limits.as_min, ng);
}

Result<PlacementResult> place_into(ConcreteSection& section, const ZoneSpec& zone, double area_required) {
    VARNOK_TRY(PlacementResult r, place_zone(section, zone, area_required));
    std::size_t added = 0;
    for (const BarLayout& b : r.layers) added += b.positions.size();
    section.bars.reserve(section.bars.size() + added);
    for (const BarLayout& b : r.layers) {
        const double area = M_PI / 4.0 * b.diameter * b.diameter * static_cast<double>(std::max<std::uint64_t>(b.bundle, 1));
        section.add_bar_array(b.positions, zone.material, false, area);
    }
    return r;
}

}  // namespace varnok::rc::ec2::placement
