#include "core/linalg/front.hpp"

#include <tbb/task_group.h>

#include <algorithm>
#include <vector>

#include "core/cancel.hpp"
#include "core/linalg/tile_kernels.hpp"
#include "core/parallel.hpp"

namespace varnok::linalg {

namespace {

// The dense kernels of the set chosen for this machine, on column-major blocks.
int potrf(int n, double* a, int lda) { return tiles::potrf(tiles::chosen(), n, a, lda); }
// b := b L^-T, for the rows below a factorised diagonal block.
void trsm(int m, int n, const double* l, int ldl, double* b, int ldb) {
    tiles::trsm(tiles::chosen(), m, n, l, ldl, b, ldb);
}
// c := c - a a^T (lower part).
void syrk(int n, int k, const double* a, int lda, double* c, int ldc) { tiles::syrk(tiles::chosen(), n, k, a, lda, c, ldc); }
// c := c - a b^T.
void gemm(int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c, int ldc) {
    tiles::gemm(tiles::chosen(), m, n, k, a, lda, b, ldb, c, ldc);
}

}  // namespace

int factor_front(double* panel, int m, int p, double* update, bool tiled) {
    const int r = m - p;
    if (!tiled || m <= kTile) {
        if (int info = potrf(p, panel, m)) return info;
        if (r > 0) {
            trsm(r, p, panel, m, panel + p, m);
            const Packed u{static_cast<std::size_t>(r)};
            for (int j = 0; j < r; j += kTile) {
                const int jb = std::min(kTile, r - j);
                double* c = update + u.block(static_cast<std::size_t>(j));
                syrk(jb, p, panel + p + j, m, c, r - j);
                if (r > j + jb) gemm(r - j - jb, jb, p, panel + p + j + jb, m, panel + p + j, m, c + jb, r - j);
            }
        }
        return 0;
    }
    // Right-looking by column blocks: each step factorises a diagonal block, solves
    // the rows below it, then updates the panel's later columns; the update matrix
    // takes the whole panel at the end. Each tile is one kernel call, so the bits do
    // not depend on which thread runs it.
    struct Tile {
        int i, j;
    };
    std::vector<Tile> tiles;
    auto at = [&](int i, int j) { return panel + i + static_cast<std::size_t>(j) * static_cast<std::size_t>(m); };
    for (int k = 0; k < p; k += kTile) {
        const int kb = std::min(kTile, p - k);
        cancel::poll();
        if (tbb::is_current_task_group_canceling()) return kFrontStopped;
        if (int info = potrf(kb, at(k, k), m)) return k + info;
        const int below = k + kb;
        const int row_tiles = (m - below + kTile - 1) / kTile;
        parallel::for_each(
            static_cast<std::size_t>(row_tiles),
            [&](std::size_t t) {
                const int i = below + static_cast<int>(t) * kTile;
                trsm(std::min(kTile, m - i), kb, at(k, k), m, at(i, k), m);
            },
            1);
        // The panel's later columns, a diagonal tile then the tiles below it.
        tiles.clear();
        for (int j = below; j < p; j += kTile) {
            const int jb = std::min(kTile, p - j);
            for (int i = j; i < m; i = i == j ? i + jb : i + kTile) tiles.push_back({i, j});
        }
        parallel::for_each(
            tiles.size(),
            [&](std::size_t t) {
                const auto [i, j] = tiles[t];
                const int jb = std::min(kTile, p - j);
                if (i == j)
                    syrk(jb, kb, at(j, k), m, at(j, j), m);
                else
                    gemm(std::min(kTile, m - i), jb, kb, at(i, k), m, at(j, k), m, at(i, j), m);
            },
            1);
    }
    tiles.clear();
    for (int j = 0; j < r; j += kTile)
        for (int i = j; i < r; i += kTile) tiles.push_back({i, j});
    parallel::for_each(
        tiles.size(),
        [&](std::size_t t) {
            const auto [i, j] = tiles[t];
            const int jb = std::min(kTile, r - j), ib = std::min(kTile, r - i);
            double* c = update + Packed{static_cast<std::size_t>(r)}.at(static_cast<std::size_t>(i), static_cast<std::size_t>(j));
            if (i == j)
                syrk(jb, p, at(p + j, 0), m, c, r - j);
            else
                gemm(ib, jb, p, at(p + i, 0), m, at(p + j, 0), m, c, r - j);
        },
        1);
    return tbb::is_current_task_group_canceling() ? kFrontStopped : 0;
}

}  // namespace varnok::linalg
