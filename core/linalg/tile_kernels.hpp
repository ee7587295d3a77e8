#pragma once

// Dense kernels on the column-major tiles of the supernodal factorisation. Each call
// is one single-threaded computation whose order of operations depends on the sizes
// and the kernel set alone, so its bits are the same on every run of a machine.

namespace varnok::linalg::tiles {

// The kernel sets, by instruction set.
enum class Kernels { generic, avx2, avx512 };
// Whether this CPU runs the set.
bool runs(Kernels set);
const char* name(Kernels set);
// The set the factorisation uses: the widest this CPU runs, chosen once per process;
// `use` replaces it (for tests and benchmarks) and returns the one it replaced.
Kernels chosen();
Kernels use(Kernels set);
// c := c - a b^T, c m x n, a m x k, b n x k.
void gemm(Kernels set, int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c, int ldc);
// c := c - a a^T on the lower triangle of the n x n c (its upper part is left alone).
void syrk(Kernels set, int n, int k, const double* a, int lda, double* c, int ldc);
// a := L, a = L L^T on the lower triangle of the n x n a. Returns the 1-based column
// of the first pivot that is not positive, or 0.
int potrf(Kernels set, int n, double* a, int lda);
// b := b L^-T, b m x n, L the n x n lower triangle of l.
void trsm(Kernels set, int m, int n, const double* l, int ldl, double* b, int ldb);

}  // namespace varnok::linalg::tiles
