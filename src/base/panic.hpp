// Internal failures: a broken invariant stops the call. The Python boundary turns a
// Panic into the EnginePanic exception; nothing else may catch it.
#pragma once
#include <stdexcept>
#include <string>

namespace tvx {

struct Panic : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void panic(const std::string& message) { throw Panic(message); }

#define TVX_ASSERT(cond, msg) \
  do {                        \
    if (!(cond)) ::tvx::panic(msg); \
  } while (0)

}  // namespace tvx
