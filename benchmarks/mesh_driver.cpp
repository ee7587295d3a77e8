// Times mesh generation of an I-section (457 x 191.9, flanges 16, web 9.6, root
// radius 10.2 in 16 segments) at the maximum areas given on the command line.
// Prints one line per size: max_area, elements, seconds, min angle.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/mesh/mesh.hpp"

using namespace varnok::mesh;

namespace {

Ring i_section(double d, double b, double tf, double tw, double r, int n_r) {
    const double pi = std::acos(-1.0);
    const double xl = (b - tw) / 2, xr = (b + tw) / 2;
    Ring ring{{0, 0}, {b, 0}, {b, tf}};
    // Root fillet: quarter arc of radius r centred at (cx, cy) from angle a0 to a1.
    auto arc = [&](double cx, double cy, double a0, double a1) {
        for (int i = 0; i <= n_r; ++i) {
            const double a = a0 + (a1 - a0) * i / n_r;
            ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
        }
    };
    arc(xr + r, tf + r, -pi / 2, -pi);
    arc(xr + r, d - tf - r, pi, pi / 2);
    ring.insert(ring.end(), {{b, d - tf}, {b, d}, {0, d}, {0, d - tf}});
    arc(xl - r, d - tf - r, pi / 2, 0);
    arc(xl - r, tf + r, 0, -pi / 2);
    ring.push_back({0, tf});
    return ring;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<PolygonRings> outline{{i_section(457, 191.9, 16, 9.6, 10.2, 16)}};
    for (int i = 1; i < argc; ++i) {
        const double max_area = std::atof(argv[i]);
        const auto t0 = std::chrono::steady_clock::now();
        auto mesh = generate_with_seeds(outline, {max_area, 30.0, 200000}, {});
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!mesh.ok()) {
            std::printf("error %s\n", mesh.error().display().c_str());
            return 1;
        }
        std::printf("%.17g %zu %.6f %.4f\n", max_area, mesh->elements.size(), s, mesh->min_angle_deg);
    }
    return 0;
}
