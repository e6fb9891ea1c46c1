// The port monitor: source check, copies of newer DLLs, registration, and the
// version reader.
#include <cstdio>
#include <cstring>

#include "installer/install_job.h"
#include "platform/code_page.h"
#include "platform/paths.h"
#include "platform/files.h"
#include "platform/file_version.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/spooler.h"
#include "platform/version_info.h"

namespace qv::installer {

namespace qp = qv::platform;

namespace {

// base + tail when the whole path fits kMaxPath units with its terminator; one
// that does not is named on stderr.
bool JoinPath(std::u16string_view base, std::u16string_view tail, std::u16string* out) {
  // An empty base fails without a message; in both failures *out keeps its old value.
  if (base.empty()) return false;
  if (base.size() + tail.size() + 1 > kMaxPath) {
    qp::ReportPathNotCarried("installer", qp::Utf16ToUtf8(std::u16string(base) + std::u16string(tail)), kMaxPath,
                             "unit path buffer");
    return false;
  }
  *out = std::u16string(base) + std::u16string(tail);
  return true;
}

bool SystemDirectory(std::u16string* out) {
  char16_t buffer[kMaxPath] = {};
  // The length without terminator on success, the size needed when the buffer is too small, 0 on
  // failure; hence the two tests below.
  const uint32_t n = qp::GetSystemDirectoryW(buffer, kMaxPath);
  if (n >= kMaxPath)
    qp::ReportPathNotCarried("installer", qp::Machine::SystemDirectory().string(), kMaxPath, "unit path buffer");
  if (n == 0 || n >= kMaxPath) return false;
  *out = std::u16string(buffer, n);
  return true;
}

// Used for both AddMonitor calls in InstallPort, so putting back a removed monitor registers the
// same name, environment and DLL as a fresh install.
qp::MonitorInfo RegistrationRecord() {
  return {qp::Utf16ToUtf8(kMonitorName), qp::Utf16ToUtf8(kMonitorEnvironment), qp::Utf16ToUtf8(kMonitorDll)};
}

}  // namespace

// Fills the two source paths InstallPort copies from, so it has to run first. Only the monitor DLL
// decides the result; a UI path that does not fit is left empty and makes InstallPort fail later.
bool CInstallJob::CheckSourceFiles() {
  char16_t cwd[kMaxPath] = {};
  const uint32_t n = qp::GetCurrentDirectoryW(kMaxPath, cwd);
  if (n == 0 || n >= kMaxPath) return false;
  const std::u16string_view dir(cwd, n);
  if (!JoinPath(dir, u"\\FPort\\QVR800Fportui.dll", &uiDllSource_)) uiDllSource_.clear();
  if (!JoinPath(dir, u"\\FPort\\QVR800Fportmon.dll", &monitorDllSource_)) {
    monitorDllSource_.clear();
    return false;
  }
  const uint32_t attributes = qp::GetFileAttributesW(monitorDllSource_);
  // A folder with the DLL's name does not count as the file.
  return attributes != qp::kInvalidFileAttributes && !(attributes & qp::kFileAttributeDirectory);
}

// True also when the destination is already as new and nothing is copied; false only after a
// failed copy, whose box is shown here under the caller's step name.
bool CInstallJob::CopyIfNewer(std::u16string_view source, std::u16string_view destination, std::u16string_view step) {
  // A read-only destination would make the copy fail.
  qp::SetFileAttributesW(destination, qp::kFileAttributeNormal);  // a missing file is no error
  if (IsNewerVersion(source, destination)) {
    if (!qp::CopyFileW(source, destination, false)) {
      ShowApiError(step, int32_t(qp::GetLastError()));
      return false;
    }
  }
  // Again after the copy, since CopyFileW on Windows carries the source's attributes, such as
  // read-only, over to the new file.
  qp::SetFileAttributesW(destination, qp::kFileAttributeNormal);
  return true;
}

// Removes the registration, copies the DLLs, then registers again. On Windows the spooler keeps a
// registered monitor's DLL loaded, so replacing the file comes after DeleteMonitor.
bool CInstallJob::InstallPort() {
  bool removed = false;
  // An unknown monitor is the normal case of a first install and shows no box. Another error is
  // shown but does not stop the run; `removed` then stays false and a failed copy does not
  // register anything.
  if (qp::Spooler::DeleteMonitor(qp::Utf16ToUtf8(kMonitorName))) {
    removed = true;
  } else if (qp::SpoolerLastError() != qp::kErrorUnknownPrintMonitor) {
    ShowApiError(u"InstallPort:DeleteMonitor", int32_t(qp::SpoolerLastError()));
  }
  std::u16string system, monitorTarget, uiTarget;
  const bool haveSystem = SystemDirectory(&system);
  const bool paths = haveSystem && JoinPath(system, u"\\QVR800Fportmon.dll", &monitorTarget) &&
                     JoinPath(system, u"\\QVR800Fportui.dll", &uiTarget);
  bool copied = false;
  // A path missing on either side is reported under the first copy's step, even when it is the UI
  // DLL's.
  if (!paths || monitorDllSource_.empty() || uiDllSource_.empty()) {
    ShowApiError(u"InstallPort:CopyFile1", int32_t(qp::kErrorPathNotFound));
  } else {
    // The UI DLL is not tried once the monitor DLL has failed, so one box appears at most.
    copied = CopyIfNewer(monitorDllSource_, monitorTarget, u"InstallPort:CopyFile1") &&
             CopyIfNewer(uiDllSource_, uiTarget, u"InstallPort:CopyFile2");
  }
  if (!copied) {
    // A monitor removed above is registered again with the DLL already in
    // place, so the printers are not moved back onto a port without monitor.
    if (removed) qp::Spooler::AddMonitor(RegistrationRecord());
    return false;
  }
  if (!qp::Spooler::AddMonitor(RegistrationRecord())) {
    ShowApiError(u"InstallPort:AddMonitor", int32_t(qp::SpoolerLastError()));
    return false;
  }
  return true;
}

bool CInstallJob::IsNewerVersion(std::u16string_view source, std::u16string_view destination) {
  uint16_t s[4], d[4];
  CFVerInfo sourceInfo(source), destinationInfo(destination);
  // A side without a readable version counts as newer, so a destination that does not exist yet
  // gets its copy. The arrays are unset until both reads succeed.
  if (!sourceInfo.GetFileVersion(&s[0], &s[1], &s[2], &s[3]) ||
      !destinationInfo.GetFileVersion(&d[0], &d[1], &d[2], &d[3]))
    return true;
  for (int i = 0; i < 4; ++i)
    if (s[i] != d[i]) return s[i] > d[i];
  return false;
}

// --- CFVerInfo.

CFVerInfo::CFVerInfo(std::u16string_view path) { LoadVersionBlock(path); }

CFVerInfo::~CFVerInfo() { delete[] block_; }

// An empty path means the running program. On failure block_ is null, which Words takes as no
// version. Expects that no block is held yet, as in the constructor's call.
void CFVerInfo::LoadVersionBlock(std::u16string_view path) {
  std::u16string file(path);
  if (file.empty()) file = qp::Utf8ToUtf16(qp::RunningProgramPath().string());
  const uint32_t size = qp::GetFileVersionInfoSizeW(file);
  if (size == 0) return;
  block_ = new uint8_t[size];
  size_ = size;
  if (!qp::GetFileVersionInfoW(file, size, block_)) {
    delete[] block_;
    block_ = nullptr;
    size_ = 0;
  }
}

// Null outputs are skipped, so a caller can ask for some words only. On false no output is
// written.
bool CFVerInfo::Words(bool product, uint16_t* major, uint16_t* minor, uint16_t* build, uint16_t* revision) const {
  if (!block_) return false;
  const void* value = nullptr;
  uint32_t length = 0;
  // The root block "\\" holds the fixed version record; its length is checked before the copy
  // below reads that many bytes.
  if (!qp::VerQueryValueW(block_, u"\\", &value, &length) || length < sizeof(qp::VsFixedFileInfo)) return false;
  qp::VsFixedFileInfo fixed;
  std::memcpy(&fixed, value, sizeof fixed);
  // Each 32-bit half packs two words, the higher one on top: MS 0x00010002 and LS 0x00030004 give
  // 1.2.3.4.
  const uint32_t ms = product ? fixed.dwProductVersionMS : fixed.dwFileVersionMS;
  const uint32_t ls = product ? fixed.dwProductVersionLS : fixed.dwFileVersionLS;
  if (major) *major = uint16_t(ms >> 16);
  if (minor) *minor = uint16_t(ms & 0xFFFF);
  if (build) *build = uint16_t(ls >> 16);
  if (revision) *revision = uint16_t(ls & 0xFFFF);
  return true;
}

bool CFVerInfo::GetFileVersion(uint16_t* major, uint16_t* minor, uint16_t* build, uint16_t* revision) const {
  return Words(false, major, minor, build, revision);
}

bool CFVerInfo::GetProductVersion(uint16_t* major, uint16_t* minor, uint16_t* build, uint16_t* revision) const {
  return Words(true, major, minor, build, revision);
}

namespace {
std::u16string VersionText(bool ok, const uint16_t (&v)[4]) {
  // The words are unset when the read failed, so they must not be formatted.
  if (!ok) return {};
  // Four words of up to 65535 need 4 * 5 digits, 3 dots and a terminator: 24 of the 32 chars.
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(v[0]), unsigned(v[1]), unsigned(v[2]), unsigned(v[3]));
  return qp::Utf8ToUtf16(text);
}
}  // namespace

std::u16string CFVerInfo::GetFileVersionText() const {
  uint16_t v[4];
  // v goes in by reference, so VersionText sees the filled words whichever argument is evaluated
  // first.
  return VersionText(GetFileVersion(&v[0], &v[1], &v[2], &v[3]), v);
}

std::u16string CFVerInfo::GetProductVersionText() const {
  uint16_t v[4];
  return VersionText(GetProductVersion(&v[0], &v[1], &v[2], &v[3]), v);
}

}  // namespace qv::installer
