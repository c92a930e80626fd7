// What every fuzz executable shares, whichever engine runs it.
#include <cstdio>
#include <cstdlib>

#include "fuzz.hpp"

namespace tvx::fuzz {

void fail(const char* file, int line, const std::string& what) {
  std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", file, line, what.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace tvx::fuzz
