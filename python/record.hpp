// Result and record values as Python values: the pickle and copy protocols, from the
// fields of the plain engine structs they wrap.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace varnok::py {

namespace pyb = pybind11;

namespace state {

// The fields of a plain struct (an aggregate without bases), found by the number of
// braced initialisers it takes and bound by a structured binding: a field added to
// such a struct is pickled and copied without a line here.
struct AnyField {
    // This conversion is only declared, never defined, so `AnyField` appears only in unevaluated
    // code (the `requires` expression). There, one `AnyField` stands in for one field of any type.
    template <class U>
    operator U() const;
};

// True when `T` can be brace-initialised from `sizeof...(I)` braced lists, each holding one
// `AnyField`. The index pack only sets how many there are.
template <class T, std::size_t... I>
constexpr bool takes_fields(std::index_sequence<I...>) {
    return requires { T{{(void(I), AnyField{})}...}; };
}

// Aggregate initialisation also accepts fewer initialisers than fields, so this tries 1, 2, 3…
// initialisers and stops at the first count that fails. Example: for a three-field struct, 1 to 3
// succeed and 4 fails, so the result is 3. The `N > 32` cap bounds the recursion and returns 33,
// which `fields_of` rejects.
template <class T, std::size_t N = 0>
constexpr std::size_t field_count() {
    if constexpr (N > 32 || !takes_fields<T>(std::make_index_sequence<N + 1>{}))
        return N;
    else
        return field_count<T, N + 1>();
}

// Returns a tuple of references made by `std::tie`, so `from_py` writes straight into `value`; for
// a const `T` the references are const. A structured binding needs a fixed number of names, hence
// one branch per field count.
template <class T>
auto fields_of(T& value) {
    // `remove_const` makes a const value count the fields of its plain type.
    constexpr std::size_t N = field_count<std::remove_const_t<T>>();
    // N is 0 when `T` takes no single initialiser (an empty struct or a non-aggregate), and 33
    // when it takes more than 32.
    static_assert(N > 0 && N <= 32, "a state needs a plain struct of 1 to 32 fields");
    if constexpr (N == 1) {
        auto& [f0] = value;
        return std::tie(f0);
    } else if constexpr (N == 2) {
        auto& [f0, f1] = value;
        return std::tie(f0, f1);
    } else if constexpr (N == 3) {
        auto& [f0, f1, f2] = value;
        return std::tie(f0, f1, f2);
    } else if constexpr (N == 4) {
        auto& [f0, f1, f2, f3] = value;
        return std::tie(f0, f1, f2, f3);
    } else if constexpr (N == 5) {
        auto& [f0, f1, f2, f3, f4] = value;
        return std::tie(f0, f1, f2, f3, f4);
    } else if constexpr (N == 6) {
        auto& [f0, f1, f2, f3, f4, f5] = value;
        return std::tie(f0, f1, f2, f3, f4, f5);
    } else if constexpr (N == 7) {
        auto& [f0, f1, f2, f3, f4, f5, f6] = value;
        return std::tie(f0, f1, f2, f3, f4, f5, f6);
    } else if constexpr (N == 8) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7] = value;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7);
    } else if constexpr (N == 9) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8] = value;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8);
    } else if constexpr (N == 10) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9] = value;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9);
    } else if constexpr (N == 11) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10] = value;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10);
    } else if constexpr (N == 12) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11] = value;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11);
    } else if constexpr (N == 13) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12] = value;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12);
    } else if constexpr (N == 14) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13] = value;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13);
    } else if constexpr (N == 15) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14] = value;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14);
    } else if constexpr (N == 16) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15] = value;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15);
    } else if constexpr (N == 17) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16] = value;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16);
    } else if constexpr (N == 18) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17] = value;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17);
    } else if constexpr (N == 19) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18] = value;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18);
    } else if constexpr (N == 20) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19] = value;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19);
    } else if constexpr (N == 21) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20] = value;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20);
    } else if constexpr (N == 22) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21] = value;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21);
    } else if constexpr (N == 23) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22] = value;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22);
    } else if constexpr (N == 24) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23] = value;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23);
    } else if constexpr (N == 25) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24] = value;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24);
    } else if constexpr (N == 26) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25] = value;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25);
    } else if constexpr (N == 27) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26] = value;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26);
    } else if constexpr (N == 28) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27] = value;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27);
    } else if constexpr (N == 29) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28] = value;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28);
    } else if constexpr (N == 30) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29] = value;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29);
    } else if constexpr (N == 31) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30] = value;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30);
    } else if constexpr (N == 32) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31] = value;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31);
    }
}

// These traits choose the branch in `to_py` and `from_py`. Only `std::vector`, `std::optional`,
// `std::tuple`, `std::pair` and `std::array` are recognised; every other class type falls to the
// field branch.
template <class T> struct is_vector : std::false_type {};
template <class T, class A> struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
template <class T> struct is_tuple_like : std::false_type {};
template <class... T> struct is_tuple_like<std::tuple<T...>> : std::true_type {};
template <class A, class B> struct is_tuple_like<std::pair<A, B>> : std::true_type {};
template <class T, std::size_t M> struct is_tuple_like<std::array<T, M>> : std::true_type {};

// A value as plain Python data (numbers, strings, tuples, lists, None).
template <class T>
pyb::object to_py(const T& value);
// The value back from that data; a state of another shape raises TypeError.
template <class T>
void from_py(pyb::handle obj, T& value);

// Defined in record.cpp; it raises TypeError.
[[noreturn]] void bad_state();

// The branches are tried from top to bottom. Example: a struct `{double a; std::vector<int> b;
// std::optional<E> c;}` holding `{1.5, {2, 3}, nullopt}` becomes `(1.5, [2, 3], None)`. Vectors
// become lists and the other containers become tuples, which is the shape `from_py` checks for.
template <class T>
pyb::object to_py(const T& value) {
    if constexpr (std::is_same_v<T, pyb::object>) {
        return value;
    } else if constexpr (std::is_same_v<T, bool> || std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
        return pyb::cast(value);
    } else if constexpr (std::is_enum_v<T>) {
        // An enum is stored as the number of its underlying value, widened to `long long`.
        return pyb::int_(static_cast<long long>(value));
    } else if constexpr (is_optional<T>::value) {
        return value ? to_py(*value) : pyb::none();
    } else if constexpr (is_vector<T>::value) {
        pyb::list out(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) out[i] = to_py(value[i]);
        return out;
    } else if constexpr (is_tuple_like<T>::value) {
        // A pair, tuple or array becomes a tuple, one converted item per element.
        return std::apply([](const auto&... item) { return pyb::make_tuple(to_py(item)...); }, value);
    } else {
        // Any other type is read as a plain struct, and each field is converted recursively.
        return std::apply([](const auto&... item) { return pyb::make_tuple(to_py(item)...); },
                          fields_of(value));
    }
}

// `items` is a tuple of references to the destination elements or fields.
template <class Tuple>
void items_from_py(pyb::handle obj, Tuple&& items) {
    constexpr std::size_t n = std::tuple_size_v<std::remove_reference_t<Tuple>>;
    // The state must be a tuple of exactly n items. Example: a three-field struct rejects a
    // two-item tuple, raising TypeError through `bad_state`.
    if (!PyTuple_Check(obj.ptr()) || PyTuple_GET_SIZE(obj.ptr()) != static_cast<Py_ssize_t>(n)) bad_state();
    // An immediately invoked template lambda expands a fold over the indices, filling the items
    // from left to right. If one of them throws, the earlier items are already written.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (from_py(PyTuple_GET_ITEM(obj.ptr(), I), std::get<I>(items)), ...);
    }(std::make_index_sequence<n>{});
}

// A scalar of the wrong Python type makes `cast` throw `pyb::cast_error`; `_restore` turns that
// into the same TypeError as `bad_state`.
template <class T>
void from_py(pyb::handle obj, T& value) {
    if constexpr (std::is_same_v<T, pyb::object>) {
        // The item is borrowed from its container, so a reference is taken here to keep it alive
        // inside `value`.
        value = pyb::reinterpret_borrow<pyb::object>(obj);
    } else if constexpr (std::is_same_v<T, bool> || std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
        value = obj.cast<T>();
    } else if constexpr (std::is_enum_v<T>) {
        value = static_cast<T>(obj.cast<long long>());
    } else if constexpr (is_optional<T>::value) {
        if (obj.is_none()) {
            value.reset();
        } else {
            // `emplace()` default-constructs the contained value, which is then filled in place,
            // so that type must be default-constructible.
            value.emplace();
            from_py(obj, *value);
        }
    } else if constexpr (is_vector<T>::value) {
        // Only a list is accepted, matching `to_py`, which writes vectors as lists.
        if (!PyList_Check(obj.ptr())) bad_state();
        const auto n = static_cast<std::size_t>(PyList_GET_SIZE(obj.ptr()));
        // `clear` then `resize` leaves n default-constructed elements whatever the vector held
        // before; each element is then filled in place.
        value.clear();
        value.resize(n);
        for (std::size_t i = 0; i < n; ++i) from_py(PyList_GET_ITEM(obj.ptr(), i), value[i]);
    } else if constexpr (is_tuple_like<T>::value) {
        // `std::tie` over the elements gives references, so the items are written back into
        // `value`.
        std::apply([&](auto&... item) { items_from_py(obj, std::tie(item...)); }, value);
    } else {
        items_from_py(obj, fields_of(value));
    }
}

}  // namespace state

// The state of a value and the value of a state.
template <class T>
pyb::object value_state(const T& value) {
    // Pairs with `value_from_state`: `from_py` accepts exactly the shape that `to_py` writes.
    return state::to_py(value);
}
template <class T>
T value_from_state(pyb::handle obj) {
    // `T` must be default-constructible; every field is then overwritten from the state.
    T value{};
    state::from_py(obj, value);
    return value;
}

// `cls.__reduce__` gives (the class's restorer, (state,)); the restorer is a function
// bound to the class, so pickle finds it by name; `__copy__` and `__deepcopy__` copy
// the value. `restore(state)` builds the Python object of a state.
void add_value_protocols(pyb::handle cls, std::function<pyb::object(pyb::handle)> state_of,
                         std::function<pyb::object(pyb::handle)> restore,
                         std::function<pyb::object(pyb::handle)> copy);

// The protocols of a class whose Python objects hold a `T` by value.
template <class T>
void add_value_protocols(pyb::handle cls) {
    // `T` must be the C++ type held by the Python objects of `cls`; otherwise `self.cast<const
    // T&>()` throws. Copy makes a new `T` with the copy constructor and casts it into a new Python
    // object.
    add_value_protocols(
        cls, [](pyb::handle self) { return value_state(self.cast<const T&>()); },
        [](pyb::handle st) { return pyb::cast(value_from_state<T>(st)); },
        [](pyb::handle self) { return pyb::cast(T(self.cast<const T&>())); });
}

}  // namespace varnok::py
