/*
 * Estimates how much memory the process may still use, and hands out large buffers as their own
 * anonymous mappings. The limit is the smaller of physical memory and what RLIMIT_AS leaves beside
 * the mapped size read from /proc/self/statm; an unknown value counts as infinite. allocate and
 * release must see the same byte count, because both take their branch and their mapping length
 * from it.
 */
#include "core/memory.hpp"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>

namespace varnok::memory {

namespace {

double physical_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && page_size > 0) return static_cast<double>(pages) * static_cast<double>(page_size);
    // Infinite when unknown, so that the minimum in limit_bytes falls on the other bound.
    return std::numeric_limits<double>::infinity();
}

}  // namespace

double address_space_left() {
    rlimit as{};
    if (getrlimit(RLIMIT_AS, &as) != 0 || as.rlim_cur == RLIM_INFINITY) return std::numeric_limits<double>::infinity();
    // Clamped at zero when more is already mapped than the limit allows.
    return std::max(0.0, static_cast<double>(as.rlim_cur) - address_space_used());
}

double limit_bytes() { return std::min(physical_bytes(), address_space_left()); }

const char* what_bounds_memory() {
    return address_space_left() < physical_bytes() ? "the address-space limit (ulimit -v) leaves" : "this machine has";
}

double address_space_used() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0.0;
    unsigned long pages = 0;
    // The first field of statm is the total mapped size in pages.
    const int read = std::fscanf(f, "%lu", &pages);
    std::fclose(f);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    return read == 1 && page_size > 0 ? static_cast<double>(pages) * static_cast<double>(page_size) : 0.0;
}

double analysis_bytes(double r) {
    // The negation also sends NaN to zero; at r ≤ 1 the log term would not be positive.
    if (!(r > 1.0)) return 0.0;
    // At r = 4.1e5: log2 ≈ 18.65, so 2000 + 932 ≈ 2932 bytes per r, about 1.2e9 bytes in all.
    return r * (2000.0 + 50.0 * std::log2(r));
}

namespace {

constexpr std::size_t kHuge = std::size_t{2} << 20;

std::size_t page_size() {
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// No mapping can be as large as half the address space: a larger count has wrapped.
constexpr std::size_t kLargest = std::numeric_limits<std::ptrdiff_t>::max() / 2;

std::size_t mapped_length(std::size_t bytes) {
    const std::size_t page = page_size();
    // Rounds up to whole pages, for example 1048577 bytes with 4096-byte pages gives 1052672.
    return (bytes + page - 1) / page * page;
}

}  // namespace

void* allocate(std::size_t bytes) {
    // Small blocks use operator new; a zero-byte request still gets a distinct pointer.
    if (bytes < kMappedBytes) return ::operator new(bytes == 0 ? 1 : bytes);
    // Refused before mapped_length, whose rounding could wrap a near-maximal count.
    if (bytes > kLargest) throw std::bad_alloc();
    const std::size_t length = mapped_length(bytes);
    if (length < kHuge) {
        void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        return p;
    }
    // Mapped a huge page more, then trimmed to start on a huge-page boundary, so that
    // every whole huge page of the buffer can be one.
    const std::size_t spare = kHuge - page_size();
    // The extra kHuge minus one page guarantees that a huge-page boundary lies within the first
    // part of the mapping, with room for length bytes after it.
    void* raw = mmap(nullptr, length + spare, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        // If the larger mapping fails, an unaligned mapping of the exact length is tried instead.
        raw = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) throw std::bad_alloc();
        return raw;
    }
    const auto base = reinterpret_cast<std::uintptr_t>(raw);
    // Rounds up to the next 2 MiB boundary, then unmaps the head before it and the tail after the
    // buffer.
    const std::uintptr_t start = (base + kHuge - 1) / kHuge * kHuge;
    if (start > base) munmap(raw, start - base);
    if (const std::size_t tail = base + length + spare - (start + length)) munmap(reinterpret_cast<void*>(start + length), tail);
    void* p = reinterpret_cast<void*>(start);
#ifdef MADV_HUGEPAGE
    // Only the whole huge pages are advised; a shorter tail stays in normal pages.
    if (const std::size_t whole = length / kHuge * kHuge) madvise(p, whole, MADV_HUGEPAGE);
#endif
    return p;
}

void release(void* p, std::size_t bytes) noexcept {
    if (!p) return;
    if (bytes < kMappedBytes) return ::operator delete(p);
    // Recomputes the same rounded length that allocate left mapped after trimming.
    munmap(p, mapped_length(bytes));
}

}  // namespace varnok::memory
