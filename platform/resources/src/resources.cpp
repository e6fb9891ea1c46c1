// Registry of compiled module resources and string-table lookups.
#include "platform/resources.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace qv::platform {

namespace {

bool SameModuleName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

struct ModuleRegistry {
  std::mutex mutex;
  std::vector<const ResourceModuleData*> modules;
};

ModuleRegistry& Modules() {
  static auto* registry = new ModuleRegistry();  // outlives every static destructor that may look up
  return *registry;
}

}  // namespace

void RegisterResourceModule(const ResourceModuleData& module) {
  ModuleRegistry& r = Modules();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (auto& m : r.modules) {
    if (SameModuleName(m->module, module.module)) {
      m = &module;
      return;
    }
  }
  r.modules.push_back(&module);
}

const ResourceModuleData* FindResourceModule(std::string_view module) {
  ModuleRegistry& r = Modules();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (const ResourceModuleData* m : r.modules)
    if (SameModuleName(m->module, module)) return m;
  return nullptr;
}

bool FindStringBlock(std::string_view module, uint32_t block, uint16_t language, std::u16string_view* out) {
  const ResourceModuleData* m = FindResourceModule(module);
  if (!m) return false;
  for (uint32_t i = 0; i < m->stringBlockCount; ++i) {
    const StringBlockData& b = m->stringBlocks[i];
    if (b.block == block && b.language == language) {
      if (out) *out = std::u16string_view(b.data, b.size);
      return true;
    }
  }
  return false;
}

std::u16string_view StringBlockEntry(std::u16string_view block, uint32_t index) {
  if (index > 15) return {};
  size_t at = 0;
  for (uint32_t i = 0; i < index; ++i) {
    if (at >= block.size()) return {};
    at += 1 + static_cast<size_t>(block[at]);
  }
  if (at >= block.size()) return {};
  size_t len = block[at];
  if (len > block.size() - at - 1) return {};
  return block.substr(at + 1, len);
}

std::u16string_view FindString(std::string_view module, uint32_t id, uint16_t language) {
  std::u16string_view block;
  if (!FindStringBlock(module, id / 16 + 1, language, &block)) return {};
  return StringBlockEntry(block, id % 16);
}

int LoadString(std::string_view module, uint32_t id, uint16_t language, char16_t* buffer, int capacity) {
  if (!buffer || capacity <= 0) return 0;
  std::u16string_view s = FindString(module, id, language);
  size_t n = std::min(s.size(), static_cast<size_t>(capacity - 1));
  std::copy_n(s.data(), n, buffer);
  buffer[n] = 0;
  return static_cast<int>(n);
}

}  // namespace qv::platform
