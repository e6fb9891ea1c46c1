// Registry of compiled module resources and string-table lookups.
#include "platform/resources.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/png_reader.h"

namespace qv::platform {

namespace {

// Keeps a process-wide list of pointers to resource tables and answers lookups by walking them. A
// lookup first finds the module by name, newest registration first, then scans that module's table
// for the id, block or type and name. The mutex guards only the list: the tables are not copied,
// and results point into them after the lock is released, so a table must stay in memory,
// unchanged, for as long as its results are used. Bitmaps are the exception, being decoded into
// pixels the caller owns. A second locked set holds the typed resources whose loading is made to
// fail.
bool SameModuleName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds A to Z only, whatever the locale; other bytes have to match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

struct ModuleRegistry {
  std::mutex mutex;
  // In order of registration, the newest last; FindResourceModule depends on that order.
  std::vector<const ResourceModuleData*> modules;
};

struct LoadFailures {
  std::mutex mutex;
  std::set<std::string> names;  // "type\nname", lower case
};

LoadFailures& Failures() {
  // Never deleted, so it can still be used while static objects are being destroyed.
  static auto* f = new LoadFailures();
  return *f;
}

// Lower-cases both parts, so that the set matches names as SameModuleName does. The line feed
// keeps pairs apart: "ab" with "c" and "a" with "bc" give different keys.
std::string FailureKey(std::string_view type, std::string_view name) {
  std::string key;
  for (char c : type) key += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  key += '\n';
  for (char c : name) key += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return key;
}

// Searches only the newest registration of the module; a resource missing there is not looked for
// in an earlier one of the same name. The first match wins.
const TypedResourceData* FindTyped(std::string_view module, std::string_view type, std::string_view name) {
  const ResourceModuleData* m = FindResourceModule(module);
  if (!m) return nullptr;
  for (uint32_t i = 0; i < m->typedCount; ++i)
    if (SameModuleName(m->typed[i].type, type) && SameModuleName(m->typed[i].name, name)) return &m->typed[i];
  return nullptr;
}

// A bitmap resource's rows, decoded by the platform's one PNG decoding, as
// 0xAARRGGBB pixels (alpha 255 for pictures without one).
class ArgbTarget final : public png::RowTarget {
 public:
  // Sizes the buffer that Row points into, so it has to run before any Row call.
  bool Begin(const png::Layout& layout) override {
    layout_ = layout;
    bytes_.resize(layout.rowBytes * layout.height);
    return true;
  }
  uint8_t* Row(uint32_t row) override { return bytes_.data() + size_t(row) * layout_.rowBytes; }
  Bitmap Take() const {
    Bitmap b;
    b.width = int(layout_.width);
    b.height = int(layout_.height);
    // Bytes per pixel: 1 for grey, 3 for colour, 4 for colour with alpha.
    const size_t step = size_t(layout_.bitsPerPixel / 8);
    b.pixels.resize(size_t(layout_.width) * layout_.height);
    for (size_t i = 0; i < b.pixels.size(); ++i) {
      // i counts pixels across all rows, which is right only when rowBytes equals width times
      // step, with no padding between rows.
      const uint8_t* p = bytes_.data() + i * step;  // grey, or blue, green, red (, alpha)
      const uint32_t blue = p[0], green = step == 1 ? p[0] : p[1], red = step == 1 ? p[0] : p[2];
      const uint32_t alpha = step == 4 ? p[3] : 0xFF;
      // Bytes 10 20 30 (hex) become 0xFF302010; a single grey byte 80 becomes 0xFF808080.
      b.pixels[i] = alpha << 24 | red << 16 | green << 8 | blue;
    }
    return b;
  }

 private:
  png::Layout layout_;
  std::vector<uint8_t> bytes_;
};

constexpr uint32_t kMaxBitmapSide = 8192;

ModuleRegistry& Modules() {
  static auto* registry = new ModuleRegistry();  // outlives every static destructor that may look up
  return *registry;
}

}  // namespace

// Stores the address of module, not a copy. Registering the same object again moves it to the
// newest place instead of listing it twice.
void RegisterResourceModule(const ResourceModuleData& module) {
  ModuleRegistry& r = Modules();
  std::lock_guard<std::mutex> lock(r.mutex);
  // The latest registration of a name is the one found; earlier ones stay
  // behind it, so a plug-in that registers the host's module name and is
  // unloaded again leaves the host's tables in place.
  r.modules.erase(std::remove(r.modules.begin(), r.modules.end(), &module), r.modules.end());
  r.modules.push_back(&module);
}

// Matches by address, not by name, so other registrations of the name stay. Does nothing when the
// object is not listed.
void UnregisterResourceModule(const ResourceModuleData& module) {
  ModuleRegistry& r = Modules();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.modules.erase(std::remove(r.modules.begin(), r.modules.end(), &module), r.modules.end());
}

const ResourceModuleData* FindResourceModule(std::string_view module) {
  ModuleRegistry& r = Modules();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Backwards, so the latest registration of a name hides the earlier ones.
  for (auto it = r.modules.rbegin(); it != r.modules.rend(); ++it)
    if (SameModuleName((*it)->module, module)) return *it;
  return nullptr;
}

bool FindStringBlock(std::string_view module, uint32_t block, uint16_t language, std::u16string_view* out) {
  const ResourceModuleData* m = FindResourceModule(module);
  if (!m) return false;
  for (uint32_t i = 0; i < m->stringBlockCount; ++i) {
    const StringBlockData& b = m->stringBlocks[i];
    // block is compared at its full 32 bits, so a number above 65535 finds nothing instead of
    // wrapping round to a small block.
    if (b.block == block && b.language == language) {
      // out may be null when only the existence matters; it is left alone when the block is not
      // found.
      if (out) *out = std::u16string_view(b.data, b.size);
      return true;
    }
  }
  return false;
}

// Entries have no index, so the earlier ones are stepped over by their lengths. In the units 2 O K
// 0 3 Y e s, index 2 moves at from 0 to 3 to 4, reads the length 3 and returns "Yes".
std::u16string_view StringBlockEntry(std::u16string_view block, uint32_t index) {
  if (index > 15) return {};
  size_t at = 0;
  for (uint32_t i = 0; i < index; ++i) {
    if (at >= block.size()) return {};
    at += 1 + static_cast<size_t>(block[at]);
  }
  if (at >= block.size()) return {};
  size_t len = block[at];
  // at is below the size here, so the subtraction cannot wrap; a length that runs past the block
  // gives an empty result.
  if (len > block.size() - at - 1) return {};
  return block.substr(at + 1, len);
}

std::u16string_view FindString(std::string_view module, uint32_t id, uint16_t language) {
  std::u16string_view block;
  // Id 37 is in block 37 / 16 + 1 = 3, at entry 37 % 16 = 5.
  if (!FindStringBlock(module, id / 16 + 1, language, &block)) return {};
  return StringBlockEntry(block, id % 16);
}

int LoadString(std::string_view module, uint32_t id, uint16_t language, char16_t* buffer, int capacity) {
  if (!buffer || capacity <= 0) return 0;
  std::u16string_view s = FindString(module, id, language);
  // One unit is kept for the terminating zero: "Hello" with capacity 4 gives "Hel" and returns 3,
  // and capacity 1 gives an empty string and 0.
  size_t n = std::min(s.size(), static_cast<size_t>(capacity - 1));
  std::copy_n(s.data(), n, buffer);
  buffer[n] = 0;
  return static_cast<int>(n);
}

const DialogTemplateData* FindDialogTemplate(std::string_view module, uint32_t id) {
  const ResourceModuleData* m = FindResourceModule(module);
  if (!m) return nullptr;
  for (uint32_t i = 0; i < m->dialogCount; ++i)
    if (m->dialogs[i].id == id) return &m->dialogs[i];
  return nullptr;
}

bool LoadBitmapResource(std::string_view module, uint32_t id, Bitmap* out) {
  const ResourceModuleData* m = FindResourceModule(module);
  if (!m || !out) return false;
  // The scan does not stop at a match, so the last entry with the id is used.
  const BitmapData* found = nullptr;
  for (uint32_t i = 0; i < m->bitmapCount; ++i)
    if (m->bitmaps[i].id == id) found = &m->bitmaps[i];
  if (!found) return false;
  // Decoded into a local target first, so *out keeps its old content when decoding fails.
  ArgbTarget target;
  if (!png::ReadMemory(found->bytes, found->size, kMaxBitmapSide, target)) return false;
  *out = target.Take();
  return true;
}

bool FindTypedResource(std::string_view module, std::string_view type, std::string_view name) {
  return FindTyped(module, type, name) != nullptr;
}

bool LoadTypedResource(std::string_view module, std::string_view type, std::string_view name,
                       std::span<const uint8_t>* out) {
  const TypedResourceData* r = FindTyped(module, type, name);
  if (!r) return false;
  {
    // FindTyped has released the registry's lock by now, so the two mutexes are never held
    // together.
    LoadFailures& f = Failures();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (f.names.count(FailureKey(type, name))) return false;
  }
  // A view of the module's own bytes, not a copy.
  if (out) *out = std::span<const uint8_t>(r->bytes, r->size);
  return true;
}

// The key holds no module name, so the failure applies to this type and name in every module.
// FindTypedResource does not look at the set and still reports the resource.
void InjectResourceLoadFailure(std::string_view type, std::string_view name, bool fail) {
  LoadFailures& f = Failures();
  std::lock_guard<std::mutex> lock(f.mutex);
  if (fail)
    f.names.insert(FailureKey(type, name));
  else
    f.names.erase(FailureKey(type, name));
}

std::string ProgramModuleName() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  // readlink writes no terminating zero, so the length has to come from n.
  std::string p(path, size_t(n));
  size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace qv::platform
