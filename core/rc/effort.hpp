// An effort in the engine order (N, Sx, Sy): Sx is the integral of sigma x dA and Sy the
// integral of sigma y dA, so the Python (n, m_x, m_y) is held as (n, m_y, m_x).
#pragma once

namespace varnok::rc {

struct EffortTriple {
    double n = 0.0;
    double sx = 0.0;
    double sy = 0.0;

    friend EffortTriple operator+(const EffortTriple& a, const EffortTriple& b) {
        return {a.n + b.n, a.sx + b.sx, a.sy + b.sy};
    }
    friend EffortTriple operator*(double w, const EffortTriple& e) {
        return {w * e.n, w * e.sx, w * e.sy};
    }
    friend bool operator==(const EffortTriple&, const EffortTriple&) = default;
};

}  // namespace varnok::rc
