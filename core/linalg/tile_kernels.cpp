#include "core/linalg/tile_kernels.hpp"

#include <algorithm>
#include <cstring>

namespace varnok::linalg::tiles {

namespace {

// A register block of 2 W rows by N columns of c, kept in vector registers while the
// k products are summed in ascending order.
template <int W, int N>
struct Shape {
    static constexpr int width = W, rows = 2 * W, cols = N;
    typedef double Vec __attribute__((vector_size(W * sizeof(double))));
};

template <class S>
[[gnu::always_inline]] inline typename S::Vec load(const double* p) {
    typename S::Vec v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A full block: rows S::rows, columns NC <= S::cols.
template <class S, int NC>
[[gnu::always_inline]] inline void block(int k, const double* a, int lda, const double* b, int ldb, double* c,
                                         int ldc) {
    using Vec = typename S::Vec;
    Vec lo[NC] = {}, hi[NC] = {};
    for (int p = 0; p < k; ++p) {
        const double* ap = a + static_cast<long>(p) * lda;
        const double* bp = b + static_cast<long>(p) * ldb;
        const Vec a0 = load<S>(ap), a1 = load<S>(ap + S::width);
        for (int j = 0; j < NC; ++j) {
            const Vec bj = Vec{} + bp[j];
            lo[j] += a0 * bj;
            hi[j] += a1 * bj;
        }
    }
    for (int j = 0; j < NC; ++j) {
        double* cj = c + static_cast<long>(j) * ldc;
        const Vec c0 = load<S>(cj) - lo[j], c1 = load<S>(cj + S::width) - hi[j];
        std::memcpy(cj, &c0, sizeof c0);
        std::memcpy(cj + S::width, &c1, sizeof c1);
    }
}

// A partial block: fewer rows, or fewer columns than a full one.
template <class S>
[[gnu::always_inline]] inline void edge(int mr, int nc, int k, const double* a, int lda, const double* b, int ldb,
                                        double* c, int ldc) {
    double acc[S::cols][S::rows] = {};
    for (int p = 0; p < k; ++p) {
        const double* ap = a + static_cast<long>(p) * lda;
        const double* bp = b + static_cast<long>(p) * ldb;
        for (int j = 0; j < nc; ++j)
            for (int i = 0; i < mr; ++i) acc[j][i] += ap[i] * bp[j];
    }
    for (int j = 0; j < nc; ++j)
        for (int i = 0; i < mr; ++i) c[i + static_cast<long>(j) * ldc] -= acc[j][i];
}

template <class S, int NC = S::cols>
[[gnu::always_inline]] inline void any_block(int mr, int nc, int k, const double* a, int lda, const double* b,
                                             int ldb, double* c, int ldc) {
    if constexpr (NC == S::cols)
        if (mr < S::rows) return edge<S>(mr, nc, k, a, lda, b, ldb, c, ldc);
    if constexpr (NC > 1)
        if (nc < NC) return any_block<S, NC - 1>(mr, nc, k, a, lda, b, ldb, c, ldc);
    block<S, NC>(k, a, lda, b, ldb, c, ldc);
}

// Products are summed this many at a time before they are taken from c.
constexpr int kDepth = 256;

template <class S>
[[gnu::always_inline]] inline void gemm_t(int m, int n, int k, const double* a, int lda, const double* b, int ldb,
                                          double* c, int ldc) {
    for (int p = 0; p < k; p += kDepth) {
        const int kc = std::min(kDepth, k - p);
        const double* ap = a + static_cast<long>(p) * lda;
        const double* bp = b + static_cast<long>(p) * ldb;
        for (int j = 0; j < n; j += S::cols) {
            const int nc = std::min(S::cols, n - j);
            for (int i = 0; i < m; i += S::rows)
                any_block<S>(std::min(S::rows, m - i), nc, kc, ap + i, lda, bp + j, ldb,
                             c + i + static_cast<long>(j) * ldc, ldc);
        }
    }
}

template <class S>
[[gnu::always_inline]] inline void syrk_depth(int n, int k, const double* a, int lda, double* c, int ldc) {
    for (int j = 0; j < n; j += S::cols) {
        const int nc = std::min(S::cols, n - j);
        // The block on the diagonal goes through a scratch block, its lower part added back.
        const int mr = std::min(S::rows, n - j);
        double t[S::cols * S::rows] = {};
        any_block<S>(mr, nc, k, a + j, lda, a + j, lda, t, S::rows);
        for (int jj = 0; jj < nc; ++jj)
            for (int i = jj; i < mr; ++i) c[j + i + static_cast<long>(j + jj) * ldc] += t[i + jj * S::rows];
        for (int i = j + mr; i < n; i += S::rows)
            any_block<S>(std::min(S::rows, n - i), nc, k, a + i, lda, a + j, lda, c + i + static_cast<long>(j) * ldc,
                         ldc);
    }
}

template <class S>
[[gnu::always_inline]] inline void syrk_t(int n, int k, const double* a, int lda, double* c, int ldc) {
    for (int p = 0; p < k; p += kDepth)
        syrk_depth<S>(n, std::min(kDepth, k - p), a + static_cast<long>(p) * lda, lda, c, ldc);
}

using Generic = Shape<2, 4>;
using Avx2 = Shape<4, 6>;
using Avx512 = Shape<8, 8>;

#define VARNOK_TILE_KERNELS(NAME, SHAPE, TARGET)                                                                    \
    TARGET [[gnu::flatten]] void gemm_##NAME(int m, int n, int k, const double* a, int lda, const double* b,       \
                                             int ldb, double* c, int ldc) {                                        \
        gemm_t<SHAPE>(m, n, k, a, lda, b, ldb, c, ldc);                                                            \
    }                                                                                                              \
    TARGET [[gnu::flatten]] void syrk_##NAME(int n, int k, const double* a, int lda, double* c, int ldc) {         \
        syrk_t<SHAPE>(n, k, a, lda, c, ldc);                                                                       \
    }

VARNOK_TILE_KERNELS(generic, Generic, )
VARNOK_TILE_KERNELS(avx2, Avx2, __attribute__((target("avx2,fma"))))
VARNOK_TILE_KERNELS(avx512, Avx512, __attribute__((target("avx512f,avx2,fma"))))
#undef VARNOK_TILE_KERNELS

}  // namespace

bool runs(Isa isa) {
    switch (isa) {
        case Isa::avx512: return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("fma");
        case Isa::avx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        default: return true;
    }
}

Isa best() {
    static const Isa isa = runs(Isa::avx512) ? Isa::avx512 : runs(Isa::avx2) ? Isa::avx2 : Isa::generic;
    return isa;
}

void gemm(Isa isa, int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c, int ldc) {
    switch (isa) {
        case Isa::avx512: return gemm_avx512(m, n, k, a, lda, b, ldb, c, ldc);
        case Isa::avx2: return gemm_avx2(m, n, k, a, lda, b, ldb, c, ldc);
        default: return gemm_generic(m, n, k, a, lda, b, ldb, c, ldc);
    }
}

void syrk(Isa isa, int n, int k, const double* a, int lda, double* c, int ldc) {
    switch (isa) {
        case Isa::avx512: return syrk_avx512(n, k, a, lda, c, ldc);
        case Isa::avx2: return syrk_avx2(n, k, a, lda, c, ldc);
        default: return syrk_generic(n, k, a, lda, c, ldc);
    }
}

}  // namespace varnok::linalg::tiles
