/*
 * Turns engine stress results into Python objects. A section's full stress field becomes a
 * StressResult whose per-node arrays are reachable under two keys each, and sampled points become
 * a list of PointStress. solved_stress and solved_stress_at convert their Python arguments while
 * holding the interpreter lock, run the engine with the lock released, then build the result
 * objects with it held again. Each array is made read-only once and shared by every later look-up.
 */
#include "bind_stress.hpp"

#include <pybind11/numpy.h>

#include <string>
#include <unordered_map>

#include "convert.hpp"
#include "core/format.hpp"
#include "core/stress/solved.hpp"
#include "docs.hpp"
#include "errors.hpp"
#include "record.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using namespace varnok::py;
namespace vs = varnok::stress;

namespace {

// 50 entries: each field under its plot key and its field name, one array object.
struct PyStressResult {
    // The map is filled only in stress_result_to_py and afterwards only read by lookup.
    std::unordered_map<std::string, pyb::object> arrays;
};

struct PyPointStress {
    vs::PointStress value;
};

// The key goes through to_str first, so a non-string key raises here instead of returning None. An
// unknown string gives None, which __getitem__ turns into a KeyError.
pyb::object lookup(const PyStressResult& r, pyb::handle key) {
    auto it = r.arrays.find(to_str(key, "key"));
    if (it == r.arrays.end()) return pyb::none();
    return it->second;
}

}  // namespace

namespace varnok::py {

pyb::object stress_result_to_py(stress::StressResult&& result) {
    PyStressResult r;
    // Two entries per field are reserved up front so the map does not rehash while it is filled.
    r.arrays.reserve(2 * vs::kFieldCount);
    for (const vs::FieldKey& key : vs::kFieldKeys) {
        // Moving the field out leaves that vector of result in a moved-from state. result is taken
        // by rvalue reference, and each field is read only once in this loop.
        pyb::object array = to_numpy(std::move(result.fields[key.field]));
        // Every look-up hands out this one array, so an edit in place would change what
        // later reads return.
        array.attr("setflags")(pyb::arg("write") = false);
        r.arrays.emplace(std::string(key.plot), array);
        // emplace does nothing when the key is already present. If a field's plot key ever
        // equalled its name, this second insert would be a no-op and that field would have a
        // single entry.
        r.arrays.emplace(std::string(key.name), array);
    }
    return pyb::cast(std::move(r));
}

pyb::list point_stresses_to_py(const std::vector<stress::PointStress>& points) {
    pyb::list out(points.size());
    // The list is created at its final size and each slot is then assigned a PointStress holding
    // its own copy of the engine's point.
    for (std::size_t i = 0; i < points.size(); ++i) out[i] = pyb::cast(PyPointStress{points[i]});
    return out;
}

stress::LoadCase to_load_case(pyb::handle n, pyb::handle vx, pyb::handle vy, pyb::handle mxx,
                              pyb::handle myy, pyb::handle m11, pyb::handle m22, pyb::handle mzz) {
    stress::LoadCase load;
    // Conversion order is n, vx, vy, mxx, myy, m11, m22, mzz. The first bad value stops it, and
    // its error names that action.
    load.n = to_f64(n, "n");
    load.vx = to_f64(vx, "vx");
    load.vy = to_f64(vy, "vy");
    load.mxx = to_f64(mxx, "mxx");
    load.myy = to_f64(myy, "myy");
    load.m11 = to_f64(m11, "m11");
    load.m22 = to_f64(m22, "m22");
    load.mzz = to_f64(mzz, "mzz");
    return load;
}

pyb::object solved_stress(const section::SolvedSection& s, pyb::handle n, pyb::handle vx,
                          pyb::handle vy, pyb::handle mxx, pyb::handle myy, pyb::handle m11,
                          pyb::handle m22, pyb::handle mzz) {
    // The load is converted before the lock is released because to_f64 reads Python objects. The
    // engine lambda touches only the C++ section and load.
    const auto load = to_load_case(n, vx, vy, mxx, myy, m11, m22, mzz);
    auto result = unwrap(without_gil([&] { return stress::stress(s, load); }));
    return stress_result_to_py(std::move(result));
}

pyb::list solved_stress_at(const section::SolvedSection& s, pyb::handle points, pyb::handle n,
                           pyb::handle vx, pyb::handle vy, pyb::handle mxx, pyb::handle myy,
                           pyb::handle m11, pyb::handle m22, pyb::handle mzz) {
    // The points are read before the actions, so a malformed ring is reported before any bad
    // action value.
    const auto pts = to_ring(points, "points");
    const auto load = to_load_case(n, vx, vy, mxx, myy, m11, m22, mzz);
    const auto result = unwrap(without_gil([&] { return stress::stress_at(s, pts, load); }));
    return point_stresses_to_py(result);
}

}  // namespace varnok::py

VARNOK_CLASS(StressResult) {
    pyb::class_<PyStressResult>(
        m, "StressResult", pyb::is_final(),
        "Per-node 25-key elastic stress field of one load case. Each field is a read-only NumPy "
        "array that takes over the engine's buffer once, at construction, without copying; every "
        "access returns that same array (`.copy()` it to edit). Look a field up by plot key "
        "(\"n_zz\", \"vm\", ...) or by field name (\"sig_zz_n\", \"sig_vm\", ...) through `get` or "
        "subscript; `in` accepts either, and iteration gives the 25 plot keys of `keys()`.")
        .def("get", &lookup, pyb::arg("key"),
             doc("get($self, key)",
                 "The per-node array for a plot key such as \"vm\" or a field name such as "
                 "\"sig_vm\", or None for an unknown key.")
                 .c_str())
        .def("__getitem__",
             [](const PyStressResult& r, pyb::handle key) {
                 // lookup has already refused non-string keys through to_str, so the cast below
                 // only runs for a string key, which it can format.
                 pyb::object array = lookup(r, key);
                 if (array.is_none())
                     throw pyb::key_error("unknown stress key " +
                                          varnok::fmt::quoted(key.cast<std::string>()));
                 return array;
             },
             pyb::arg("key"))
        .def("__contains__",
             [](const PyStressResult& r, pyb::handle key) {
                 // The string test comes first and short-circuits, so `5 in result` gives False
                 // instead of the error lookup would raise for a non-string key.
                 return PyUnicode_Check(key.ptr()) && !lookup(r, key).is_none();
             },
             pyb::arg("key"))
        .def("__iter__",
             [](pyb::object self) { return self.attr("keys")().attr("__iter__")(); })
        .def_static("keys",
                    [] {
                        // keys is static and rebuilt on each call from the field table. It lists
                        // only plot keys, never field names, in table order, so iteration never
                        // yields the field-name aliases.
                        pyb::list keys;
                        for (const vs::FieldKey& k : vs::kFieldKeys)
                            keys.append(pyb::str(k.plot.data(), k.plot.size()));
                        return keys;
                    },
                    doc("keys()", "The 25 plot keys, from \"n_zz\" to \"vm\", in build order.").c_str());
}

VARNOK_CLASS(PointStress) {
    pyb::class_<PyPointStress>(m, "PointStress", pyb::is_final(),
                               "Combined stress state at a single sampled point.")
        .def_property_readonly("x", [](const PyPointStress& p) { return p.value.x; })
        .def_property_readonly("y", [](const PyPointStress& p) { return p.value.y; })
        .def_property_readonly("sig_zz", [](const PyPointStress& p) { return p.value.sig_zz; })
        .def_property_readonly("sig_zx", [](const PyPointStress& p) { return p.value.sig_zx; })
        .def_property_readonly("sig_zy", [](const PyPointStress& p) { return p.value.sig_zy; })
        .def_property_readonly("sig_zxy", [](const PyPointStress& p) { return p.value.sig_zxy; })
        .def_property_readonly("sig_11", [](const PyPointStress& p) { return p.value.sig_11; })
        .def_property_readonly("sig_33", [](const PyPointStress& p) { return p.value.sig_33; })
        .def_property_readonly("sig_vm", [](const PyPointStress& p) { return p.value.sig_vm; });
    // The point wrapper gets the same value protocols as the material cards.
    add_value_protocols<PyPointStress>(m.attr("PointStress"));
}
