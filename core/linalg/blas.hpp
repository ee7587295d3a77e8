// The dense kernels of the front factorisation, on column-major blocks, from the set
// chosen for this machine.
#pragma once

#include "core/linalg/tile_kernels.hpp"

namespace varnok::linalg::blas {

inline int potrf(int n, double* a, int lda) { return tiles::potrf(tiles::chosen(), n, a, lda); }
// b := b L^-T, for the rows below a factorised diagonal block.
inline void trsm(int m, int n, const double* l, int ldl, double* b, int ldb) {
    tiles::trsm(tiles::chosen(), m, n, l, ldl, b, ldb);
}
// c := c - a a^T (lower part).
inline void syrk(int n, int k, const double* a, int lda, double* c, int ldc) {
    tiles::syrk(tiles::chosen(), n, k, a, lda, c, ldc);
}
// c := c - a b^T.
inline void gemm(int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c, int ldc) {
    tiles::gemm(tiles::chosen(), m, n, k, a, lda, b, ldb, c, ldc);
}

}  // namespace varnok::linalg::blas
