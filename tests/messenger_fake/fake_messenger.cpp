// qv_fake_messenger: the messenger's loop without a desktop, for tests.
//
//   qv_fake_messenger <out dir> [normal | late=<ms> | never | die]
//
// Creates the five objects as the messenger does (ending at once when the
// presence mutex already exists), writes "<out dir>/ready", then serves
// requests: waits for the message or terminal event, resets the message event,
// reads the request file under the communication mutex and records the 2024
// bytes read as "<out dir>/request-<n>.bin" and, once it answers, the time of
// the answer (CLOCK_MONOTONIC, nanoseconds) in "<out dir>/answer-<n>". Modes:
// normal answers at once; late=<ms> answers after that delay; never reads
// requests but never answers; die ends the process right after reading the
// first request, as a messenger killed mid-request. The terminal event ends it.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/machine.h"
#include "platform/last_error.h"
#include "platform/sync.h"

namespace {

using namespace qv::platform;

void WriteWhole(const std::filesystem::path& path, const void* data, size_t size) {
  std::filesystem::path tmp = path.string() + ".part";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(static_cast<const char*>(data), std::streamsize(size));
  }
  std::filesystem::rename(tmp, path);
}

// Reads up to 2024 bytes of the request file into a zeroed record; -1 when it cannot be opened.
int ReadRequestFile(unsigned char (&record)[2024]) {
  std::memset(record, 0, sizeof record);
  std::ifstream f(Machine::WindowsDirectory() / "qvdata.qvd", std::ios::binary);
  if (!f) return -1;
  f.read(reinterpret_cast<char*>(record), sizeof record);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qv_fake_messenger <out dir> [normal|late=<ms>|never|die]\n");
    return 2;
  }
  std::filesystem::path out = argv[1];
  std::string mode = argc > 2 ? argv[2] : "normal";
  int lateMs = mode.rfind("late=", 0) == 0 ? std::atoi(mode.c_str() + 5) : 0;

  SyncHandle presence = CreateMutex("Global\\QVR800_RurOza_Mutex");
  if (!presence) return 1;
  if (GetLastError() == kErrorAlreadyExists) {
    CloseHandle(presence);
    return 0;
  }
  SyncHandle communication = CreateMutex("Global\\QVR800_Communication_Mutex");
  SyncHandle terminal = CreateEvent("Global\\QVR800_TerminalEvent");
  SyncHandle message = CreateEvent("Global\\QVR800_MessageEvent");
  SyncHandle answer = CreateEvent("Global\\QVR800_RetMessageEvent");
  if (!communication || !terminal || !message || !answer) return 1;
  ResetEvent(terminal);
  ResetEvent(message);
  ResetEvent(answer);
  WriteWhole(out / "ready", "1", 1);

  int served = 0;
  bool end = false;
  while (!end) {
    SyncHandle both[] = {message, terminal};
    if (WaitForMultipleObjects(2, both, false, kInfinite) == kWaitFailed) break;
    if (WaitForSingleObject(terminal, 0) == kWaitObject0) {
      ResetEvent(terminal);
      end = true;
    }
    if (WaitForSingleObject(message, 0) != kWaitObject0) continue;
    ResetEvent(message);
    unsigned char record[2024];
    WaitForSingleObject(communication, kInfinite);
    int read = ReadRequestFile(record);
    ReleaseMutex(communication);
    ++served;
    if (read == 0) WriteWhole(out / ("request-" + std::to_string(served) + ".bin"), record, sizeof record);
    if (mode == "die") _exit(3);
    if (mode == "never") continue;
    if (lateMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(lateMs));
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::string stamp = std::to_string(int64_t(now.tv_sec) * 1000000000 + now.tv_nsec);
    WriteWhole(out / ("answer-" + std::to_string(served)), stamp.data(), stamp.size());
    SetEvent(answer);
  }
  CloseHandle(communication);
  CloseHandle(terminal);
  CloseHandle(message);
  CloseHandle(answer);
  CloseHandle(presence);
  return 0;
}
