// Resources of the system's modules. Each deliverable keeps its resources in one
// UTF-8 resource source beside it; tools/resgen compiles the source at build
// time (cmake: qv_add_resources) into tables that register here under the
// module's file name ("QVR800Uni.dll"). Module names compare without regard to
// ASCII case, as the host's module names do.
//
// String tables are stored as the host stores them: block b (ids 16(b-1) ..
// 16b-1) of one language is 16 entries, each a UTF-16 length followed by that
// many units. An entry of length 0 is a missing string. Lookups take exactly the
// language asked for: there is no fallback to another language.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv::platform {

// Generated tables (do not write these by hand).
struct StringBlockData {
  uint16_t block;     // id / 16 + 1
  uint16_t language;  // LANGID
  const char16_t* data;
  uint32_t size;      // units in data
};

struct ResourceModuleData {
  const char* module;
  const StringBlockData* stringBlocks;
  uint32_t stringBlockCount;
};

// Registers a module's tables (a second registration of the same module
// replaces the first). Generated code calls it; thread-safe.
void RegisterResourceModule(const ResourceModuleData& module);

// The registered module, or null.
const ResourceModuleData* FindResourceModule(std::string_view module);

// The string block of a module in exactly the given language; false when the
// module or that block in that language does not exist.
bool FindStringBlock(std::string_view module, uint32_t block, uint16_t language, std::u16string_view* out);

// Entry index (0..15) of a block; empty when missing (or the block is damaged).
std::u16string_view StringBlockEntry(std::u16string_view block, uint32_t index);

// The string of an id in exactly the given language; empty when missing.
std::u16string_view FindString(std::string_view module, uint32_t id, uint16_t language);

// Copies the string into buffer (at most capacity - 1 units and a terminating
// zero) and returns the units copied; 0 (and an empty buffer) when missing.
int LoadString(std::string_view module, uint32_t id, uint16_t language, char16_t* buffer, int capacity);

}  // namespace qv::platform
