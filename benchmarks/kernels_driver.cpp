// GFlop/s of the tile kernels on one thread, for benchmarks/kernels.py:
//   varnok_kernels_driver
// One line per kernel set the CPU runs and shape, then the set chosen for this machine.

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

// Best time of one call, over rounds of `batch` calls each on operands refreshed by
// `setup`, less the time of the refreshes alone.
template <class Setup, class Call>
double best_seconds(Setup setup, Call call, int batch = 1) {
    // With calls false, a round times the operand refreshes alone, which is the baseline
    // subtracted below.
    auto round = [&](bool calls) {
        const auto t0 = Clock::now();
        for (int b = 0; b < batch; ++b) {
            setup();
            if (calls) call();
        }
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    double best = 1e30, bare = 1e30, spent = 0;
    // Runs at least 5 and at most 200 rounds, stopping once 0.2 s has been spent in rounds that
    // include the call.
    for (int run = 0; run < 200 && (run < 5 || spent < 0.2); ++run) {
        const double s = round(true);
        best = std::min(best, s);
        bare = std::min(bare, round(false));
        spent += s;
    }
    // The two minima are taken separately, and the floor of 1e-12 keeps the result positive when
    // noise makes the baseline the larger.
    return std::max(best - bare, 1e-12) / batch;
}

void fill(std::vector<double>& v, double seed) {
    // Deterministic operands in [-1, 1], with a different sequence for each seed.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::sin(0.7 * static_cast<double>(i) + seed);
}

std::vector<double> filled(std::size_t n, double seed) {
    std::vector<double> v(n);
    fill(v, seed);
    return v;
}

}  // namespace

int main() {
    for (tiles::Kernels set : {tiles::Kernels::generic, tiles::Kernels::avx2, tiles::Kernels::avx512}) {
        // Kernel sets this CPU cannot run are skipped, so there are no report lines for them.
        if (!tiles::runs(set)) continue;
        auto report = [&](const char* shape, double flops, double seconds) {
            // GFlop/s is the shape's nominal flop count over the best per-call time.
            std::printf("set=%s shape=%s gflops=%.1f\n", tiles::name(set), shape, flops / seconds * 1e-9);
        };
        for (auto [m, n, k] : {std::array{192, 192, 192}, std::array{100, 100, 40}, std::array{1000, 1000, 192},
                               std::array{24, 8, 8}}) {
            // a holds m x k values and b holds n x k values, passed with leading dimensions m and
            // n.
            const auto a = filled(static_cast<std::size_t>(m) * k, 1), b = filled(static_cast<std::size_t>(n) * k, 2);
            const auto c0 = filled(static_cast<std::size_t>(m) * n, 3);
            // c is restored from c0 before every call, so each call starts from the same values.
            std::vector<double> c = c0;
            // Small shapes run 1000 calls per round so that clock resolution does not dominate:
            // 24x8x8 = 1536 gets 1000, and 100x100x40 = 400000 gets 1.
            const int batch = m * n * k < 100000 ? 1000 : 1;
            char shape[64];
            std::snprintf(shape, sizeof shape, "gemm_%dx%dx%d", m, n, k);
            report(shape, 2.0 * m * n * k, best_seconds([&] { std::copy(c0.begin(), c0.end(), c.begin()); },
                                                        [&] { tiles::gemm(set, m, n, k, a.data(), m, b.data(), n, c.data(), m); },
                                                        batch));
        }
        for (const int t : {192, 8}) {
            const auto a = filled(static_cast<std::size_t>(t) * t, 4);
            const int batch = t < 64 ? 1000 : 1;
            const auto c0 = filled(static_cast<std::size_t>(t) * t, 5);
            std::vector<double> c = c0, spd(c.size()), l;
            // spd = A*A^T + t*I: the diagonal starts at t, which keeps the matrix positive
            // definite so potrf can factor it.
            for (int j = 0; j < t; ++j)
                for (int i = 0; i < t; ++i) {
                    double s = i == j ? t : 0.0;
                    for (int p = 0; p < t; ++p) s += a[i + p * t] * a[j + p * t];
                    spd[i + j * t] = s;
                }
            char shape[64];
            std::snprintf(shape, sizeof shape, "syrk_%dx%d", t, t);
            // For syrk with n = k = t, the nominal count is t^3.
            report(shape, 1.0 * t * t * t,
                   best_seconds([&] { std::copy(c0.begin(), c0.end(), c.begin()); },
                                [&] { tiles::syrk(set, t, t, a.data(), t, c.data(), t); }, batch));
            std::snprintf(shape, sizeof shape, "potrf_%d", t);
            report(shape, t * t * t / 3.0,
                   best_seconds([&] { std::copy(spd.begin(), spd.end(), c.begin()); },
                                [&] { tiles::potrf(set, t, c.data(), t); }, batch));
            // One factor, made by the generic kernels, serves as the triangle for trsm in every
            // set, so all sets solve against the same matrix.
            l = spd;
            tiles::potrf(tiles::Kernels::generic, t, l.data(), t);
            // The rows below a diagonal block: a tile's worth, or six times a small block's.
            const int m = t == 192 ? t : 6 * t;
            const auto x0 = filled(static_cast<std::size_t>(m) * t, 6);
            std::vector<double> x = x0;
            std::snprintf(shape, sizeof shape, "trsm_%dx%d", m, t);
            // For t = 8, m = 48, and the count m * t * t is 3072.
            report(shape, 1.0 * m * t * t,
                   best_seconds([&] { std::copy(x0.begin(), x0.end(), x.begin()); },
                                [&] { tiles::trsm(set, m, t, l.data(), t, x.data(), m); }, batch));
        }
    }
    // The set picked for this machine, whatever the loop measured.
    std::printf("chosen=%s\n", tiles::name(tiles::chosen()));
    return 0;
}
