// A concrete section completed from a half or a quarter by reflection about the
// coordinate axes.
#pragma once

#include "core/error.hpp"
#include "core/rc/section.hpp"
#include "core/symmetry/symmetry.hpp"

namespace varnok::rc {

// Outline, holes and regions united with their mirror images (a pocket a region's
// union closes round keeps the concrete that held it, as a region nested in it); mirror images of bars
// and tendons appended after the declared ones unless they fall within 1e-9 mm of
// one already there; card, kind and zones copied. The section is left unchanged.
Result<ConcreteSection> complete_symmetry(const ConcreteSection& section, symmetry::Symmetry sym);

}  // namespace varnok::rc
