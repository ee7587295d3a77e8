// Phase timings of one warping analysis, for benchmarks/fe.py:
//   varnok_fe_driver CASE MESH_SIZE
// CASE is "i_section" or "hollow". Prints one line of key=value pairs.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>

#include "benchmarks/driver_outlines.hpp"
#include "core/fea/solve.hpp"
#include "core/linalg/tile_kernels.hpp"
#include "core/mesh/mesh.hpp"
#include "core/parallel.hpp"
#include "core/properties/warping.hpp"

using namespace varnok;
using geometry::Point;
using Clock = std::chrono::steady_clock;

namespace {

// Seconds elapsed on the steady clock since t0.
double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// FNV-1a over the bits of the fields: equal hashes at every thread count.
std::uint64_t hash_bits(const std::vector<double>& v, std::uint64_t h) {
    // Feeds each double's 8 bytes in, low byte first, so the hash depends on exact bit patterns:
    // 0.0 and -0.0 differ.
    for (double x : v) {
        std::uint64_t b;
        // memcpy reads the double's bits without breaking aliasing rules.
        std::memcpy(&b, &x, sizeof b);
        for (int k = 0; k < 8; ++k) {
            h ^= (b >> (8 * k)) & 0xff;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    // Both CASE and MESH_SIZE are required; a missing one exits with status 2.
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s CASE MESH_SIZE\n", argv[0]);
        return 2;
    }
    // VARNOK_BENCH_KERNELS=generic|avx2|avx512 overrides the machine's choice.
    if (const char* want = std::getenv("VARNOK_BENCH_KERNELS"))
        for (auto set : {linalg::tiles::Kernels::generic, linalg::tiles::Kernels::avx2, linalg::tiles::Kernels::avx512})
            if (std::strcmp(want, linalg::tiles::name(set)) == 0 && linalg::tiles::runs(set)) linalg::tiles::use(set);
    // Start the worker pool first, as in a process that has already analysed.
    parallel::for_each(1 << 16, [](std::size_t) {}, 1);
    // Any name other than "i_section" selects the hollow rectangle.
    const auto polygons = bench::outline(argv[1]);
    mesh::MeshOptions options;
    // Only the maximum area is set; the other mesh options keep their defaults.
    options.max_area = std::atof(argv[2]);

    auto t0 = Clock::now();
    auto generated = mesh::generate_with_seeds(polygons, options, {});
    if (!generated.ok()) {
        std::fprintf(stderr, "%s\n", generated.error().display().c_str());
        return 1;
    }
    mesh::Mesh m = std::move(generated).value();
    const double t_mesh = seconds_since(t0);
    // The pinch search the mesher ends with, once more on its own (it finds none now,
    // which is its cost on every mesh without pinches).
    t0 = Clock::now();
    // Runs on the finished mesh, so the time is that of a search finding nothing.
    mesh::split_pinches(m);
    const double t_pinch = seconds_since(t0);
    const auto am = mesh::area_moments(m);
    const double nu = 0.3;
    const std::size_t ne = m.elements.size();

    t0 = Clock::now();
    // Unit weight and the same Poisson's ratio for every element give the homogeneous system.
    auto assembled = fea::assemble(m, am, std::vector<double>(ne, 1.0), std::vector<double>(ne, nu));
    if (!assembled.ok()) return 1;
    fea::Assembly a = std::move(assembled).value();
    const double t_assembly = seconds_since(t0);

    t0 = Clock::now();
    // The lower triangle is moved into the factorisation, and a.lower is not read after this call;
    // the layout travels with it.
    auto made = linalg::cholesky_lower(a.n, std::move(a.lower), a.layout);
    if (auto* failure = std::get_if<linalg::SparseFailure>(&made)) {
        // factor_error turns the failure into a message using the mesh and the same unit weights.
        std::fprintf(stderr, "%s\n", fea::factor_error(*failure, m, std::vector<double>(ne, 1.0)).display().c_str());
        return 1;
    }
    // A reference into made, valid as long as made lives in this scope.
    const linalg::CholeskyFactor& factor = std::get<linalg::CholeskyFactor>(made);
    const double t_factor = seconds_since(t0);

    t0 = Clock::now();
    fea::Solve s;
    // Solve keeps the omega load as assembled before the first entry of each of the three
    // right-hand sides is set to zero for the solve.
    s.f_omega = a.loads[0];
    for (auto& f : a.loads) f[0] = 0.0;
    auto x = fea::solve_three(factor, a.n, std::move(a.loads));
    if (!x.ok()) return 1;
    // solve_three returns the fields in the order omega, psi, phi.
    s.omega = std::move((*x)[0]);
    s.psi = std::move((*x)[1]);
    s.phi = std::move((*x)[2]);
    const double t_solve = seconds_since(t0);

    t0 = Clock::now();
    auto w = properties::recover_warping(s, m.elements, properties::centroidal(m.nodes, am), nu, am);
    if (!w.ok()) return 1;
    const double t_recovery = seconds_since(t0);

    // Stage times and counts recorded by the factor, printed alongside the outer phase times.
    const linalg::FactorStages st = factor.stages();
    rusage ru{};
    // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes.
    getrusage(RUSAGE_SELF, &ru);
    // The FNV-1a offset basis; the hash is chained through the three fields, then through seven
    // recovered constants.
    std::uint64_t h = 0xcbf29ce484222325ull;
    h = hash_bits(s.omega, h);
    h = hash_bits(s.psi, h);
    h = hash_bits(s.phi, h);
    h = hash_bits({w->j, w->cw, w->x_se, w->y_se, w->a_sx, w->a_sy, w->beta_x_minus}, h);
    // factor_mb counts 8 bytes per stored entry, in megabytes.
    std::printf("elements=%zu nodes=%zu mesh=%.3f pinch=%.4f assembly=%.3f factor=%.3f solve=%.3f recovery=%.3f "
                "conversion=%.3f ordering=%.3f analysis=%.3f numeric=%.3f gflop=%.2f factor_mb=%.0f peak_mb=%.0f j=%.15g cw=%.15g x_se=%.15g y_se=%.15g a_sx=%.15g a_sy=%.15g "
                "kernels=%s hash=%016llx\n",
                ne, m.nodes.size(), t_mesh, t_pinch, t_assembly, t_factor, t_solve, t_recovery, st.conversion, st.ordering, st.analysis,
                st.numeric, st.flops * 1e-9, st.entries * 8e-6, ru.ru_maxrss / 1024.0,
                w->j, w->cw, w->x_se, w->y_se, w->a_sx, w->a_sy, linalg::tiles::name(linalg::tiles::chosen()), static_cast<unsigned long long>(h));
    return 0;
}
