// GFlop/s of the tile kernels on one thread, for benchmarks/kernels.py:
//   varnok_kernels_driver
// One line per kernel set the CPU runs and shape, then the set chosen for this machine.
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/linalg/tile_kernels.hpp"

using namespace varnok::linalg;
using Clock = std::chrono::steady_clock;

namespace {

// Best time of one call over runs of about 0.2 s, on operands refreshed before each call.
template <class Setup, class Call>
double best_seconds(Setup setup, Call call) {
    double best = 1e30, spent = 0;
    for (int run = 0; run < 200 && (run < 5 || spent < 0.2); ++run) {
        setup();
        const auto t0 = Clock::now();
        call();
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        best = std::min(best, s);
        spent += s;
    }
    return best;
}

void fill(std::vector<double>& v, double seed) {
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::sin(0.7 * static_cast<double>(i) + seed);
}

std::vector<double> filled(std::size_t n, double seed) {
    std::vector<double> v(n);
    fill(v, seed);
    return v;
}

}  // namespace

int main() {
    using CoreName = char* (*)();
    const char* core = "none";
    if (void* h = dlopen("libblas.so.3", RTLD_LAZY | RTLD_NOLOAD))
        if (auto fn = reinterpret_cast<CoreName>(dlsym(h, "openblas_get_corename"))) core = fn();
    for (tiles::Kernels set : {tiles::Kernels::blas, tiles::Kernels::generic, tiles::Kernels::avx2,
                               tiles::Kernels::avx512}) {
        if (!tiles::runs(set)) continue;
        auto report = [&](const char* shape, double flops, double seconds) {
            std::printf("set=%s shape=%s gflops=%.1f\n", tiles::name(set), shape, flops / seconds * 1e-9);
        };
        for (auto [m, n, k] : {std::array{192, 192, 192}, std::array{100, 100, 40}, std::array{1000, 1000, 192}}) {
            const auto a = filled(static_cast<std::size_t>(m) * k, 1), b = filled(static_cast<std::size_t>(n) * k, 2);
            std::vector<double> c(static_cast<std::size_t>(m) * n);
            char shape[64];
            std::snprintf(shape, sizeof shape, "gemm_%dx%dx%d", m, n, k);
            report(shape, 2.0 * m * n * k, best_seconds([&] { fill(c, 3); },
                                                        [&] { tiles::gemm(set, m, n, k, a.data(), m, b.data(), n, c.data(), m); }));
        }
        const int t = 192;
        const auto a = filled(static_cast<std::size_t>(t) * t, 4);
        std::vector<double> c(static_cast<std::size_t>(t) * t), spd(c.size()), l;
        for (int j = 0; j < t; ++j)
            for (int i = 0; i < t; ++i) {
                double s = i == j ? t : 0.0;
                for (int p = 0; p < t; ++p) s += a[i + p * t] * a[j + p * t];
                spd[i + j * t] = s;
            }
        report("syrk_192x192", 1.0 * t * t * t, best_seconds([&] { fill(c, 5); },
                                                             [&] { tiles::syrk(set, t, t, a.data(), t, c.data(), t); }));
        report("potrf_192", t * t * t / 3.0,
               best_seconds([&] { std::copy(spd.begin(), spd.end(), c.begin()); }, [&] { tiles::potrf(set, t, c.data(), t); }));
        l = spd;
        tiles::potrf(tiles::Kernels::generic, t, l.data(), t);
        report("trsm_192x192", 1.0 * t * t * t, best_seconds([&] { fill(c, 6); },
                                                             [&] { tiles::trsm(set, t, t, l.data(), t, c.data(), t); }));
    }
    std::printf("blas_core=%s chosen=%s\n", core, tiles::name(tiles::chosen()));
    return 0;
}
