// Machine-root layout and the scoped test root.
#include "platform/machine.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace qv::platform {

// The environment is read on every call, so a changed variable moves the next path asked for. A
// variable set to an empty text counts as unset and passes the choice on to the next source.
fs::path Machine::Root() {
  const char* env = std::getenv(kMachineRootEnv);
  if (env && *env) return fs::path(env);
  const char* fallback = std::getenv(kDefaultMachineRootEnv);
  return fs::path(fallback && *fallback ? fallback : kDefaultMachineRoot);
}

fs::path Machine::WindowsDirectory() { return Root() / "Windows"; }
fs::path Machine::SystemDirectory() { return WindowsDirectory() / "System32"; }
// The empty last component makes the path end in a separator.
fs::path Machine::SpoolDriverDirectory() { return SystemDirectory() / "spool" / "drivers" / "x64" / "3" / ""; }
fs::path Machine::LocalAppData() { return Root() / "Users" / "User" / "AppData" / "Local"; }
fs::path Machine::CommonAppData() { return Root() / "ProgramData"; }
fs::path Machine::TempDirectory() { return Root() / "Temp"; }
fs::path Machine::DocumentsDirectory() { return Root() / "Users" / "User" / "Documents"; }
fs::path Machine::StateDirectory(std::string_view service) { return Root() / ".state" / std::string(service); }

fs::path Machine::Join(const fs::path& base, std::string_view windowsPath) {
  // Dot parts are dropped, not resolved, so ".." does not climb: "a\..\b" under base gives
  // base/a/b.
  fs::path out = base;
  size_t i = 0;
  while (i <= windowsPath.size()) {
    size_t j = windowsPath.find_first_of("\\/", i);
    if (j == std::string_view::npos) j = windowsPath.size();
    std::string_view part = windowsPath.substr(i, j - i);
    if (!part.empty() && part != "." && part != "..") out /= std::string(part);
    i = j + 1;
  }
  return out;
}

void CreateMachineLayout() {
  for (const fs::path& dir : {Machine::SpoolDriverDirectory(), Machine::LocalAppData(), Machine::CommonAppData(),
                              Machine::TempDirectory(), Machine::Root() / ".state"}) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw std::runtime_error("cannot create " + dir.string() + ": " + ec.message());
  }
}

ScopedMachineRoot::ScopedMachineRoot() {
  // The old value is copied because the setenv below may invalidate the pointer from getenv.
  if (const char* env = std::getenv(kMachineRootEnv)) {
    hadPrevious_ = true;
    previous_ = env;
  }
  // mkdtemp writes the chosen name over the six X's, so it needs a writable buffer, and the text
  // afterwards names the real folder.
  std::string tmpl = (fs::temp_directory_path() / "qvr-machine-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  // The variable must be set before the layout is made, since CreateMachineLayout takes its
  // folders from Root().
  setenv(kMachineRootEnv, root_.c_str(), 1);
  CreateMachineLayout();
}

ScopedMachineRoot::~ScopedMachineRoot() {
  // The error_code form reports a failed removal without throwing, so the environment below is
  // still put back.
  std::error_code ec;
  fs::remove_all(root_, ec);
  if (hadPrevious_)
    setenv(kMachineRootEnv, previous_.c_str(), 1);
  else
    unsetenv(kMachineRootEnv);
}

}  // namespace qv::platform
