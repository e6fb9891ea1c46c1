// What the example programs share: their "--flag VALUE" arguments, a fresh
// machine root below their output folder, the install and load of a library
// and the look-up of an export.
#pragma once

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "platform/machine.h"

namespace qv::example {

// One "--name VALUE" argument read into a path; meta names the value in the
// usage line.
struct PathFlag {
  const char* name;
  const char* meta;
  std::filesystem::path* value;
};

// Reads the "--name VALUE" pairs of argv into their flags. Anything else
// prints the usage line (every flag optional, in the order given) and
// answers false.
inline bool ParsePathFlags(int argc, char** argv, std::initializer_list<PathFlag> flags) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const PathFlag* hit = nullptr;
    for (const PathFlag& f : flags)
      if (a == f.name) hit = &f;
    if (hit) {
      *hit->value = argv[i + 1];
      continue;
    }
    std::string usage = "usage: " + std::string(argv[0]);
    for (const PathFlag& f : flags) usage += std::string(" [") + f.name + " " + f.meta + "]";
    std::fprintf(stderr, "%s\n", usage.c_str());
    return false;
  }
  return true;
}

// Empties root, makes it this process's machine root and lays the machine's
// folders out in it.
inline void FreshMachine(const std::filesystem::path& root) {
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  std::filesystem::create_directories(root);
  setenv(platform::kMachineRootEnv, root.c_str(), 1);
  platform::CreateMachineLayout();
}

// Copies library to target, replacing it; false, with the reason on stderr,
// when it cannot.
inline bool InstallLibrary(const std::filesystem::path& library, const std::filesystem::path& target) {
  std::error_code ec;
  std::filesystem::copy_file(library, target, std::filesystem::copy_options::overwrite_existing, ec);
  if (!ec) return true;
  std::fprintf(stderr, "cannot install %s: %s\n", library.c_str(), ec.message().c_str());
  return false;
}

// Loads the library at path (all symbols now, kept local); null, with the
// reason on stderr, when it cannot.
inline void* OpenLibrary(const std::filesystem::path& path) {
  void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
  return dl;
}

// The export name of the library dl as a function of type F (null when it is missing).
template <typename F>
F Find(void* dl, const char* name) {
  return reinterpret_cast<F>(dlsym(dl, name));
}

}  // namespace qv::example
