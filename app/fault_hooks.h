// app/fault_hooks.h: hooks of the test builds of both drivers (PI_FAULT_INJECTION), which
// provoke the failures that a sound run never meets. Normal builds compile none of this.
#pragma once

#ifdef PI_FAULT_INJECTION
#include <cstdlib>

namespace app {

// The value of the environment variable name as a number, or value when it is not set.
inline long long fault_value(const char *name, long long value) {
  const char *text = std::getenv(name);
  return text ? std::atoll(text) : value;
}

inline bool fault_set(const char *name) { return std::getenv(name) != nullptr; }

}  // namespace app
#endif
