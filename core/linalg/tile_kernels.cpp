#include "core/linalg/tile_kernels.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define VARNOK_X86 1
#else
#define VARNOK_X86 0
#endif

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

// Columns solved or factorised one by one between calls of the block kernels, and
// rows taken at a time by those column steps.
constexpr int kColumns = 32, kRows = 256;

// b := b L^-T: each block of columns takes the product of the solved ones, then is
// solved column by column, an entry's products within the block summed apart and
// taken from it once, as in the block kernels. Divisions, not reciprocals.
template <class S>
[[gnu::always_inline]] inline void trsm_t(int m, int n, const double* l, int ldl, double* b, int ldb) {
    for (int j0 = 0; j0 < n; j0 += kColumns) {
        const int jb = std::min(kColumns, n - j0);
        gemm_t<S>(m, jb, j0, b, ldb, l + j0, ldl, b + static_cast<long>(j0) * ldb, ldb);
        for (int i0 = 0; i0 < m; i0 += kRows) {
            const int mr = std::min(kRows, m - i0);
            for (int j = j0; j < j0 + jb; ++j) {
                double* bj = b + i0 + static_cast<long>(j) * ldb;
                double acc[kRows] = {};
                for (int p = j0; p < j; ++p) {
                    const double f = l[j + static_cast<long>(p) * ldl];
                    const double* bp = b + i0 + static_cast<long>(p) * ldb;
                    for (int i = 0; i < mr; ++i) acc[i] += bp[i] * f;
                }
                const double d = l[j + static_cast<long>(j) * ldl];
                for (int i = 0; i < mr; ++i) bj[i] = (bj[i] - acc[i]) / d;
            }
        }
    }
}

// Left-looking by blocks of columns: each block takes the product of the factorised
// ones, is factorised column by column on its diagonal, and solves the rows below.
// Products are summed apart and taken from an entry once, as in trsm_t: taken one by
// one, they left the warping J of 100k-270k element meshes 2e-9 from its refined
// value, against 1-3e-10 this way and with a reference LAPACK.
template <class S>
[[gnu::always_inline]] inline int potrf_t(int n, double* a, int lda) {
    auto at = [&](int i, int j) { return a + i + static_cast<long>(j) * lda; };
    for (int j0 = 0; j0 < n; j0 += kColumns) {
        const int jb = std::min(kColumns, n - j0), below = n - j0 - jb;
        syrk_t<S>(jb, j0, at(j0, 0), lda, at(j0, j0), lda);
        for (int j = j0; j < j0 + jb; ++j) {
            double* aj = at(0, j);
            double acc[kColumns] = {};
            for (int p = j0; p < j; ++p) {
                const double f = *at(j, p);
                const double* ap = at(0, p);
                for (int i = j; i < j0 + jb; ++i) acc[i - j0] += ap[i] * f;
            }
            for (int i = j; i < j0 + jb; ++i) aj[i] -= acc[i - j0];
            if (!(aj[j] > 0.0)) return j + 1;
            const double d = std::sqrt(aj[j]);
            aj[j] = d;
            for (int i = j + 1; i < j0 + jb; ++i) aj[i] /= d;
        }
        if (below > 0) {
            gemm_t<S>(below, jb, j0, at(j0 + jb, 0), lda, at(j0, 0), lda, at(j0 + jb, j0), lda);
            trsm_t<S>(below, jb, at(j0, j0), lda, at(j0 + jb, j0), lda);
        }
    }
    return 0;
}

using Generic = Shape<2, 4>;

#define VARNOK_TILE_KERNELS(NAME, SHAPE, TARGET)                                                                    \
    TARGET [[gnu::flatten]] void gemm_##NAME(int m, int n, int k, const double* a, int lda, const double* b,       \
                                             int ldb, double* c, int ldc) {                                        \
        gemm_t<SHAPE>(m, n, k, a, lda, b, ldb, c, ldc);                                                            \
    }                                                                                                              \
    TARGET [[gnu::flatten]] void syrk_##NAME(int n, int k, const double* a, int lda, double* c, int ldc) {         \
        syrk_t<SHAPE>(n, k, a, lda, c, ldc);                                                                       \
    }                                                                                                              \
    TARGET [[gnu::flatten]] int potrf_##NAME(int n, double* a, int lda) { return potrf_t<SHAPE>(n, a, lda); }      \
    TARGET [[gnu::flatten]] void trsm_##NAME(int m, int n, const double* l, int ldl, double* b, int ldb) {         \
        trsm_t<SHAPE>(m, n, l, ldl, b, ldb);                                                                       \
    }

VARNOK_TILE_KERNELS(generic, Generic, )
#if VARNOK_X86
using Avx2 = Shape<4, 6>;
using Avx512 = Shape<8, 8>;
VARNOK_TILE_KERNELS(avx2, Avx2, __attribute__((target("avx2,fma"))))
VARNOK_TILE_KERNELS(avx512, Avx512, __attribute__((target("avx512f,avx2,fma"))))
#endif
#undef VARNOK_TILE_KERNELS

std::atomic<Kernels>& current() {
    static std::atomic<Kernels> set{runs(Kernels::avx512) ? Kernels::avx512
                                    : runs(Kernels::avx2) ? Kernels::avx2
                                                          : Kernels::generic};
    return set;
}

}  // namespace

bool runs(Kernels set) {
    switch (set) {
#if VARNOK_X86
        // The compiler runtime reports AVX, AVX2 and AVX-512 only when XGETBV shows that
        // the OS saves their registers, so a kernel is never run where it would fault.
        case Kernels::avx512: return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("fma");
        case Kernels::avx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
        case Kernels::avx512:
        case Kernels::avx2: return false;
#endif
        default: return true;
    }
}

const char* name(Kernels set) {
    switch (set) {
        case Kernels::avx2: return "avx2";
        case Kernels::avx512: return "avx512";
        default: return "generic";
    }
}

Kernels chosen() { return current().load(std::memory_order_relaxed); }

Kernels use(Kernels set) { return current().exchange(set); }

// Empty operands are no work, whatever their leading dimensions.
void gemm(Kernels set, int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c, int ldc) {
    if (m <= 0 || n <= 0 || k <= 0) return;
    switch (set) {
#if VARNOK_X86
        case Kernels::avx512: return gemm_avx512(m, n, k, a, lda, b, ldb, c, ldc);
        case Kernels::avx2: return gemm_avx2(m, n, k, a, lda, b, ldb, c, ldc);
#endif
        default: return gemm_generic(m, n, k, a, lda, b, ldb, c, ldc);
    }
}

void syrk(Kernels set, int n, int k, const double* a, int lda, double* c, int ldc) {
    if (n <= 0 || k <= 0) return;
    switch (set) {
#if VARNOK_X86
        case Kernels::avx512: return syrk_avx512(n, k, a, lda, c, ldc);
        case Kernels::avx2: return syrk_avx2(n, k, a, lda, c, ldc);
#endif
        default: return syrk_generic(n, k, a, lda, c, ldc);
    }
}

int potrf(Kernels set, int n, double* a, int lda) {
    if (n <= 0) return 0;
    switch (set) {
#if VARNOK_X86
        case Kernels::avx512: return potrf_avx512(n, a, lda);
        case Kernels::avx2: return potrf_avx2(n, a, lda);
#endif
        default: return potrf_generic(n, a, lda);
    }
}

void trsm(Kernels set, int m, int n, const double* l, int ldl, double* b, int ldb) {
    if (m <= 0 || n <= 0) return;
    switch (set) {
#if VARNOK_X86
        case Kernels::avx512: return trsm_avx512(m, n, l, ldl, b, ldb);
        case Kernels::avx2: return trsm_avx2(m, n, l, ldl, b, ldb);
#endif
        default: return trsm_generic(m, n, l, ldl, b, ldb);
    }
}

}  // namespace varnok::linalg::tiles
