/*
 * Turns a parsed DXF drawing into tessellated outline paths, then into closed rings.
 * layered_from_drawing picks a unit scale and tessellates each entity through entity_path: arcs,
 * circles, lines, bulged polylines and de Boor splines. It enforces the segment, point and reach
 * limits, scales the points and files each path as closed or open with its layer and kind.
 * assemble_rings keeps closed paths as rings and stitches open pieces end to end through chains
 * and the EndIndex grid, counting the pieces that close no loop; the remaining functions turn
 * tallies and leftovers into warning text.
 */
#include "core/io/dxf.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

#include "core/cancel.hpp"
#include "core/format.hpp"

namespace varnok::io::dxf {

namespace {

// π/180 and 2π: angles arrive in degrees, and every sweep is measured as a fraction of a full
// turn.
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kTwoPi = 6.283185307179586;
// Multiply-adds a spline's de Boor evaluations may take before it is refused.
constexpr double kMaxSplineWork = 4e8;
// The geometry's tolerance for coincident vertices.
constexpr double kSamePoint = 1e-9;

// `what` is prepended as given, so callers pass an empty string or a prefix ending in a space.
Error too_many_segments(const char* what) {
    return error::import_failed(fmt::format(
        "{}tessellation needs more than {} segments (lower arc_segments or check the entity)", what,
        kMaxCurveSegments));
}

// ceil(n * fraction) as a count: a negative or NaN value gives 0; past the curve limit
// it is an error instead of an allocation.
Result<std::uint64_t> segment_count(std::uint64_t n, double fraction, const char* what) {
    // Computed in double so a huge product cannot overflow an integer first; n = 64 with fraction
    // 0.25 gives 16, with 0.26 gives ceil(16.64) = 17.
    double x = std::ceil(static_cast<double>(n) * fraction);
    // The negated test also catches NaN.
    if (!(x > 0.0)) return std::uint64_t{0};
    if (x > static_cast<double>(kMaxCurveSegments)) return too_many_segments(what);
    return static_cast<std::uint64_t>(x);
}

// An absent unit_scale passes; a present one must be finite and above zero, so NaN, infinity, zero
// and negatives are refused.
Status check_scale(const DxfOptions& options) {
    if (options.unit_scale && !(std::isfinite(*options.unit_scale) && *options.unit_scale > 0.0))
        return error::import_failed(
            fmt::format("unit_scale must be a finite positive number, got {}", *options.unit_scale));
    return {};
}

// Serves both polyline kinds: each vertex is emitted, then the interior points of the arc its
// bulge draws to the next vertex. Bit 1 of flags closes the path, so the last bulge arcs back to
// the first vertex, which is not repeated.
template <class P>
Result<Path> vertex_path(const P& e, std::uint64_t n) {
    Path out;
    const auto& v = e.vertices;
    const bool closed = (e.flags & 1) != 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        out.push_back(Point{v[i].x, v[i].y});
        std::size_t next = i + 1;
        if (next == v.size()) {
            if (!closed) break;
            next = 0;
        }
        // Near-zero bulges count as straight segments and add no points.
        if (std::abs(v[i].bulge) > 1e-12) {
            VARNOK_TRY(Path arc, bulge_arc(n, Point{v[i].x, v[i].y}, Point{v[next].x, v[next].y},
                                           v[i].bulge));
            out.insert(out.end(), arc.begin(), arc.end());
            // Only arcs add more than one point per vertex, so the limit is checked right after
            // each.
            if (out.size() > kMaxDrawingPoints)
                return error::import_failed(fmt::format(
                    "tessellates to more than {} points (lower arc_segments)", kMaxDrawingPoints));
        }
    }
    return out;
}

double dist(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The open pieces' end points in a uniform grid, answering "the first remaining piece
// in list order with an end within tol of e, its first point tested before its last"
// exactly as a linear scan would, without scanning every piece.
class EndIndex {
public:
    struct Hit {
        std::size_t piece;
        bool last;  // matched through its last point
    };

    // Each piece needs at least one point, as front() and back() are read; the grid origin is the
    // lower-left corner of the box of all end points.
    EndIndex(const std::vector<Path>& pieces, double tol) : tol_(tol), alive_(pieces.size(), 1) {
        double minx = std::numeric_limits<double>::infinity(), miny = minx;
        double maxx = -minx, maxy = -minx;
        for (const auto& p : pieces)
            for (const Point& q : {p.front(), p.back()}) {
                minx = std::min(minx, q.x), maxx = std::max(maxx, q.x);
                miny = std::min(miny, q.y), maxy = std::max(maxy, q.y);
            }
        minx_ = minx, miny_ = miny;
        double extent = std::max(maxx - minx, maxy - miny);
        // Cells at least twice the tolerance: a match is always in a neighbouring cell.
        h_ = 2.0 * std::max(tol, extent / 1048576.0);
        // A zero, NaN or infinite width puts every end in cell 0, which find then searches alone.
        single_ = !(h_ > 0.0) || !std::isfinite(h_) || !std::isfinite(extent);
        // Entries go in by piece index, first point before last, so each cell stays in list order,
        // as find's early exit needs.
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            cells_[key(cell(pieces[i].front().x, minx_), cell(pieces[i].front().y, miny_))].entries.push_back(
                Entry{pieces[i].front(), i, false});
            cells_[key(cell(pieces[i].back().x, minx_), cell(pieces[i].back().y, miny_))].entries.push_back(
                Entry{pieces[i].back(), i, true});
        }
    }

    void remove(std::size_t piece) { alive_[piece] = 0; }

    // Searches the 3 by 3 cells around e for the smallest piece index with an end within tol, its
    // first point winning a tie: if piece 3 matches through its last point in one cell and its
    // first in another, the first wins.
    std::optional<Hit> find(Point e) {
        std::optional<Hit> best;
        auto better = [&](const Entry& en) {
            return !best || en.piece < best->piece || (en.piece == best->piece && !en.last && best->last);
        };
        const std::int64_t cx = cell(e.x, minx_), cy = cell(e.y, miny_);
        const std::int64_t r = single_ ? 0 : 1;
        for (std::int64_t i = cx - r; i <= cx + r; ++i)
            for (std::int64_t j = cy - r; j <= cy + r; ++j) {
                if (i < 0 || j < 0) continue;
                auto it = cells_.find(key(i, j));
                if (it == cells_.end()) continue;
                Cell& c = it->second;
                while (c.head < c.entries.size() && !alive_[c.entries[c.head].piece]) ++c.head;
                for (std::size_t k = c.head; k < c.entries.size(); ++k) {
                    const Entry& en = c.entries[k];
                    if (!better(en)) break;  // entries are in list order
                    if (!alive_[en.piece]) continue;
                    // Later entries in this cell come after this one in list order, so none can
                    // beat it.
                    if (dist(en.pt, e) <= tol_) {
                        best = Hit{en.piece, en.last};
                        break;
                    }
                }
            }
        return best;
    }

private:
    struct Entry {
        Point pt;
        std::size_t piece;
        bool last;
    };
    struct Cell {
        std::vector<Entry> entries;
        std::size_t head = 0;  // entries before it belong to removed pieces
    };

    // Points below the origin and NaN fall in cell 0; the cap at 2^21 keeps an index, even plus
    // one for a neighbour, inside the 22 bits key gives it.
    std::int64_t cell(double v, double lo) const {
        if (single_) return 0;
        double k = std::floor((v - lo) / h_);
        if (!(k > 0.0)) return 0;
        return static_cast<std::int64_t>(std::min(k, 2097152.0));
    }
    // The column goes in the high bits and the row in the low 22; rows reach at most 2^21 + 1, so
    // the two never overlap.
    static std::uint64_t key(std::int64_t i, std::int64_t j) {
        return (static_cast<std::uint64_t>(i) << 22) | static_cast<std::uint64_t>(j);
    }

    double tol_;
    double minx_ = 0.0, miny_ = 0.0, h_ = 1.0;
    bool single_ = true;
    std::vector<unsigned char> alive_;
    std::unordered_map<std::uint64_t, Cell> cells_;
};

}  // namespace

// Unit codes 1 to 24 select the factor layered_from_drawing multiplies coordinates by; 0,
// negatives and larger codes give none.
std::optional<double> units_scale(int insunits) {
    static constexpr double kScale[] = {
        0.0,        25.4,   304.8,     1609344.0, 1.0,   10.0,  1000.0, 1000000.0, 2.54e-5,
        0.0254,     914.4,  1e-7,      1e-6,      0.001, 100.0, 10000.0, 100000.0, 1e12,
        1.495978707e14, 9.4607304725808e18, 3.085677581491367e19, 304.8006096012192,
        25.4000508001016, 914.4018288036576, 1609347.218694437};
    if (insunits <= 0 || insunits > 24) return std::nullopt;
    return kScale[insunits];
}

// Samples counter-clockwise from start to end with ceil(n × sweep / 2π) segments, at least one,
// both ends included. An end below the start is lifted one turn: 350° to 10° sweeps 20°. For n =
// 64, 0° to 90° gives 16 segments and 17 points; equal angles give two equal points.
Result<Path> arc_points(std::uint64_t n, double cx, double cy, double r, double start_deg,
                        double end_deg) {
    double a0 = start_deg * kDegToRad;
    double a1 = end_deg * kDegToRad;
    if (a1 < a0) a1 += kTwoPi;
    const double sweep = a1 - a0;
    VARNOK_TRY(std::uint64_t nseg, segment_count(n, sweep / kTwoPi, ""));
    nseg = std::max<std::uint64_t>(nseg, 1);
    Path out;
    out.reserve(nseg + 1);
    for (std::uint64_t i = 0; i <= nseg; ++i) {
        double a = a0 + (static_cast<double>(i) * sweep) / static_cast<double>(nseg);
        out.push_back(Point{cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return out;
}

// theta = 4 atan(bulge) is the signed sweep, negative clockwise; the signed radius chord / (2
// sin(theta/2)) puts the centre on the chord's left for positive bulges and its right for negative
// ones. Only points strictly between p0 and p1 return. Example: bulge 1 gives theta = π, a half
// circle centred on the chord's middle; n = 64 gives 32 segments and 31 points.
Result<Path> bulge_arc(std::uint64_t n, Point p0, Point p1, double bulge) {
    const double theta = 4.0 * std::atan(bulge);
    const double dx = p1.x - p0.x, dy = p1.y - p0.y;
    const double chord = std::sqrt(dx * dx + dy * dy);
    // Coincident ends define no arc; the vertices alone stay.
    if (chord < 1e-12) return Path{};
    const double radius = chord / (2.0 * std::sin(theta / 2.0));
    const Point mid{(p0.x + p1.x) * 0.5, (p0.y + p1.y) * 0.5};
    const Point u{-dy / chord, dx / chord};
    const double off = radius * std::cos(theta / 2.0);
    const Point c{mid.x + u.x * off, mid.y + u.y * off};
    const double phi0 = std::atan2(p0.y - c.y, p0.x - c.x);
    VARNOK_TRY(std::uint64_t nseg, segment_count(n, std::abs(theta) / kTwoPi, "bulge arc "));
    // Fewer than two segments have no interior point.
    if (nseg < 2) return Path{};
    const double rr = std::abs(radius);
    Path out;
    out.reserve(nseg - 1);
    for (std::uint64_t i = 1; i < nseg; ++i) {
        double a = phi0 + (static_cast<double>(i) * theta) / static_cast<double>(nseg);
        out.push_back(Point{c.x + rr * std::cos(a), c.y + rr * std::sin(a)});
    }
    return out;
}

Result<Path> lwpolyline_points(const LwPolylineEntity& e, std::uint64_t n) { return vertex_path(e, n); }
Result<Path> polyline_points(const PolylineEntity& e, std::uint64_t n) { return vertex_path(e, n); }

// Degrees below 2 are evaluated as 1. A knot vector of nc + p + 1 values, with more control points
// than the degree, gets m + 1 evenly spaced samples over [u[p], u[nc]], m = max(n, 4 nc);
// otherwise fit points, then control points, stand in. Example: degree 3, 10 controls, n = 64
// gives m = 64, 65 points, work 65 × 9.
Result<std::optional<Path>> spline_points(const SplineEntity& e, std::uint64_t n) {
    const std::size_t p = e.degree >= 2 ? static_cast<std::size_t>(e.degree) : 1;
    const std::size_t nc = e.control.size();
    const auto& u = e.knots;
    if (p < nc && u.size() == nc + p + 1) {
        const std::uint64_t m = std::max<std::uint64_t>(n, 4 * static_cast<std::uint64_t>(nc));
        if (m > kMaxCurveSegments) return too_many_segments("");
        // Each sample costs about p² blend steps, so (m + 1) p² bounds the evaluation before it
        // runs.
        if (static_cast<double>(m + 1) * static_cast<double>(p) * static_cast<double>(p) > kMaxSplineWork)
            return error::import_failed(fmt::format(
                "degree {} with {} control points is too costly to tessellate", p, nc));
        Path out;
        out.reserve(m + 1);
        std::vector<Point> d(p + 1);
        const double lo = u[p], hi = u[nc];
        double prev_t = -std::numeric_limits<double>::infinity();
        std::size_t prev_k = p;
        for (std::uint64_t i = 0; i <= m; ++i) {
            double t = lo + static_cast<double>(i) * (hi - lo) / static_cast<double>(m);
            // Keeps rounding in the step from carrying the last sample past the parameter range.
            if (t > hi) t = hi;
            if (!std::isfinite(t))
                return error::import_failed("knot values overflow the parameter range");
            // The span only grows with t, so a rising t resumes the search where it stopped.
            std::size_t k = t >= prev_t ? prev_k : p;
            while (k < nc - 1 && t >= u[k + 1]) ++k;
            prev_t = t, prev_k = k;
            // k is the span with u[k] ≤ t < u[k + 1], stopped at nc − 1 so t = hi uses the last
            // span; since k ≥ p, control[k − p .. k] is copied without underflow.
            for (std::size_t j = 0; j <= p; ++j) d[j] = e.control[j + k - p];
            // Each level blends from the top index down, so d[j − 1] still holds the previous
            // level when d[j] is computed; repeated knots give alpha = 0.
            for (std::size_t r = 1; r <= p; ++r)
                for (std::size_t j = p; j >= r; --j) {
                    double den = u[j + 1 + k - r] - u[j + k - p];
                    double alpha = std::abs(den) < 1e-12 ? 0.0 : (t - u[j + k - p]) / den;
                    d[j] = Point{alpha * d[j].x + (1.0 - alpha) * d[j - 1].x,
                                 alpha * d[j].y + (1.0 - alpha) * d[j - 1].y};
                }
            out.push_back(d[p]);
        }
        return std::optional<Path>(std::move(out));
    }
    if (e.fit.size() >= 2) return std::optional<Path>(e.fit);
    if (e.control.size() >= 2) return std::optional<Path>(e.control);
    return std::optional<Path>();
}

namespace {

// The path one entity draws and whether it is closed; no path for kinds not drawn
// and splines that give none.
Result<std::optional<std::pair<Path, bool>>> entity_path(const Shape& sh, std::uint64_t n) {
    using Out = std::optional<std::pair<Path, bool>>;
    if (auto* a = std::get_if<ArcEntity>(&sh)) {
        VARNOK_TRY(Path path, arc_points(n, a->cx, a->cy, a->r, a->start_deg, a->end_deg));
        return Out{{std::move(path), false}};
    }
    if (auto* c = std::get_if<CircleEntity>(&sh)) {
        // max(n, 3) points spaced evenly over a full turn, returned closed without repeating the
        // first.
        const std::uint64_t m = std::max<std::uint64_t>(n, 3);
        if (m > kMaxCurveSegments) return too_many_segments("");
        Path path;
        path.reserve(m);
        for (std::uint64_t i = 0; i < m; ++i) {
            double a = kTwoPi * static_cast<double>(i) / static_cast<double>(m);
            path.push_back(Point{c->cx + c->r * std::cos(a), c->cy + c->r * std::sin(a)});
        }
        return Out{{std::move(path), true}};
    }
    if (auto* l = std::get_if<LineEntity>(&sh)) return Out{{Path{l->start, l->end}, false}};
    if (auto* lw = std::get_if<LwPolylineEntity>(&sh)) {
        VARNOK_TRY(Path path, lwpolyline_points(*lw, n));
        return Out{{std::move(path), (lw->flags & 1) != 0}};
    }
    if (auto* pl = std::get_if<PolylineEntity>(&sh)) {
        VARNOK_TRY(Path path, polyline_points(*pl, n));
        return Out{{std::move(path), (pl->flags & 1) != 0}};
    }
    // A spline always goes on as open, even when its ends meet, so stitching decides whether it
    // closes.
    if (auto* sp = std::get_if<SplineEntity>(&sh)) {
        VARNOK_TRY(auto maybe, spline_points(*sp, n));
        if (!maybe) return Out{};
        return Out{{std::move(*maybe), false}};
    }
    return Out{};
}

// An arc may reach this many times the span of the drawing's defining points beyond
// them; only a bulge can draw farther (a bulge of 1e300 drew a section 8e16 mm wide).
constexpr double kArcReach = 100.0;

struct Extent {
    // Starts inverted, so the first finite point sets all four sides; non-finite points are
    // ignored, and a box with no point spans 0.
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    void add(double x, double y) {
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    double span() const { return x1 >= x0 ? std::max(x1 - x0, y1 - y0) : 0.0; }
    bool holds(const Extent& o, double margin) const {
        return o.x0 >= x0 - margin && o.y0 >= y0 - margin && o.x1 <= x1 + margin && o.y1 <= y1 + margin;
    }
};

// The box of the points the entities are defined by: vertices, line ends, control
// and fit points, and circles and arcs whole (splines stay inside their controls).
Extent defining_extent(const Drawing& drawing) {
    Extent e;
    for (const Entity& ent : drawing.entities) {
        const Shape& sh = ent.shape;
        // An arc adds its whole circle's box, so no ordinary arc can trip the reach limit.
        if (auto* a = std::get_if<ArcEntity>(&sh)) {
            e.add(a->cx - a->r, a->cy - a->r), e.add(a->cx + a->r, a->cy + a->r);
        } else if (auto* c = std::get_if<CircleEntity>(&sh)) {
            e.add(c->cx - c->r, c->cy - c->r), e.add(c->cx + c->r, c->cy + c->r);
        } else if (auto* l = std::get_if<LineEntity>(&sh)) {
            e.add(l->start.x, l->start.y), e.add(l->end.x, l->end.y);
        } else if (auto* lw = std::get_if<LwPolylineEntity>(&sh)) {
            for (const Vertex& v : lw->vertices) e.add(v.x, v.y);
        } else if (auto* pl = std::get_if<PolylineEntity>(&sh)) {
            for (const Vertex& v : pl->vertices) e.add(v.x, v.y);
        } else if (auto* sp = std::get_if<SplineEntity>(&sh)) {
            for (const Point& q : sp->control) e.add(q.x, q.y);
            for (const Point& q : sp->fit) e.add(q.x, q.y);
        }
    }
    return e;
}

}  // namespace

// The scale is unit_scale when given, else the drawing's unit code, else 1 with
// assumed_millimetres set. The first failing entity ends the import with its kind and layer.
Result<Layered> layered_from_drawing(const Drawing& drawing, const DxfOptions& options) {
    VARNOK_CHECK(check_scale(options));
    Layered out;
    double s = 1.0;
    if (options.unit_scale) {
        s = *options.unit_scale;
    } else if (auto code = units_scale(drawing.units)) {
        s = *code;
    } else {
        out.assumed_millimetres = true;
    }
    out.unread = drawing.unread;
    const std::uint64_t n = options.arc_segments;
    const Extent defining = defining_extent(drawing);
    std::uint64_t total = 0;
    for (const Entity& ent : drawing.entities) {
        cancel::poll();
        const char* kind = kind_name(ent.shape);
        auto drawn = entity_path(ent.shape, n);
        if (!drawn)
            return error::import_failed(
                fmt::format("{} on layer {:?}: {}", kind, ent.layer, drawn.error().detail()));
        // Kinds not drawn and splines without points are skipped.
        if (!*drawn) continue;
        auto& [path, closed] = **drawn;
        // Only polylines are checked, as only their bulges can draw past the defining points; both
        // boxes are unscaled. With a defining span of 10 the drawn box may reach 1000 past the
        // defining box on each side.
        if (std::holds_alternative<LwPolylineEntity>(ent.shape) || std::holds_alternative<PolylineEntity>(ent.shape)) {
            Extent drawn_extent;
            for (const Point& q : path) drawn_extent.add(q.x, q.y);
            if (!defining.holds(drawn_extent, kArcReach * defining.span()))
                return error::import_failed(fmt::format(
                    "{} on layer {:?}: a bulge draws an arc farther than {} times the drawing's extent ({}) "
                    "beyond its points; check the bulge values",
                    kind, ent.layer, kArcReach, defining.span()));
        }
        // Off-plane entities keep their coordinates as stored and are only tallied for the
        // warning.
        if (off_plane(ent)) ++out.off_plane[{kind, ent.layer}];
        // The point limit counts the whole drawing, not each entity.
        total += path.size();
        if (total > kMaxDrawingPoints)
            return error::import_failed(fmt::format(
                "DXF drawing tessellates to more than {} points (lower arc_segments)", kMaxDrawingPoints));
        for (Point& q : path) {
            // Scaling follows tessellation, so segment counts do not depend on units; a large
            // factor can still push a coordinate to infinity.
            if (s != 1.0) q.x *= s, q.y *= s;
            if (!std::isfinite(q.x) || !std::isfinite(q.y))
                return error::import_failed(fmt::format(
                    "{} on layer {:?} gives a non-finite coordinate after tessellation and unit scaling",
                    kind, ent.layer));
        }
        (closed ? out.closed : out.open).push_back(TaggedPath{ent.layer, std::move(path), kind});
    }
    return out;
}

// A bad scale fails before read_drawing runs.
Result<Layered> load_layered(const std::string& path, const DxfOptions& options) {
    VARNOK_CHECK(check_scale(options));
    auto drawing = read_drawing(path);
    if (!drawing) return error::import_failed(fmt::format("DXF load failed: {}", drawing.error().detail()));
    return layered_from_drawing(*drawing, options);
}

namespace {

// The per-loop vectors stay parallel to loops; open_end and open_end_piece matter only when unused
// is above zero.
struct Stitched {
    std::vector<Path> loops;
    std::vector<std::size_t> grown_from;  // per loop, the input index of its first piece
    std::vector<std::size_t> pieces;      // per loop, the pieces joined into it
    std::size_t unused = 0;
    Point open_end;
    std::size_t open_end_piece = 0;  // input index of the piece holding open_end
};

// Every point within the same-point tolerance of the first: the path is a point.
bool collapsed(const Path& path) {
    // An empty path counts as collapsed, since all_of over no points is true.
    return std::all_of(path.begin(), path.end(), [&](Point q) { return dist(q, path.front()) <= kSamePoint; });
}

Stitched chains(std::vector<Path> pieces, const std::vector<std::size_t>& input, double tol);

// Pieces of no length (a zero-length LINE, an ARC of radius 0) close no loop and are
// left out as pieces that close none, after those of the chains.
Stitched stitch(std::vector<Path> open, double tol) {
    // Empty pieces are dropped uncounted; collapsed ones count as unused but are not moved out of
    // `open`, so the first of them can still supply the open end. `input` maps each kept piece
    // back to its index in `open`.
    std::vector<Path> pieces;
    std::vector<std::size_t> input;  // input index of each piece
    std::size_t points = 0, first_point = 0;
    for (std::size_t i = 0; i < open.size(); ++i) {
        if (open[i].empty()) continue;
        if (collapsed(open[i])) {
            if (points++ == 0) first_point = i;
            continue;
        }
        pieces.push_back(std::move(open[i])), input.push_back(i);
    }
    Stitched out = chains(std::move(pieces), input, tol);
    if (points > 0 && out.unused == 0) out.open_end = open[first_point].front(), out.open_end_piece = first_point;
    out.unused += points;
    return out;
}

// Seeds each chain with the last untaken piece and extends its back with the first matching piece
// in list order. Example: C (1,1)-(0,0) takes A (0,0)-(1,0), then B (1,0)-(1,1), giving
// (1,1),(0,0),(1,0),(1,1), which closes to three points from three pieces.
Stitched chains(std::vector<Path> pieces, const std::vector<std::size_t>& input, double tol) {
    Stitched out;
    if (pieces.empty()) return out;
    // With a negative or NaN tolerance no end meets another: every chain is lost.
    if (!(tol >= 0.0)) {
        out.unused = pieces.size();
        out.open_end = pieces.back().back();
        out.open_end_piece = input.back();
        return out;
    }
    EndIndex index(pieces, tol);
    std::size_t back = pieces.size();
    std::vector<unsigned char> taken(pieces.size(), 0);
    for (;;) {
        cancel::poll();
        while (back > 0 && taken[back - 1]) --back;
        if (back == 0) break;
        const std::size_t ci = back - 1;
        taken[ci] = 1;
        // The seed leaves the index first, so find never matches the chain's own far end; the
        // closing test handles ends that meet.
        index.remove(ci);
        Path chain = std::move(pieces[ci]);
        std::size_t count = 1, first = ci, last = ci;  // pieces holding the chain's two ends
        bool reversed = false;
        for (;;) {
            // Three points are needed, so a lone two-point piece with ends within tol does not
            // close on itself; the duplicated end point goes.
            if (chain.size() >= 3 && dist(chain.front(), chain.back()) <= tol) {
                chain.pop_back();
                out.loops.push_back(std::move(chain));
                out.grown_from.push_back(input[ci]);
                out.pieces.push_back(count);
                break;
            }
            auto hit = index.find(chain.back());
            if (!hit) {
                // Nothing fits at the end: grow at the start; a second miss loses the
                // chain (its first end saw no fit, and pieces only disappear).
                if (reversed) {
                    // Only the first lost chain sets the reported end: its current back and the
                    // piece holding it.
                    if (out.unused == 0) out.open_end = chain.back(), out.open_end_piece = input[last];
                    out.unused += count;
                    break;
                }
                std::reverse(chain.begin(), chain.end());
                std::swap(first, last);
                reversed = true;
                continue;
            }
            taken[hit->piece] = 1;
            index.remove(hit->piece);
            Path piece = std::move(pieces[hit->piece]);
            // A piece matched through its last point is reversed so the matched end leads; that
            // end, within tol of the chain's back, is dropped rather than doubled.
            if (hit->last) std::reverse(piece.begin(), piece.end());
            chain.insert(chain.end(), piece.begin() + 1, piece.end());
            last = hit->piece;
            ++count;
        }
    }
    return out;
}

}  // namespace

// Pieces that close no loop are dropped unreported.
std::vector<Path> chain_open(std::vector<Path> open, double tol) {
    return stitch(std::move(open), tol).loops;
}

// A stitched loop is named by its piece count and the kind and layer of its seed piece.
std::string describe(const RingSource& source) {
    if (source.pieces <= 1) return fmt::format("{} on layer {:?}", source.kind, source.layer);
    return fmt::format("loop of {} open pieces starting with {} on layer {:?}", source.pieces, source.kind,
                       source.layer);
}

// The largest side of the box around the finite points of paths that are not collapsed; 0 when
// there are none.
double extent(const std::vector<TaggedPath>& paths) {
    Extent e;
    for (const TaggedPath& t : paths)
        if (!collapsed(t.path))
            for (const Point& p : t.path) e.add(p.x, p.y);
    return e.span();
}

// Closed paths become rings with a source of one piece; each stitched loop is credited to its seed
// piece. Rings under three points or collapsed are dropped, keeping sources parallel to rings.
// Only paths leave `open`, so its layers serve the lookups below.
Rings assemble_rings(std::vector<TaggedPath> closed, std::vector<TaggedPath> open, double tol) {
    Rings out;
    auto keep = [&](Path&& ring, RingSource source) {
        if (ring.size() < 3 || collapsed(ring)) return;
        out.rings.push_back(std::move(ring));
        out.sources.push_back(std::move(source));
    };
    for (auto& c : closed) keep(std::move(c.path), RingSource{c.kind, std::move(c.layer), 1});
    std::vector<Path> paths;
    paths.reserve(open.size());
    for (auto& o : open) paths.push_back(std::move(o.path));
    Stitched st = stitch(std::move(paths), tol);
    for (std::size_t i = 0; i < st.loops.size(); ++i) {
        const TaggedPath& from = open[st.grown_from[i]];
        keep(std::move(st.loops[i]), RingSource{from.kind, from.layer, st.pieces[i]});
    }
    out.unused = st.unused;
    if (st.unused > 0) {
        out.open_end = st.open_end;
        out.open_end_layer = open[st.open_end_piece].layer;
    }
    return out;
}

// first holds a layer's closed paths and second its open ones, each in drawing order.
LayerGroups group_by_layer(Layered layered) {
    LayerGroups groups;
    for (auto& t : layered.closed) groups[t.layer].first.push_back(std::move(t));
    for (auto& t : layered.open) groups[t.layer].second.push_back(std::move(t));
    return groups;
}

// Names are quoted, comma-separated and bracketed; the text ends in a newline.
std::string skipped_layers_warning(const std::vector<std::string>& names) {
    std::string list = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) list += ", ";
        list += fmt::quoted(names[i]);
    }
    list += "]";
    return "varnok: DXF layers with no material in layer_materials were skipped: " + list + "\n";
}

namespace {

// "2 ELLIPSE, 1 INSERT": counts by kind over the layers kept.
std::string kind_counts(const EntityTally& tally, const std::map<std::string, material::Material>* layers) {
    // The tally is keyed by (kind, layer); a null `layers` counts every layer, otherwise only
    // layers that have a material. by_kind is ordered, so kinds come out sorted by name.
    std::map<std::string, std::uint64_t> by_kind;
    for (const auto& [key, count] : tally)
        if (!layers || layers->count(key.second)) by_kind[key.first] += count;
    std::string out;
    for (const auto& [kind, count] : by_kind) out += fmt::format("{}{} {}", out.empty() ? "" : ", ", count, kind);
    return out;
}

}  // namespace

// Empty when neither part has anything on the counted layers; otherwise one line, the parts joined
// by a semicolon.
std::string unread_warning(const Layered& layered, const std::map<std::string, material::Material>* layers) {
    const std::string unread = kind_counts(layered.unread, layers);
    const std::string off = kind_counts(layered.off_plane, layers);
    if (unread.empty() && off.empty()) return {};
    std::string text = "varnok: DXF import";
    if (!unread.empty()) text += " skipped entities that may draw outlines: " + unread;
    if (!unread.empty() && !off.empty()) text += ";";
    if (!off.empty())
        text += " read entities with a non-default extrusion direction as stored, not turned into the "
                "drawing plane (they may come out mirrored): " + off;
    return text + "\n";
}

// Empty when every open piece closed a loop; otherwise gives the count, pluralised, and the first
// lost end's point and layer.
std::string unclosed_warning(const Rings& rings) {
    if (rings.unused == 0) return {};
    return fmt::format(
        "varnok: DXF open pieces that close no loop were left out: {} piece{}; the first open end is at ({}, {}) "
        "on layer {:?}\n",
        rings.unused, rings.unused == 1 ? "" : "s", rings.open_end.x, rings.open_end.y, rings.open_end_layer);
}

}  // namespace varnok::io::dxf
