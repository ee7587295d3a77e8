// The extension module's entry: version, exception, then every class and function
// in the one published order, then the `library` submodule.
#include <pybind11/pybind11.h>

#include <array>
#include <set>
#include <string>
#include <string_view>

#include "core/fault.hpp"
#include "errors.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using varnok::py::Table;

namespace {

constexpr std::array<std::string_view, 69> kClasses = {
    "Material", "Geometry", "Section", "SolvedSection", "GeometricResults", "PlasticResults",
    "WarpingResults", "StressResult", "PointStress", "MaterialRegion", "CompoundGeometry",
    "CompositeSection", "CompositeSolvedSection", "CompositeResults", "CompositeWarpingResults",
    "YieldMoments", "RegionStress", "CompositeStressResult", "CompositePointStress", "Mesh",
    "ThinWallSection", "ThinWallResults", "WallStress", "WarpingField", "ConcreteMaterial",
    "PiecewiseCubic", "SteelMaterial", "ConcreteSection", "UltimateResult", "MomentCurvature",
    "MomentInteraction", "BiaxialDiagram", "StressState", "SlsStressVerdict", "ShearVerdict",
    "PrincipalStressVerdict", "CrackWidth", "SimplifiedCrackVerdict", "SizingResult",
    "SizingTarget", "Sollicitation", "CombinedAction", "EffortVerdict", "JustificationResult",
    "SizingOptions", "ReinfZone", "ZoneSizingResult", "Disposition", "WallMode", "Governing",
    "MemberKind", "DiameterCatalogue", "LitsSpec", "PlacementRules", "ZoneSpec", "BarLayout",
    "PlacementResult", "ExposureClass", "StrandMaterial", "StructuralSteel", "PrestressState",
    "Reconciliation", "PrestressDecomposition", "BrittleFailureVerdict", "FatigueVerdict",
    "CoverZoneVerdict", "Pivot3Verdict", "TimeDependent", "PrestressLosses",
};

constexpr std::array<std::string_view, 14> kFunctions = {
    "relaxation_loss", "transform_effort", "import_dxf", "import_dxf_composite", "import_gmsh",
    "crack_width", "simplified_crack", "v_rd_c", "v_rd_s", "v_rd_max", "xi_1", "xi_bond",
    "crack_control_min_as", "crack_control_k",
};

constexpr std::array<std::string_view, 23> kLibrary = {
    "rectangular_section", "circular_section", "circular_section_by_area", "elliptical_section",
    "triangular_section", "cruciform_section", "i_section", "channel_section", "tee_section",
    "i_section_asymmetric", "tee_encorbellement", "angle_section", "rectangular_hollow_section",
    "circular_hollow_section", "elliptical_hollow_section", "cee_section", "zed_section",
    "bulb_section", "box_girder_section", "caisson_section", "points_droite", "points_arc",
    "points_cercle",
};

// pybind11 makes every instance weakly referenceable; the module's values are plain
// immutable data that nothing should track, so the weak-reference slot is closed.
// pybind11 only clears weak references it finds, so a closed slot is never touched.
void refuse_weak_references(pyb::handle cls) {
    if (!PyType_Check(cls.ptr())) return;
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    if (pyb::detail::get_type_info(type) == nullptr) return;
    type->tp_weaklistoffset = 0;
    PyType_Modified(type);
}

template <std::size_t N>
void add_in_order(Table table, const std::array<std::string_view, N>& order, pyb::module_& m) {
    auto& reg = varnok::py::registry(table);
    std::set<std::string, std::less<>> known(order.begin(), order.end());
    for (const auto& [name, fn] : reg)
        if (!known.count(name))
            throw varnok::InternalFault("registered name missing from the module order: " + name);
    for (auto name : order) {
        auto it = reg.find(std::string(name));
        if (it != reg.end()) it->second(m);
    }
}

void register_library(pyb::module_& parent) {
    auto lib = pyb::reinterpret_steal<pyb::module_>(PyModule_New("library"));
    if (!lib) throw pyb::error_already_set();
    add_in_order(Table::Library, kLibrary, lib);
    parent.attr("library") = lib;
    pyb::module_::import("sys").attr("modules")["varnok._varnok.library"] = lib;
}

}  // namespace

namespace varnok::py {

std::map<std::string, RegisterFn>& registry(Table table) {
    static std::map<std::string, RegisterFn> tables[3];
    return tables[static_cast<int>(table)];
}

}  // namespace varnok::py

PYBIND11_MODULE(_varnok, m) {
    pyb::options options;
    options.disable_function_signatures();
    options.disable_enum_members_docstring();
    m.doc() = "The `varnok._varnok` compiled extension module.";
    varnok::py::register_exception_translation();
    m.attr("__version__") = "0.1.1";
    m.attr("VarnokError") = varnok::py::varnok_error_type();
    add_in_order(Table::Class, kClasses, m);
    for (auto name : kClasses) {
        const std::string key(name);
        if (pyb::hasattr(m, key.c_str())) refuse_weak_references(m.attr(key.c_str()));
    }
    add_in_order(Table::Function, kFunctions, m);
    register_library(m);
}
