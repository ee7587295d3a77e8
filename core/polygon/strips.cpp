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

// The runs along the line x (pairs of points on it) reduced to pieces that do not
// overlap, split at `ys` (which holds every run's ends): emit(from, to) for each
// piece as often as the runs' net count over it says (once or never, by parity,
// under even-odd), upwards where that count is positive.
template <class Runs, class Emit>
void net_runs(cl::cInt x, std::vector<cl::cInt> ys, const Runs& runs, bool even_odd, Emit&& emit) {
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    auto index = [&](cl::cInt v) {
        return static_cast<std::size_t>(std::lower_bound(ys.begin(), ys.end(), v) - ys.begin());
    };
    std::vector<std::ptrdiff_t> step(ys.size() + 1, 0);
    for (const auto& [a, b] : runs) {
        if (a.X != x || a.Y == b.Y) continue;
        const std::ptrdiff_t up = a.Y < b.Y ? 1 : -1;
        step[index(std::min(a.Y, b.Y))] += up;
        step[index(std::max(a.Y, b.Y))] -= up;
    }
    std::ptrdiff_t net = 0;
    for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
        net += step[i];
        const cl::IntPoint p{x, ys[i]}, q{x, ys[i + 1]};
        const std::ptrdiff_t copies = even_odd ? (net & 1) : std::abs(net);
        for (std::ptrdiff_t t = 0; t < copies; ++t) net > 0 ? emit(p, q) : emit(q, p);
    }
}

// The y at which the edge from a to b (a.X != b.X) crosses x = c, rounded to the
// nearest grid value, halves up: exact, the same on both sides of c and for every
// edge along the same line.
cl::cInt crossing(const cl::IntPoint& a, const cl::IntPoint& b, cl::cInt c) {
    const cl::IntPoint& p = a.X < b.X ? a : b;
    const cl::IntPoint& q = a.X < b.X ? b : a;
    const i128 num = 2 * static_cast<i128>(q.Y - p.Y) * (c - p.X) + (q.X - p.X);
    const i128 den = 2 * static_cast<i128>(q.X - p.X);
    const i128 floor = num / den - (num % den != 0 && num < 0 ? 1 : 0);
    return p.Y + static_cast<cl::cInt>(floor);
}

// Cut lines x = c at grid values that no vertex has, each between about equal shares
// of the vertices; a line that would cross many edges (strips stacked across it) is
// left out. Empty when the call is better made whole.
std::vector<cl::cInt> cut_lines(const cl::Paths& subject, const cl::Paths& clip, std::size_t n) {
    std::vector<cl::cInt> xs, ys, lo, hi;
    xs.reserve(n), ys.reserve(n), lo.reserve(n), hi.reserve(n);
    for (const cl::Paths* paths : {&subject, &clip})
        for (const cl::Path& p : *paths)
            for (std::size_t i = 0; i < p.size(); ++i) {
                const cl::IntPoint& a = p[i];
                const cl::IntPoint& b = p[(i + 1) % p.size()];
                xs.push_back(a.X);
                ys.push_back(a.Y);
                lo.push_back(std::min(a.X, b.X));
                hi.push_back(std::max(a.X, b.X));
            }
    std::vector<cl::cInt> cuts;
    // Vertices on few rows (a grid along the axes) make few stops of the sweep, each
    // meeting about as many edges: the call is quick whole.
    tbb::parallel_sort(ys.begin(), ys.end());
    const auto rows = static_cast<double>(std::unique(ys.begin(), ys.end()) - ys.begin());
    if (rows < 4.0 * std::sqrt(static_cast<double>(n))) return cuts;
    tbb::parallel_sort(xs.begin(), xs.end());
    tbb::parallel_sort(lo.begin(), lo.end());
    tbb::parallel_sort(hi.begin(), hi.end());
    const std::size_t target =
        std::max(kStripLeast, static_cast<std::size_t>(16.0 * std::sqrt(static_cast<double>(n))));
    const std::size_t strips = n / target;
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

// Edges that cross a cut line, each given a point at every corner of the drawing
// that lies on it: a crossing bends the edge by a fraction of a grid step, and a
// corner of another ring that touches it there (or the end of an edge that runs
// along it) would fall to one side of it or the other, joining parts that meet
// only at that point or parting parts that share the edge. With the corners made
// points of the edge only the piece that spans the cut bends, the same piece for
// every edge along the line, and no corner lies on it. The paths so changed, by
// their place in subject then clip.
std::unordered_map<std::size_t, cl::Path> split_at_corners(const cl::Paths& subject, const cl::Paths& clip,
                                                            const std::vector<cl::cInt>& cuts) {
    auto strip_of = [&](cl::cInt x) { return std::lower_bound(cuts.begin(), cuts.end(), x) - cuts.begin(); };
    auto path_at = [&](std::size_t id) -> const cl::Path& { return id < subject.size() ? subject[id] : clip[id - subject.size()]; };
    const std::size_t count = subject.size() + clip.size();
    std::vector<std::pair<std::size_t, std::size_t>> crossing;  // (path, edge)
    std::vector<cl::IntPoint> corners;
    for (std::size_t id = 0; id < count; ++id) {
        const cl::Path& p = path_at(id);
        corners.insert(corners.end(), p.begin(), p.end());
        for (std::size_t i = 0; i < p.size(); ++i)
            if (strip_of(p[i].X) != strip_of(p[(i + 1) % p.size()].X)) crossing.emplace_back(id, i);
    }
    std::unordered_map<std::size_t, cl::Path> changed;
    if (crossing.empty()) return changed;
    tbb::parallel_sort(corners.begin(), corners.end(), before);
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    // The corners strictly inside each crossing edge, from its start.
    const auto inside = parallel::map_collect<cl::Path>(
        crossing.size(),
        [&](std::size_t k) {
            const cl::Path& p = path_at(crossing[k].first);
            const cl::IntPoint& a = p[crossing[k].second];
            const cl::IntPoint& b = p[(crossing[k].second + 1) % p.size()];
            const cl::cInt xmin = std::min(a.X, b.X), xmax = std::max(a.X, b.X);
            const cl::cInt ymin = std::min(a.Y, b.Y), ymax = std::max(a.Y, b.Y);
            cl::Path found;
            for (auto it = std::upper_bound(corners.begin(), corners.end(),
                                            cl::IntPoint{xmin, std::numeric_limits<cl::cInt>::max()}, before);
                 it != corners.end() && it->X < xmax; ++it)
                if (it->Y >= ymin && it->Y <= ymax && orientation(a, b, *it) == 0) found.push_back(*it);
            if (a.X > b.X) std::reverse(found.begin(), found.end());
            return found;
        },
        16);
    std::unordered_map<std::size_t, std::vector<std::size_t>> by_path;  // crossing edges with corners inside
    for (std::size_t k = 0; k < crossing.size(); ++k)
        if (!inside[k].empty()) by_path[crossing[k].first].push_back(k);
    for (const auto& [id, list] : by_path) {
        const cl::Path& p = path_at(id);
        cl::Path out;
        std::size_t next = 0;  // `list` follows the path's edges
        for (std::size_t i = 0; i < p.size(); ++i) {
            out.push_back(p[i]);
            if (next < list.size() && crossing[list[next]].second == i)
                out.insert(out.end(), inside[list[next]].begin(), inside[list[next]].end()), ++next;
        }
        changed.emplace(id, std::move(out));
    }
    return changed;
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

// The paths of one operand in a strip with their runs along the strip's sides (x = lo
// and x = hi) replaced by pieces that do not lie on each other, of the same fill: the
// engine misreads the even-odd fill of runs that lie on each other. Each path is cut
// into chains between its runs; the runs on a side are counted up over the pieces
// between their ends (even-odd: the count's parity), and chains and pieces are
// joined into closed paths again.
cl::Paths without_overlaps(const cl::Paths& paths, cl::cInt lo, cl::cInt hi, const std::vector<cl::cInt>& lo_ys,
                            const std::vector<cl::cInt>& hi_ys, bool even_odd) {
    auto side = [&](const cl::IntPoint& a, const cl::IntPoint& b) { return a.X == b.X && (a.X == lo || a.X == hi); };
    cl::Paths out, chains;
    std::vector<Edge> runs;
    for (const cl::Path& p : paths) {
        const std::size_t n = p.size();
        std::size_t start = n;
        for (std::size_t i = 0; i < n && start == n; ++i)
            if (side(p[i], p[(i + 1) % n])) start = (i + 1) % n;
        if (start == n) {
            out.push_back(p);
            continue;
        }
        cl::Path chain{p[start]};
        for (std::size_t t = 0; t < n; ++t) {
            const cl::IntPoint& a = p[(start + t) % n];
            const cl::IntPoint& b = p[(start + t + 1) % n];
            if (side(a, b)) {
                if (chain.size() > 1) chains.push_back(std::move(chain));
                runs.emplace_back(a, b);
                chain = {b};
            } else {
                chain.push_back(b);
            }
        }
    }
    if (runs.empty()) return out;
    for (const cl::cInt x : {lo, hi}) {
        // Split at every crossing on the side, of either operand: where the pieces of
        // the two operands lie on each other, they do so end to end.
        std::vector<cl::cInt> ys = x == lo ? lo_ys : hi_ys;
        for (const auto& [a, b] : runs)
            if (a.X == x) ys.push_back(a.Y), ys.push_back(b.Y);
        net_runs(x, std::move(ys), runs, even_odd,
                 [&](const cl::IntPoint& p, const cl::IntPoint& q) { chains.push_back(cl::Path{p, q}); });
        if (lo == hi) break;
    }
    // Closed again: at each point on a side, from a chain that ends there to one that
    // starts there (even-odd: to any other chain with an end there, run backwards if
    // need be).
    std::unordered_map<cl::IntPoint, std::vector<std::size_t>, PointHash> at;  // 2c: start of c, 2c + 1: its end
    for (std::size_t c = 0; c < chains.size(); ++c) {
        at[chains[c].front()].push_back(2 * c);
        at[chains[c].back()].push_back(2 * c + 1);
    }
    std::vector<unsigned char> used(chains.size(), 0);
    for (std::size_t c0 = 0; c0 < chains.size(); ++c0) {
        if (used[c0]) continue;
        cl::Path path;
        const cl::IntPoint first = chains[c0].front();
        std::size_t end = 2 * c0;  // the end the walk enters the chain by: forwards from its start
        for (;;) {
            const std::size_t c = end / 2;
            used[c] = 1;
            const cl::Path& chain = chains[c];
            if (end % 2 == 0) {
                path.insert(path.end(), chain.begin(), chain.end() - 1);
            } else {
                path.insert(path.end(), chain.rbegin(), chain.rend() - 1);
            }
            const cl::IntPoint here = end % 2 == 0 ? chain.back() : chain.front();
            if (here == first) break;
            std::size_t next = SIZE_MAX;
            for (std::size_t e : at[here])
                if (!used[e / 2] && (even_odd || e % 2 == 0)) {
                    next = e;
                    break;
                }
            if (next == SIZE_MAX) throw cl::clipperException("strip paths do not close");
            end = next;
        }
        if (path.size() >= 3) out.push_back(std::move(path));
    }
    return out;
}

// Whether the way from the point along u comes before the way along v, counter-
// clockwise from the +x axis: exact.
bool angle_before(const cl::IntPoint& u, const cl::IntPoint& v) {
    auto upper = [](const cl::IntPoint& w) { return w.Y > 0 || (w.Y == 0 && w.X > 0); };
    if (upper(u) != upper(v)) return upper(u);
    return static_cast<i128>(u.X) * v.Y - static_cast<i128>(u.Y) * v.X > 0;
}

}  // namespace

// The engine finds where edges meet in floating point: where edges only touch at a
// vertex it may make a point or two a grid step or two from it, a crumb that the
// whole call need not make. Such points are put back on the vertex.
namespace {

// The first point of [it, end) (sorted) not before `key`, found by steps that double
// from `it`: a skip costs the log of its own length, not of the whole list's.
std::vector<cl::IntPoint>::const_iterator skip_to(std::vector<cl::IntPoint>::const_iterator it,
                                                  std::vector<cl::IntPoint>::const_iterator end,
                                                  const cl::IntPoint& key) {
    std::ptrdiff_t step = 1;
    while (step < end - it && before(it[step], key)) step *= 2;
    return std::lower_bound(it + step / 2, it + std::min(step, end - it), key,
                            [](const cl::IntPoint& p, const cl::IntPoint& q) { return before(p, q); });
}

// Calls f(point) for the points of `sorted` (by x, then y) within the box, column by
// column: a column's points outside the box's y-range are passed over in one step.
template <class F>
void in_box(const std::vector<cl::IntPoint>& sorted, cl::cInt xmin, cl::cInt ymin, cl::cInt xmax, cl::cInt ymax,
            F&& f) {
    for (auto it = std::lower_bound(sorted.begin(), sorted.end(), cl::IntPoint{xmin, ymin}, before);
         it != sorted.end() && it->X <= xmax; ++it) {
        if (it->Y < ymin) {
            it = skip_to(it, sorted.end(), cl::IntPoint{it->X, ymin}) - 1;
        } else if (it->Y > ymax) {
            it = skip_to(it, sorted.end(), cl::IntPoint{it->X + 1, ymin}) - 1;
        } else {
            f(*it);
        }
    }
}

std::size_t point_total(const cl::Paths& paths) {
    std::size_t n = 0;
    for (const cl::Path& p : paths) n += p.size();
    return n;
}

}  // namespace

void back_on_vertices(cl::Paths& out, const cl::Paths& subject, const cl::Paths& clip) {
    // The comparison as a lambda: the sorts and searches inline it.
    std::vector<cl::IntPoint> vertices;
    vertices.reserve(point_total(subject) + point_total(clip));
    for (const cl::Paths* paths : {&subject, &clip})
        for (const cl::Path& p : *paths) vertices.insert(vertices.end(), p.begin(), p.end());
    tbb::parallel_sort(vertices.begin(), vertices.end(), before);
    // Each path alone: it is read and changed by its own item only.
    parallel::for_each(
        out.size(),
        [&](std::size_t i) {
            for (cl::IntPoint& q : out[i]) {
                if (std::binary_search(vertices.begin(), vertices.end(), q, before)) continue;
                const cl::IntPoint* near = nullptr;
                cl::cInt best = kSnap + 1;
                in_box(vertices, q.X - kSnap, q.Y - kSnap, q.X + kSnap, q.Y + kSnap, [&](const cl::IntPoint& v) {
                    const cl::cInt d = std::max(std::abs(v.X - q.X), std::abs(v.Y - q.Y));
                    if (d < best) best = d, near = &v;
                });
                if (near != nullptr) q = *near;
            }
        },
        64);
    // An input corner inside an edge of the result, where the result's paths meet, is
    // a corner of that edge: the engine joins collinear edges of two rings through a
    // corner they share, and the edge it draws then passes that point with no corner.
    std::vector<cl::IntPoint> passes;
    passes.reserve(point_total(out));
    for (const cl::Path& path : out) passes.insert(passes.end(), path.begin(), path.end());
    tbb::parallel_sort(passes.begin(), passes.end(), before);
    std::vector<cl::IntPoint> met;
    for (std::size_t k = 0, l = 0; k < passes.size(); k = l) {
        for (l = k + 1; l < passes.size() && passes[l] == passes[k];) ++l;
        if (l - k > 1 && std::binary_search(vertices.begin(), vertices.end(), passes[k], before)) met.push_back(passes[k]);
    }
    if (met.empty()) return;
    parallel::for_each(
        out.size(),
        [&](std::size_t i) {
            cl::Path& path = out[i];
            if (path.size() < 3) return;
            cl::cInt xmin = path[0].X, xmax = xmin, ymin = path[0].Y, ymax = ymin;
            for (const auto& q : path) {
                xmin = std::min(xmin, q.X), xmax = std::max(xmax, q.X);
                ymin = std::min(ymin, q.Y), ymax = std::max(ymax, q.Y);
            }
            std::vector<cl::IntPoint> inside;
            // A corner of the path itself may lie inside another of its edges too: the
            // path passes the point again, straight on.
            in_box(met, xmin, ymin, xmax, ymax, [&](const cl::IntPoint& v) { inside.push_back(v); });
            if (inside.empty()) return;
            const IndexedRing ring = indexed(path);
            std::vector<std::pair<std::size_t, cl::IntPoint>> cuts;
            for (const auto& q : inside) {
                const IPt at{q.X, q.Y};
                for (std::size_t k = edge_through(ring, at); k != kNoEdge; k = edge_through(ring, at, k + 1))
                    cuts.emplace_back(k, q);
            }
            if (!cuts.empty()) path = with_cuts(path, std::move(cuts));
        },
        64);
}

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
    {
        const auto changed = split_at_corners(subject, clip, cuts);
        for (std::size_t id = 0; id < subject.size() + clip.size(); ++id) {
            const auto it = changed.find(id);
            const bool in_subject = id < subject.size();
            const cl::Path& p = it != changed.end() ? it->second : in_subject ? subject[id] : clip[id - subject.size()];
            share_out(p, cuts, in_subject ? subjects : clips, inserted);
        }
    }
    cancel::poll();
    // The crossings on each line.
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
    // Each strip alone; the calling thread hears Ctrl-C between them.
    auto parts = parallel::map_collect<std::optional<cl::Paths>>(
        m,
        [&](std::size_t k) -> std::optional<cl::Paths> {
            cl::Clipper clipper;
            bool any = false;
            const cl::cInt lo = k > 0 ? cuts[k - 1] : cuts[k], hi = k < cuts.size() ? cuts[k] : cuts[k - 1];
            const bool even_odd = fill == cl::pftEvenOdd;
            const auto& lo_ys = crossing_ys[k > 0 ? k - 1 : k];
            const auto& hi_ys = crossing_ys[k < cuts.size() ? k : k - 1];
            const cl::Paths subject_here = without_overlaps(subjects[k], lo, hi, lo_ys, hi_ys, even_odd);
            const cl::Paths clip_here = without_overlaps(clips[k], lo, hi, lo_ys, hi_ys, even_odd);
            for (const auto& p : subject_here) any |= clipper.AddPath(p, cl::ptSubject, true);
            for (const auto& p : clip_here) any |= clipper.AddPath(p, cl::ptClip, true);
            cl::Paths out;
            if (any && !clipper.Execute(type, out, fill, fill)) return std::nullopt;
            on_crossings(out, subject_here, clip_here);
            back_on_vertices(out, subject_here, clip_here);
            return out;
        },
        1);
    subjects.clear(), clips.clear();
    // The engine finds where edges meet in floating point: an edge that ends at a
    // crossing may come back ending a grid step or two along the line, and is put
    // back there.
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
    // The edges of the strips' rings, and the next edge of each along its ring.
    std::vector<Edge> edges;
    std::vector<std::size_t> along;
    for (auto& part : parts) {
        if (!part) throw cl::clipperException("no consistent result in a strip");
        for (const cl::Path& p : *part)
            for (std::size_t i = 0; i < p.size(); ++i) {
                edges.emplace_back(snapped(p[i]), snapped(p[(i + 1) % p.size()]));
                along.push_back(i + 1 < p.size() ? edges.size() : edges.size() - p.size());
            }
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
    std::vector<std::size_t> kept_as(edges.size(), kNoLine);
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const Edge& e = edges[i];
        const std::size_t la = line_of(e.first.X);
        if (la != kNoLine) ys[la].push_back(e.first.Y);
        if (la != kNoLine && e.second.X == e.first.X) {
            runs[la].push_back(e);
        } else if (!(e.first == e.second)) {
            kept_as[i] = kept.size();
            kept.push_back(e);
        }
    }
    // Off the cut lines each ring goes on as the engine drew it (end 2e of an edge is
    // its start, 2e + 1 its end; partner[end] the end of the edge it is joined to).
    std::vector<std::size_t> partner(2 * kept.size(), kNoLine);
    for (std::size_t i = 0; i < edges.size(); ++i) {
        if (kept_as[i] == kNoLine) continue;
        std::size_t next = along[i];
        while (next != i && edges[next].first == edges[next].second) next = along[next];
        if (next == i || kept_as[next] == kNoLine) continue;
        partner[2 * kept_as[i] + 1] = 2 * kept_as[next], partner[2 * kept_as[next]] = 2 * kept_as[i] + 1;
    }
    edges.clear(), along.clear(), kept_as.clear();
    edges.shrink_to_fit();
    for (std::size_t l = 0; l < cuts.size(); ++l) {
        net_runs(cuts[l], std::move(ys[l]), runs[l], false,
                 [&](const cl::IntPoint& p, const cl::IntPoint& q) { kept.emplace_back(p, q); });
    }
    ys.clear(), runs.clear();
    cancel::poll();
    // Where the rings were cut (on the cut lines, and the pieces left there), each way
    // in at a point is followed by the first free way out clockwise from it, round a
    // wedge of material.
    auto point = [&](std::size_t end) { return end % 2 == 0 ? kept[end / 2].first : kept[end / 2].second; };
    auto other = [&](std::size_t end) { return point(end ^ 1); };
    struct End {
        cl::cInt x, y;
        std::size_t end;
        bool operator<(const End& o) const { return x != o.x ? x < o.x : y != o.y ? y < o.y : end < o.end; }
    };
    partner.resize(2 * kept.size(), kNoLine);
    std::vector<End> ends;
    for (std::size_t t = 0; t < partner.size(); ++t)
        if (partner[t] == kNoLine) ends.push_back({point(t).X, point(t).Y, t});
    tbb::parallel_sort(ends.begin(), ends.end());
    cancel::poll();
    std::vector<std::size_t> list, waiting;
    for (std::size_t g = 0, h = 0, points = 0; g < ends.size(); g = h) {
        if ((++points & 65535) == 0) cancel::poll();
        const cl::IntPoint v{ends[g].x, ends[g].y};
        list.clear();
        for (h = g; h < ends.size() && ends[h].x == v.X && ends[h].y == v.Y; ++h) list.push_back(ends[h].end);
        const std::size_t d = list.size();
        if (d > 2) {
            std::sort(list.begin(), list.end(), [&](std::size_t a, std::size_t b) {
                const cl::IntPoint oa = other(a), ob = other(b);
                return angle_before({oa.X - v.X, oa.Y - v.Y}, {ob.X - v.X, ob.Y - v.Y});
            });
        }
        // Clockwise round the point, each way in taken as an opening bracket and each way
        // out as a closing one, starting where the count of open ones is least: each
        // way in meets the first free way out clockwise from it, and no two pairs
        // interleave. Where ways in and out alternate, that is the way out just
        // clockwise of each way in.
        std::ptrdiff_t open = 0, least = 0;
        std::size_t start = 0;
        for (std::size_t k = d; k-- > 0;) {
            open += list[k] % 2 == 1 ? 1 : -1;
            if (open < least) least = open, start = k;
        }
        if (open != 0) throw cl::clipperException("strips do not close");
        waiting.clear();
        for (std::size_t t = 0; t < d; ++t) {
            const std::size_t end = list[(start + d - 1 - t) % d];
            if (end % 2 == 1) {
                waiting.push_back(end);
            } else {
                partner[end] = waiting.back(), partner[waiting.back()] = end;
                waiting.pop_back();
            }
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
