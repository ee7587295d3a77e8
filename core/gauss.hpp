// The 8-point Gauss-Legendre rule on [-1, 1], shared by integrals along lines.
#pragma once

#include <array>

namespace varnok {

// Positive half of the points and their weights (the rule is symmetric).
inline constexpr std::array<double, 4> kGauss8X = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                                                   0.9602898564975363};
inline constexpr std::array<double, 4> kGauss8W = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                                                   0.1012285362903763};

}  // namespace varnok
