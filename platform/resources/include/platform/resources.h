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
#include <string>
#include <span>
#include <string_view>
#include <vector>

namespace qv::platform {

// Generated tables (do not write these by hand).
struct StringBlockData {
  uint16_t block;     // id / 16 + 1
  uint16_t language;  // LANGID
  const char16_t* data;
  uint32_t size;  // units in data
};

// One control of a dialog template. Rects are in dialog units (see
// DialogTemplateData); kind is the control's class name as the source writes it
// ("static", "button", "checkbox", "radio", "groupbox", "combobox",
// "trackbar"...), so kinds added later need no change here.
struct DialogControlData {
  uint16_t id;
  const char* kind;
  const char16_t* text;  // zero-terminated
  int16_t x, y, cx, cy;
  uint32_t style;
  uint16_t image;  // bitmap id for a bitmap static, else 0
};

// A dialog template: caption, rect in dialog units, the template font (its
// point size picks the base units that turn dialog units into pixels), style,
// and its controls in tab order.
struct DialogTemplateData {
  uint16_t id;
  const char16_t* caption;
  int16_t x, y, cx, cy;
  uint32_t style;
  uint16_t fontSize;
  const char16_t* fontName;
  const DialogControlData* controls;
  uint32_t controlCount;
};

// A bitmap: the bytes of the image file the source names (PNG), decoded on
// load (LoadBitmapResource).
struct BitmapData {
  uint16_t id;
  const uint8_t* bytes;
  uint32_t size;
};

// A resource of a custom type ("TVP"...), found by type and name.
struct TypedResourceData {
  const char* type;
  const char* name;
  const uint8_t* bytes;
  uint32_t size;
};

struct ResourceModuleData {
  const char* module;
  const StringBlockData* stringBlocks;
  uint32_t stringBlockCount;
  const DialogTemplateData* dialogs = nullptr;
  uint32_t dialogCount = 0;
  const BitmapData* bitmaps = nullptr;
  uint32_t bitmapCount = 0;
  const TypedResourceData* typed = nullptr;
  uint32_t typedCount = 0;
};

// Registers a module's tables (a later registration of the same module name
// is found in place of the earlier one). Generated code calls it; thread-safe.
void RegisterResourceModule(const ResourceModuleData& module);
// Takes exactly these tables out again (a library's tables when it is
// unloaded); an earlier registration of the name is found again.
void UnregisterResourceModule(const ResourceModuleData& module);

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

// A module's dialog template; null when it has none of that id.
const DialogTemplateData* FindDialogTemplate(std::string_view module, uint32_t id);

// A decoded bitmap: 32-bit pixels 0xAARRGGBB, rows top-down.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};
// Decodes a module's bitmap resource; false when the module has no such bitmap
// or its bytes are not an image this loader reads (PNG).
bool LoadBitmapResource(std::string_view module, uint32_t id, Bitmap* out);

// Custom typed resources. Type and name compare without regard to ASCII case.
// Find: false when the module or the resource is missing. Load: as Find, and
// also false when loading was made to fail (InjectResourceLoadFailure).
bool FindTypedResource(std::string_view module, std::string_view type, std::string_view name);
bool LoadTypedResource(std::string_view module, std::string_view type, std::string_view name,
                       std::span<const uint8_t>* out);
// Tests: loading this resource fails from now on (true) or again succeeds.
void InjectResourceLoadFailure(std::string_view type, std::string_view name, bool fail);

// The module name of the running program (the executable's file name), under
// which an executable registers its own resources.
std::string ProgramModuleName();

}  // namespace qv::platform
