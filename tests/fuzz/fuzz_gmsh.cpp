// libFuzzer entry: any bytes through the gmsh header check, the text parser and the
// mesh assembly.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/io/gmsh.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!varnok::io::gmsh::check_format(text)) return 0;
    auto mesh = varnok::io::gmsh::parse_gmsh(text);
    (void)mesh;
    return 0;
}
