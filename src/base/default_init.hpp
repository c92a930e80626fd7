// A vector element type's allocator that leaves new elements default-initialised.
#pragma once
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace tvx {

// The tag of a vector element left as its storage holds it (filled in afterwards, on the
// worker pool).
struct LeaveUnset {};
// An allocator whose resize leaves the elements default-initialised (a large vector filled
// afterwards, on the worker pool, is not written twice), and whose emplace_back(LeaveUnset{})
// writes nothing.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U>
  void construct(U*, LeaveUnset) noexcept {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

}  // namespace tvx
