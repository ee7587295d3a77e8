// Reinforcement sizing records.
#pragma once

#include <string>

#include "core/rc/effort.hpp"

namespace varnok::rc::ec2::sizing {

// One named, already combined design effort that the reinforcement must carry.
struct SizingTarget {
    std::string name;
    EffortTriple effort;
};

}  // namespace varnok::rc::ec2::sizing
