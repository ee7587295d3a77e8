// Stress recovery timings for benchmarks/fe.py, on the 2000 x 3000 hollow rectangle
// (walls 300) of the phase driver:
//   varnok_stress_driver MESH_SIZE N_POINTS THREADS...
// Meshes and solves once, then times (best of three) the per-node fields and the
// point stresses at N_POINTS points in the walls, with the worker pool limited to
// each thread count in turn. Prints "elements=E nodes=N factor=S", then one line
// "threads=T stress=S stress_at=S" per thread count.
#include <tbb/global_control.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <variant>

#include "core/fea/solve.hpp"
#include "core/mesh/mesh.hpp"
#include "core/properties/warping.hpp"
#include "core/stress/locate.hpp"
#include "core/stress/stress.hpp"

using namespace varnok;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s mesh_size n_points threads...\n", argv[0]);
        return 2;
    }
    const double mesh_size = std::atof(argv[1]);
    const std::size_t n_points = std::strtoull(argv[2], nullptr, 10);
    const mesh::Ring outer{{0, 0}, {2000, 0}, {2000, 3000}, {0, 3000}};
    const mesh::Ring hole{{300, 300}, {300, 2700}, {1700, 2700}, {1700, 300}};
    const std::vector<mesh::PolygonRings> outline{{outer, hole}};
    auto m = mesh::generate_with_seeds(outline, {mesh_size, 30.0, 200000}, {});
    if (!m.ok()) {
        std::printf("error %s\n", m.error().display().c_str());
        return 1;
    }
    const auto moments = mesh::area_moments(*m);
    const double nu = 0.3;

    const std::size_t ne = m->elements.size();
    auto assembly = fea::assemble(*m, moments, std::vector<double>(ne, 1.0), std::vector<double>(ne, nu));
    if (!assembly.ok()) return 1;
    auto t0 = Clock::now();
    auto factor = linalg::cholesky_lower(assembly->n, std::move(assembly->lower), assembly->layout);
    const double t_factor = seconds_since(t0);
    if (!std::holds_alternative<linalg::CholeskyFactor>(factor)) return 1;

    auto solve = fea::assemble_and_solve(*m, moments, nu);
    if (!solve.ok()) return 1;
    const auto nodes = properties::centroidal(m->nodes, moments);
    auto warping = properties::recover_warping(*solve, m->elements, nodes, nu, moments);
    if (!warping.ok()) return 1;
    const auto c = stress::make_constants(moments, warping->j, nu);
    const stress::FieldView field{nodes, m->elements, solve->omega, solve->psi, solve->phi};
    const stress::LoadCase load{.n = 1e6, .vx = 2e5, .vy = 3e6, .mxx = 2e9, .myy = 1e8, .mzz = 5e8};

    std::mt19937 rng(1);
    std::uniform_real_distribution<double> ux(0, 2000), uy(0, 3000);
    std::vector<geometry::Point> points;
    points.reserve(n_points);
    while (points.size() < n_points) {
        const geometry::Point p{ux(rng), uy(rng)};
        if (p.x > 300 && p.x < 1700 && p.y > 300 && p.y < 2700) continue;
        points.push_back(p);
    }

    std::printf("elements=%zu nodes=%zu factor=%.4f\n", ne, m->nodes.size(), t_factor);
    for (int i = 3; i < argc; ++i) {
        const int threads = std::atoi(argv[i]);
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        double best_stress = 1e300, best_at = 1e300;
        for (int rep = 0; rep < 3; ++rep) {
            t0 = Clock::now();
            auto r = stress::nodal_stress(field, c, load);
            best_stress = std::min(best_stress, seconds_since(t0));
            t0 = Clock::now();
            // The point index is built inside the timing: the cost of a first call.
            auto p = stress::point_stress(field, stress::ElementLocator(field.nodes, field.elements), c,
                                          {moments[1], moments[2]}, points, load);
            best_at = std::min(best_at, seconds_since(t0));
            if (!r.ok() || !p.ok()) {
                std::printf("error\n");
                return 1;
            }
        }
        std::printf("threads=%d stress=%.4f stress_at=%.4f\n", threads, best_stress, best_at);
    }
    return 0;
}
