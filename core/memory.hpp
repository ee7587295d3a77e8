// What this process may hold, for checks made before a large allocation: an absurd
// request is refused at once (the Python layer shows std::bad_alloc as MemoryError)
// rather than grown until the kernel kills the process.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace varnok::memory {

// Bytes this process may use: the machine's physical memory, or, where less, what an
// address-space limit (ulimit -v) leaves beside the address space already mapped.
// Infinite when neither is known.
double limit_bytes();

inline bool fits(double bytes) { return bytes <= limit_bytes(); }

// Says what a request that does not fit would exceed: "this machine has" or "the
// address-space limit (ulimit -v) leaves", after "more memory than ".
const char* what_bounds_memory();

// What the address-space limit (ulimit -v) leaves beside what is mapped; infinite
// without one.
double address_space_left();

// Bytes of address space this process has mapped (its virtual size); 0 if unknown.
double address_space_used();

// Peak bytes of a whole finite-element analysis of about `r` target elements (net
// area over mesh size; a mesh has about 1.5 r elements): mesh, assembly, the sparse
// factor with its fill, the solve and the recovery. Measured (peak resident) 2.9 KB
// per r at r = 4.1e5 and 2.8 KB at 6.9e5, the factor's fill growing with log r.
double analysis_bytes(double r);

// The engine's large buffers (factor values, update matrices, triplets, compressed
// columns) are mapped on their own and unmapped when freed: what a finished analysis
// held goes back to the system at once, and neither the C library's heaps nor its
// settings (the host program's, which it may have tuned) are touched. Smaller blocks
// come from the C library as usual. Each mapping that spans whole 2 MiB pages asks for
// them as huge pages: a fresh buffer then faults in a few hundred times fewer faults,
// and on a fresh buffer the faults, not the writes, took most of the time.
inline constexpr std::size_t kMappedBytes = std::size_t{1} << 20;

// At least `bytes` of fresh memory (zero-filled when mapped); throws std::bad_alloc.
void* allocate(std::size_t bytes);
// Gives back what allocate(bytes) returned.
void release(void* p, std::size_t bytes) noexcept;

// A std allocator over allocate and release.
template <class T>
struct Allocator {
    using value_type = T;
    Allocator() = default;
    template <class U>
    Allocator(const Allocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(memory::allocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { release(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const Allocator<U>&) const noexcept { return true; }
};

template <class T>
using Vector = std::vector<T, Allocator<T>>;

// An array of n values, left uninitialised unless their type initialises itself (so
// that parallel writers touch its pages first).
template <class T>
class Array {
    static_assert(std::is_trivially_destructible_v<T>);

public:
    Array() = default;
    explicit Array(std::size_t n) : data_(Allocator<T>().allocate(n)), size_(n) {
        if constexpr (!std::is_trivially_default_constructible_v<T>) std::uninitialized_default_construct_n(data_, n);
    }
    Array(Array&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
    Array& operator=(Array&& o) noexcept {
        Array gone(std::move(*this));
        data_ = std::exchange(o.data_, nullptr);
        size_ = std::exchange(o.size_, 0);
        return *this;
    }
    ~Array() {
        if (data_) Allocator<T>().deallocate(data_, size_);
    }
    void reset() { Array gone(std::move(*this)); }
    T* get() const { return data_; }
    T& operator[](std::size_t i) const { return data_[i]; }
    std::size_t size() const { return size_; }
    // Hands the values to a shared owner that gives them back when the last copy goes.
    std::shared_ptr<T[]> share() && {
        const std::size_t n = size_;
        return std::shared_ptr<T[]>(std::exchange(data_, nullptr), [n](T* p) { Allocator<T>().deallocate(p, n); });
    }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace varnok::memory
