#include "core/linalg/blas.hpp"

#include <dlfcn.h>

#include <initializer_list>

namespace varnok::linalg::blas {

namespace {

using SetThreads = void (*)(int);

// Sets one thread in every loaded OpenBLAS; returns how many it found.
int set_one_thread() {
    int done = 0;
    for (const char* lib : {"libblas.so.3", "libopenblas.so.0", "liblapack.so.3"}) {
        void* handle = dlopen(lib, RTLD_LAZY | RTLD_NOLOAD);
        if (!handle) continue;
        if (auto fn = reinterpret_cast<SetThreads>(dlsym(handle, "openblas_set_num_threads"))) {
            fn(1);
            ++done;
        }
        dlclose(handle);
    }
    return done;
}

}  // namespace

void use_one_thread_per_call() {
    static const int libraries = set_one_thread();
    (void)libraries;
}

}  // namespace varnok::linalg::blas
