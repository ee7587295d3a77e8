// One large engine call as several over vertical strips of the plane, stitched.
//
// The engine sweeps a line across the plane and keeps the edges it meets in order: on
// a turned drawing every stop of the line meets about sqrt(n) edges, and one call on a
// hundred thousand holes takes tens of seconds that nothing can interrupt. Each strip
// holds a share of the vertices and a share of the edges at every stop.
#include <tbb/parallel_sort.h>

#include "core/polygon/internal.hpp"

namespace varnok::polygon::detail {

namespace {

// Vertices from which one call is cut into strips, and the vertices a strip aims at.
constexpr std::size_t kStripFrom = 32768;
constexpr std::size_t kStripLeast = 4096;
constexpr std::size_t kNoLine = SIZE_MAX;
// Grid steps by which the engine may move a crossing along its line.
constexpr cl::cInt kSnap = 4;

using Edge = std::pair<cl::IntPoint, cl::IntPoint>;

// The y at which the edge from a to b (a.X != b.X) crosses x = c, rounded to the
// nearest grid value, halves away from a: exact, and the same on both sides of c.
cl::cInt crossing(const cl::IntPoint& a, const cl::IntPoint& b, cl::cInt c) {
    const cl::IntPoint& p = a.X < b.X ? a : b;
    const cl::IntPoint& q = a.X < b.X ? b : a;
    const i128 num = static_cast<i128>(q.Y - p.Y) * (c - p.X);
    const i128 den = q.X - p.X;
    const i128 twice = 2 * num + (num >= 0 ? den : -den);
    return p.Y + static_cast<cl::cInt>(twice / (2 * den));
}

// Cut lines x = c at grid values that no vertex has, each between about equal shares
// of the vertices; a line that would cross many edges (strips stacked across it) is
// left out. Empty when the call is better made whole.
std::vector<cl::cInt> cut_lines(const cl::Paths& subject, const cl::Paths& clip, std::size_t n) {
    std::vector<cl::cInt> xs, lo, hi;
    xs.reserve(n), lo.reserve(n), hi.reserve(n);
    for (const cl::Paths* paths : {&subject, &clip})
        for (const cl::Path& p : *paths)
            for (std::size_t i = 0; i < p.size(); ++i) {
                const cl::IntPoint& a = p[i];
                const cl::IntPoint& b = p[(i + 1) % p.size()];
                xs.push_back(a.X);
                lo.push_back(std::min(a.X, b.X));
                hi.push_back(std::max(a.X, b.X));
            }
    std::sort(xs.begin(), xs.end());
    std::sort(lo.begin(), lo.end());
    std::sort(hi.begin(), hi.end());
    const std::size_t target =
        std::max(kStripLeast, static_cast<std::size_t>(16.0 * std::sqrt(static_cast<double>(n))));
    const std::size_t strips = n / target;
    std::vector<cl::cInt> cuts;
    if (strips < 2) return cuts;
    // Edges a line crosses stand in both strips beside it: at most a quarter more.
    const std::size_t most = n / strips / 4;
    // Each line in the middle of the widest gap between vertices near its share: the
    // crossings it adds are rounded far from any vertex, where no other edge passes
    // as close as the rounding moves them.
    const std::size_t reach = n / strips / 4;
    for (std::size_t k = 1; k < strips; ++k) {
        const std::size_t at = k * n / strips;
        cl::cInt best = 0, c = 0;
        for (std::size_t i = at - reach; i + 1 < std::min(n, at + reach); ++i)
            if (xs[i + 1] - xs[i] > best) best = xs[i + 1] - xs[i], c = xs[i] + best / 2;
        if (best < 2 || (!cuts.empty() && c <= cuts.back())) continue;
        const auto left_of = [&](const std::vector<cl::cInt>& v) {
            return static_cast<std::size_t>(std::lower_bound(v.begin(), v.end(), c) - v.begin());
        };
        if (left_of(lo) - left_of(hi) <= most) cuts.push_back(c);
    }
    return cuts;
}

// The closed path with a vertex inserted wherever an edge crosses a cut line, each
// path's vertices handed to the strips they lie in (a vertex on a line to both): the
// paths of a strip bound, inside it, what the whole paths bound, with runs outside
// it drawn along its sides instead.
void share_out(const cl::Path& path, const std::vector<cl::cInt>& cuts, std::vector<cl::Paths>& strips,
               std::vector<cl::IntPoint>& inserted) {
    const std::size_t n = path.size();
    if (n < 3) return;
    // The strip of a vertex off the lines: the number of lines left of it.
    auto strip_of = [&](cl::cInt x) {
        return static_cast<std::size_t>(std::lower_bound(cuts.begin(), cuts.end(), x) - cuts.begin());
    };
    cl::cInt xmin = path[0].X, xmax = path[0].X;
    for (const auto& q : path) xmin = std::min(xmin, q.X), xmax = std::max(xmax, q.X);
    const std::size_t first = strip_of(xmin), last = strip_of(xmax);
    if (first == last) {
        strips[first].push_back(path);
        return;
    }
    std::vector<cl::Path> own(last - first + 1);
    auto add = [&](std::size_t k, const cl::IntPoint& q) { own[k - first].push_back(q); };
    for (std::size_t i = 0; i < n; ++i) {
        const cl::IntPoint& a = path[i];
        const cl::IntPoint& b = path[(i + 1) % n];
        const std::size_t ka = strip_of(a.X), kb = strip_of(b.X);
        add(ka, a);
        if (ka < kb) {
            for (std::size_t k = ka; k < kb; ++k) {
                const cl::IntPoint q{cuts[k], crossing(a, b, cuts[k])};
                add(k, q), add(k + 1, q), inserted.push_back(q);
            }
        } else {
            for (std::size_t k = ka; k-- > kb;) {
                const cl::IntPoint q{cuts[k], crossing(a, b, cuts[k])};
                add(k + 1, q), add(k, q), inserted.push_back(q);
            }
        }
    }
    for (std::size_t k = first; k <= last; ++k)
        if (own[k - first].size() >= 3) strips[k].push_back(std::move(own[k - first]));
}

// The engine finds where edges meet in floating point: where edges only touch at a
// vertex it may make a point or two a grid step or two from it, a crumb that the
// whole call need not make. Such points are put back on the vertex.
void back_on_vertices(cl::Paths& out, const cl::Paths& subject, const cl::Paths& clip) {
    auto before = [](const cl::IntPoint& p, const cl::IntPoint& q) {
        return p.X < q.X || (p.X == q.X && p.Y < q.Y);
    };
    std::vector<cl::IntPoint> vertices;
    for (const cl::Paths* paths : {&subject, &clip})
        for (const cl::Path& p : *paths) vertices.insert(vertices.end(), p.begin(), p.end());
    std::sort(vertices.begin(), vertices.end(), before);
    for (cl::Path& path : out)
        for (cl::IntPoint& q : path) {
            if (std::binary_search(vertices.begin(), vertices.end(), q, before)) continue;
            const cl::IntPoint* near = nullptr;
            cl::cInt best = kSnap + 1;
            // The vertices within kSnap steps, column by column.
            const cl::IntPoint from{q.X - kSnap, q.Y - kSnap};
            for (auto it = std::lower_bound(vertices.begin(), vertices.end(), from, before);
                 it != vertices.end() && it->X <= q.X + kSnap; ++it) {
                if (it->Y < q.Y - kSnap) {
                    it = std::lower_bound(it, vertices.end(), cl::IntPoint{it->X, q.Y - kSnap}, before) - 1;
                    continue;
                }
                if (it->Y > q.Y + kSnap) {
                    it = std::lower_bound(it, vertices.end(), cl::IntPoint{it->X + 1, q.Y - kSnap}, before) - 1;
                    continue;
                }
                const cl::cInt d = std::max(std::abs(it->X - q.X), std::abs(it->Y - q.Y));
                if (d < best) best = d, near = &*it;
            }
            if (near != nullptr) q = *near;
        }
}

// Whether the way from the point along u comes before the way along v, counter-
// clockwise from the +x axis: exact.
bool angle_before(const cl::IntPoint& u, const cl::IntPoint& v) {
    auto upper = [](const cl::IntPoint& w) { return w.Y > 0 || (w.Y == 0 && w.X > 0); };
    if (upper(u) != upper(v)) return upper(u);
    return static_cast<i128>(u.X) * v.Y - static_cast<i128>(u.Y) * v.X > 0;
}

}  // namespace

std::optional<std::vector<cl::Path>> in_strips(const cl::Paths& subject, const cl::Paths& clip, cl::ClipType type,
                                               cl::PolyFillType fill) {
    std::size_t n = 0;
    for (const cl::Paths* paths : {&subject, &clip})
        for (const cl::Path& p : *paths) n += p.size();
    if (n < kStripFrom) return std::nullopt;
    const std::vector<cl::cInt> cuts = cut_lines(subject, clip, n);
    if (cuts.empty()) return std::nullopt;
    cancel::poll();
    const std::size_t m = cuts.size() + 1;
    std::vector<cl::Paths> subjects(m), clips(m);
    std::vector<cl::IntPoint> inserted;
    for (const cl::Path& p : subject) share_out(p, cuts, subjects, inserted);
    for (const cl::Path& p : clip) share_out(p, cuts, clips, inserted);
    cancel::poll();
    // Each strip alone; the calling thread hears Ctrl-C between them.
    auto parts = parallel::map_collect<std::optional<cl::Paths>>(
        m,
        [&](std::size_t k) -> std::optional<cl::Paths> {
            cl::Clipper clipper;
            bool any = false;
            for (const auto& p : subjects[k]) any |= clipper.AddPath(p, cl::ptSubject, true);
            for (const auto& p : clips[k]) any |= clipper.AddPath(p, cl::ptClip, true);
            cl::Paths out;
            if (any && !clipper.Execute(type, out, fill, fill)) return std::nullopt;
            back_on_vertices(out, subjects[k], clips[k]);
            return out;
        },
        1);
    subjects.clear(), clips.clear();
    // The crossings on each line. The engine finds where edges meet in floating point:
    // an edge that ends at a crossing may come back ending a grid step or two along
    // the line, and is put back there.
    std::vector<std::vector<cl::cInt>> crossing_ys(cuts.size());
    auto line_of = [&](cl::cInt x) -> std::size_t {
        const auto it = std::lower_bound(cuts.begin(), cuts.end(), x);
        return it != cuts.end() && *it == x ? static_cast<std::size_t>(it - cuts.begin()) : kNoLine;
    };
    for (const cl::IntPoint& q : inserted) crossing_ys[line_of(q.X)].push_back(q.Y);
    inserted.clear();
    inserted.shrink_to_fit();
    for (auto& y : crossing_ys) {
        std::sort(y.begin(), y.end());
        y.erase(std::unique(y.begin(), y.end()), y.end());
    }
    auto snapped = [&](cl::IntPoint q) {
        const std::size_t l = line_of(q.X);
        if (l == kNoLine) return q;
        const auto& y = crossing_ys[l];
        const auto it = std::lower_bound(y.begin(), y.end(), q.Y);
        if (it != y.end() && *it - q.Y <= kSnap) return cl::IntPoint{q.X, *it};
        if (it != y.begin() && q.Y - *(it - 1) <= kSnap) return cl::IntPoint{q.X, *(it - 1)};
        return q;
    };
    auto is_crossing = [&](const cl::IntPoint& q) {
        const std::size_t l = line_of(q.X);
        return l != kNoLine && std::binary_search(crossing_ys[l].begin(), crossing_ys[l].end(), q.Y);
    };
    std::vector<Edge> edges;
    for (auto& part : parts) {
        if (!part) throw cl::clipperException("no consistent result in a strip");
        for (const cl::Path& p : *part)
            for (std::size_t i = 0; i < p.size(); ++i)
                edges.emplace_back(snapped(p[i]), snapped(p[(i + 1) % p.size()]));
        part.reset();
    }
    cancel::poll();
    // The edges on a cut line, where the strips beside it meet: split at every point
    // either side has on the line, the pieces run up and down cancel (material on
    // both sides).
    std::vector<std::vector<cl::cInt>> ys(cuts.size());
    std::vector<std::vector<Edge>> runs(cuts.size());
    std::vector<Edge> kept;
    kept.reserve(edges.size());
    for (const Edge& e : edges) {
        const std::size_t la = line_of(e.first.X);
        if (la != kNoLine) ys[la].push_back(e.first.Y);
        if (la != kNoLine && e.second.X == e.first.X) {
            runs[la].push_back(e);
        } else if (!(e.first == e.second)) {
            kept.push_back(e);
        }
    }
    edges.clear();
    edges.shrink_to_fit();
    for (std::size_t l = 0; l < cuts.size(); ++l) {
        auto& y = ys[l];
        std::sort(y.begin(), y.end());
        y.erase(std::unique(y.begin(), y.end()), y.end());
        auto index = [&](cl::cInt v) {
            return static_cast<std::size_t>(std::lower_bound(y.begin(), y.end(), v) - y.begin());
        };
        std::vector<std::ptrdiff_t> step(y.size() + 1, 0);
        for (const auto& [p, q] : runs[l]) {
            const std::ptrdiff_t up = p.Y < q.Y ? 1 : -1;
            step[index(std::min(p.Y, q.Y))] += up;
            step[index(std::max(p.Y, q.Y))] -= up;
        }
        std::ptrdiff_t net = 0;
        for (std::size_t i = 0; i + 1 < y.size(); ++i) {
            net += step[i];
            const cl::IntPoint lo{cuts[l], y[i]}, hi{cuts[l], y[i + 1]};
            for (std::ptrdiff_t t = 0; t < std::abs(net); ++t) kept.push_back(net > 0 ? Edge{lo, hi} : Edge{hi, lo});
        }
    }
    ys.clear(), runs.clear();
    cancel::poll();
    // Closed walks of what is left: at each point each way in is followed by the first
    // way out clockwise from it, round the one wedge of material between them, so
    // parts that meet at a point come apart there. Where the ways in and out do not
    // alternate round a point, the edges are paired with their neighbours in order
    // round it: the walks still never cross. End 2e of the edges is the start of e,
    // 2e + 1 its end; partner[end] is the end of another edge at the same point.
    auto point = [&](std::size_t end) { return end % 2 == 0 ? kept[end / 2].first : kept[end / 2].second; };
    auto other = [&](std::size_t end) { return point(end ^ 1); };
    struct End {
        cl::cInt x, y;
        std::size_t end;
        bool operator<(const End& o) const { return x != o.x ? x < o.x : y != o.y ? y < o.y : end < o.end; }
    };
    std::vector<End> ends(2 * kept.size());
    for (std::size_t t = 0; t < ends.size(); ++t) ends[t] = {point(t).X, point(t).Y, t};
    tbb::parallel_sort(ends.begin(), ends.end());
    cancel::poll();
    std::vector<std::size_t> partner(ends.size());
    std::vector<std::size_t> list;
    for (std::size_t g = 0, h = 0, points = 0; g < ends.size(); g = h) {
        if ((++points & 65535) == 0) cancel::poll();
        const cl::IntPoint v{ends[g].x, ends[g].y};
        list.clear();
        for (h = g; h < ends.size() && ends[h].x == v.X && ends[h].y == v.Y; ++h) list.push_back(ends[h].end);
        const std::size_t d = list.size();
        if (d % 2 != 0) throw cl::clipperException("strips do not close");
        if (d > 2) {
            std::sort(list.begin(), list.end(), [&](std::size_t a, std::size_t b) {
                const cl::IntPoint oa = other(a), ob = other(b);
                return angle_before({oa.X - v.X, oa.Y - v.Y}, {ob.X - v.X, ob.Y - v.Y});
            });
        }
        bool alternate = true;
        for (std::size_t k = 0; k < d && alternate; ++k) alternate = list[k] % 2 != list[(k + 1) % d] % 2;
        if (alternate) {
            // A way in (an end 2e + 1) and the way out just clockwise of it.
            for (std::size_t k = 0; k < d; ++k)
                if (list[k] % 2 == 1) {
                    const std::size_t out = list[(k + d - 1) % d];
                    partner[list[k]] = out, partner[out] = list[k];
                }
        } else {
            for (std::size_t k = 0; k < d; k += 2) partner[list[k]] = list[k + 1], partner[list[k + 1]] = list[k];
        }
    }
    ends.clear();
    ends.shrink_to_fit();
    std::vector<unsigned char> used(kept.size(), 0);
    std::vector<cl::Path> walks;
    for (std::size_t e0 = 0; e0 < kept.size(); ++e0) {
        if ((e0 & 65535) == 0) cancel::poll();
        if (used[e0]) continue;
        cl::Path walk;
        // Along e0 from its first end; leave each point by the partner of the way in.
        for (std::size_t end = 2 * e0; !used[end / 2]; end = partner[end ^ 1]) {
            used[end / 2] = 1;
            walk.push_back(point(end));
        }
        // Where the boundary only passes a cut line, the edge it crossed there comes
        // back whole.
        cl::Path whole;
        whole.reserve(walk.size());
        const std::size_t w = walk.size();
        for (std::size_t i = 0; i < w; ++i) {
            const cl::IntPoint& q = walk[i];
            const cl::IntPoint& p = walk[(i + w - 1) % w];
            const cl::IntPoint& r = walk[(i + 1) % w];
            if (((p.X < q.X && q.X < r.X) || (p.X > q.X && q.X > r.X)) && is_crossing(q)) continue;
            whole.push_back(q);
        }
        walks.push_back(std::move(whole));
    }
    return walks;
}

}  // namespace varnok::polygon::detail
