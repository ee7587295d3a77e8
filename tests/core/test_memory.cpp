// The engine's own allocation of large buffers: mapped apart from the C library's
// heaps, starting on a huge-page boundary, and given back to the system when freed.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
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
