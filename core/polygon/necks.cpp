// Parts of a result joined through a neck narrower than the touching tolerance,
// parted across the neck. Parts drawn to meet at a point, turned and rounded, may
// overlap there by a hair instead: the even-odd fill then runs one loop through the
// hair. Cut across it, the loop becomes the parts that meet at the cut, and no edge
// moves: the two pieces share the cut, so their areas sum to the loop's.
#include "core/polygon/internal.hpp"

#include <numeric>

namespace varnok::polygon::detail {

namespace {

constexpr std::size_t kNone = SIZE_MAX;
constexpr std::uint32_t kEnd = UINT32_MAX;

// The point of a loop nearest p within `reach`, off the edges of the loop's own
// corner `own` (kNone for a point of another loop): a corner of the loop (`corner`)
// or a point inside an edge.
struct Across {
    double d2 = HUGE_VAL;
    std::size_t corner = kNone;
    std::size_t edge = kNone;
    cl::IntPoint at{};
};

// A loop's corners, and its edges indexed by bands where it has many.
struct Indexed {
    const cl::Path* pts = nullptr;
    IndexedRing bands;  // its corners only where it has bands
    cl::cInt xmin = 0, ymin = 0, xmax = -1, ymax = -1;
};

Indexed indexed_loop(const cl::Path& loop) {
    Indexed r;
    r.pts = &loop;
    if (loop.size() >= 64) {
        r.bands = indexed(loop);
        if (r.bands.band_start.empty()) r.bands = IndexedRing{};
    }
    if (loop.empty()) return r;
    r.xmin = r.xmax = loop[0].X, r.ymin = r.ymax = loop[0].Y;
    for (const auto& q : loop) {
        r.xmin = std::min(r.xmin, q.X), r.xmax = std::max(r.xmax, q.X);
        r.ymin = std::min(r.ymin, q.Y), r.ymax = std::max(r.ymax, q.Y);
    }
    return r;
}

Across nearest_across(const Indexed& ring, const IPt& p, std::size_t own, double reach) {
    const cl::Path& pts = *ring.pts;
    const IndexedRing& r = ring.bands;
    const std::size_t n = pts.size();
    const double px = static_cast<double>(p.x), py = static_cast<double>(p.y);
    Across best;
    best.d2 = reach * reach;
    auto next_to = [&](std::size_t c) {
        return own != kNone && (c + 1 == own || own + 1 == c || (own == 0 && c + 1 == n) || (c == 0 && own + 1 == n));
    };
    auto visit = [&](std::size_t k) {
        const std::size_t l = k + 1 == n ? 0 : k + 1;
        if (k == own || l == own) return;
        const IPt a{pts[k].X, pts[k].Y}, b{pts[l].X, pts[l].Y};
        const double ax = static_cast<double>(a.x), ay = static_cast<double>(a.y);
        const double bx = static_cast<double>(b.x), by = static_cast<double>(b.y);
        if (px < std::min(ax, bx) - reach || px > std::max(ax, bx) + reach || py < std::min(ay, by) - reach ||
            py > std::max(ay, by) + reach)
            return;
        const double dx = bx - ax, dy = by - ay, ux = px - ax, uy = py - ay;
        const double len2 = dx * dx + dy * dy;
        const double t = len2 > 0.0 ? (ux * dx + uy * dy) / len2 : 0.0;
        Across c;
        if (t <= 0.0 || t >= 1.0) {
            c.corner = t <= 0.0 ? k : l;
        } else {
            c.edge = k;
            c.at = {a.x + std::llround(t * dx), a.y + std::llround(t * dy)};
            if (c.at == cl::IntPoint{a.x, a.y}) c.corner = k, c.edge = kNone;
            if (c.at == cl::IntPoint{b.x, b.y}) c.corner = l, c.edge = kNone;
        }
        if (c.corner != kNone) {
            // A corner next to the own one would make the cut an edge of the loop.
            if (next_to(c.corner)) return;
            const IPt q{pts[c.corner].X, pts[c.corner].Y};
            const double qx = static_cast<double>(q.x) - px, qy = static_cast<double>(q.y) - py;
            c.d2 = qx * qx + qy * qy;
        } else {
            const double cross = ux * dy - uy * dx;
            c.d2 = cross * cross / len2;
        }
        if (c.d2 < best.d2 || (c.d2 == best.d2 && c.corner != kNone && best.corner == kNone)) best = c;
    };
    if (r.band_start.empty()) {
        for (std::size_t k = 0; k < n; ++k) visit(k);
    } else {
        const auto lo = static_cast<std::int64_t>(std::floor(py - reach));
        const auto hi = static_cast<std::int64_t>(std::ceil(py + reach));
        if (hi < ring.ymin || lo > ring.ymax) return best;
        const std::size_t k0 = r.band_of(std::max(r.ymin, lo)), k1 = r.band_of(std::min(r.ymax, hi));
        for (std::size_t k = k0; k <= k1; ++k)
            for (std::uint32_t t = r.band_start[k]; t < r.band_start[k + 1]; ++t) visit(r.band_edges[t]);
    }
    return best;
}

i128 cross(const cl::IntPoint& o, const cl::IntPoint& u, const cl::IntPoint& v) {
    return static_cast<i128>(u.X - o.X) * (v.Y - o.Y) - static_cast<i128>(u.Y - o.Y) * (v.X - o.X);
}

double distance(const cl::IntPoint& u, const cl::IntPoint& v) {
    return std::hypot(static_cast<double>(v.X - u.X), static_cast<double>(v.Y - u.Y));
}

// Corner `from` of loop `a` within the reach of loop `b` (perhaps a itself).
struct Contact {
    std::uint32_t a, b;
    std::size_t from;
    Across to;
};

struct RingBox {
    double xmin, ymin, xmax, ymax;
};

// The corners of the loops that come within `reach` of another point of their own
// loop (off their own edges) or of another loop.
std::vector<Contact> contacts(const std::vector<cl::Path>& loops, const std::vector<Indexed>& index, double reach) {
    const std::size_t n = loops.size();
    auto own = parallel::map_collect<std::vector<Contact>>(
        n,
        [&](std::size_t r) {
            std::vector<Contact> out;
            if (loops[r].size() < 4) return out;
            for (std::size_t i = 0; i < loops[r].size(); ++i) {
                const Across c = nearest_across(index[r], {loops[r][i].X, loops[r][i].Y}, i, reach);
                if (c.corner != kNone || c.edge != kNone)
                    out.push_back({static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(r), i, c});
            }
            return out;
        },
        64);
    std::vector<Contact> all;
    for (auto& o : own) all.insert(all.end(), o.begin(), o.end());
    if (n < 2) return all;
    std::vector<RingBox> boxes(n);
    for (std::size_t r = 0; r < n; ++r)
        boxes[r] = {static_cast<double>(index[r].xmin) - reach, static_cast<double>(index[r].ymin) - reach,
                    static_cast<double>(index[r].xmax) + reach, static_cast<double>(index[r].ymax) + reach};
    // Long loops' corners by x, to find those within another's box.
    std::vector<std::vector<std::uint32_t>> by_x(n);
    parallel::for_each(
        n,
        [&](std::size_t r) {
            if (loops[r].size() <= 32) return;
            by_x[r].resize(loops[r].size());
            std::iota(by_x[r].begin(), by_x[r].end(), 0u);
            std::sort(by_x[r].begin(), by_x[r].end(),
                      [&](std::uint32_t u, std::uint32_t v) { return loops[r][u].X < loops[r][v].X; });
        },
        16);
    // The corners of each of two loops whose boxes meet that come near the other.
    auto near_pair = [&](std::vector<Contact>& out, std::size_t j, std::size_t i) {
        for (int side = 0; side < 2; ++side) {
            const auto a = static_cast<std::uint32_t>(side == 0 ? j : i);
            const auto b = static_cast<std::uint32_t>(side == 0 ? i : j);
            const RingBox& box = boxes[b];
            auto test = [&](std::size_t k) {
                const IPt p{loops[a][k].X, loops[a][k].Y};
                const double y = static_cast<double>(p.y);
                if (y < box.ymin || y > box.ymax) return;
                const Across c = nearest_across(index[b], p, kNone, reach);
                if (c.corner != kNone || c.edge != kNone) out.push_back({a, b, k, c});
            };
            if (by_x[a].empty()) {
                for (std::size_t k = 0; k < loops[a].size(); ++k) {
                    const double x = static_cast<double>(loops[a][k].X);
                    if (x >= box.xmin && x <= box.xmax) test(k);
                }
                continue;
            }
            auto it = std::lower_bound(by_x[a].begin(), by_x[a].end(), box.xmin, [&](std::uint32_t u, double x) {
                return static_cast<double>(loops[a][u].X) < x;
            });
            for (; it != by_x[a].end() && static_cast<double>(loops[a][*it].X) <= box.xmax; ++it) test(*it);
        }
    };
    const std::vector<unsigned char> kind(n, 0);
    const auto every = [](unsigned char, unsigned char) { return true; };
    std::vector<std::vector<Contact>> near;
    if (auto slabs = meeting_pairs_in_slabs<Contact>(boxes, kind, every, near_pair)) {
        near = std::move(*slabs);
    } else {
        near.emplace_back();
        meeting_pairs(boxes, kind, every, [&](std::size_t j, std::size_t i) { near_pair(near.back(), j, i); });
    }
    for (auto& o : near) all.insert(all.end(), o.begin(), o.end());
    return all;
}

// The loops of a closed walk, parted where it runs an edge there and back (the two
// runs pair off like brackets): each loop is what lies between the two runs.
void without_slits(const cl::Path& walk, std::vector<cl::Path>& out) {
    const std::size_t n = walk.size();
    struct Key {
        cl::IntPoint a, b;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept { return PointHash{}(k.a) * 31 + PointHash{}(k.b); }
    };
    std::unordered_map<Key, std::vector<std::size_t>, KeyHash> open;
    std::vector<std::size_t> partner(n, kNone);
    bool any = false;
    for (std::size_t k = 0; k < n; ++k) {
        const cl::IntPoint &a = walk[k], &b = walk[(k + 1) % n];
        auto it = open.find({b, a});
        if (it != open.end() && !it->second.empty()) {
            partner[k] = it->second.back(), partner[it->second.back()] = k;
            it->second.pop_back();
            any = true;
        } else {
            open[{a, b}].push_back(k);
        }
    }
    if (!any) {
        if (n >= 3) out.push_back(walk);
        return;
    }
    // Runs that do not nest like brackets: parted at repeated points instead.
    std::vector<std::size_t> stack;
    for (std::size_t k = 0; k < n; ++k) {
        if (partner[k] == kNone) continue;
        if (partner[k] > k) {
            stack.push_back(k);
        } else if (stack.empty() || stack.back() != partner[k]) {
            split_at_repeats(walk, out);
            return;
        } else {
            stack.pop_back();
        }
    }
    std::vector<cl::Path> loops(1);
    std::vector<std::size_t> level{0};
    bool skip = false;
    for (std::size_t k = 0; k < n; ++k) {
        if (partner[k] != kNone && partner[k] < k) {
            cl::Path& inner = loops[level.back()];
            if (inner.size() >= 3) out.push_back(std::move(inner));
            level.pop_back();
            skip = true;
            continue;
        }
        if (!skip) loops[level.back()].push_back(walk[k]);
        skip = false;
        if (partner[k] != kNone) {
            level.push_back(loops.size());
            loops.emplace_back();
        }
    }
    if (loops[0].size() >= 3) out.push_back(std::move(loops[0]));
}

// The loops of one polygon (each run with its material on the left) cut across
// their necks: loops within `reach` of each other are first joined along the short
// cut between them, and a cut between two points of one loop parts it where both
// pieces are wider on average than `reach` (twice the area over the length). Cuts
// go shortest first. A hair of material or of a gap, thinner than `reach` along its
// whole length, is no neck and stays whole; joins that part nothing are undone. None
// where no cut of some length parts a loop.
std::optional<std::vector<cl::Path>> cut_at_necks(const std::vector<cl::Path>& loops, double reach) {
    std::vector<Indexed> index(loops.size());
    parallel::for_each(loops.size(), [&](std::size_t r) { index[r] = indexed_loop(loops[r]); }, 256);
    std::vector<Contact> found = contacts(loops, index, reach);
    if (found.empty()) return std::nullopt;
    // The feet inside edges put in as corners, in order along each edge; every loop's
    // corners numbered one after the other.
    std::vector<std::size_t> foot_slot(found.size(), kNone);
    std::vector<std::vector<std::size_t>> feet(loops.size());
    for (std::size_t c = 0; c < found.size(); ++c)
        if (found[c].to.edge != kNone) feet[found[c].b].push_back(c);
    std::vector<std::size_t> first(loops.size() + 1, 0), corner_base(loops.size() + 1, 0);
    for (std::size_t r = 0; r < loops.size(); ++r) corner_base[r + 1] = corner_base[r] + loops[r].size();
    std::vector<std::size_t> slot(corner_base.back());
    cl::Path points;
    for (std::size_t r = 0; r < loops.size(); ++r) {
        const cl::Path& loop = loops[r];
        auto& f = feet[r];
        auto along = [&](std::size_t c) { return distance(loop[found[c].to.edge], found[c].to.at); };
        std::sort(f.begin(), f.end(), [&](std::size_t u, std::size_t v) {
            return found[u].to.edge != found[v].to.edge ? found[u].to.edge < found[v].to.edge : along(u) < along(v);
        });
        first[r] = points.size();
        std::size_t k = 0;
        for (std::size_t i = 0; i < loop.size(); ++i) {
            slot[corner_base[r] + i] = points.size();
            points.push_back(loop[i]);
            for (; k < f.size() && found[f[k]].to.edge == i; ++k) {
                if (!(found[f[k]].to.at == points.back())) points.push_back(found[f[k]].to.at);
                foot_slot[f[k]] = points.size() - 1;
            }
        }
        first[r + 1] = points.size();
    }
    struct Chord {
        std::uint32_t u, v;
        double length;
    };
    std::vector<Chord> chords;
    chords.reserve(found.size());
    bool some_length = false;
    for (std::size_t c = 0; c < found.size(); ++c) {
        const Contact& t = found[c];
        const std::size_t u = slot[corner_base[t.a] + t.from];
        const std::size_t v = t.to.corner != kNone ? slot[corner_base[t.b] + t.to.corner] : foot_slot[c];
        if (u == v) continue;
        const double length = distance(points[u], points[v]);
        some_length = some_length || length > 0.0;
        chords.push_back({static_cast<std::uint32_t>(std::min(u, v)), static_cast<std::uint32_t>(std::max(u, v)), length});
    }
    if (!some_length) return std::nullopt;
    std::sort(chords.begin(), chords.end(), [](const Chord& p, const Chord& q) {
        return p.length != q.length ? p.length < q.length : p.u != q.u ? p.u < q.u : p.v < q.v;
    });
    chords.erase(std::unique(chords.begin(), chords.end(),
                             [](const Chord& p, const Chord& q) { return p.u == q.u && p.v == q.v; }),
                 chords.end());

    struct Node {
        cl::IntPoint p;
        std::uint32_t next, prev, piece, twin;  // twin: the next copy of the same corner
    };
    struct Piece {
        i128 twice = 0;
        double length = 0.0;
        std::size_t size = 0;
        std::uint32_t start = kEnd;  // a corner on it
        std::uint32_t region = 0;    // the body whose outline (or a hole's) it is
    };
    std::vector<Node> nodes(points.size());
    std::vector<Piece> pieces(loops.size());
    const cl::IntPoint o = points.front();
    for (std::size_t r = 0; r < loops.size(); ++r) {
        const std::size_t b = first[r], e = first[r + 1];
        for (std::size_t t = b; t < e; ++t) {
            const std::size_t nt = t + 1 == e ? b : t + 1;
            nodes[t] = {points[t], static_cast<std::uint32_t>(nt), static_cast<std::uint32_t>(t == b ? e - 1 : t - 1),
                        static_cast<std::uint32_t>(r), kEnd};
            pieces[r].twice += cross(o, points[t], points[nt]);
            pieces[r].length += distance(points[t], points[nt]);
        }
        pieces[r].size = e - b;
        pieces[r].start = static_cast<std::uint32_t>(b);
    }
    std::uint32_t regions = 1;
    std::vector<unsigned char> dead(nodes.size(), 0);
    auto relabel = [&](std::uint32_t from, std::uint32_t piece) {
        for (std::uint32_t x = from;;) {
            nodes[x].piece = piece;
            if ((x = nodes[x].next) == from) break;
        }
    };
    // A copy of corner x, put after the others.
    auto copy = [&](std::uint32_t x) {
        const auto y = static_cast<std::uint32_t>(nodes.size());
        nodes.push_back({nodes[x].p, kEnd, kEnd, nodes[x].piece, nodes[x].twin});
        dead.push_back(0);
        nodes[x].twin = y;
        return y;
    };
    // Piece `body` runs round a body of its own now, parted off region r: the other
    // pieces of r that lie in it go with it.
    auto move_into = [&](std::uint32_t body, std::uint32_t r) {
        cl::cInt xmin = INT64_MAX, ymin = INT64_MAX, xmax = INT64_MIN, ymax = INT64_MIN;
        std::vector<IPt> ring;
        for (std::uint32_t x = pieces[body].start;;) {
            const cl::IntPoint& q = nodes[x].p;
            xmin = std::min(xmin, q.X), xmax = std::max(xmax, q.X), ymin = std::min(ymin, q.Y), ymax = std::max(ymax, q.Y);
            ring.push_back({q.X, q.Y});
            if ((x = nodes[x].next) == pieces[body].start) break;
        }
        // Whether q lies inside the piece: 1 in, 0 out, -1 on its outline.
        auto where = [&](const cl::IntPoint& q) {
            if (q.X < xmin || q.X > xmax || q.Y < ymin || q.Y > ymax) return 0;
            const IPt p{q.X, q.Y};
            bool in = false;
            for (std::size_t k = 0; k < ring.size(); ++k)
                if (visit_edge(ring[k], ring[(k + 1) % ring.size()], p, in)) return -1;
            return in ? 1 : 0;
        };
        pieces[body].region = regions;
        for (std::uint32_t k = 0; k < pieces.size(); ++k) {
            if (k == body || pieces[k].region != r || pieces[k].start == kEnd) continue;
            for (std::uint32_t x = pieces[k].start;;) {
                const int w = where(nodes[x].p);
                if (w >= 0) {
                    if (w == 1) pieces[k].region = regions;
                    break;
                }
                if ((x = nodes[x].next) == pieces[k].start) break;
            }
        }
        ++regions;
    };
    // Two outlines part the body; an outline parted off a hole runs round an
    // island in it. A hole parted off an outline, or two holes, leave it one.
    auto regions_after = [&](i128 whole, std::uint32_t region, std::uint32_t a, std::uint32_t b) {
        const bool a_out = pieces[a].twice > 0, b_out = pieces[b].twice > 0;
        if (a_out && b_out)
            move_into(a, region);
        else if (a_out != b_out && whole < 0)
            move_into(a_out ? a : b, region);
    };
    // The cuts made, each by its two runs: e to s on one side, s2 to e2 on the other.
    struct Cut {
        std::uint32_t e, s, s2, e2;
    };
    std::vector<Cut> cuts;
    bool parted = false;
    for (const Chord& c : chords) {
        // The copies of the two ends on one piece, else on pieces round one body:
        // parts that meet only at a point are apart, and a cut joins none.
        std::uint32_t u = kEnd, v = kEnd;
        for (int same = 1; same >= 0 && u == kEnd; --same)
            for (std::uint32_t s = c.u; s != kEnd && u == kEnd; s = nodes[s].twin)
                for (std::uint32_t t = c.v; t != kEnd && u == kEnd; t = nodes[t].twin)
                    if (!dead[s] && !dead[t] &&
                        (same ? nodes[s].piece == nodes[t].piece
                              : pieces[nodes[s].piece].region == pieces[nodes[t].piece].region))
                        u = s, v = t;
        if (u == kEnd) continue;
        const std::uint32_t pu = nodes[u].piece, pv = nodes[v].piece;
        if (pu != pv) {
            // Joined: u on to v, round v's loop back to a copy of v, then a copy of u
            // and on round u's loop.
            const std::uint32_t after_u = nodes[u].next, before_v = nodes[v].prev;
            const std::uint32_t v2 = copy(v), u2 = copy(u);
            nodes[u].next = v, nodes[v].prev = u;
            nodes[before_v].next = v2, nodes[v2].prev = before_v;
            nodes[v2].next = u2, nodes[u2].prev = v2;
            nodes[u2].next = after_u, nodes[after_u].prev = u2;
            const bool keep_u = pieces[pu].size >= pieces[pv].size;
            const std::uint32_t kept = keep_u ? pu : pv;
            relabel(keep_u ? v : u, kept);
            nodes[u2].piece = nodes[v2].piece = kept;
            pieces[kept] = {pieces[pu].twice + pieces[pv].twice, pieces[pu].length + pieces[pv].length + 2 * c.length,
                            pieces[pu].size + pieces[pv].size + 2, u, pieces[pu].region};
            pieces[keep_u ? pv : pu] = {};
            // A cut made before that the join now runs round on both sides parts the
            // joined piece along it: its two runs go, and each side closes there.
            for (Cut& k : cuts) {
                if (k.e == kEnd || nodes[k.e].next != k.s || nodes[k.s2].next != k.e2) continue;
                if (nodes[k.e].piece != kept || nodes[k.s2].piece != kept) continue;
                const std::uint32_t before_s2 = nodes[k.s2].prev, before_e = nodes[k.e].prev;
                nodes[before_s2].next = k.s, nodes[k.s].prev = before_s2;
                nodes[before_e].next = k.e2, nodes[k.e2].prev = before_e;
                dead[k.s2] = dead[k.e] = 1;
                const Piece whole = pieces[kept];
                Piece one{0, 0.0, 0, k.s, whole.region};
                const auto fresh = static_cast<std::uint32_t>(pieces.size());
                for (std::uint32_t x = k.s;;) {
                    const std::uint32_t nx = nodes[x].next;
                    nodes[x].piece = fresh;
                    one.twice += cross(o, nodes[x].p, nodes[nx].p), one.length += distance(nodes[x].p, nodes[nx].p);
                    ++one.size;
                    if ((x = nx) == k.s) break;
                }
                const double chord = distance(nodes[k.s].p, nodes[k.e2].p);
                pieces[kept] = {whole.twice - one.twice, whole.length - one.length - 2 * chord, whole.size - one.size - 2,
                                k.e2, whole.region};
                pieces.push_back(one);
                k.e = kEnd;
                regions_after(whole.twice, whole.region, fresh, kept);
            }
            continue;
        }
        if (c.length == 0.0) continue;
        // Along the loop from each end towards the other, a step at a time: the side
        // with fewer corners is walked alone.
        i128 twice_u = 0, twice_v = 0;
        double length_u = 0.0, length_v = 0.0;
        std::size_t size_u = 0, size_v = 0;
        bool from_u = false;
        for (std::uint32_t x = u, y = v;;) {
            const std::uint32_t nx = nodes[x].next;
            twice_u += cross(o, nodes[x].p, nodes[nx].p), length_u += distance(nodes[x].p, nodes[nx].p), ++size_u;
            if ((x = nx) == v) {
                from_u = true;
                break;
            }
            const std::uint32_t ny = nodes[y].next;
            twice_v += cross(o, nodes[y].p, nodes[ny].p), length_v += distance(nodes[y].p, nodes[ny].p), ++size_v;
            if ((y = ny) == u) break;
        }
        // The smaller piece runs from s to e along the loop and back along the chord.
        const std::uint32_t s = from_u ? u : v, e = from_u ? v : u;
        const Piece whole = pieces[pu];
        const i128 twice_small = (from_u ? twice_u : twice_v) + cross(o, nodes[e].p, nodes[s].p);
        const double length_small = (from_u ? length_u : length_v) + c.length;
        const std::size_t size_small = (from_u ? size_u : size_v) + 1;
        Piece small{twice_small, length_small, size_small, s, whole.region};
        Piece rest{whole.twice - twice_small, whole.length - length_small + 2 * c.length, whole.size - size_small + 2,
                   kEnd, whole.region};
        auto wide = [&](const Piece& q) { return std::fabs(static_cast<double>(q.twice)) > reach * q.length; };
        if (!wide(small) || !wide(rest)) continue;
        // The rest runs through copies of the chord's ends: a copy of e on to what
        // followed e, round to what came before s, a copy of s and back.
        const std::uint32_t after_e = nodes[e].next, before_s = nodes[s].prev;
        const std::uint32_t e2 = copy(e), s2 = copy(s);
        nodes[e2].next = after_e, nodes[after_e].prev = e2;
        nodes[before_s].next = s2, nodes[s2].prev = before_s;
        nodes[s2].next = e2, nodes[e2].prev = s2;
        nodes[e].next = s, nodes[s].prev = e;
        const auto fresh = static_cast<std::uint32_t>(pieces.size());
        relabel(s, fresh);
        rest.start = e2;
        pieces[pu] = rest;
        pieces.push_back(small);
        parted = true;
        cuts.push_back({e, s, s2, e2});
        regions_after(whole.twice, whole.region, fresh, pu);
    }
    if (!parted) return std::nullopt;
    // Each piece parted along the cuts it runs both ways: a join that parted nothing
    // is undone so, and a cut that a later join ran round on both sides parts.
    std::vector<unsigned char> seen = dead;
    std::vector<cl::Path> out;
    for (std::uint32_t x0 = 0; x0 < nodes.size(); ++x0) {
        if (seen[x0]) continue;
        cl::Path walk;
        for (std::uint32_t x = x0; !seen[x]; x = nodes[x].next) {
            seen[x] = 1;
            walk.push_back(nodes[x].p);
        }
        without_slits(walk, out);
    }
    return out;
}

}  // namespace

}  // namespace varnok::polygon::detail

namespace varnok::polygon {

using namespace detail;

Polygons apart_at_necks(Polygons polygons, double tol) {
    if (polygons.empty() || !(tol > 0.0) || !finite_polygons(polygons)) return polygons;
    const auto g = grid_for(max_abs(polygons));
    if (!g) return polygons;
    const double reach = std::ldexp(tol, g->e);
    auto parted = parallel::map_collect<std::optional<Polygons>>(
        polygons.size(),
        [&](std::size_t p) -> std::optional<Polygons> {
            const Polygon& poly = polygons[p];
            std::vector<cl::Path> loops(poly.holes.size() + 1);
            parallel::for_each(
                loops.size(),
                [&](std::size_t k) {
                    loops[k] = to_path(k == 0 ? poly.exterior : poly.holes[k - 1], *g);
                    if (cl::Orientation(loops[k]) != (k == 0)) std::reverse(loops[k].begin(), loops[k].end());
                },
                1024);
            auto cut = cut_at_necks(loops, reach);
            if (!cut) return std::nullopt;
            // The corners as given read back exactly.
            Originals originals(true);
            originals.reserve(point_count({poly}));
            to_path(poly.exterior, *g, &originals);
            for (const Ring& h : poly.holes) to_path(h, *g, &originals);
            return nested_as_drawn(std::move(*cut), *g, originals);
        },
        16);
    cancel::poll();
    Polygons out;
    out.reserve(polygons.size());
    for (std::size_t p = 0; p < polygons.size(); ++p) {
        if (!parted[p]) {
            out.push_back(std::move(polygons[p]));
            continue;
        }
        for (auto& q : *parted[p]) out.push_back(std::move(q));
    }
    return out;
}

}  // namespace varnok::polygon
