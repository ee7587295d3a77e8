#include "core/geometry/ring_position.hpp"

#include <cmath>

namespace varnok::geometry {

namespace {

// x + y == a + b exactly, x the rounded sum.
void two_sum(double a, double b, double& x, double& y) {
    x = a + b;
    const double bv = x - a, av = x - bv;
    y = (a - av) + (b - bv);
}

// x + y == a * b exactly (short of underflow), x the rounded product.
void two_product(double a, double b, double& x, double& y) {
    x = a * b;
    y = std::fma(a, b, -x);
}

// Adds b to the expansion e[0 .. n) (components of increasing magnitude that do not
// overlap, zeros left out), in place; returns its new length.
int grow(double* e, int n, double b) {
    double q = b;
    int m = 0;
    for (int i = 0; i < n; ++i) {
        double h;
        two_sum(q, e[i], q, h);
        if (h != 0.0) e[m++] = h;
    }
    if (q != 0.0 || m == 0) e[m++] = q;
    return m;
}

}  // namespace

int exact_orientation(const Point& a, const Point& b, const Point& p) {
    // Each difference is exactly a pair of doubles, each product of two pairs four
    // exact pairs: the determinant is the sum of these 16 doubles.
    double d[4][2];
    two_sum(b.x, -a.x, d[0][0], d[0][1]);
    two_sum(p.y, -a.y, d[1][0], d[1][1]);
    two_sum(b.y, -a.y, d[2][0], d[2][1]);
    two_sum(p.x, -a.x, d[3][0], d[3][1]);
    double e[17];
    int n = 0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            double x, y;
            two_product(d[0][i], d[1][j], x, y);
            n = grow(e, n, x);
            n = grow(e, n, y);
            two_product(d[2][i], d[3][j], x, y);
            n = grow(e, n, -x);
            n = grow(e, n, -y);
        }
    // The largest component carries the sign of the whole.
    const double top = e[n - 1];
    return top > 0.0 ? 1 : top < 0.0 ? -1 : 0;
}

}  // namespace varnok::geometry
