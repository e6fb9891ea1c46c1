// Installed driver packages in <Windows>/inf and the journal of the calls.
#include "platform/driver_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/checked_file.h"
#include "platform/code_page.h"
#include "platform/file_door.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/text_file.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace qv::platform {

namespace {

fs::path JournalPath() { return Machine::StateDirectory("driverstore") / "journal.jsonl"; }

void Append(const std::string& call, const std::string& path, bool ok) {
  std::error_code ec;
  fs::create_directories(JournalPath().parent_path(), ec);
  const std::string line =
      json{{"call", call}, {"path", path}, {"process", uint32_t(::getpid())}, {"ok", ok}}.dump() + "\n";
  // The journal is a trace: a line it cannot take changes no call's answer,
  // but it is said, and never left cut.
  std::string message;
  if (!AppendRecord(JournalPath(), line, &message)) std::fprintf(stderr, "driver store: %s\n", message.c_str());
}

// "oem<digits>.inf" without regard to case.
bool IsOemInfName(const std::string& name) {
  std::string lower;
  for (char c : name) lower += char(std::tolower(static_cast<unsigned char>(c)));
  if (lower.size() < 8 || lower.compare(0, 3, "oem") != 0 || lower.compare(lower.size() - 4, 4, ".inf") != 0)
    return false;
  const std::string digits = lower.substr(3, lower.size() - 7);
  return !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

fs::path DriverStore::InfDirectory() { return Machine::WindowsDirectory() / "inf"; }

bool DiUninstallDriverW(WindowHandle, std::u16string_view infPath, uint32_t flags, bool* needReboot) {
  if (needReboot) *needReboot = false;
  const fs::path path = PathFromWide(infPath);
  std::error_code ec;
  const bool inStore =
      fs::equivalent(path.parent_path(), DriverStore::InfDirectory(), ec) && IsOemInfName(path.filename().string());
  bool ok = false;
  if (flags != 0 || !inStore) {
    SetLastError(kErrorInvalidParameter);
  } else if (!fs::remove(path, ec)) {
    SetLastError(kErrorFileNotFound);
  } else {
    ok = true;
  }
  Append("DiUninstallDriverW", path.string(), ok);
  return ok;
}

bool DriverStore::AddPackage(const fs::path& inf, fs::path* installed) {
  std::error_code ec;
  fs::create_directories(InfDirectory(), ec);
  // The package is copied whole beside the store's names first, then linked
  // in under the first free "oem<N>.inf": a full disk leaves no cut package,
  // and a name another process takes meanwhile is skipped, not a failure.
  std::FILE* in = OpenRegularFile(inf);
  ReplacementFile copy;
  bool whole = in && copy.Open(InfDirectory() / "oem.inf", 0644);
  std::vector<char> buffer(1 << 16);
  while (whole) {
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
    if (n > 0 && !copy.Write(buffer.data(), n)) whole = false;
    if (n < buffer.size()) {
      whole = whole && !std::ferror(in);
      break;
    }
  }
  if (in) std::fclose(in);
  if (!whole) {
    copy.Discard();
    Append("AddPackage", inf.string(), false);
    SetLastError(kErrorAccessDenied);
    return false;
  }
  for (int n = 0; n < 100000; ++n) {
    const fs::path target = InfDirectory() / ("oem" + std::to_string(n) + ".inf");
    if (fs::exists(target, ec)) continue;
    const int error = copy.LinkAs(target);
    if (error == EEXIST) continue;  // taken since the check
    Append("AddPackage", target.string(), error == 0);
    if (error != 0) {
      SetLastError(kErrorAccessDenied);
      return false;
    }
    if (installed) *installed = target;
    return true;
  }
  SetLastError(kErrorFileExists);  // every name is taken
  return false;
}

std::vector<DriverStore::Call> DriverStore::Journal() {
  std::vector<Call> calls;
  std::istringstream in(ReadInput(JournalPath(), InputKind::kStateFile).value_or(""));
  for (std::string line; std::getline(in, line);) {
    json j = json::parse(line, nullptr, false);
    if (!j.is_object()) continue;
    calls.push_back({j.value("call", ""), j.value("path", ""), j.value("process", 0u), j.value("ok", false)});
  }
  return calls;
}

}  // namespace qv::platform
