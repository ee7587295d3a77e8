/*
 * Resolves an effort frame against a section and moves efforts between that frame and the analysis
 * frame. resolve_frame returns an explicit frame as stored, and otherwise the gross or net
 * centroid with the folded principal angle. transform_effort and effort_in_frame then rotate the
 * moments by that angle and shift them by N times the origin, each undoing the other.
 */
#include "core/rc/efforts.hpp"

#include <cmath>
#include <numbers>

#include "core/properties/principal.hpp"

namespace varnok::rc {

double principal_frame_angle(const SectionProperties& p) {
    return properties::folded_principal_angle(p.i_xx, p.i_yy, p.i_xy);
}

FrameDoubt principal_frame_doubt(const SectionProperties& p) {
    constexpr double kHair = 1e-4;
    // Both tests are relative to the size of the inertias, so they do not depend on the units of
    // the drawing.
    const double scale = std::abs(p.i_xx) + std::abs(p.i_yy);
    // I1 - I2 = 2 R, the radius of Mohr's circle.
    if (2.0 * std::hypot(0.5 * (p.i_xx - p.i_yy), p.i_xy) < kHair * scale) return FrameDoubt::NearIsotropy;
    // The folded angle lies in (-pi/4, pi/4], so this difference is never negative and only
    // shrinks near the fold.
    if (std::numbers::pi / 4.0 - std::abs(principal_frame_angle(p)) < kHair) return FrameDoubt::NearFold;
    return FrameDoubt::None;
}

ResolvedFrame resolve_frame(const EffortFrame& frame, const ConcreteSection& section) {
    if (frame.kind == EffortFrame::Kind::Explicit) return {frame.x0, frame.y0, frame.angle};
    // Passing true selects the net properties; Gross passes false.
    const SectionProperties p = section.properties(frame.kind == EffortFrame::Kind::Net);
    return {p.cx, p.cy, principal_frame_angle(p)};
}

EffortTriple transform_effort(const EffortTriple& e, const ResolvedFrame& f) {
    const double c = std::cos(f.angle);
    const double s = std::sin(f.angle);
    // Worked case: with angle 0, origin (2, 0) and N = 10, Sx grows by 20 and Sy is unchanged.
    return {e.n, e.sx * c - e.sy * s + e.n * f.x0, e.sx * s + e.sy * c + e.n * f.y0};
}

EffortTriple effort_in_frame(const EffortTriple& e, const ResolvedFrame& f) {
    const double c = std::cos(f.angle);
    const double s = std::sin(f.angle);
    const double a = e.sx - e.n * f.x0;
    const double b = e.sy - e.n * f.y0;
    return {e.n, a * c + b * s, b * c - a * s};
}

}  // namespace varnok::rc
