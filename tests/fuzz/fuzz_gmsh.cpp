// libFuzzer entry: any bytes through the gmsh header check, the text parser and the
// mesh assembly, then the measures and the warping and shear solve on the mesh.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/io/gmsh.hpp"
#include "core/mesh/mesh.hpp"
#include "core/properties/warping.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!varnok::io::gmsh::check_format(text)) return 0;
    auto mesh = varnok::io::gmsh::parse_gmsh(text);
    if (!mesh) return 0;
    (void)varnok::mesh::geometric(*mesh);
    (void)varnok::properties::warping(*mesh, varnok::mesh::area_moments(*mesh), 0.3);
    return 0;
}
