// Phase timings, for benchmarks/fe.py, of a steel-concrete composite analysis next to the one-material
// analysis of the same outline at the same element size:
//   varnok_composite_driver MAX_AREA [MAX_AREA ...]
// The section: a 2500 x 250 concrete slab on a 1500-deep welded steel I (flanges
// 600 x 40, web 20). Prints two lines of key=value pairs per size, each phase the
// best of three runs.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/composite/section.hpp"
#include "core/fea/solve.hpp"
#include "core/geometry/geometry.hpp"
#include "core/mesh/mesh.hpp"
#include "core/properties/warping.hpp"
#include "core/stress/stress.hpp"

using namespace varnok;
using geometry::Ring;
using Clock = std::chrono::steady_clock;

namespace {

// Wall-clock seconds since t0, read from the steady clock so that system clock adjustments cannot
// shift a phase time.
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Unwraps a Result, or prints its error to stderr and ends the process with status 1, so every
// later line may assume success.
template <class T>
T must(Result<T>&& r) {
    if (!r.ok()) {
        std::fprintf(stderr, "%s\n", r.error().display().c_str());
        std::exit(1);
    }
    return std::move(r).value();
}

// The welded I, listed anticlockwise from its bottom-left corner: flanges 600 wide and 40 thick, a
// web from x = -10 to 10, and a top face at y = 1500.
const Ring kSteel = {{-300, 0},   {300, 0},     {300, 40},    {10, 40},    {10, 1460},  {300, 1460},
                     {300, 1500}, {-300, 1500}, {-300, 1460}, {-10, 1460}, {-10, 40},   {-300, 40}};
// The slab's bottom edge at y = 1500 runs along the top face of the steel's upper flange.
const Ring kSlab = {{-1250, 1500}, {1250, 1500}, {1250, 1750}, {-1250, 1750}};

// Best of the repeats, phase by phase.
struct Phases {
    // Each field holds the least time seen so far for that phase, so it must start large.
    double resolve, mesh, analyze, stress;
    void keep(const std::array<double, 4>& t) {
        resolve = std::min(resolve, t[0]);
        mesh = std::min(mesh, t[1]);
        analyze = std::min(analyze, t[2]);
        stress = std::min(stress, t[3]);
    }
    // A sum of per-phase minima, which may come from different repeats, so it can be below any
    // single run's total.
    double total() const { return resolve + mesh + analyze + stress; }
};

}  // namespace

// No argument means no sizes: only the warm-up runs and nothing is printed.
int main(int argc, char** argv) {
    const material::Material steel{"S355", 210000.0, 0.3, 355.0, 7.85e-6};
    const material::Material concrete{"C30/37", 33000.0, 0.2, 30.0, 2.5e-6};
    const auto steel_g = must(geometry::Geometry::from_contours({kSteel}, {}));
    const auto slab_g = must(geometry::Geometry::from_contours({kSlab}, {}));
    // The union of the two outlines gives the one-material case the same outline as the composite.
    const auto whole = must(steel_g.combined(slab_g, geometry::BoolOp::Union));
    // Each region pairs a material with the polygons of its own outline.
    const composite::CompositeGeometry cg{{{steel_g.polygons(), steel}, {slab_g.polygons(), concrete}}};
    const stress::LoadCase load{1e6, 1e5, 2e5, 1e9, 2e8, 0, 0, 5e7};

    // Warm-up: the first factorisation pays the pool start-up.
    {
        // Runs one full analysis at max area 400 and discards it, so the timed runs below do not
        // include the start-up.
        const auto section = must(composite::CompositeSection::make(cg));
        (void)must(section.analyze(std::vector<double>(section.regions().size(), 400.0), {400.0, 30.0, 200000}));
    }
    for (int i = 1; i < argc; ++i) {
        // atof gives 0 for text it cannot read.
        const double size = std::atof(argv[i]);
        // The first field is the maximum element area, as fe_driver sets it; the other two match
        // the warm-up.
        const mesh::MeshOptions options{size, 30.0, 200000};
        // The sentinel 1e300 lets the first keep take every measured time; h starts as a copy of
        // it.
        Phases c{1e300, 1e300, 1e300, 1e300}, h = c;
        std::size_t c_el = 0, c_nodes = 0, h_el = 0, h_nodes = 0;
        // Torsion constants of the last repeat, printed as a cross-check between the two cases.
        double gj = 0, j = 0;
        for (int rep = 0; rep < 3; ++rep) {
            // ---- composite: resolution, mesh, weighted solve (twice: the Poisson's
            // ratios differ), recovery, per-region stresses
            auto t0 = Clock::now();
            // Timed on its own as the resolve phase; the homogeneous case has no counterpart and
            // reports 0 for it.
            const auto section = must(composite::CompositeSection::make(cg));
            const double t_resolve = since(t0);
            // One maximum area per region, all equal to the size under test.
            const std::vector<double> sizes(section.regions().size(), size);
            t0 = Clock::now();
            // This mesh supplies only the element and node counts; analyze builds its own.
            const auto cm = must(section.mesh(sizes, options));
            const double t_mesh = since(t0);
            t0 = Clock::now();
            const auto solved = must(section.analyze(sizes, options));
            // For example, 1.9 s for analyze minus this repeat's 0.6 s mesh time gives 1.3 s for
            // the solve and recovery.
            const double t_analyze = since(t0) - t_mesh;  // analyze meshes again
            t0 = Clock::now();
            (void)must(solved.stress(load));
            const double t_stress = since(t0);
            c.keep({t_resolve, t_mesh, t_analyze, t_stress});
            c_el = cm.elements.size();
            c_nodes = cm.nodes.size();
            gj = solved.warping.gj;

            // ---- one material, same outline and element size
            t0 = Clock::now();
            // The ring lists are built inside the mesh timing, with the exterior first and its
            // holes after, for every polygon of the union.
            std::vector<mesh::PolygonRings> rings;
            for (const auto& p : whole.polygons()) {
                mesh::PolygonRings r{p.exterior};
                r.insert(r.end(), p.holes.begin(), p.holes.end());
                rings.push_back(std::move(r));
            }
            // The empty braces pass no seed points.
            const auto hm = must(mesh::generate_with_seeds(rings, options, {}));
            const double th_mesh = since(t0);
            // Area moments are computed outside any timed phase.
            const auto am = mesh::area_moments(hm);
            t0 = Clock::now();
            // 0.3 matches the steel's Poisson's ratio; here a single solve covers the whole
            // section.
            const auto hs = must(fea::assemble_and_solve(hm, am, 0.3));
            // Shifts the nodes to the centroidal frame that recovery and stress recovery both use.
            const auto nodes = properties::centroidal(hm.nodes, am);
            const auto hw = must(properties::recover_warping(hs, hm.elements, nodes, 0.3, am));
            const double th_analyze = since(t0);
            // Built outside the timing, so that the stress phase measures only nodal_stress.
            const auto constants = stress::make_constants(am, hw.j, 0.3);
            t0 = Clock::now();
            (void)must(stress::nodal_stress({nodes, hm.elements, hs.omega, hs.psi, hs.phi}, constants, load));
            const double th_stress = since(t0);
            // A resolve time of 0 keeps the homogeneous total the sum of mesh, solve and stress
            // alone.
            h.keep({0.0, th_mesh, th_analyze, th_stress});
            h_el = hm.elements.size();
            h_nodes = hm.nodes.size();
            j = hw.j;
        }
        // The counts and gj come from the last repeat, and the times are the per-phase bests.
        std::printf("case=composite max_area=%g elements=%zu nodes=%zu resolve=%.4f mesh=%.3f solve_recover=%.3f "
                    "stress=%.3f total=%.3f gj=%.6g\n",
                    size, c_el, c_nodes, c.resolve, c.mesh, c.analyze, c.stress, c.total(), gj);
        std::printf("case=homogeneous max_area=%g elements=%zu nodes=%zu resolve=0 mesh=%.3f solve_recover=%.3f "
                    "stress=%.3f total=%.3f j=%.6g\n",
                    size, h_el, h_nodes, h.mesh, h.analyze, h.stress, h.total(), j);
    }
    return 0;
}
