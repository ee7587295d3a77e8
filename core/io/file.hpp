// Whole-file reads for the importers: regular files only, so a FIFO or a device
// path can never block or stream for ever.
#pragma once

#include <cstddef>
#include <string>

namespace varnok::io {

// Larger inputs are refused rather than read into memory.
inline constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;

// Reads the file at `path` into `out`. On failure returns false and puts a short
// reason in `err` (the system's text, or "not a regular file", ...).
bool read_regular_file(const std::string& path, std::string& out, std::string& err);

}  // namespace varnok::io
