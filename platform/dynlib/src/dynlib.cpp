// Loading modules with dlopen under the name rules of dynlib.h. Handles are
// load addresses and nothing is cached, so every copy of this code in the
// process (one per module that links it) agrees about every handle.
#include "platform/dynlib.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <cctype>
#include <cstring>

#include "platform/code_page.h"
#include "platform/file_door.h"
#include "platform/file_version.h"
#include "platform/last_error.h"
#include "platform/machine.h"

namespace qv::platform {

namespace fs = std::filesystem;

namespace {

// Section holding the export list (names separated by zero bytes) inside the
// note that qv_export_list links into each shared library.
constexpr const char* kExportSection = ".note.qv.exports";
constexpr const char kExportNoteName[] = "QvExports";

#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#else
constexpr uint16_t kMachine = EM_NONE;
#endif

bool EndsWithDll(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".dll";
}

// 0 when the file is a shared object for this machine, else the error.
uint32_t CheckImage(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return kErrorModuleNotFound;
  InputFile in;
  Elf64_Ehdr header{};
  if (!in.Open(file, InputKind::kModule) || !in.ReadAt(0, &header, sizeof header)) return kErrorBadExeFormat;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_type != ET_DYN || header.e_machine != kMachine)
    return kErrorBadExeFormat;
  return 0;
}

struct Found {
  ModuleHandle base = nullptr;
  const char* name = "";  // the loader's file name; empty for the program itself
  bool program = false;
};

// The dlopen handles of the modules this copy loaded, so an export is found
// without reopening the module (nothing allocated on that road). An entry
// is used only while its module is still loaded at that address.
struct Opened {
  ModuleHandle base = nullptr;
  void* dl = nullptr;
  uint32_t loads = 0;
};
struct OpenedTable {
  std::mutex mutex;
  std::array<Opened, 32> entries{};
};
OpenedTable& Table() {
  static OpenedTable table;
  return table;
}
void RememberLoad(ModuleHandle base, void* dl) {
  std::lock_guard lock(Table().mutex);
  Opened* free = nullptr;
  for (Opened& e : Table().entries) {
    if (e.base == base) {
      ++e.loads;
      return;
    }
    if (!e.base && !free) free = &e;
  }
  if (free) *free = Opened{base, dl, 1};
}
void ForgetLoad(ModuleHandle base) {
  std::lock_guard lock(Table().mutex);
  for (Opened& e : Table().entries)
    if (e.base == base && --e.loads == 0) e = Opened{};
}
void* OpenedHandle(ModuleHandle base) {
  std::lock_guard lock(Table().mutex);
  for (const Opened& e : Table().entries)
    if (e.base == base) return e.dl;
  return nullptr;
}

// Lowest mapped address of a loaded object, the handle of the module.
uintptr_t BaseOf(const dl_phdr_info* info) {
  uintptr_t low = UINTPTR_MAX;
  for (int i = 0; i < info->dlpi_phnum; ++i)
    if (info->dlpi_phdr[i].p_type == PT_LOAD) low = std::min<uintptr_t>(low, info->dlpi_phdr[i].p_vaddr);
  if (low == UINTPTR_MAX) return 0;
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  return (info->dlpi_addr + low) & ~(page - 1);
}

// The loaded object whose handle is base.
bool FindLoaded(ModuleHandle base, Found* out) {
  if (!base) return false;
  struct Search {
    uintptr_t want;
    Found* out;
    bool first = true;
    bool hit = false;
  } search{reinterpret_cast<uintptr_t>(base), out};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* s = static_cast<Search*>(data);
        const bool program = s->first;
        s->first = false;
        if (BaseOf(info) != s->want) return 0;
        s->out->base = reinterpret_cast<ModuleHandle>(s->want);
        s->out->program = program;
        s->out->name = program || !info->dlpi_name ? "" : info->dlpi_name;
        s->hit = true;
        return 1;
      },
      &search);
  return search.hit;
}

// A dlopen handle of a loaded module without loading anything; close it after use.
void* Reopen(const Found& found) {
  if (found.program) return dlopen(nullptr, RTLD_LAZY);
  if (!*found.name) return nullptr;
  return dlopen(found.name, RTLD_LAZY | RTLD_NOLOAD);
}

ModuleHandle HandleOf(void* dl) {
  link_map* map = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(map->l_ld), &info) == 0) return nullptr;
  return info.dli_fbase;
}

// The export-list section of an ELF file, read from its section headers.
std::vector<std::string> ReadExportNote(const fs::path& file) {
  InputFile in;
  Elf64_Ehdr eh{};
  if (!in.Open(file, InputKind::kModule) || !in.ReadAt(0, &eh, sizeof eh) ||
      std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shstrndx >= eh.e_shnum)
    return {};
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  if (!in.ReadAt(eh.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) return {};
  const Elf64_Shdr& names = sections[eh.e_shstrndx];
  if (names.sh_size > (1u << 20)) return {};
  std::string table(names.sh_size, '\0');
  if (!in.ReadAt(names.sh_offset, table.data(), table.size())) return {};
  for (const Elf64_Shdr& s : sections) {
    if (s.sh_name >= table.size() || std::strcmp(table.c_str() + s.sh_name, kExportSection) != 0) continue;
    if (s.sh_size < sizeof(Elf64_Nhdr) || s.sh_size > (1u << 20)) return {};
    std::string note(s.sh_size, '\0');
    if (!in.ReadAt(s.sh_offset, note.data(), note.size())) return {};
    Elf64_Nhdr nh{};
    std::memcpy(&nh, note.data(), sizeof nh);
    const size_t nameAt = sizeof nh, descAt = nameAt + ((nh.n_namesz + 3) & ~3u);
    if (nh.n_namesz != sizeof kExportNoteName || descAt + nh.n_descsz > note.size() ||
        std::memcmp(note.data() + nameAt, kExportNoteName, sizeof kExportNoteName) != 0)
      return {};
    std::vector<std::string> out;
    std::string_view desc(note.data() + descAt, nh.n_descsz);
    while (!desc.empty()) {
      const size_t end = desc.find('\0');
      const std::string_view one = desc.substr(0, end);
      if (!one.empty()) out.emplace_back(one);
      if (end == std::string_view::npos) break;
      desc.remove_prefix(end + 1);
    }
    return out;
  }
  return {};
}

}  // namespace

fs::path ResolveModuleName(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) {
    SetLastError(kErrorInvalidParameter);
    return {};
  }
  std::string text(name);
  if (EndsWithDll(text)) text.replace(text.size() - 4, 4, ".so");
  const bool bare = text.find('/') == std::string::npos && text.find('\\') == std::string::npos;
  if (!bare) {
    std::replace(text.begin(), text.end(), '\\', '/');
    fs::path p(text);
    if (!p.is_absolute()) {
      SetLastError(kErrorModuleNotFound);
      return {};
    }
    if (const uint32_t rc = CheckImage(p); rc != 0) {
      SetLastError(rc);
      return {};
    }
    return p;
  }
  if (text == "." || text == "..") {
    SetLastError(kErrorModuleNotFound);
    return {};
  }
  uint32_t error = kErrorModuleNotFound;
  for (const fs::path& dir : {RunningProgramPath().parent_path(), Machine::SystemDirectory()}) {
    if (dir.empty()) continue;
    const fs::path candidate = dir / text;
    const uint32_t rc = CheckImage(candidate);
    if (rc == 0) return candidate;
    if (rc == kErrorBadExeFormat) error = rc;
  }
  SetLastError(error);
  return {};
}

namespace {
ModuleHandle LoadResolved(const fs::path& file) {
  void* dl = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    SetLastError(kErrorModuleNotFound);  // a dependency or a symbol is missing
    return nullptr;
  }
  ModuleHandle handle = HandleOf(dl);
  if (!handle) {
    dlclose(dl);
    SetLastError(kErrorModuleNotFound);
    return nullptr;
  }
  RememberLoad(handle, dl);
  SetLastError(kErrorSuccess);
  return handle;
}
}  // namespace

ModuleHandle LoadModule(std::string_view name) {
  const fs::path file = ResolveModuleName(name);
  if (file.empty()) return nullptr;
  return LoadResolved(file);
}

ModuleHandle LoadModuleFile(const fs::path& native) {
  if (!native.is_absolute()) {
    SetLastError(kErrorModuleNotFound);
    return nullptr;
  }
  std::string text = native.string();
  if (EndsWithDll(text)) text.replace(text.size() - 4, 4, ".so");
  const fs::path file(text);
  if (const uint32_t rc = CheckImage(file); rc != 0) {
    SetLastError(rc);
    return nullptr;
  }
  return LoadResolved(file);
}

ModuleHandle LoadModule(std::u16string_view name) { return LoadModule(Utf16ToUtf8(name)); }

bool FreeModule(ModuleHandle module) {
  Found found;
  if (!FindLoaded(module, &found) || found.program) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  void* dl = Reopen(found);
  if (!dl) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  dlclose(dl);  // the reference Reopen took
  // The load being dropped. A module that is only a dependency of another
  // (never loaded by name) has none, and dlclose refuses.
  if (dlclose(dl) != 0) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  ForgetLoad(module);
  return true;
}

bool PinModule(ModuleHandle module) {
  Found found;
  if (!FindLoaded(module, &found)) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  if (found.program) return true;
  // The loader's own flag: an open of the loaded object by its name that
  // loads nothing and marks it never to be unloaded. The reference that open
  // takes is dropped again; the flag stays.
  void* dl = *found.name ? dlopen(found.name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) : nullptr;
  if (!dl) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  dlclose(dl);
  return true;
}

void* FindExport(ModuleHandle module, const char* name) {
  if (!name || !*name) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  Found found;
  if (!FindLoaded(module, &found)) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  void* symbol = nullptr;
  if (void* opened = OpenedHandle(module)) {
    symbol = dlsym(opened, name);
  } else {
    void* dl = Reopen(found);
    if (!dl) {
      SetLastError(kErrorInvalidParameter);
      return nullptr;
    }
    symbol = dlsym(dl, name);
    dlclose(dl);
  }
  // dlsym also searches the module's dependencies; only its own exports count.
  Dl_info info{};
  if (!symbol || dladdr(symbol, &info) == 0 || info.dli_fbase != module) {
    SetLastError(kErrorProcNotFound);
    return nullptr;
  }
  return symbol;
}

std::vector<std::string> ModuleExportList(ModuleHandle module) {
  const fs::path file = ModuleFileName(module);
  return file.empty() ? std::vector<std::string>{} : ReadExportNote(file);
}

void* FindExportByOrdinal(ModuleHandle module, uint32_t ordinal) {
  Found found;
  if (!FindLoaded(module, &found)) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  const std::vector<std::string> names = ModuleExportList(module);
  if (ordinal == 0 || ordinal > names.size()) {
    SetLastError(kErrorProcNotFound);
    return nullptr;
  }
  return FindExport(module, names[ordinal - 1].c_str());
}

ModuleHandle ModuleOfAddress(const void* address) {
  Dl_info info{};
  if (!address || dladdr(address, &info) == 0) return nullptr;
  return info.dli_fbase;
}

fs::path ModuleFileName(ModuleHandle module) {
  Found found;
  if (!FindLoaded(module, &found)) return {};
  if (found.program) return RunningProgramPath();
  std::error_code ec;
  fs::path p = fs::canonical(fs::path(found.name), ec);
  return ec ? fs::path(found.name) : p;
}

}  // namespace qv::platform
