/*
 * Reads a whole regular file into out, refusing paths with NUL bytes, non-regular files and
 * anything over kMaxFileBytes; failures return false with err set. Fd closes the descriptor on
 * every return.
 */
#include "core/io/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace varnok::io {

namespace {

// Owns a descriptor and closes it on scope exit; -1 means none was opened.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

bool read_regular_file(const std::string& path, std::string& out, std::string& err) {
    out.clear();
    if (path.find('\0') != std::string::npos) {
        err = "path contains a NUL byte";
        return false;
    }
    // stat first: opening a FIFO for reading would block until a writer appears.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        err = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        err = "not a regular file";
        return false;
    }
    Fd f;
    // O_NONBLOCK keeps open from waiting if the path became a FIFO after stat.
    f.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (f.fd < 0) {
        err = std::strerror(errno);
        return false;
    }
    // The path may have been swapped between stat and open.
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        err = "not a regular file";
        return false;
    }
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > kMaxFileBytes) {
        err = "file too large (more than 1073741824 bytes)";
        return false;
    }
    // The fstat size is only a hint; reading goes on until read returns 0.
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            // A read interrupted by a signal is retried.
            if (errno == EINTR) continue;
            err = std::strerror(errno);
            out.clear();
            return false;
        }
        if (n == 0) break;
        // Checked again while reading, since the file may grow after fstat; out is cleared so no
        // partial content is returned.
        if (out.size() + static_cast<std::size_t>(n) > kMaxFileBytes) {
            err = "file too large (more than 1073741824 bytes)";
            out.clear();
            return false;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace varnok::io
