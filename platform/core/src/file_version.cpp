// Module versions from side-car files or the process's own registration.
#include "platform/file_version.h"

#include <dlfcn.h>

#include <charconv>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace qv::platform {

namespace {

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, ModuleVersionInfo>& Registered() {
  static std::map<std::string, ModuleVersionInfo> m;
  return m;
}

std::string Key(const fs::path& file) {
  std::error_code ec;
  fs::path abs = fs::absolute(file, ec);
  return (ec ? file : abs).lexically_normal().string();
}

fs::path SideCar(const fs::path& file) { return fs::path(file.string() + ".version"); }

// "a.b.c.d" with each part 0..65535 and nothing else.
std::optional<FileVersion> ParseVersion(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\t')) text.remove_suffix(1);
  uint32_t parts[4] = {};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 4; ++i) {
    auto [next, ec] = std::from_chars(p, end, parts[i]);
    if (ec != std::errc() || parts[i] > 0xFFFF) return std::nullopt;
    p = next;
    if (i < 3) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
  }
  if (p != end) return std::nullopt;
  return FileVersion{static_cast<uint16_t>(parts[0]), static_cast<uint16_t>(parts[1]),
                     static_cast<uint16_t>(parts[2]), static_cast<uint16_t>(parts[3])};
}

std::string Text(const FileVersion& v) {
  return std::to_string(v.major) + '.' + std::to_string(v.minor) + '.' + std::to_string(v.build) + '.' +
         std::to_string(v.revision);
}

}  // namespace

std::optional<ModuleVersionInfo> ReadModuleVersionInfo(const fs::path& file) {
  if (file.empty()) return std::nullopt;
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Registered().find(Key(file));
    if (it != Registered().end()) return it->second;
  }
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(SideCar(file));
  if (!in) return std::nullopt;
  std::string text(512, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  std::string_view rest(text);
  const size_t eol = rest.find('\n');
  std::optional<FileVersion> fileVersion = ParseVersion(rest.substr(0, eol));
  if (!fileVersion) return std::nullopt;
  ModuleVersionInfo info{*fileVersion, *fileVersion};
  if (eol != std::string_view::npos) {
    std::string_view second = rest.substr(eol + 1);
    if (size_t end = second.find('\n'); end != std::string_view::npos) {
      if (second.find_first_not_of(" \r\t\n", end) != std::string_view::npos) return std::nullopt;
      second = second.substr(0, end);
    }
    if (second.find_first_not_of(" \r\t") != std::string_view::npos) {
      std::optional<FileVersion> product = ParseVersion(second);
      if (!product) return std::nullopt;
      info.product = *product;
    }
  }
  return info;
}

std::optional<FileVersion> ReadFileVersion(const fs::path& file) {
  std::optional<ModuleVersionInfo> info = ReadModuleVersionInfo(file);
  if (!info) return std::nullopt;
  return info->file;
}

void WriteModuleVersionInfo(const fs::path& file, const ModuleVersionInfo& info) {
  std::ofstream out(SideCar(file), std::ios::trunc);
  out << Text(info.file) << '\n' << Text(info.product) << '\n';
  if (!out.flush()) throw std::runtime_error("cannot write " + SideCar(file).string());
}

void WriteFileVersion(const fs::path& file, const FileVersion& version) {
  WriteModuleVersionInfo(file, {version, version});
}

void RegisterModuleVersion(const fs::path& module, const FileVersion& version) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registered()[Key(module)] = {version, version};
}

void UnregisterModuleVersion(const fs::path& module) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registered().erase(Key(module));
}

fs::path RunningProgramPath() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

fs::path ModulePathOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) return {};
  std::error_code ec;
  fs::path p = fs::canonical(info.dli_fname, ec);
  return ec ? fs::path(info.dli_fname) : p;
}

}  // namespace qv::platform
