#pragma once
// A shared library loaded on the first call of one of its functions rather than with the program:
// the definitions standing in for its functions forward through Function<>. A library that cannot
// be loaded fails that call only, with a text that names it, and the next call tries again.
#include <dlfcn.h>

#include <string>

#include "platform/Exception.h"

struct TOnDemandLibrary {
  const char* soname;
  const char* description;  // begins the error texts, e.g. "The HTTP library"
};

template <const TOnDemandLibrary& library>
void* OnDemandHandle() {
  static void* const handle = [] {
    void* h = dlopen(library.soname, RTLD_NOW | RTLD_LOCAL);
    if (!h) throw platform::Exception(std::string(library.description) + " cannot be loaded: " + dlerror());
    return h;
  }();
  return handle;
}

template <const TOnDemandLibrary& library, class F>
F* OnDemandFunction(const char* name) {
  void* function = dlsym(OnDemandHandle<library>(), name);
  if (!function) throw platform::Exception(std::string(library.description) + " lacks " + name);
  return reinterpret_cast<F*>(function);
}

// In a stand-in named as the library's function: its real counterpart, with the declared
// signature, so the forwarding cannot pick another.
#define ON_DEMAND_REAL(library, name) static auto* const real = OnDemandFunction<library, decltype(name)>(#name)
