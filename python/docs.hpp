// Docstrings that carry a text signature the interpreter understands.
#pragma once

#include <string>

namespace varnok::py {

// "sig\n--\n\ntext": the interpreter reads `sig` as __text_signature__.
inline std::string doc(const std::string& signature, const std::string& text) {
    return signature + "\n--\n\n" + text;
}

}  // namespace varnok::py
