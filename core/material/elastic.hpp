// The elastic material card of the finite-element and thin-wall analyses.
#pragma once

#include <string>

namespace varnok::material {

struct Material {
    std::string name;
    double elastic_modulus = 0.0;
    double poissons_ratio = 0.0;
    double yield_strength = 0.0;
    double density = 0.0;

    double shear_modulus() const { return elastic_modulus / (2.0 * (1.0 + poissons_ratio)); }
};

}  // namespace varnok::material
