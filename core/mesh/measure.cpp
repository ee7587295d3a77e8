// Measures of a finished mesh; no triangulation library here.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/cancel.hpp"
#include "core/mesh/mesh.hpp"

namespace varnok::mesh {

std::array<double, 6> area_moments(const Mesh& mesh) {
    double area = 0, qx = 0, qy = 0, sxx = 0, syy = 0, sxy = 0;
    for (const Tri6& e : mesh.elements) {
        const Point& p0 = mesh.nodes[e[0]];
        const Point& p1 = mesh.nodes[e[1]];
        const Point& p2 = mesh.nodes[e[2]];
        const double x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y;
        const double t = x0 * y1 - x1 * y0;
        const double v = x1 * y2 - x2 * y1;
        const double w = x2 * y0 - x0 * y2;
        const double a = (t + v + w) / 2.0;
        // Weighting by the triangle's own sign makes the sums orientation-free.
        const double s = a < 0 ? -1.0 : 1.0;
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
            cx,
            cy,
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
    std::vector<std::uint64_t> other(start[n]);
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (const Tri6& e : mesh.elements)
        for (int k = 0; k < 3; ++k) {
            const std::uint64_t a = e[k], b = e[(k + 1) % 3];
            other[fill[std::min(a, b)]++] = std::max(a, b);
        }
    // Sorted, a bucket's repeated edges stand side by side: a node shared by very many
    // elements (the centre of a fan) costs n log n, not n².
    double sum = 0.0;
    for (std::size_t a = 0; a < n; ++a) {
        const auto first = other.begin() + static_cast<std::ptrdiff_t>(start[a]);
        const auto last = other.begin() + static_cast<std::ptrdiff_t>(start[a + 1]);
        std::sort(first, last);
        for (auto it = first; it != last;) {
            const auto run = std::find_if(it, last, [&](std::uint64_t b) { return b != *it; });
            if (run - it == 1)
                sum += std::hypot(mesh.nodes[a].x - mesh.nodes[*it].x, mesh.nodes[a].y - mesh.nodes[*it].y);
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
    double min_angle = 180.0, max_area = 0.0;
    auto angle = [](const Point& o, const Point& p, const Point& q) {
        const double ux = p.x - o.x, uy = p.y - o.y, vx = q.x - o.x, vy = q.y - o.y;
        const double c = (ux * vx + uy * vy) / (std::hypot(ux, uy) * std::hypot(vx, vy));
        return std::acos(std::clamp(c, -1.0, 1.0)) * deg;
    };
    for (const Tri6& e : mesh.elements) {
        if ((&e - mesh.elements.data()) % 4096 == 0) cancel::poll();
        const Point& p0 = mesh.nodes[e[0]];
        const Point& p1 = mesh.nodes[e[1]];
        const Point& p2 = mesh.nodes[e[2]];
        for (double t : {angle(p0, p1, p2), angle(p1, p0, p2), angle(p2, p0, p1)})
            if (t < min_angle) min_angle = t;  // NaN (zero-length edge) is ignored
        const double area =
            std::fabs((p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x)) * 0.5;
        if (area > max_area) max_area = area;
    }
    mesh.min_angle_deg = min_angle;
    mesh.max_area = max_area;
}

}  // namespace varnok::mesh
