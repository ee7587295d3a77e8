// Measures of a finished mesh; no triangulation library here.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/cancel.hpp"
#include "core/fea/quadrature.hpp"
#include "core/gauss.hpp"
#include "core/mesh/mesh.hpp"
#include "core/parallel.hpp"

namespace varnok::mesh {

namespace {

// A degree-6 rule on the triangle (12 points, weights summing to 1): exact for the
// moments of a 6-node element with curved sides, whose Jacobian is quadratic and
// whose x^2, xy, y^2 are quartic in (xi, eta).
struct SixPoint {
    double xi, eta, weight;
};
constexpr std::array<SixPoint, 12> kSixRule = [] {
    std::array<SixPoint, 12> r{};
    std::size_t k = 0;
    auto three = [&](double a, double b, double w) {
        r[k++] = {a, b, w};
        r[k++] = {b, a, w};
        r[k++] = {b, b, w};
    };
    three(0.501426509658179, 0.249286745170910, 0.116786275726379);
    three(0.873821971016996, 0.063089014491502, 0.050844906370207);
    const double a = 0.053145049844817, b = 0.310352451033784, c = 0.636502499121399, w = 0.082851075618374;
    for (auto [p, q] : {std::pair{a, b}, std::pair{b, a}, std::pair{a, c}, std::pair{c, a}, std::pair{b, c},
                        std::pair{c, b}})
        r[k++] = {p, q, w};
    return r;
}();

// A midside node off the midpoint of its corners bends that side.
template <class Nodes>
bool curved(const Tri6& e, const Nodes& nodes) {
    constexpr int ends[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    for (int k = 0; k < 3; ++k) {
        const Point& a = nodes[e[ends[k][0]]];
        const Point& b = nodes[e[ends[k][1]]];
        const Point& m = nodes[e[3 + k]];
        if (m.x != 0.5 * (a.x + b.x) || m.y != 0.5 * (a.y + b.y)) return true;
    }
    return false;
}

// The length of a side from p to q through its midside node m: the straight length
// where m is the midpoint, else the arc of the quadratic the solve maps the side to
// (8 Gauss points on each half; its speed is the root of a quadratic, smooth along
// any side that does not fold back).
double side_length(const Point& p, const Point& q, const Point& m) {
    if (m.x == 0.5 * (p.x + q.x) && m.y == 0.5 * (p.y + q.y)) return std::hypot(p.x - q.x, p.y - q.y);
    // P'(t) = u + v t for P(t) = p (1 - t)(1 - 2t) + q t (2t - 1) + 4 m t (1 - t).
    const double ux = 4 * m.x - 3 * p.x - q.x, uy = 4 * m.y - 3 * p.y - q.y;
    const double vx = 4 * (p.x + q.x) - 8 * m.x, vy = 4 * (p.y + q.y) - 8 * m.y;
    double sum = 0.0;
    for (double mid : {0.25, 0.75})
        for (std::size_t g = 0; g < kGauss8X.size(); ++g)
            for (double t : {mid - 0.25 * kGauss8X[g], mid + 0.25 * kGauss8X[g]})
                sum += 0.25 * kGauss8W[g] * std::hypot(ux + vx * t, uy + vy * t);
    return sum;
}

}  // namespace

std::array<double, 6> area_moments(const Mesh& mesh) {
    // Sums about a node of the mesh: about the origin, the centroidal moments of a mesh
    // far from it are the small differences of large sums (a 100 mm angle 1e6 mm away
    // lost 9 % of its torsion constant).
    const Point o = mesh.elements.empty() ? Point{0.0, 0.0} : mesh.nodes[mesh.elements.front()[0]];
    double area = 0, qx = 0, qy = 0, sxx = 0, syy = 0, sxy = 0;
    for (const Tri6& e : mesh.elements) {
        const Point& p0 = mesh.nodes[e[0]];
        const Point& p1 = mesh.nodes[e[1]];
        const Point& p2 = mesh.nodes[e[2]];
        const double x0 = p0.x - o.x, y0 = p0.y - o.y, x1 = p1.x - o.x, y1 = p1.y - o.y;
        const double x2 = p2.x - o.x, y2 = p2.y - o.y;
        const double t = x0 * y1 - x1 * y0;
        const double v = x1 * y2 - x2 * y1;
        const double w = x2 * y0 - x0 * y2;
        const double a = (t + v + w) / 2.0;
        // Weighting by the triangle's own sign makes the sums orientation-free.
        const double s = a < 0 ? -1.0 : 1.0;
        if (curved(e, mesh.nodes)) {
            // The solve integrates the element over its curved sides; so do its moments.
            std::array<double, 6> xs, ys;
            for (int i = 0; i < 6; ++i) {
                xs[i] = mesh.nodes[e[i]].x - o.x;
                ys[i] = mesh.nodes[e[i]].y - o.y;
            }
            for (const SixPoint& q : kSixRule) {
                const fea::PointMap m = fea::map_point(fea::quad_point(q.xi, q.eta, q.weight), xs, ys);
                const double w = s * q.weight * m.det * 0.5;
                area += w;
                qy += w * m.x;
                qx += w * m.y;
                sxx += w * m.x * m.x;
                syy += w * m.y * m.y;
                sxy += w * m.x * m.y;
            }
            continue;
        }
        area += s * a;
        qy += s * (t * (x0 + x1) + v * (x1 + x2) + w * (x2 + x0)) / 6.0;
        qx += s * (t * (y0 + y1) + v * (y1 + y2) + w * (y2 + y0)) / 6.0;
        sxx += s * (t * (x0 * x0 + x0 * x1 + x1 * x1) + v * (x1 * x1 + x1 * x2 + x2 * x2) +
                    w * (x2 * x2 + x2 * x0 + x0 * x0)) / 12.0;
        syy += s * (t * (y0 * y0 + y0 * y1 + y1 * y1) + v * (y1 * y1 + y1 * y2 + y2 * y2) +
                    w * (y2 * y2 + y2 * y0 + y0 * y0)) / 12.0;
        sxy += s * (t * (x0 * y1 + 2 * x0 * y0 + 2 * x1 * y1 + x1 * y0) +
                    v * (x1 * y2 + 2 * x1 * y1 + 2 * x2 * y2 + x2 * y1) +
                    w * (x2 * y0 + 2 * x2 * y2 + 2 * x0 * y0 + x0 * y2)) / 24.0;
    }
    const double cx = qy / area;
    const double cy = qx / area;
    return {std::fabs(area),
            o.x + cx,
            o.y + cy,
            std::fabs(syy - area * cy * cy),
            std::fabs(sxx - area * cx * cx),
            sxy - cy * cx * area};
}

double boundary_perimeter(const Mesh& mesh) {
    // Corner edges bucketed by their smaller node (a counting sort, linear): an edge
    // used by one element only appears once in its bucket.
    const std::size_t n = mesh.nodes.size();
    std::vector<std::size_t> start(n + 1, 0);
    for (const Tri6& e : mesh.elements)
        for (int k = 0; k < 3; ++k) ++start[std::min(e[k], e[(k + 1) % 3]) + 1];
    for (std::size_t i = 0; i < n; ++i) start[i + 1] += start[i];
    struct Side {
        std::uint64_t other, mid;
    };
    std::vector<Side> other(start[n]);
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (const Tri6& e : mesh.elements)
        for (int k = 0; k < 3; ++k) {
            const std::uint64_t a = e[k], b = e[(k + 1) % 3];
            other[fill[std::min(a, b)]++] = {std::max(a, b), e[3 + k]};
        }
    // Sorted, a bucket's repeated edges stand side by side: a node shared by very many
    // elements (the centre of a fan) costs n log n, not n².
    double sum = 0.0;
    for (std::size_t a = 0; a < n; ++a) {
        const auto first = other.begin() + static_cast<std::ptrdiff_t>(start[a]);
        const auto last = other.begin() + static_cast<std::ptrdiff_t>(start[a + 1]);
        std::sort(first, last, [](const Side& l, const Side& r) { return l.other < r.other; });
        for (auto it = first; it != last;) {
            const auto run = std::find_if(it, last, [&](const Side& s) { return s.other != it->other; });
            if (run - it == 1) sum += side_length(mesh.nodes[a], mesh.nodes[it->other], mesh.nodes[it->mid]);
            it = run;
        }
    }
    return sum;
}

properties::GeometricProperties geometric(const Mesh& mesh) {
    const auto [a, cx, cy, ixx, iyy, ixy] = area_moments(mesh);
    properties::Extremes ext{INFINITY, -INFINITY, INFINITY, -INFINITY};
    for (const Point& p : mesh.nodes) {
        if (!std::isnan(p.x)) {
            ext.x_min = std::min(ext.x_min, p.x);
            ext.x_max = std::max(ext.x_max, p.x);
        }
        if (!std::isnan(p.y)) {
            ext.y_min = std::min(ext.y_min, p.y);
            ext.y_max = std::max(ext.y_max, p.y);
        }
    }
    return properties::from_moments(a, cx, cy, ixx, iyy, ixy, ext, boundary_perimeter(mesh));
}

void update_quality(Mesh& mesh) {
    constexpr double deg = 57.29577951308232;
    // acos only for a cosine near the largest one seen so far: a cosine smaller by
    // more than kNear has an angle larger by far more than acos's rounding, so it
    // can never be the smallest. The same holds for the cosines from square roots of
    // squared lengths, a few roundings off those from hypot: an element whose three
    // are all that far below is passed over without hypot, where the squares stay
    // well inside the range of doubles. Chunks of the pool keep their own
    // extremes; their minimum and maximum are exact in any order.
    constexpr double kNear = 1e-9;
    struct Extremes {
        double cos = -INFINITY;
        double angle = 180.0;
        double area = 0.0;
    };
    constexpr std::size_t kChunk = 8192;
    const std::size_t n = mesh.elements.size();
    const std::size_t chunks = (n + kChunk - 1) / kChunk;
    std::vector<Extremes> parts(chunks);
    auto cosine = [](const Point& o, const Point& p, const Point& q, double lp, double lq) {
        const double ux = p.x - o.x, uy = p.y - o.y, vx = q.x - o.x, vy = q.y - o.y;
        return (ux * vx + uy * vy) / (lp * lq);
    };
    parallel::for_each(chunks, [&](std::size_t c) {
        Extremes x;
        for (std::size_t i = c * kChunk, end = std::min(n, i + kChunk); i < end; ++i) {
            const Tri6& e = mesh.elements[i];
            const Point& p0 = mesh.nodes[e[0]];
            const Point& p1 = mesh.nodes[e[1]];
            const Point& p2 = mesh.nodes[e[2]];
            const double area = std::fabs((p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x)) * 0.5;
            if (area > x.area) x.area = area;
            const double s01 = (p1.x - p0.x) * (p1.x - p0.x) + (p1.y - p0.y) * (p1.y - p0.y);
            const double s02 = (p2.x - p0.x) * (p2.x - p0.x) + (p2.y - p0.y) * (p2.y - p0.y);
            const double s12 = (p2.x - p1.x) * (p2.x - p1.x) + (p2.y - p1.y) * (p2.y - p1.y);
            if (std::min({s01, s02, s12}) > 1e-280 && std::max({s01, s02, s12}) < 1e280) {
                const double r01 = std::sqrt(s01), r02 = std::sqrt(s02), r12 = std::sqrt(s12);
                const double near = std::max({cosine(p0, p1, p2, r01, r02), cosine(p1, p0, p2, r01, r12),
                                              cosine(p2, p0, p1, r02, r12)});
                if (near < x.cos - kNear) continue;
            }
            // Each edge's length once: hypot ignores the signs of its arguments.
            const double l01 = std::hypot(p1.x - p0.x, p1.y - p0.y);
            const double l02 = std::hypot(p2.x - p0.x, p2.y - p0.y);
            const double l12 = std::hypot(p2.x - p1.x, p2.y - p1.y);
            for (double cs : {cosine(p0, p1, p2, l01, l02), cosine(p1, p0, p2, l01, l12),
                              cosine(p2, p0, p1, l02, l12)}) {
                if (!(cs >= x.cos - kNear)) continue;  // NaN (zero-length edge) is ignored
                if (cs > x.cos) x.cos = cs;
                const double t = std::acos(std::clamp(cs, -1.0, 1.0)) * deg;
                if (t < x.angle) x.angle = t;
            }
        }
        parts[c] = x;
    }, 1);
    double min_angle = 180.0, max_area = 0.0;
    for (const Extremes& x : parts) {
        if (x.angle < min_angle) min_angle = x.angle;
        if (x.area > max_area) max_area = x.area;
    }
    mesh.min_angle_deg = min_angle;
    mesh.max_area = max_area;
}

}  // namespace varnok::mesh
