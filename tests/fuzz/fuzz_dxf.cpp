// libFuzzer entry: any bytes through the whole import: the DXF reader, the
// tessellation, the stitching, the warnings and the geometry construction, then
// meshing and the warping and shear solve of what was imported. Every outcome must
// be a value or an error, within bounded memory and time.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/geometry/geometry.hpp"
#include "core/io/dxf.hpp"
#include "core/section/analysis.hpp"
#include "core/section/section.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnok::io::dxf;
    auto drawing = parse_drawing(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!drawing) return 0;
    DxfOptions options;
    options.arc_segments = 16;
    auto layered = layered_from_drawing(*drawing, options);
    if (!layered) return 0;
    auto warning = unread_warning(*layered);
    auto rings = assemble_rings(std::move(layered->closed), std::move(layered->open), 1e-6);
    warning += unclosed_warning(rings);
    for (const auto& source : rings.sources) warning += describe(source);
    if (rings.rings.empty()) return 0;
    auto geometry = varnok::geometry::Geometry::from_polygons(rings.rings);
    if (!geometry) return 0;
    (void)geometry->area_moments();
    // About a hundred elements, and a low cap on refinement: fine features end in an
    // error quickly rather than in a slow run.
    varnok::mesh::MeshOptions mesh;
    mesh.max_area = geometry->area() / 64;
    mesh.max_added_vertices = 4000;
    (void)varnok::section::analyze(varnok::section::Section{*geometry, {}}, mesh);
    return 0;
}
