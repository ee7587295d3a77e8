// Times stress recovery on a meshed and solved I-section (457 x 191.9, flanges 16,
// web 9.6): the factorisation for scale, then the per-node fields and the point
// stresses at each thread count given. Arguments: max_area n_points threads...
// Prints "elements E nodes N factorise S", then per thread count
// "threads T stress S stress_at S".
#include <tbb/global_control.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "core/fea/solve.hpp"
#include "core/mesh/mesh.hpp"
#include "core/properties/warping.hpp"
#include "core/stress/stress.hpp"

using namespace varnok;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

mesh::Ring i_section(double d, double b, double tf, double tw) {
    const double xl = (b - tw) / 2, xr = (b + tw) / 2;
    return {{0, 0}, {b, 0}, {b, tf}, {xr, tf}, {xr, d - tf}, {b, d - tf}, {b, d},
            {0, d}, {0, d - tf}, {xl, d - tf}, {xl, tf}, {0, tf}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s max_area n_points threads...\n", argv[0]);
        return 2;
    }
    const double max_area = std::atof(argv[1]);
    const std::size_t n_points = std::strtoull(argv[2], nullptr, 10);
    const std::vector<mesh::PolygonRings> outline{{i_section(457, 191.9, 16, 9.6)}};
    auto m = mesh::generate_with_seeds(outline, {max_area, 30.0, 200000}, {});
    if (!m.ok()) {
        std::printf("error %s\n", m.error().display().c_str());
        return 1;
    }
    const auto moments = mesh::area_moments(*m);
    const double nu = 0.3;

    auto t0 = std::chrono::steady_clock::now();
    auto assembly = fea::assemble(*m, moments, std::vector<double>(m->elements.size(), 1.0),
                                  std::vector<double>(m->elements.size(), nu));
    if (!assembly.ok()) return 1;
    t0 = std::chrono::steady_clock::now();
    auto factor = fea::factorise(assembly->n, std::move(assembly->lower));
    const double t_factorise = seconds_since(t0);
    if (!factor.ok()) return 1;

    auto solve = fea::assemble_and_solve(*m, moments, nu);
    if (!solve.ok()) return 1;
    const auto nodes = properties::centroidal(m->nodes, moments);
    auto warping = properties::recover_warping(*solve, m->elements, nodes, nu, moments);
    if (!warping.ok()) return 1;
    const auto c = stress::make_constants(moments, warping->j, nu);
    const stress::FieldView field{nodes, m->elements, solve->omega, solve->psi, solve->phi};
    const stress::LoadCase load{.n = 1e5, .vx = 2e4, .vy = 3e5, .mxx = 2e8, .myy = 1e7, .mzz = 5e6};

    // Points spread over the flanges and the web, in the section's own frame.
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> ux(0, 191.9), uy(0, 457), uw(0, 9.6);
    std::vector<geometry::Point> points(n_points);
    for (auto& p : points) {
        p = {ux(rng), uy(rng)};
        if (p.y > 16 && p.y < 457 - 16) p.x = (191.9 - 9.6) / 2 + uw(rng);
    }

    std::printf("elements %zu nodes %zu factorise %.4f\n", m->elements.size(), m->nodes.size(), t_factorise);
    for (int i = 3; i < argc; ++i) {
        const int threads = std::atoi(argv[i]);
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        double best_stress = 1e300, best_at = 1e300;
        for (int rep = 0; rep < 3; ++rep) {
            t0 = std::chrono::steady_clock::now();
            auto r = stress::nodal_stress(field, c, load);
            best_stress = std::min(best_stress, seconds_since(t0));
            t0 = std::chrono::steady_clock::now();
            auto p = stress::point_stress(field, c, {moments[1], moments[2]}, points, load);
            best_at = std::min(best_at, seconds_since(t0));
            if (!r.ok() || !p.ok()) {
                std::printf("error\n");
                return 1;
            }
        }
        std::printf("threads %d stress %.4f stress_at %.4f\n", threads, best_stress, best_at);
    }
    return 0;
}
