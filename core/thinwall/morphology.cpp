/*
 * Turns a traced outline into a validated WallGraph, by one of two routes. from_contour reads each
 * branch as four contour points bounding a wall strip. Its mid-line runs between the midpoints of
 * the two caps, and its thickness is each cap's width across that line; the ends are snapped onto
 * nodes already made. from_morphologie reads nodes as groups of contour points and branches as
 * pairs of groups. Each wall's thickness is the width of a group across the branch, and each node
 * sits where its walls' mid-lines best meet. Both routes end in WallGraph::create, which applies
 * the graph's own checks.
 */
#include "core/thinwall/morphology.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "core/format.hpp"

namespace varnok::thinwall::morphology {

namespace {

using error::invalid_wall_graph;

// A positive snap_tol is used as given. Otherwise the tolerance is 1e-6 of the larger bounding-box
// side, never below 1e-6: a 200 by 50 contour gives 2e-4. NaN coordinates are skipped, and an
// empty contour gives 1e-6.
double tolerance(const std::vector<Point>& contour, double snap_tol) {
    if (snap_tol > 0.0) return snap_tol;
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    for (const Point& p : contour) {
        if (!std::isnan(p.x)) x0 = std::fmin(x0, p.x), x1 = std::fmax(x1, p.x);
        if (!std::isnan(p.y)) y0 = std::fmin(y0, p.y), y1 = std::fmax(y1, p.y);
    }
    const double w = x1 >= x0 ? x1 - x0 : 0.0, h = y1 >= y0 ? y1 - y0 : 0.0;
    return 1e-6 * std::fmax(1.0, std::fmax(w, h));
}

std::string three_decimals(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

Point unit_normal(Point d) {
    const double l = std::hypot(d.x, d.y);
    return {-d.y / l, d.x / l};
}

Point mid(Point a, Point b) { return {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0}; }
double dist(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }

// The node within `tol` of p that was created first, else a new one.
std::size_t snap(std::vector<Point>& nodes, Point p, double tol) {
    for (std::size_t v = 0; v < nodes.size(); ++v)
        if (dist(nodes[v], p) <= tol) return v;
    nodes.push_back(p);
    return nodes.size() - 1;
}

}  // namespace

Result<WallGraph> from_contour(const std::vector<Point>& contour, const std::vector<BranchQuad>& branches,
                               double snap_tol) {
    if (branches.empty()) return invalid_wall_graph("morphology has no branches");
    const double tol = tolerance(contour, snap_tol);
    std::vector<Point> nodes;
    std::vector<Wall> walls;
    for (std::size_t b = 0; b < branches.size(); ++b) {
        for (std::size_t idx : branches[b])
            if (idx >= contour.size())
                return invalid_wall_graph(fmt::format("branch {} references contour point {} out of range", b, idx));
        const Point p = contour[branches[b][0]], q = contour[branches[b][1]], r = contour[branches[b][2]],
                    s = contour[branches[b][3]];
        const Point w = mid(p, s), v = mid(q, r);
        const Point d = sub(v, w);
        const double len = std::hypot(d.x, d.y), f1 = dist(q, p), f2 = dist(r, s);
        // Rejects a mid-line or a cap no longer than the tolerance, because the thickness below
        // divides by the mid-line's length.
        if (tol >= len || tol >= f1 || tol >= f2)
            return invalid_wall_graph(fmt::format("ligne moyenne indeterminee: branch {} is degenerate", b));
        // Caps differing by more than half of the larger are refused: caps of 10 and 4 give 0.6.
        if (std::fabs(f1 - f2) / std::fmax(f1, f2) > 0.5)
            return invalid_wall_graph(fmt::format("ligne moyenne indeterminee: branch {} faces mismatched ({} vs {})",
                                                  b, three_decimals(f1), three_decimals(f2)));
        // Cap widths across the mid-line: |d x cap| / |d|. The cap vectors are taken
        // straight from the contour points (close together, so their difference is
        // exact) and the mid-line direction is divided out last, keeping the thickness
        // exact to rounding at any angle and position.
        const double cs = cross(d, sub(p, s)), ce = cross(d, sub(q, r));
        // With d = (10, 0) and p - s = (0, 2), cs = 20, so t_start = 20 / 10 = 2.
        const double t_start = std::fabs(cs) / len, t_end = std::fabs(ce) / len;
        if (cs == 0.0 || ce == 0.0)
            return invalid_wall_graph(fmt::format("ligne moyenne indeterminee: branch {} has zero thickness", b));
        const std::size_t start = snap(nodes, w, tol);
        const std::size_t end = snap(nodes, v, tol);
        // The mid-line is longer than tol, but both of its ends can still snap onto one earlier
        // node.
        if (end == start)
            return invalid_wall_graph(fmt::format("ligne moyenne indeterminee: branch {} collapses to a point", b));
        walls.push_back({start, end, t_start, t_end});
    }
    return WallGraph::create(std::move(nodes), std::move(walls));
}

Result<WallGraph> from_morphologie(const std::vector<Point>& contour, const MorphologieNoeud& morph) {
    if (morph.noeuds.empty()) return invalid_wall_graph("morphology has no noeuds");
    if (morph.branches.empty()) return invalid_wall_graph("morphology has no branches");
    const double tol = tolerance(contour, morph.snap_tol);

    const std::size_t nn = morph.noeuds.size();
    std::vector<Point> centre(nn);
    for (std::size_t v = 0; v < nn; ++v) {
        const auto& pts = morph.noeuds[v];
        if (pts.size() < 2)
            return invalid_wall_graph(fmt::format(
                "noeud {} lists fewer than two contour points (need >=2 to span a wall cap)", v));
        Point sum{0.0, 0.0};
        for (std::size_t idx : pts) {
            if (idx >= contour.size())
                return invalid_wall_graph(fmt::format("noeud {} references contour point {} out of range", v, idx));
            sum.x += contour[idx].x;
            sum.y += contour[idx].y;
        }
        // A node's centre is the plain mean of its contour points.
        centre[v] = {sum.x / static_cast<double>(pts.size()), sum.y / static_cast<double>(pts.size())};
    }

    struct Line {
        Point x;
        Point m;
    };
    std::vector<std::vector<Line>> lines(nn);
    std::vector<Wall> walls;
    // Projects a node's points onto the branch normal n, measured from the node's centre. hi - lo
    // is the node's width across this branch, so a node shared by branches of different directions
    // gives each branch its own width.
    auto spread = [&](std::size_t v, Point n) {
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (std::size_t idx : morph.noeuds[v]) {
            const double h = dot(n, sub(contour[idx], centre[v]));
            lo = std::fmin(lo, h);
            hi = std::fmax(hi, h);
        }
        return std::pair<double, double>{lo, hi};
    };
    for (std::size_t b = 0; b < morph.branches.size(); ++b) {
        const auto [a, c] = morph.branches[b];
        if (a >= nn || c >= nn)
            return invalid_wall_graph(
                fmt::format("branche {} references noeud {} out of range", b, std::max(a, c)));
        if (a == c) return invalid_wall_graph(fmt::format("branche {} is a self-loop (noeud {} to itself)", b, a));
        const Point u = sub(centre[c], centre[a]);
        if (std::hypot(u.x, u.y) <= tol)
            return invalid_wall_graph(fmt::format("ligne moyenne indeterminee: branche {} has coincident noeuds", b));
        const Point n = unit_normal(u);
        const auto [lo_a, hi_a] = spread(a, n);
        const auto [lo_c, hi_c] = spread(c, n);
        const double t_a = hi_a - lo_a, t_c = hi_c - lo_c;
        if (tol >= t_a || tol >= t_c)
            return invalid_wall_graph(fmt::format("ligne moyenne indeterminee: branche {} has zero thickness", b));
        if (std::fabs(t_a - t_c) / std::fmax(t_a, t_c) > 0.5)
            return invalid_wall_graph(fmt::format("ligne moyenne indeterminee: branche {} faces mismatched ({} vs {})",
                                                  b, three_decimals(t_a), three_decimals(t_c)));
        // The mid-line passes through the middle of each node's width, at an offset of ha or hc
        // along n from the centre.
        const double ha = (hi_a + lo_a) / 2.0, hc = (hi_c + lo_c) / 2.0;
        const Point ea{centre[a].x + ha * n.x, centre[a].y + ha * n.y};
        const Point ec{centre[c].x + hc * n.x, centre[c].y + hc * n.y};
        if (dist(ec, ea) <= tol)
            return invalid_wall_graph(fmt::format("ligne moyenne indeterminee: branche {} collapses to a point", b));
        // Each Line is a point x and a unit normal m, standing for the points y with m·y = m·x.
        const Point m = unit_normal(sub(ec, ea));
        lines[a].push_back({ea, m});
        lines[c].push_back({ec, m});
        walls.push_back({a, c, t_a, t_c});
    }

    std::vector<Point> nodes(nn);
    for (std::size_t v = 0; v < nn; ++v) {
        if (lines[v].empty()) return invalid_wall_graph(fmt::format("noeud {} has no incident branche", v));
        // The node is placed at the point that minimises the summed squared distances to its
        // incident mid-lines. This solves M y = g, with M the sum of m mᵀ and g the sum of m
        // (m·x), by Cramer's rule.
        double mxx = 0, mxy = 0, myy = 0, gx = 0, gy = 0, sx = 0, sy = 0;
        for (const Line& ln : lines[v]) {
            const double proj = dot(ln.m, ln.x);
            mxx += ln.m.x * ln.m.x;
            mxy += ln.m.x * ln.m.y;
            myy += ln.m.y * ln.m.y;
            gx += ln.m.x * proj;
            gy += ln.m.y * proj;
            sx += ln.x.x;
            sy += ln.x.y;
        }
        const double det = mxx * myy - mxy * mxy, trace = mxx + myy;
        // Because the normals are unit, the trace equals the number of lines. With one branch, or
        // with parallel branches, M has rank one and det vanishes. The node then falls back to the
        // mean of the lines' points.
        if (std::fabs(det) > 1e-12 * std::fmax(trace, 1.0))
            nodes[v] = {(myy * gx - mxy * gy) / det, (mxx * gy - mxy * gx) / det};
        else
            nodes[v] = {sx / static_cast<double>(lines[v].size()), sy / static_cast<double>(lines[v].size())};
    }
    return WallGraph::create(std::move(nodes), std::move(walls));
}

}  // namespace varnok::thinwall::morphology
