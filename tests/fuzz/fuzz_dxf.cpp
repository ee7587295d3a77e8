// libFuzzer entry: any bytes through the DXF reader, the tessellation and the
// stitching. Every outcome must be a value or an error, within bounded memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/io/dxf.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnok::io::dxf;
    auto drawing = parse_drawing(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!drawing) return 0;
    DxfOptions options;
    options.arc_segments = 16;
    auto layered = layered_from_drawing(*drawing, options);
    if (!layered) return 0;
    std::vector<Path> closed, open;
    for (auto& t : layered->closed) closed.push_back(std::move(t.path));
    for (auto& t : layered->open) open.push_back(std::move(t.path));
    auto rings = assemble_rings(std::move(closed), std::move(open), 1e-6);
    (void)rings;
    return 0;
}
