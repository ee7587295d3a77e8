#include "core/memory.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace varnok::memory {

double limit_bytes() {
    double limit = std::numeric_limits<double>::infinity();
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && page_size > 0) limit = static_cast<double>(pages) * static_cast<double>(page_size);
    rlimit as{};
    if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY)
        limit = std::min(limit, static_cast<double>(as.rlim_cur));
    return limit;
}

double address_space_used() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0.0;
    unsigned long pages = 0;
    const int read = std::fscanf(f, "%lu", &pages);
    std::fclose(f);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    return read == 1 && page_size > 0 ? static_cast<double>(pages) * static_cast<double>(page_size) : 0.0;
}

void return_large_blocks_to_system() {
#if defined(__GLIBC__)
    // Fixing the threshold also stops glibc from raising it as mapped blocks are
    // freed, which is what let mid-sized blocks settle in the arenas.
    static const bool set = mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1;
    (void)set;
#endif
}

double analysis_bytes(double r) {
    if (!(r > 1.0)) return 0.0;
    return r * (3000.0 + 80.0 * std::log2(r));
}

void advise_huge_pages(void* data, std::size_t bytes) {
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto base = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t lo = (base + kHuge - 1) / kHuge * kHuge, hi = (base + bytes) / kHuge * kHuge;
#ifdef MADV_HUGEPAGE
    if (hi > lo) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
#endif
}

}  // namespace varnok::memory
