// Module frame: attach and detach, the by-name binding of the image library,
// custom mode, language and strings.
#include "modelapi/module.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "modelapi/abi/QVR5SPImgPrcs.h"
#include "modelapi/abi/imgprcs_common.h"
#include "modelapi/codes.h"
#include "params/system_info.h"
#include "platform/code_page.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/resources.h"

namespace qv::modelapi {

namespace qp = qv::platform;

namespace {

// The exports of one form in every library, through the family's common
// declarations; the band and JSON calls go through the description's calls.
using GetInfoVersionFn = QvImgGetInfoVersionFn;
using HandleFn = QvImgCloseFn;
using EndPageFn = QvImgEndPageFn;
using OpenTransFn = QvImgOpenTransFileFn;
using CloseTransFn = QvImgCloseTransFileFn;

QvImgBandHeader SisterHeader(const BandHeader& h) {
  static_assert(platform::SameBitmapInfoLayout<QvImgBandHeader>());
  QvImgBandHeader header;
  std::memcpy(&header, &h, sizeof header);
  return header;
}

int32_t SisterBand(void* fn, void* job, const uint8_t* lines, const BandHeader& h, int32_t top) {
  const QvImgBandHeader header = SisterHeader(h);
  return reinterpret_cast<QvImgProcessFn>(fn)(job, lines, &header, top, 0, 0);
}

int32_t SisterBandSp(void* fn, void* job, const uint8_t* lines, const uint8_t* extra, const BandHeader& h,
                     int32_t top) {
  const QvImgBandHeader header = SisterHeader(h);
  return reinterpret_cast<QVR5SPImgProcessRgbaSpFn>(fn)(job, lines, extra, &header, top, 0, 0);
}

int32_t SisterTransBand(void* fn, void* writer, const uint8_t* lines, const BandHeader& h, int32_t top) {
  const QvImgBandHeader header = SisterHeader(h);
  return reinterpret_cast<QvImgTransFileFn>(fn)(writer, lines, &header, top);
}

// A call through the export's own C type F.
template <typename F>
struct As {
  template <typename... A>
  auto operator()(void* f, A&&... args) const {
    return reinterpret_cast<F>(f)(std::forward<A>(args)...);
  }
  explicit operator bool() const { return true; }
};

// The one road of a call into the image library: the export `name` is looked
// up only when `via` is there (a description's call, which takes the export's
// address first, or As<F>) and called through it with `args`. Without the
// library, the export or `via`, nothing is called and the answer is `missing`,
// or what `missing` answers when it is a function.
template <typename Via, typename Missing, typename... A>
auto CallExport(const ModelModule& m, const char* name, Via via, Missing missing, A&&... args) {
  using R = decltype(via(nullptr, std::forward<A>(args)...));
  if (void* f = via ? m.Function(name) : nullptr) return via(f, std::forward<A>(args)...);
  if constexpr (std::is_invocable_r_v<R, Missing>)
    return R(missing());
  else
    return R(missing);
}

// A job handle of the image library: neither null nor all-bits-set.
bool IsJobHandle(const void* job) { return job != nullptr && job != reinterpret_cast<void*>(~uintptr_t(0)); }

// The handle answer of an open without its export: the code in *rc.
auto Failed(int32_t* rc, int32_t missing) {
  return [rc, missing] {
    if (rc) *rc = missing;
    return reinterpret_cast<void*>(~uintptr_t(0));
  };
}

}  // namespace

constinit const ImageLibraryCalls kSisterLibraryCalls = {
    .band = SisterBand,
    .bandSp = SisterBandSp,
    .transBand = SisterTransBand,
    .openJson = nullptr,
};

void ModelModule::Attach(qp::ModuleHandle self) {
  self_.store(self, std::memory_order_release);
  // A native path: a folder named with a backslash is loaded as it stands.
  const std::filesystem::path path = qp::Machine::SpoolDriverDirectory() / description_.imageLibrary;
  qp::ModuleHandle lib = qp::LoadModuleFile(path);
  if (!lib) return;
  auto version = reinterpret_cast<GetInfoVersionFn>(qp::FindExport(lib, "GetInfoVersion"));
  if (!version || version() != description_.imageLibraryVersion) {
    qp::FreeModule(lib);
    return;
  }
  library_.store(lib, std::memory_order_release);
}

void ModelModule::Detach() {
  if (qp::ModuleHandle lib = library_.exchange(nullptr, std::memory_order_acq_rel)) qp::FreeModule(lib);
}

// The library's job workers run from the open to the close and the host's
// calls return before them, so a load the module dropped at its detach (a
// host unloading the interface, or ending, with a job open) would unmap code
// the workers still run. Each open job holds a load of its own.
void ModelModule::HoldForJob(void* job) const {
  if (!IsJobHandle(job)) return;
  const std::filesystem::path file = qp::ModuleFileName(library());
  if (file.empty()) return;
  qp::ModuleHandle held = qp::LoadModule(file.string());
  if (!held) return;
  std::lock_guard lock(holdsMutex_);
  jobHold_.store(held, std::memory_order_release);
  heldJobs_.push_back(job);
}

void ModelModule::ReleaseJobHold(void* job) const {
  if (!IsJobHandle(job)) return;
  {
    std::lock_guard lock(holdsMutex_);
    const auto it = std::find(heldJobs_.begin(), heldJobs_.end(), job);
    if (it == heldJobs_.end()) return;
    heldJobs_.erase(it);
  }
  if (qp::ModuleHandle held = jobHold_.load(std::memory_order_acquire)) qp::FreeModule(held);
}

void* ModelModule::Function(const char* name) const {
  qp::ModuleHandle lib = library();
  return lib ? qp::FindExport(lib, name) : nullptr;
}

int32_t ModelModule::InvokeGetInfoVersion(int32_t missing) const {
  return CallExport(*this, "GetInfoVersion", As<GetInfoVersionFn>(), missing);
}

void* ModelModule::InvokeOpenTVImgProcessParam(const OpenRecords& records, int32_t width, void* user,
                                               WriteDataFunction output, int32_t* rc, int32_t missing) const {
  void* job = CallExport(*this, "OpenTVImgProcessParam", description_.openParam, Failed(rc, missing), records, width,
                         user, output, rc);
  HoldForJob(job);
  return job;
}

void* ModelModule::InvokeOpenTVImgProcessJson(const std::string& utf8, int32_t width, void* user,
                                              WriteDataFunction output, int32_t* rc, int32_t missing) const {
  const auto* calls = description_.libraryCalls;
  void* job = CallExport(*this, "OpenTVImgProcessJson", description_.hasJsonOpen && calls ? calls->openJson : nullptr,
                         Failed(rc, missing), utf8.c_str(), width, user, output, rc);
  HoldForJob(job);
  return job;
}

int32_t ModelModule::InvokeCloseTVImgProcessParam(void* job, int32_t missing) const {
  // Only a close that reaches the library ends the job's workers.
  const bool closes = IsJobHandle(job) && Function("CloseTVImgProcessParam") != nullptr;
  const int32_t rc = CallExport(*this, "CloseTVImgProcessParam", As<HandleFn>(), missing, job);
  if (closes) ReleaseJobHold(job);
  return rc;
}

int32_t ModelModule::InvokeTVImgProcess(void* job, const uint8_t* lines, const BandHeader& header, int32_t top,
                                        int32_t missing) const {
  const auto* calls = description_.libraryCalls;
  return CallExport(*this, "TVImgProcess", calls ? calls->band : nullptr, missing, job, lines, header, top);
}

int32_t ModelModule::InvokeTVImgProcess_RGBA(void* job, const uint8_t* lines, const BandHeader& header, int32_t top,
                                             int32_t missing) const {
  const auto* calls = description_.libraryCalls;
  return CallExport(*this, "TVImgProcess_RGBA", calls ? calls->band : nullptr, missing, job, lines, header, top);
}

int32_t ModelModule::InvokeTVEndPage(void* job, int32_t missing) const {
  return CallExport(*this, "TVEndPage", As<EndPageFn>(), missing, job, 0);
}

void* ModelModule::InvokeOpenTVMakeTransFileParam(void* job, int32_t width, uint8_t platenSize, int32_t* rc,
                                                  int32_t missing, int32_t resolution) const {
  return CallExport(*this, "OpenTVMakeTransFileParam", As<OpenTransFn>(), Failed(rc, missing), job, width, resolution,
                    platenSize, rc);
}

int32_t ModelModule::InvokeTVImgProcess_RGBA_SP(void* job, const uint8_t* lines, const uint8_t* extra,
                                                const BandHeader& header, int32_t top, int32_t missing) const {
  const auto* calls = description_.libraryCalls;
  return CallExport(*this, "TVImgProcess_RGBA_SP", calls ? calls->bandSp : nullptr, missing, job, lines, extra, header,
                    top);
}

int32_t ModelModule::InvokeCloseTVMakeTransFileParam(void* writer, int32_t missing) const {
  return CallExport(*this, "CloseTVMakeTransFileParam", As<CloseTransFn>(), missing, writer);
}

int32_t ModelModule::InvokeTVMakeTransFile(void* writer, const uint8_t* lines, const BandHeader& header, int32_t top,
                                           int32_t missing) const {
  const auto* calls = description_.libraryCalls;
  return CallExport(*this, "TVMakeTransFile", calls ? calls->transBand : nullptr, missing, writer, lines, header, top);
}

int32_t ModelModule::CheckStatus() const { return LibraryLoaded() ? code::kOk : code::kLibraryMissing; }

uint32_t ModelModule::GetCustom() const { return img::ReadToolsDword(description_.toolsKey, "SetupMode"); }

int32_t ModelModule::GetUiLanguage() const {
  return text::GetUiLanguage(description_.toolsKey, description_.languages, description_.languageAnyType);
}

int32_t ModelModule::ShowLangMessage(uint32_t id, int32_t language, uint32_t style) const {
  return text::ShowLangMessage(description_.resourceModule ? description_.resourceModule : "",
                               platform::Utf8ToUtf16(description_.caption), id, language, style);
}

int32_t ModelModule::LoadLangString(uint32_t id, char16_t* buffer, size_t n, int32_t language) const {
  const StringSource* strings = strings_.load(std::memory_order_acquire);
  if (!strings)
    return text::LoadLangString(description_.resourceModule ? description_.resourceModule : "", id, buffer, n,
                                language);
  if (!buffer || n == 0) return code::kStringMissing;
  std::fill(buffer, buffer + n, u'\0');
  std::u16string_view found = strings->Find(language, id);
  if (found.empty()) return code::kStringMissing;
  size_t take = std::min(found.size(), n - 1);
  // Never end inside a surrogate pair.
  if (take < found.size() && take > 0 && found[take - 1] >= 0xD800 && found[take - 1] <= 0xDBFF) --take;
  std::copy_n(found.data(), take, buffer);
  return code::kOk;
}

uint32_t ModelModule::OwnFileVersion() const {
  const std::filesystem::path file = qp::ModuleFileName(self());
  return file.empty() ? 0 : img::GetFileVersionNumber(file);
}

}  // namespace qv::modelapi
