// Module versions from side-car files or the process's own registration.
#include "platform/file_version.h"
#include "platform/never_destroyed.h"

#include "platform/checked_file.h"
#include "platform/file_door.h"
#include "platform/text_file.h"

#include "platform/version_record.h"

#include <dlfcn.h>
#include <elf.h>

#include <charconv>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace qv::platform {

namespace {

// Finds the version a module file carries by asking three sources in turn: the process's own
// registrations, a record in an ELF section of the file, and a side-car text file next to it.
// ReadModuleVersionInfo is where they meet, and the first source that holds anything decides, so a
// malformed record is not rescued by a good side-car. The registrations share one map, touched
// only under one mutex and keyed through Key. The write functions touch the side-car alone, so
// their result is not seen while a registration or a record answers first.
std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, ModuleVersionInfo>& Registered() {
  // Never destroyed: a host's threads may ask for versions while its exit handlers run.
  static auto* m = NeverDestroyed<std::map<std::string, ModuleVersionInfo>>();
  return *m;
}

// Registering, unregistering and looking up must all spell a path alike: "/a/./m.so" and
// "/a/b/../m.so" both give "/a/m.so". This is textual only, so links are not resolved, and a
// relative path depends on the working folder at the time of the call.
std::string Key(const fs::path& file) {
  std::error_code ec;
  fs::path abs = fs::absolute(file, ec);
  return (ec ? file : abs).lexically_normal().string();
}

// The suffix is appended, not swapped for the extension, so "m.so" and "m.bin" keep separate
// side-cars.
fs::path SideCar(const fs::path& file) { return fs::path(file.string() + ".version"); }

// "a.b.c.d" with each part 0..65535 and nothing else.
std::optional<FileVersion> ParseVersion(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\t')) text.remove_suffix(1);
  uint32_t parts[4] = {};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 4; ++i) {
    auto [next, ec] = std::from_chars(p, end, parts[i]);
    // Digits too many for 32 bits fail through ec; a smaller excess such as 70000 is caught by the
    // range test, so the casts to uint16_t below lose nothing.
    if (ec != std::errc() || parts[i] > 0xFFFF) return std::nullopt;
    p = next;
    if (i < 3) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
  }
  // Refuses leftovers: for "1.2.3.4.5" the loop ends at the fourth dot, short of the end.
  if (p != end) return std::nullopt;
  return FileVersion{static_cast<uint16_t>(parts[0]), static_cast<uint16_t>(parts[1]), static_cast<uint16_t>(parts[2]),
                     static_cast<uint16_t>(parts[3])};
}

std::string Text(const FileVersion& v) {
  return std::to_string(v.major) + '.' + std::to_string(v.minor) + '.' + std::to_string(v.build) + '.' +
         std::to_string(v.revision);
}

template <class T>
bool ReadAt(InputFile& in, uint64_t offset, T& out) {
  // Copies file bytes straight over the object, so T must be plain data whose layout and byte
  // order match the file's.
  return in.ReadAt(offset, &out, sizeof out);
}

}  // namespace

// The bytes of a named section of a 64-bit little-endian ELF file; empty when
// the file is no such file or has no such section (or a larger one than
// maxSize). Every offset and size is checked against the file, so a damaged
// file reads as none.
std::string ReadModuleSection(const fs::path& file, std::string_view kName, uint64_t kMaxRecord) {
  InputFile in;
  if (!in.Open(file, InputKind::kModule)) return {};
  Elf64_Ehdr header{};
  if (!ReadAt(in, 0, header)) return {};
  // The entry size must equal our struct because entries are located by index times that size. The
  // last test also refuses a file with no sections, as no index is below zero.
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_shentsize != sizeof(Elf64_Shdr) ||
      header.e_shstrndx >= header.e_shnum)
    return {};
  const uint64_t fileSize = in.size();
  auto section = [&](uint64_t index, Elf64_Shdr& out) {
    return ReadAt(in, header.e_shoff + index * sizeof(Elf64_Shdr), out);
  };
  Elf64_Shdr names{};
  // The offset is tested first so that the subtraction cannot wrap; adding offset and size instead
  // could overflow and pass.
  if (!section(header.e_shstrndx, names) || names.sh_offset > fileSize || names.sh_size > fileSize - names.sh_offset)
    return {};
  if (kName.empty() || kName.size() > 64) return {};
  for (uint64_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr s{};
    if (!section(i, s)) return {};
    // Room is needed for the name and its terminator: with 10 bytes left in the table a 9-letter
    // name fits, a 10-letter one does not.
    if (s.sh_name >= names.sh_size || names.sh_size - s.sh_name < kName.size() + 1) continue;
    std::string name(kName.size() + 1, '\0');
    // Comparing the terminator too keeps a longer name that merely starts with kName from
    // matching.
    if (!in.ReadAt(names.sh_offset + s.sh_name, name.data(), name.size()) ||
        kName != std::string_view(name).substr(0, kName.size()) || name[kName.size()] != '\0')
      continue;
    // The first section of that name settles the answer. Its size is limited here, before the
    // buffer below is allocated from it.
    if (s.sh_type != SHT_PROGBITS || s.sh_size > kMaxRecord || s.sh_offset > fileSize ||
        s.sh_size > fileSize - s.sh_offset)
      return {};
    std::string bytes(s.sh_size, '\0');
    if (!in.ReadAt(s.sh_offset, bytes.data(), bytes.size())) return {};
    return bytes;
  }
  return {};
}

// "QVVERSION" and Key=Value lines; both version keys are required.
std::optional<ModuleVersionInfo> ParseVersionRecord(std::string_view text) {
  // The record ends at its first NUL, if it has one; anything after that is ignored.
  text = text.substr(0, text.find('\0'));
  constexpr std::string_view kMagic = "QVVERSION\n";
  if (text.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  text.remove_prefix(kMagic.size());
  std::optional<FileVersion> file, product;
  ModuleVersionInfo info;
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    // Splits at the first '=', so a value may contain more of them. Lines without one and unknown
    // keys are skipped, and a repeated key takes its last value, even when that makes a version
    // unreadable.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "FileVersion")
      file = ParseVersion(value);
    else if (key == "ProductVersion")
      product = ParseVersion(value);
    else if (key == "FileDescription")
      info.description = value;
    else if (key == "ProductName")
      info.productName = value;
    else if (key == "InternalName")
      info.internalName = value;
    else if (key == "OriginalFilename")
      info.originalFilename = value;
  }
  if (!file || !product) return std::nullopt;
  info.file = *file;
  info.product = *product;
  return info;
}

std::optional<ModuleVersionInfo> ReadModuleVersionInfo(const fs::path& file) {
  if (file.empty()) return std::nullopt;
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Registered().find(Key(file));
    // Copied out while the lock is held, since another thread may change or erase the entry
    // afterwards. A registered module need not exist on disk, as this comes before the file test.
    if (it != Registered().end()) return it->second;
  }
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  if (std::string record = ReadModuleSection(file, QV_VERSION_RECORD_SECTION); !record.empty())
    return ParseVersionRecord(record);
  const std::optional<std::vector<uint8_t>> head = ReadFilePrefix(SideCar(file), 512);
  if (!head) return std::nullopt;
  const std::string text(head->begin(), head->end());
  std::string_view rest(text);
  const size_t eol = rest.find('\n');
  std::optional<FileVersion> fileVersion = ParseVersion(rest.substr(0, eol));
  if (!fileVersion) return std::nullopt;
  ModuleVersionInfo info;
  // A side-car with one line gives both versions the same value; a second line overrides the
  // product's.
  info.file = info.product = *fileVersion;
  if (eol != std::string_view::npos) {
    std::string_view second = rest.substr(eol + 1);
    if (size_t end = second.find('\n'); end != std::string_view::npos) {
      // Only white space may follow the second line; any other text makes the whole side-car count
      // as unreadable.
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

// Saves just the two versions, file first and product second, as the side-car reader expects; the
// descriptive texts in info are not kept. A failed write throws.
void WriteModuleVersionInfo(const fs::path& file, const ModuleVersionInfo& info) {
  std::string message;
  if (!WriteWholeFile(SideCar(file), Text(info.file) + '\n' + Text(info.product) + '\n', &message))
    throw std::runtime_error(message);
}

void WriteFileVersion(const fs::path& file, const FileVersion& version) {
  ModuleVersionInfo info;
  info.file = info.product = version;
  WriteModuleVersionInfo(file, info);
}

void RegisterModuleVersion(const fs::path& module, const FileVersion& version) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  ModuleVersionInfo& info = Registered()[Key(module)];
  // Clears what an earlier registration left, so nothing of it survives beside the new version.
  info = ModuleVersionInfo();
  info.file = info.product = version;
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
  // The loader's name may be relative or pass through links, so it is resolved; if that fails, the
  // name is returned as the loader gave it.
  fs::path p = fs::canonical(info.dli_fname, ec);
  return ec ? fs::path(info.dli_fname) : p;
}

}  // namespace qv::platform
