// Programming faults: never caused by input, valid or not. The binding layer turns
// them into its internal-fault exception instead of letting the process abort.
#pragma once

#include <stdexcept>
#include <string>

namespace varnok {

class InternalFault : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

}  // namespace varnok

#define VARNOK_ASSERT(cond, msg)                                        \
    do {                                                                \
        if (!(cond)) throw ::varnok::InternalFault(std::string(msg));   \
    } while (0)
