// The engine's own allocation of large buffers: mapped apart from the C library's
// heaps, starting on a huge-page boundary, and given back to the system when freed.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>

#include "core/memory.hpp"
#include "core/mesh/mesh.hpp"

namespace varnok {

namespace {

double resident_bytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long size = 0, resident = 0;
    const int read = f ? std::fscanf(f, "%lu %lu", &size, &resident) : 0;
    if (f) std::fclose(f);
    return read == 2 ? static_cast<double>(resident) * 4096.0 : -1.0;
}

}  // namespace

TEST(LargeBuffers, ComeFromTheirOwnMappingAndGoBackWhenFreed) {
    constexpr std::size_t bytes = std::size_t{64} << 20;
    const std::size_t blocks = mallinfo2().hblks;
    const double before = resident_bytes();
    {
        memory::Array<double> a(bytes / sizeof(double));
        // Not one of the C library's blocks, and aligned for huge pages.
        EXPECT_EQ(mallinfo2().hblks, blocks);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.get()) % (std::size_t{2} << 20), 0u);
        std::memset(a.get(), 1, bytes);
        EXPECT_GT(resident_bytes(), before + 0.9 * bytes);
    }
    EXPECT_LT(resident_bytes(), before + 0.1 * bytes);
}

TEST(LargeBuffers, VectorsAndSharedArraysKeepTheirValues) {
    memory::Vector<std::int64_t> v(300000);
    std::iota(v.begin(), v.end(), 0);
    v.resize(600000, 7);
    EXPECT_EQ(v[299999], 299999);
    EXPECT_EQ(v[599999], 7);
    memory::Array<int> small(10);
    small[9] = 3;
    memory::Array<int> moved = std::move(small);
    EXPECT_EQ(moved[9], 3);
    EXPECT_EQ(small.get(), nullptr);
    std::shared_ptr<double[]> shared = memory::Array<double>(std::size_t{1} << 18).share();
    shared[(std::size_t{1} << 18) - 1] = 2.5;
    EXPECT_EQ(shared[(std::size_t{1} << 18) - 1], 2.5);
}

// A count that wrapped below zero asks for nearly the whole address space: refused,
// never rounded into a small mapping (were the page rounding and the huge-page spare to
// wrap, the spare's unmapping would take memory that is not the buffer's).
TEST(LargeBuffers, RefuseACountThatWrapped) {
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
    for (const std::size_t bytes : {most, most - 4095, most - 4096, most - (std::size_t{1} << 20),
                                    most - (std::size_t{2} << 20) + 1, most / 2 + 1,
                                    std::size_t(std::numeric_limits<std::ptrdiff_t>::max())})
        EXPECT_THROW(memory::allocate(bytes), std::bad_alloc) << bytes;
    // Counts of elements: the product wraps, or the bytes do.
    EXPECT_THROW(memory::Array<double>(most / sizeof(double) + 1), std::bad_alloc);
    EXPECT_THROW(memory::Array<double>(most / sizeof(double) - 2), std::bad_alloc);
    EXPECT_THROW(memory::Array<std::uint8_t>(most - 4095), std::bad_alloc);
    EXPECT_THROW(memory::Array<std::uint8_t>(std::size_t{0} - 7), std::bad_alloc);
    // A sound size still maps, and a mapping just under the huge-page size too.
    for (const std::size_t bytes : {(std::size_t{2} << 20) - 1, (std::size_t{2} << 20) + 1}) {
        memory::Array<std::uint8_t> ok(bytes);
        ok[bytes - 1] = 1;
        EXPECT_EQ(ok[bytes - 1], 1);
    }
}

// The mesh's nodes and elements, the largest arrays an analysis keeps, are mapped
// like the factor's buffers (about 70 000 elements: 3.4 MB of elements, 2.2 MB of
// nodes), not taken from the C library's heaps.
TEST(LargeBuffers, HoldTheMeshArrays) {
    const std::vector<mesh::PolygonRings> square{{{{0, 0}, {100, 0}, {100, 100}, {0, 100}}}};
    const std::size_t blocks = mallinfo2().hblks;
    auto made = mesh::generate_with_seeds(square, {.max_area = 0.15}, {});
    ASSERT_TRUE(made.ok());
    const mesh::Mesh& m = *made;
    ASSERT_GT(m.elements.size() * sizeof(mesh::Tri6), std::size_t{2} << 20);
    ASSERT_GT(m.nodes.size() * sizeof(mesh::Point), std::size_t{2} << 20);
    EXPECT_EQ(mallinfo2().hblks, blocks);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m.elements.data()) % (std::size_t{2} << 20), 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m.nodes.data()) % (std::size_t{2} << 20), 0u);
}

}  // namespace varnok
