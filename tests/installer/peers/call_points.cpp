// A preload for DrvSetup that stops the run at a chosen call: it stands in for
// the platform calls that change the machine (the spooler's SetPrinter,
// DeleteMonitor and AddMonitor, CopyFileW), counts them, and forwards each
// to the platform's own.
//
//   QV_KILL_AT=<call>:<n>:<before|after>   SIGKILL itself at the n-th call
//   QV_PAUSE_AT=<call>:<n>:<before|after>:<folder>
//                                          creates <folder>/paused there and
//                                          waits (at most 60 s) for <folder>/go
//
// <call> is SetPrinter, DeleteMonitor, AddMonitor or CopyFileW; n counts from 1.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "platform/files.h"
#include "platform/spooler.h"

namespace {

namespace fs = std::filesystem;

struct Point {
  std::string call;
  int nth = 0;
  bool after = false;
  std::string folder;  // pause points only
};

bool ParsePoint(const char* text, Point* out) {
  if (!text || !*text) return false;
  std::string_view rest(text);
  std::string_view parts[4];
  int n = 0;
  while (n < 4) {
    const size_t colon = n < 3 ? rest.find(':') : std::string_view::npos;
    parts[n++] = rest.substr(0, colon);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  if (n < 3) return false;
  out->call = std::string(parts[0]);
  out->nth = std::atoi(std::string(parts[1]).c_str());
  out->after = parts[2] == "after";
  if (n == 4) out->folder = std::string(parts[3]);
  return out->nth > 0;
}

void Stop(const Point& kill, const Point& pause, std::string_view call, int count, bool after) {
  if (kill.call == call && kill.nth == count && kill.after == after) ::kill(::getpid(), SIGKILL);
  if (pause.call == call && pause.nth == count && pause.after == after && !pause.folder.empty()) {
    std::ofstream(fs::path(pause.folder) / "paused") << ::getpid() << "\n";
    for (int i = 0; i < 600 && !fs::exists(fs::path(pause.folder) / "go"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Runs the platform's own function of the symbol self stands for, between the
// two stop points of its n-th call.
template <typename Fn, typename... Args>
bool Around(std::string_view call, std::atomic<int>& counter, Fn* self, Args&&... args) {
  static const Point kill = [] {
    Point p;
    ParsePoint(std::getenv("QV_KILL_AT"), &p);
    return p;
  }();
  static const Point pause = [] {
    Point p;
    ParsePoint(std::getenv("QV_PAUSE_AT"), &p);
    return p;
  }();
  Dl_info info{};
  Fn* next = nullptr;
  if (dladdr(reinterpret_cast<void*>(self), &info) && info.dli_sname)
    next = reinterpret_cast<Fn*>(dlsym(RTLD_NEXT, info.dli_sname));
  if (!next) {
    std::fprintf(stderr, "call points: no platform function behind %.*s\n", int(call.size()), call.data());
    std::abort();
  }
  const int count = ++counter;
  Stop(kill, pause, call, count, false);
  const bool result = next(std::forward<Args>(args)...);
  Stop(kill, pause, call, count, true);
  return result;
}

std::atomic<int> g_setPrinter{0}, g_deleteMonitor{0}, g_addMonitor{0}, g_copyFile{0};

}  // namespace

namespace qv::platform {

__attribute__((visibility("default"))) bool Spooler::SetPrinter(PrinterHandle h, const PrinterInfo& info) {
  return Around("SetPrinter", g_setPrinter, &Spooler::SetPrinter, h, info);
}

__attribute__((visibility("default"))) bool Spooler::DeleteMonitor(std::string_view name) {
  return Around("DeleteMonitor", g_deleteMonitor, &Spooler::DeleteMonitor, name);
}

__attribute__((visibility("default"))) bool Spooler::AddMonitor(const MonitorInfo& monitor) {
  return Around("AddMonitor", g_addMonitor, &Spooler::AddMonitor, monitor);
}

__attribute__((visibility("default"))) bool CopyFileW(std::u16string_view source, std::u16string_view target,
                                                      bool failIfExists) {
  return Around("CopyFileW", g_copyFile, &CopyFileW, source, target, failIfExists);
}

}  // namespace qv::platform
