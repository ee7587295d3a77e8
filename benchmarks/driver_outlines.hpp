// The sections the timing drivers mesh: "i_section" or "hollow".
#pragma once

#include <string>
#include <vector>

#include "core/mesh/mesh.hpp"

namespace varnok::bench {

inline std::vector<mesh::PolygonRings> outline(const std::string& name) {
    if (name == "i_section") {  // 300 x 150, flanges 10.7, web 7.1
        const double d = 300, b = 150, tf = 10.7, tw = 7.1;
        mesh::Ring r{{-b / 2, 0},      {b / 2, 0},        {b / 2, tf},     {tw / 2, tf},
                     {tw / 2, d - tf}, {b / 2, d - tf},   {b / 2, d},      {-b / 2, d},
                     {-b / 2, d - tf}, {-tw / 2, d - tf}, {-tw / 2, tf},   {-b / 2, tf}};
        return {{r}};
    }
    // 2000 x 3000 hollow rectangle, walls 300 thick.
    mesh::Ring outer{{0, 0}, {2000, 0}, {2000, 3000}, {0, 3000}};
    mesh::Ring hole{{300, 300}, {300, 2700}, {1700, 2700}, {1700, 300}};
    return {{outer, hole}};
}

}  // namespace varnok::bench
