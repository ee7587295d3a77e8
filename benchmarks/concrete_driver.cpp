// Engine timings of the concrete section integrator for benchmarks/concrete.py:
//   varnok_concrete_driver
// The benchmark section: a 64-vertex superellipse outline 600 wide and 1000 deep
// (C35/45), 40 bars of 16 mm along an inset copy of it and 12 bonded strands of
// 150 mm² in two rows near the soffit, as benchmarks/concrete.py builds it. Times
// (best of five runs of a fixed number of calls) `integrate` and
// `integrate_prestressed` under a cracked ultimate-like plane and a uniform plane,
// and prints "name=microseconds_per_call" pairs on one line.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/rc/monomial.hpp"
#include "core/rc/prestress.hpp"

using namespace varnok;
using namespace varnok::rc;
using Clock = std::chrono::steady_clock;

namespace {

Point superellipse(double a, double b, double t) {
    const double c = std::cos(t), s = std::sin(t);
    const double p = 0.5;  // exponent 2 / 4: a rounded rectangle
    return {a * std::copysign(std::pow(std::abs(c), p), c), b * std::copysign(std::pow(std::abs(s), p), s)};
}

ConcreteSection benchmark_section() {
    ConcreteSection s;
    s.material = material::ConcreteMaterial::eurocode(35.0, 1.5, 1.0);
    for (int i = 0; i < 64; ++i) s.outer.push_back(superellipse(300.0, 500.0, 2.0 * M_PI * i / 64));
    const auto steel = material::SteelMaterial::eurocode(500.0, 1.15, material::Ductility::B, false);
    std::vector<Point> bars;
    for (int i = 0; i < 40; ++i) bars.push_back(superellipse(250.0, 450.0, 2.0 * M_PI * (i + 0.5) / 40));
    s.add_bar_array(bars, steel, false, M_PI * 64.0);
    const auto strand = material::StrandMaterial::eurocode(1600.0, 1860.0, 1.15, material::StrandType::Strand,
                                                           material::StrandLaw::InclinedTop);
    std::vector<Point> tendons;
    for (int i = 0; i < 12; ++i) tendons.push_back({-165.0 + 66.0 * (i % 6), i < 6 ? -380.0 : -320.0});
    s.add_tendon_array(tendons, strand, TendonBond::Bonded, 150.0);
    return s;
}

template <class F>
double best_micros(F&& f, int calls) {
    double best = 1e300;
    for (int run = 0; run < 5; ++run) {
        const auto t0 = Clock::now();
        for (int i = 0; i < calls; ++i) f();
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / calls;
        best = std::min(best, us);
    }
    return best;
}

}  // namespace

int main() {
    const ConcreteSection s = benchmark_section();
    const auto resolved = resolve(s, PrestressState::uniform(s.tendons.size(), 1100.0, 1.0));
    // Top fibre at -3.5e-3, neutral axis 300 below it; and a uniform shortening.
    const StrainPlane cracked{-0.0035 + 0.0035 / 300.0 * (500.0 - 300.0), 0.0, -0.0035 / 300.0};
    const StrainPlane uniform{-0.001, 0.0, 0.0};
    volatile double sink = 0.0;
    const int calls = 20000;
    const double a = best_micros([&] { sink = sink + integrate(s, cracked).n; }, calls);
    const double b = best_micros([&] { sink = sink + integrate_prestressed(s, cracked, resolved).n; }, calls);
    const double c = best_micros([&] { sink = sink + integrate(s, uniform).n; }, calls);
    std::printf("integrate_cracked=%.3f integrate_prestressed_cracked=%.3f integrate_uniform=%.3f\n", a, b, c);
    return 0;
}
