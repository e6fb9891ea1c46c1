// The frame of a model interface: its state from attach to detach, the
// binding of its image-processing library (every function looked up by name
// at every call), the custom mode, the user-interface language and the
// localized strings.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modelapi/model_description.h"
#include "platform/dynlib.h"

namespace qv::modelapi {

// Where a model's localized strings come from: (language, id) to text.
class StringSource {
 public:
  virtual ~StringSource() = default;
  // The entry, or an empty view when the language or the entry is missing.
  virtual std::u16string_view Find(int32_t language, uint32_t id) const = 0;
};

class ModelModule {
 public:
  explicit constexpr ModelModule(const ModelDescription& description) : description_(description) {}

  // Process attach: remember the own module, load the image library by its
  // absolute path in the spool driver directory and keep it only when its
  // GetInfoVersion answers the description's version (a library without
  // GetInfoVersion counts as another version). Never fails.
  void Attach(platform::ModuleHandle self);
  // Process detach: drops the load Attach took. A job still open keeps the
  // library loaded (see InvokeOpenTVImgProcessParam), so its workers are never
  // unmapped under them and a host that ends or unloads the interface with a
  // job open ends with its own code.
  void Detach();

  const ModelDescription& description() const { return description_; }
  platform::ModuleHandle self() const { return self_.load(std::memory_order_acquire); }
  platform::ModuleHandle library() const { return library_.load(std::memory_order_acquire); }
  bool LibraryLoaded() const { return library() != nullptr; }
  // Another source of strings in place of the module's registered string
  // tables (null: the registered tables).
  void SetStrings(const StringSource* strings) { strings_.store(strings, std::memory_order_release); }

  // The library's export, looked up now; null when missing or not loaded.
  void* Function(const char* name) const;

  // The bindings. Each answers `missing` when the function cannot be found.
  // A job the library opens holds one more load of the library from its open
  // to the close that reaches the library's CloseTVImgProcessParam: the job's
  // workers live that long.
  int32_t InvokeGetInfoVersion(int32_t missing) const;
  void* InvokeOpenTVImgProcessParam(const OpenRecords& records, int32_t width, void* user, WriteDataFunction output,
                                    int32_t* rc, int32_t missing) const;
  void* InvokeOpenTVImgProcessJson(const std::string& utf8, int32_t width, void* user, WriteDataFunction output,
                                   int32_t* rc, int32_t missing) const;
  int32_t InvokeCloseTVImgProcessParam(void* job, int32_t missing) const;
  int32_t InvokeTVImgProcess(void* job, const uint8_t* lines, const BandHeader& header, int32_t top,
                             int32_t missing) const;
  int32_t InvokeTVImgProcess_RGBA(void* job, const uint8_t* lines, const BandHeader& header, int32_t top,
                                  int32_t missing) const;
  int32_t InvokeTVEndPage(void* job, int32_t missing) const;
  void* InvokeOpenTVMakeTransFileParam(void* job, int32_t width, uint8_t platenSize, int32_t* rc, int32_t missing,
                                       int32_t resolution = 1) const;
  // The band with its extra-ink plane (2 bytes a pixel); both null for blank lines.
  int32_t InvokeTVImgProcess_RGBA_SP(void* job, const uint8_t* lines, const uint8_t* extra, const BandHeader& header,
                                     int32_t top, int32_t missing) const;
  int32_t InvokeCloseTVMakeTransFileParam(void* writer, int32_t missing) const;
  int32_t InvokeTVMakeTransFile(void* writer, const uint8_t* lines, const BandHeader& header, int32_t top,
                                int32_t missing) const;

  // 0 when the image library is loaded, else -1001.
  int32_t CheckStatus() const;
  // The "SetupMode" DWORD of the model's Tools key; 0 when missing or not 4 bytes.
  uint32_t GetCustom() const;
  // The language of the texts: "SetupLangID" (a REG_DWORD) mapped by the
  // description's table; 1033 otherwise.
  int32_t GetUiLanguage() const;
  // Fills buffer (n units) with zeros and copies the string, cut to n - 1
  // units so it stays terminated: 0, or -100 when missing or empty.
  int32_t LoadLangString(uint32_t id, char16_t* buffer, size_t n, int32_t language) const;
  // String id of the language in a message box under the description's
  // caption: 0, or -100 when the string is missing (then no box).
  int32_t ShowLangMessage(uint32_t id, int32_t language, uint32_t style) const;
  // The interface's own packed file version, 0 when unreadable.
  uint32_t OwnFileVersion() const;

 private:
  const ModelDescription& description_;
  std::atomic<platform::ModuleHandle> self_{nullptr};
  std::atomic<platform::ModuleHandle> library_{nullptr};
  std::atomic<const StringSource*> strings_{nullptr};
  // The library as the open jobs hold it: each open job holds one load of it
  // (the same handle as the library's), dropped at its close. Only a job whose
  // load was taken drops one: a hold that failed must not drop another's.
  mutable std::atomic<platform::ModuleHandle> jobHold_{nullptr};
  mutable std::mutex holdsMutex_;
  mutable std::vector<void*> heldJobs_;

  void HoldForJob(void* job) const;
  void ReleaseJobHold(void* job) const;
};

}  // namespace qv::modelapi
