/*
 * Gives each error kind a fixed text and joins that text with the detail for display.
 */
#include "error.hpp"

namespace varnok::error {

std::string_view kind_text(Kind kind) noexcept {
    switch (kind) {
        case Kind::DegeneratePolygon: return "degenerate polygon";
        case Kind::NonPositiveArea: return "non-positive material area";
        case Kind::MeshNotConverged: return "mesh refinement did not converge";
        case Kind::EmptyMesh: return "empty mesh";
        case Kind::SingularSystem: return "singular warping system";
        case Kind::OutsideDomain: return "point outside section domain";
        case Kind::ImportFailed: return "import error";
        case Kind::Unsupported: return "unsupported operation";
        case Kind::InvalidWallGraph: return "invalid wall graph";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "unknown error";
}

std::string VarnokError::display() const {
    std::string out(kind_text(kind_));
    // An empty detail still leaves the separator, giving "<kind text>: ".
    out += ": ";
    out += detail_;
    return out;
}

}  // namespace varnok::error
