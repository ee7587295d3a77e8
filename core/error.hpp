// The engine error and the Result type every fallible engine operation returns.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace varnok::error {

// Each kind has a factory below and a text in kind_text, so a new kind needs both.
enum class Kind {
    DegeneratePolygon,
    NonPositiveArea,
    MeshNotConverged,
    EmptyMesh,
    SingularSystem,
    OutsideDomain,
    ImportFailed,
    Unsupported,
    InvalidWallGraph,
};

std::string_view kind_text(Kind kind) noexcept;

// Fixed after construction: the kind and detail have getters and no setters.
class VarnokError {
public:
    VarnokError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

    Kind kind() const noexcept { return kind_; }
    const std::string& detail() const noexcept { return detail_; }
    // "<kind text>: <detail>"
    std::string display() const;

private:
    Kind kind_;
    std::string detail_;
};

inline VarnokError degenerate_polygon(std::string d) { return {Kind::DegeneratePolygon, std::move(d)}; }
inline VarnokError non_positive_area(std::string d) { return {Kind::NonPositiveArea, std::move(d)}; }
inline VarnokError mesh_not_converged(std::string d) { return {Kind::MeshNotConverged, std::move(d)}; }
inline VarnokError empty_mesh(std::string d) { return {Kind::EmptyMesh, std::move(d)}; }
inline VarnokError singular_system(std::string d) { return {Kind::SingularSystem, std::move(d)}; }
inline VarnokError outside_domain(std::string d) { return {Kind::OutsideDomain, std::move(d)}; }
inline VarnokError import_failed(std::string d) { return {Kind::ImportFailed, std::move(d)}; }
inline VarnokError unsupported(std::string d) { return {Kind::Unsupported, std::move(d)}; }
inline VarnokError invalid_wall_graph(std::string d) { return {Kind::InvalidWallGraph, std::move(d)}; }

}  // namespace varnok::error

namespace varnok {

using Error = error::VarnokError;

// A value or the engine error. Result<void> carries no value.
template <class T>
class [[nodiscard]] Result {
public:
    // Both constructors are implicit, so a function returning Result<T> can return either a T or a
    // factory's Error directly.
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error err) : v_(std::in_place_index<1>, std::move(err)) {}

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    // value() and the dereference operators use std::get, which throws std::bad_variant_access
    // when the result holds an error, so check ok() first.
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    // The rvalue overloads move the value out, leaving the stored one moved-from.
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // error() on a successful result likewise throws std::bad_variant_access.
    const Error& error() const& { return std::get<1>(v_); }
    Error&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    // Default construction means success; only a stored Error makes ok() false.
    Result() = default;
    Result(Error err) : err_(std::move(err)) {}

    bool ok() const noexcept { return !err_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }
    // error() reads the optional without a check, so it expects a failed result.
    const Error& error() const& { return *err_; }
    Error&& error() && { return std::move(*err_); }

private:
    std::optional<Error> err_;
};

using Status = Result<void>;

}  // namespace varnok

// Propagate an engine error to the caller: VARNOK_TRY(auto x, f());
#define VARNOK_CONCAT_INNER(a, b) a##b
// Two levels make __LINE__ expand to its number before the names are pasted.
#define VARNOK_CONCAT(a, b) VARNOK_CONCAT_INNER(a, b)
// The expression is evaluated once into the temporary; on failure its Error is moved out and
// converted to the enclosing function's return type, and otherwise decl is initialised from the
// moved value.
#define VARNOK_TRY_IMPL(tmp, decl, expr) \
    auto tmp = (expr);                   \
    if (!tmp.ok()) return std::move(tmp).error(); \
    decl = std::move(tmp).value()
// The temporary is named after the line number, so two VARNOK_TRY uses on one line would declare
// the same name.
#define VARNOK_TRY(decl, expr) VARNOK_TRY_IMPL(VARNOK_CONCAT(varnok_try_, __LINE__), decl, expr)
// The do-while(0) makes the macro one statement, usable before an else; any value the result
// carries is discarded.
#define VARNOK_CHECK(expr)                                      \
    do {                                                        \
        auto varnok_check_ = (expr);                            \
        if (!varnok_check_.ok()) return std::move(varnok_check_).error(); \
    } while (0)
