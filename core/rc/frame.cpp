/*
 * Parses the effort-frame option word after ASCII case-folding and builds its rejection message.
 * An explicit frame parsed here sits at the origin with zero angle, on the drawing's own axes.
 */
#include "core/rc/frame.hpp"

namespace varnok::rc {

std::string ascii_lower(std::string_view word) {
    std::string s(word);
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return s;
}

std::string ascii_upper(std::string_view word) {
    std::string s(word);
    for (char& ch : s)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return s;
}

std::optional<EffortFrame> parse_frame(std::string_view word) {
    const std::string w = ascii_lower(word);
    using K = EffortFrame::Kind;
    if (w == "brut") return EffortFrame{K::Gross};
    if (w == "net" || w == "geometric" || w == "geometrique") return EffortFrame{K::Net};
    if (w == "section" || w == "drawing") return EffortFrame{K::Explicit, 0.0, 0.0, 0.0};
    return std::nullopt;
}

std::string unknown_frame_message(std::string_view word) {
    // The rejected word is echoed lowercased, as it was compared, and only one spelling of each
    // kind is offered.
    return "unknown effort frame '" + ascii_lower(word) + "' (expected 'brut', 'geometrique', or 'section')";
}

}  // namespace varnok::rc
