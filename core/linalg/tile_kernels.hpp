#pragma once

// Dense kernels on the column-major tiles of the supernodal factorisation. Each call
// is one single-threaded computation whose order of operations depends on the sizes
// and the instruction set alone, so its bits are the same on every run of a machine.

namespace varnok::linalg::tiles {

// The instruction sets with a kernel of their own; `best()` is the widest this CPU runs.
enum class Isa { generic, avx2, avx512 };
bool runs(Isa isa);
Isa best();

// c := c - a b^T, c m x n, a m x k, b n x k.
void gemm(Isa isa, int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c, int ldc);
// c := c - a a^T on the lower triangle of the n x n c (its upper part is left alone).
void syrk(Isa isa, int n, int k, const double* a, int lda, double* c, int ldc);

}  // namespace varnok::linalg::tiles
