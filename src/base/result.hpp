// Errors as values: every fallible engine operation returns Result<T, E>.
#pragma once
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tvx {

// Holds either a value or an error in a two-slot variant: slot 0 means success and slot 1 failure.
// A failing function returns err(...), and the Err wrapper then converts into the Result being
// returned, so the caller of err need not name the value type. The TRY macros test ok() and return
// the moved error early, which passes failures up the call chain without exceptions.
template <class E>
struct Err {
  E error;
};
template <class E>
Err<std::decay_t<E>> err(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}
// A string literal picks this overload over the template, so the error owns its text instead of
// keeping a bare pointer.
inline Err<std::string> err(const char* s) { return Err<std::string>{std::string(s)}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  // Slots are chosen by index, not by type, so Result<std::string, std::string> still tells
  // success from failure.
  Result(const T& v) : v_(std::in_place_index<0>, v) {}
  Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
  template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                              !std::is_same_v<std::decay_t<U>, Result> &&
                                              !std::is_same_v<std::decay_t<U>, T>>>
  Result(U&& v) : v_(std::in_place_index<0>, T(std::forward<U>(v))) {}
  // The error is rebuilt as E, so F may be any type E can be constructed from.
  template <class F>
  Result(Err<F> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // The accessors do not test first: std::get throws std::bad_variant_access when the other slot
  // is held.
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

// A variant cannot hold void, so success without a value needs an empty type.
struct Unit {};

// Result of an operation that yields nothing on success.
template <class E = std::string>
using Status = Result<Unit, E>;
inline Unit ok() { return Unit{}; }

}  // namespace tvx

// Propagate an error out of the enclosing function.
#define TVX_TRY_ASSIGN(lhs, expr)                           \
  auto TVX_CONCAT(_tvx_r_, __LINE__) = (expr);              \
  if (!TVX_CONCAT(_tvx_r_, __LINE__).ok())                  \
    return ::tvx::err(std::move(TVX_CONCAT(_tvx_r_, __LINE__)).error()); \
  lhs = std::move(TVX_CONCAT(_tvx_r_, __LINE__)).value()
// The do/while makes the macro one statement, so it fits under an unbraced if; expr is evaluated
// once.
#define TVX_TRY(expr)                                        \
  do {                                                       \
    auto _tvx_r = (expr);                                    \
    if (!_tvx_r.ok()) return ::tvx::err(std::move(_tvx_r).error()); \
  } while (0)
#define TVX_CONCAT_(a, b) a##b
#define TVX_CONCAT(a, b) TVX_CONCAT_(a, b)
