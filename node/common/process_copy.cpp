// One copy of a module file per process (see process_copy.h).
#include "node/common/process_copy.h"

#include <elf.h>
#include <link.h>

#include <cstdint>
#include <cstring>
#include <mutex>

namespace qv::node {
namespace {

constexpr char kNoteName[] = "QVNODE";  // with its zero: the note's name field
constexpr uint32_t kNoteType = 1;

size_t Align(size_t value, size_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// True when [address, address + size) lies wholly in one readable loaded
// segment of the object: bytes the loader mapped and may be read. A header
// of another object (a note segment's address and size) is only a claim.
bool MappedReadable(const dl_phdr_info* info, uintptr_t address, size_t size) {
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_R) == 0) continue;
    uintptr_t begin = 0;
    if (__builtin_add_overflow(info->dlpi_addr, segment.p_vaddr, &begin)) continue;
    if (address < begin) continue;
    const uintptr_t offset = address - begin;
    if (offset <= segment.p_memsz && size <= segment.p_memsz - offset) return true;
  }
  return false;
}

// True when a note segment of the object holds the mark of `module`. Only a
// note segment that lies in the object's mapped, readable bytes is read; any
// other (a header pointing elsewhere, or a size past its segment) is skipped.
bool CarriesMark(const dl_phdr_info* info, const char* module) {
  const size_t moduleSize = std::strlen(module) + 1;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_NOTE) continue;
    uintptr_t address = 0;
    if (__builtin_add_overflow(info->dlpi_addr, segment.p_vaddr, &address) ||
        !MappedReadable(info, address, segment.p_memsz))
      continue;
    const size_t alignment = segment.p_align == 8 ? 8 : 4;
    const auto* at = reinterpret_cast<const uint8_t*>(address);
    size_t left = segment.p_memsz;
    while (left >= sizeof(ElfW(Nhdr))) {
      ElfW(Nhdr) head;
      std::memcpy(&head, at, sizeof head);
      if (head.n_namesz > left || head.n_descsz > left) break;
      const size_t name = Align(sizeof head, alignment);
      const size_t desc = Align(name + head.n_namesz, alignment);
      const size_t next = Align(desc + head.n_descsz, alignment);
      if (next > left) break;
      if (head.n_type == kNoteType && head.n_namesz == sizeof kNoteName &&
          std::memcmp(at + name, kNoteName, sizeof kNoteName) == 0 && head.n_descsz >= moduleSize &&
          std::memcmp(at + desc, module, moduleSize) == 0)
        return true;
      at += next;
      left -= next;
    }
  }
  return false;
}

// True when `address` lies in one of the object's loaded segments.
bool Holds(const dl_phdr_info* info, uintptr_t address) {
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
    if (address >= begin && address - begin < segment.p_memsz) return true;
  }
  return false;
}

struct Search {
  const char* module;
  uintptr_t self;
  bool earlierCopy = false;
};

// The loader lists the objects in the order they were loaded: every object
// before this one is looked at, the walk ends at this one.
int Visit(dl_phdr_info* info, size_t, void* data) {
  auto& search = *static_cast<Search*>(data);
  if (Holds(info, search.self)) return 1;
  if (CarriesMark(info, search.module)) {
    search.earlierCopy = true;
    return 1;
  }
  return 0;
}

}  // namespace

bool IsFirstCopyInProcess(const char* module) {
  // Every environment that loads this copy asks; the answer is made once.
  static std::once_flag once;
  static bool first = true;
  std::call_once(once, [&] {
    Search search{module, reinterpret_cast<uintptr_t>(&kNoteName)};
    dl_iterate_phdr(Visit, &search);
    first = !search.earlierCopy;
  });
  return first;
}

std::string SecondCopyMessage(const char* module) {
  return std::string(module) +
         ": another copy of the module file is already loaded in this process; two copies cannot share "
         "the process-wide settings, library, worker pool and printer locks, so load the module from one file";
}

}  // namespace qv::node
