// gmsh element tags as region indices, which the Python Mesh does not expose per element.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/io/gmsh.hpp"

using varnok::io::gmsh::parse_triangles;

TEST(GmshRegions, TagsSortedAscendingAsSignedIntegers) {
    // Tags 7, 3, none (tag count 0), -2, 3, and a first tag that does not parse.
    const std::string text =
        "$Nodes\n3\n1 0 0 0\n2 1 0 0\n3 0 1 0\n$EndNodes\n"
        "$Elements\n6\n"
        "1 2 2 7 7 1 2 3\n"
        "2 2 1 3 1 2 3\n"
        "3 2 0 1 2 3\n"
        "4 2 1 -2 1 2 3\n"
        "5 2 2 3 9 1 2 3\n"
        "6 2 1 x 1 2 3\n"
        "$EndElements\n";
    auto r = parse_triangles(text);
    ASSERT_TRUE(r.ok()) << r.error().display();
    // Distinct tags -2, 0, 3, 7 give regions 0 to 3.
    EXPECT_EQ(r->regions, (std::vector<std::uint64_t>{3, 2, 1, 0, 2, 1}));
    EXPECT_EQ(r->t3.size(), 6u);
}
