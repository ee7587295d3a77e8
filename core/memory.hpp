// What this process may hold, for checks made before a large allocation: an absurd
// request is refused at once (the Python layer shows std::bad_alloc as MemoryError)
// rather than grown until the kernel kills the process.
#pragma once

#include <cstddef>

namespace varnok::memory {

// Bytes this process may use: the machine's physical memory, or less under an
// address-space limit. Infinite when neither is known.
double limit_bytes();

inline bool fits(double bytes) { return bytes <= limit_bytes(); }

// Bytes of address space this process has mapped (its virtual size); 0 if unknown.
double address_space_used();

// Has the C library map blocks of a mebibyte or more on their own and unmap them
// when freed, so that what a finished analysis held goes back to the system: the
// worker threads' arenas otherwise keep the tops of their heaps, up to 64 MB each
// (after 20 analyses of 25k elements, 223 MB against 24 MB), and a trim leaves a
// thread arena's top alone. Process-wide; the first call sets it, later ones do
// nothing.
void return_large_blocks_to_system();

// Peak bytes of a whole finite-element analysis of about `r` target elements (net
// area over mesh size; a mesh has about 1.5 r elements): mesh, assembly, the sparse
// factor with its fill, the solve and the recovery. Measured 4.2 KB per r at
// r = 1.6e5 and 4.3 KB at 6.3e5, the factor's fill growing with log r.
double analysis_bytes(double r);

// Asks for the whole 2 MiB pages inside a large buffer to be huge pages: a fresh
// buffer then faults in a few hundred times fewer faults, and on a fresh buffer the
// faults, not the writes, took most of the time. Harmless where unsupported.
void advise_huge_pages(void* data, std::size_t bytes);

}  // namespace varnok::memory
