// Effort frames resolved against a section, and the move of an effort from such a
// frame into the analysis frame (moments about the section origin along its axes).
#pragma once

#include "core/rc/effort.hpp"
#include "core/rc/frame.hpp"
#include "core/rc/section.hpp"

namespace varnok::rc {

struct ResolvedFrame {
    double x0 = 0.0;
    double y0 = 0.0;
    // Radians, from the section's x axis towards its y axis.
    double angle = 0.0;
};

// The guarded principal angle, folded into (-pi/4, pi/4]: 0 (the drawing's axes)
// where the section is isotropic.
double principal_frame_angle(const SectionProperties& p);

// Why a principal frame is not steady: a hair's change of the drawing can turn it by a
// finite angle where the principal moments nearly agree (their difference below 1e-4
// of their sum), or where the axes lie within 1e-4 rad of 45 degrees, the fold of the
// frame's angle.
enum class FrameDoubt { None = 0, NearIsotropy = 1, NearFold = 2 };
FrameDoubt principal_frame_doubt(const SectionProperties& p);

// Gross or net: the centroid and principal angle of those properties; explicit: as stored.
ResolvedFrame resolve_frame(const EffortFrame& frame, const ConcreteSection& section);

// (N, Sx, Sy) given in `frame` into the analysis frame:
// Sx' = Sx c - Sy s + N x0, Sy' = Sx s + Sy c + N y0.
EffortTriple transform_effort(const EffortTriple& e, const ResolvedFrame& frame);
// The inverse: an analysis-frame effort as given in `frame`.
EffortTriple effort_in_frame(const EffortTriple& e, const ResolvedFrame& frame);

}  // namespace varnok::rc
