// The stand-in image library seen from a test: copied into the spool driver
// directory of a private machine root, loaded by a model module, and reached
// through the same file for its journal and its controls.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "QVR800Api.h"
#include "modelapi/module.h"
#include "modelapi/options.h"
#include "platform/code_page.h"
#include "platform/machine.h"
#include "qvr800/qvr800_model.h"

namespace qv::modelapi::test {

namespace fs = std::filesystem;

inline const fs::path kStubV1 = QV_STUB_V1;
inline const fs::path kStubV2 = QV_STUB_V2;
inline const fs::path kStubNoEndPage = QV_STUB_NO_END_PAGE;
inline const fs::path kStubTestV3 = QV_STUB_TEST_V3;

inline std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

inline QVR800Options DefaultRecord() {
  QVR800Options o;
  DefaultOptions(qvr800::kDescription, reinterpret_cast<uint8_t*>(&o));
  return o;
}

inline const uint8_t* Raw(const QVR800Options& o) { return reinterpret_cast<const uint8_t*>(&o); }

// The stub journals image data as data=<16 hex digits>, FNV-1a over the bytes.
inline std::string StubDataHash(const uint8_t* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  char out[20];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}
inline std::string StubDataHash(const std::vector<uint8_t>& v) { return StubDataHash(v.data(), v.size()); }

// The controls of a loaded stub.
class StubControl {
 public:
  explicit StubControl(const fs::path& file) : dl_(dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD)) {}
  ~StubControl() {
    if (dl_) dlclose(dl_);
  }
  bool loaded() const { return dl_ != nullptr; }
  std::string Journal() const { return Get<const char* (*)()>("StubJournal")(); }
  void Reset() const { Get<void (*)()>("StubReset")(); }
  void Fail(const char* call, int32_t code) const { Get<void (*)(const char*, int32_t)>("StubFail")(call, code); }
  void Quiet(bool on) const { Get<void (*)(int32_t)>("StubQuiet")(on ? 1 : 0); }
  std::vector<uint8_t> Record(const char* which) const {
    auto f = Get<int32_t (*)(const char*, uint8_t*, int32_t)>("StubRecord");
    std::vector<uint8_t> out(size_t(f(which, nullptr, 0)));
    f(which, out.data(), int32_t(out.size()));
    return out;
  }

 private:
  template <typename F>
  F Get(const char* name) const {
    return reinterpret_cast<F>(dlsym(dl_, name));
  }
  void* dl_;
};

// A machine root whose spool driver directory holds a stub under the name the
// description loads, and a module attached to it.
class StubMachine : public ::testing::Test {
 protected:
  void Install(const fs::path& stub, const char* asName = "QVR800ImgPrcs.so") {
    installed_ = platform::Machine::SpoolDriverDirectory() / asName;
    fs::create_directories(installed_.parent_path());
    fs::copy_file(stub, installed_, fs::copy_options::overwrite_existing);
  }
  const fs::path& installed() const { return installed_; }
  fs::path OutputPath(const char* name = "job.prn") const { return root_.path() / name; }
  // Velmora temporary folder entries (none are left after a job).
  size_t TempFilesLeft() const {
    const fs::path dir = platform::Machine::LocalAppData() / "Velmora";
    std::error_code ec;
    if (!fs::exists(dir, ec)) return 0;
    return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }

  platform::ScopedMachineRoot root_;
  fs::path installed_;
};

}  // namespace qv::modelapi::test
