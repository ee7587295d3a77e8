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

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kTwoPi = 6.283185307179586;
// Multiply-adds a spline's de Boor evaluations may take before it is refused.
constexpr double kMaxSplineWork = 4e8;

// ceil(n * fraction) as a count: a negative or NaN value gives 0; past the curve limit
// it is an error instead of an allocation.
Result<std::uint64_t> segment_count(std::uint64_t n, double fraction, const char* what) {
    double x = std::ceil(static_cast<double>(n) * fraction);
    if (!(x > 0.0)) return std::uint64_t{0};
    if (x > static_cast<double>(kMaxCurveSegments))
        return error::import_failed(fmt::format(
            "{} tessellation needs more than {} segments (lower arc_segments or check the entity)",
            what, kMaxCurveSegments));
    return static_cast<std::uint64_t>(x);
}

Status check_scale(const DxfOptions& options) {
    if (options.unit_scale && !(std::isfinite(*options.unit_scale) && *options.unit_scale > 0.0))
        return error::import_failed(
            fmt::format("unit_scale must be a finite positive number, got {}", *options.unit_scale));
    return {};
}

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
        if (std::abs(v[i].bulge) > 1e-12) {
            VARNOK_TRY(Path arc, bulge_arc(n, Point{v[i].x, v[i].y}, Point{v[next].x, v[next].y},
                                           v[i].bulge));
            out.insert(out.end(), arc.begin(), arc.end());
            if (out.size() > kMaxDrawingPoints)
                return error::import_failed(fmt::format(
                    "DXF polyline tessellates to more than {} points (lower arc_segments)",
                    kMaxDrawingPoints));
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
        single_ = !(h_ > 0.0) || !std::isfinite(h_) || !std::isfinite(extent);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            cells_[key(cell(pieces[i].front().x, minx_), cell(pieces[i].front().y, miny_))].entries.push_back(
                Entry{pieces[i].front(), i, false});
            cells_[key(cell(pieces[i].back().x, minx_), cell(pieces[i].back().y, miny_))].entries.push_back(
                Entry{pieces[i].back(), i, true});
        }
    }

    void remove(std::size_t piece) { alive_[piece] = 0; }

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

    std::int64_t cell(double v, double lo) const {
        if (single_) return 0;
        double k = std::floor((v - lo) / h_);
        if (!(k > 0.0)) return 0;
        return static_cast<std::int64_t>(std::min(k, 2097152.0));
    }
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

std::optional<double> units_scale(int insunits) {
    static constexpr double kScale[] = {
        0.0,        25.4,   304.8,     1609344.0, 1.0,   10.0,  1000.0, 1000000.0, 2.54e-5,
        0.0254,     914.4,  1e-7,      1e-6,      0.001, 100.0, 10000.0, 100000.0, 1e12,
        1.495978707e14, 9.4607304725808e18, 3.085677581491367e19, 304.8006096012192,
        25.4000508001016, 914.4018288036576, 1609347.218694437};
    if (insunits <= 0 || insunits > 24) return std::nullopt;
    return kScale[insunits];
}

Result<Path> arc_points(std::uint64_t n, double cx, double cy, double r, double start_deg,
                        double end_deg) {
    double a0 = start_deg * kDegToRad;
    double a1 = end_deg * kDegToRad;
    if (a1 < a0) a1 += kTwoPi;
    const double sweep = a1 - a0;
    VARNOK_TRY(std::uint64_t nseg, segment_count(n, sweep / kTwoPi, "ARC"));
    nseg = std::max<std::uint64_t>(nseg, 1);
    Path out;
    out.reserve(nseg + 1);
    for (std::uint64_t i = 0; i <= nseg; ++i) {
        double a = a0 + (static_cast<double>(i) * sweep) / static_cast<double>(nseg);
        out.push_back(Point{cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return out;
}

Result<Path> bulge_arc(std::uint64_t n, Point p0, Point p1, double bulge) {
    const double theta = 4.0 * std::atan(bulge);
    const double dx = p1.x - p0.x, dy = p1.y - p0.y;
    const double chord = std::sqrt(dx * dx + dy * dy);
    if (chord < 1e-12) return Path{};
    const double radius = chord / (2.0 * std::sin(theta / 2.0));
    const Point mid{(p0.x + p1.x) * 0.5, (p0.y + p1.y) * 0.5};
    const Point u{-dy / chord, dx / chord};
    const double off = radius * std::cos(theta / 2.0);
    const Point c{mid.x + u.x * off, mid.y + u.y * off};
    const double phi0 = std::atan2(p0.y - c.y, p0.x - c.x);
    VARNOK_TRY(std::uint64_t nseg, segment_count(n, std::abs(theta) / kTwoPi, "bulge arc"));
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

Result<std::optional<Path>> spline_points(const SplineEntity& e, std::uint64_t n) {
    const std::size_t p = e.degree >= 2 ? static_cast<std::size_t>(e.degree) : 1;
    const std::size_t nc = e.control.size();
    const auto& u = e.knots;
    if (p < nc && u.size() == nc + p + 1) {
        const std::uint64_t m = std::max<std::uint64_t>(n, 4 * static_cast<std::uint64_t>(nc));
        if (m > kMaxCurveSegments)
            return error::import_failed(fmt::format(
                "SPLINE tessellation needs more than {} segments (lower arc_segments or check the entity)",
                kMaxCurveSegments));
        if (static_cast<double>(m + 1) * static_cast<double>(p) * static_cast<double>(p) > kMaxSplineWork)
            return error::import_failed(fmt::format(
                "SPLINE of degree {} with {} control points is too costly to tessellate", p, nc));
        Path out;
        out.reserve(m + 1);
        std::vector<Point> d(p + 1);
        const double lo = u[p], hi = u[nc];
        double prev_t = -std::numeric_limits<double>::infinity();
        std::size_t prev_k = p;
        for (std::uint64_t i = 0; i <= m; ++i) {
            double t = lo + static_cast<double>(i) * (hi - lo) / static_cast<double>(m);
            if (t > hi) t = hi;
            if (!std::isfinite(t))
                return error::import_failed("SPLINE knot values overflow the parameter range");
            // The span only grows with t, so a rising t resumes the search where it stopped.
            std::size_t k = t >= prev_t ? prev_k : p;
            while (k < nc - 1 && t >= u[k + 1]) ++k;
            prev_t = t, prev_k = k;
            for (std::size_t j = 0; j <= p; ++j) d[j] = e.control[j + k - p];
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
    const std::uint64_t n = options.arc_segments;
    std::uint64_t total = 0;
    for (const Entity& ent : drawing.entities) {
        cancel::poll();
        Path path;
        bool closed = false;
        const Shape& sh = ent.shape;
        if (auto* a = std::get_if<ArcEntity>(&sh)) {
            VARNOK_TRY(path, arc_points(n, a->cx, a->cy, a->r, a->start_deg, a->end_deg));
        } else if (auto* c = std::get_if<CircleEntity>(&sh)) {
            const std::uint64_t m = std::max<std::uint64_t>(n, 3);
            if (m > kMaxCurveSegments)
                return error::import_failed(fmt::format(
                    "CIRCLE tessellation needs more than {} segments (lower arc_segments or check the entity)",
                    kMaxCurveSegments));
            path.reserve(m);
            for (std::uint64_t i = 0; i < m; ++i) {
                double a = kTwoPi * static_cast<double>(i) / static_cast<double>(m);
                path.push_back(Point{c->cx + c->r * std::cos(a), c->cy + c->r * std::sin(a)});
            }
            closed = true;
        } else if (auto* l = std::get_if<LineEntity>(&sh)) {
            path = {l->start, l->end};
        } else if (auto* lw = std::get_if<LwPolylineEntity>(&sh)) {
            VARNOK_TRY(path, lwpolyline_points(*lw, n));
            closed = (lw->flags & 1) != 0;
        } else if (auto* pl = std::get_if<PolylineEntity>(&sh)) {
            VARNOK_TRY(path, polyline_points(*pl, n));
            closed = (pl->flags & 1) != 0;
        } else if (auto* sp = std::get_if<SplineEntity>(&sh)) {
            VARNOK_TRY(auto maybe, spline_points(*sp, n));
            if (!maybe) continue;
            path = std::move(*maybe);
        }
        total += path.size();
        if (total > kMaxDrawingPoints)
            return error::import_failed(fmt::format(
                "DXF drawing tessellates to more than {} points (lower arc_segments)", kMaxDrawingPoints));
        for (Point& q : path) {
            if (s != 1.0) q.x *= s, q.y *= s;
            if (!std::isfinite(q.x) || !std::isfinite(q.y))
                return error::import_failed(fmt::format(
                    "{} on layer {:?} gives a non-finite coordinate after tessellation and unit scaling",
                    kind_name(sh), ent.layer));
        }
        (closed ? out.closed : out.open).push_back(TaggedPath{ent.layer, std::move(path)});
    }
    return out;
}

Result<Layered> load_layered(const std::string& path, const DxfOptions& options) {
    VARNOK_CHECK(check_scale(options));
    auto drawing = read_drawing(path);
    if (!drawing) return error::import_failed(fmt::format("DXF load failed: {}", drawing.error().detail()));
    return layered_from_drawing(*drawing, options);
}

std::vector<Path> chain_open(std::vector<Path> open, double tol) {
    std::vector<Path> pieces;
    for (auto& p : open)
        if (p.size() >= 2) pieces.push_back(std::move(p));
    std::vector<Path> loops;
    // With a negative or NaN tolerance no end meets another: every chain is lost.
    if (pieces.empty() || !(tol >= 0.0)) return loops;
    EndIndex index(pieces, tol);
    std::size_t back = pieces.size();
    std::vector<unsigned char> taken(pieces.size(), 0);
    for (;;) {
        cancel::poll();
        while (back > 0 && taken[back - 1]) --back;
        if (back == 0) break;
        const std::size_t ci = back - 1;
        taken[ci] = 1;
        index.remove(ci);
        Path chain = std::move(pieces[ci]);
        bool reversed = false;
        for (;;) {
            if (chain.size() >= 3 && dist(chain.front(), chain.back()) <= tol) {
                chain.pop_back();
                loops.push_back(std::move(chain));
                break;
            }
            auto hit = index.find(chain.back());
            if (!hit) {
                // Nothing fits at the end: grow at the start; a second miss loses the
                // chain (its first end saw no fit, and pieces only disappear).
                if (reversed) break;
                std::reverse(chain.begin(), chain.end());
                reversed = true;
                continue;
            }
            taken[hit->piece] = 1;
            index.remove(hit->piece);
            Path piece = std::move(pieces[hit->piece]);
            if (hit->last) std::reverse(piece.begin(), piece.end());
            chain.insert(chain.end(), piece.begin() + 1, piece.end());
        }
    }
    return loops;
}

std::vector<Path> assemble_rings(std::vector<Path> closed, std::vector<Path> open, double tol) {
    std::vector<Path> rings;
    for (auto& c : closed)
        if (c.size() >= 3) rings.push_back(std::move(c));
    for (auto& c : chain_open(std::move(open), tol))
        if (c.size() >= 3) rings.push_back(std::move(c));
    return rings;
}

LayerGroups group_by_layer(Layered layered) {
    LayerGroups groups;
    for (auto& t : layered.closed) groups[t.layer].first.push_back(std::move(t.path));
    for (auto& t : layered.open) groups[t.layer].second.push_back(std::move(t.path));
    return groups;
}

std::string skipped_layers_warning(const std::vector<std::string>& names) {
    std::string list = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) list += ", ";
        list += fmt::quoted(names[i]);
    }
    list += "]";
    return "varnok: DXF layers with no material in layer_materials were skipped: " + list + "\n";
}

}  // namespace varnok::io::dxf
