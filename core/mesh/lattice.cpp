// The lattice fill: well-shaped triangles of about the target size put in the
// interior before refinement, which then works along the rings only.
#include "core/mesh/triangulation.hpp"

namespace varnok::mesh::detail {

// Largest coordinate magnitude of the vertices, which bounds the lattice rows.
double reach(const Cdt& cdt) {
    double r = 0.0;
    for (auto v = cdt.finite_vertices_begin(); v != cdt.finite_vertices_end(); ++v)
        r = std::max({r, std::fabs(v->point().x()), std::fabs(v->point().y())});
    return r;
}

// Appends the points of an equilateral lattice (triangles of `cell_area`) inside
// face f, at least half a spacing away from every edge so that they never crowd a
// ring. Every face shares the rows, so neighbouring faces of one size continue one
// lattice. `extent` is the reach of the triangulation.
void lattice_in_face(const FaceHandle& f, double cell_area, double extent, std::vector<Cdt::Point>& out) {
    const double a = std::sqrt(cell_area * 4.0 / std::sqrt(3.0));
    const double h = a * std::sqrt(3.0) / 2.0;
    const double keep = 0.5 * a;
    // Row and column numbers must stay exact integers; far from the origin at a fine
    // size, refinement alone does the work.
    if (!(extent / h < 1e15)) return;
    double px[3], py[3];
    for (int i = 0; i < 3; ++i) {
        px[i] = f->vertex(i)->point().x();
        py[i] = f->vertex(i)->point().y();
    }
    const double ymin = std::min({py[0], py[1], py[2]}) + keep;
    const double ymax = std::max({py[0], py[1], py[2]}) - keep;
    if (ymin > ymax) return;
    // Inward unit normals of the counter-clockwise edges: a point keeps its
    // distance when n . (p - a) >= keep for all three.
    double nx[3], ny[3], c[3];
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const double ex = px[j] - px[i], ey = py[j] - py[i], len = std::hypot(ex, ey);
        nx[i] = -ey / len;
        ny[i] = ex / len;
        c[i] = nx[i] * px[i] + ny[i] * py[i] + keep;
    }
    for (long row = static_cast<long>(std::ceil(ymin / h)); row * h <= ymax; ++row) {
        cancel::poll();
        const double y = row * h;
        // The x interval where all three half-planes hold.
        double lo = -INFINITY, hi = INFINITY;
        bool empty = false;
        for (int i = 0; i < 3; ++i) {
            const double rest = c[i] - ny[i] * y;  // need nx * x >= rest
            if (nx[i] > 0) {
                lo = std::max(lo, rest / nx[i]);
            } else if (nx[i] < 0) {
                hi = std::min(hi, rest / nx[i]);
            } else if (rest > 0) {
                empty = true;
            }
        }
        if (empty || lo > hi) continue;
        const double shift = (row & 1) ? a / 2 : 0.0;
        for (long k = static_cast<long>(std::ceil((lo - shift) / a)); k * a + shift <= hi; ++k)
            out.emplace_back(k * a + shift, y);
    }
}

// Inserts many free points in chunks, each spatially sorted as the triangulation's
// own range insertion sorts it and inserted in that order from no hint, polling for
// Ctrl-C as it goes: one insertion of millions of points would hold it up for
// seconds. The next chunk is sorted on the pool while this one goes in.
void insert_points(Cdt& cdt, const std::vector<Cdt::Point>& points) {
    constexpr std::size_t kChunk = std::size_t{1} << 16;
    auto sorted = [&](std::size_t at, std::vector<Cdt::Point>& out) {
        const auto first = points.begin() + static_cast<std::ptrdiff_t>(at);
        out.assign(first, first + static_cast<std::ptrdiff_t>(std::min(kChunk, points.size() - at)));
        CGAL::spatial_sort(out.begin(), out.end(), cdt.geom_traits());
    };
    std::vector<Cdt::Point> current, next;
    if (!points.empty()) sorted(0, current);
    tbb::this_task_arena::isolate([&] {
        tbb::task_group ahead;
        try {
            for (std::size_t at = 0; at < points.size(); at += kChunk) {
                cancel::poll();
                if (at + kChunk < points.size()) ahead.run([&, at] { sorted(at + kChunk, next); });
                FaceHandle hint;
                for (std::size_t i = 0; i < current.size(); ++i) {
                    if ((i & 4095) == 0) cancel::poll();
                    hint = cdt.insert(current[i], hint)->face();
                }
                ahead.wait();
                std::swap(current, next);
            }
        } catch (...) {
            ahead.cancel();
            ahead.wait();
            throw;
        }
    });
}

}  // namespace varnok::mesh::detail
