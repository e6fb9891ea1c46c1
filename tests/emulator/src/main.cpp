// qvemu-printer: runs a printer emulator until interrupted and prints one line
// per received job (connection, declared length, bytes received, hash).
//   qvemu-printer [address [port [stream]]]   default 127.0.0.2 48000
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qvemu/printer_emulator.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  std::string address = argc > 1 ? argv[1] : "127.0.0.2";
  long port = argc > 2 ? std::strtol(argv[2], nullptr, 10) : qvemu::kJobPort;
  bool stream = argc > 3 && std::string(argv[3]) == "stream";
  if (port < 0 || port > 65535) {
    std::fprintf(stderr, "bad port %ld\n", port);
    return 2;
  }
  qvemu::PrinterEmulator emu(address, static_cast<uint16_t>(port),
                             stream ? qvemu::Framing::kStream : qvemu::Framing::kJobHeader);
  emu.SetKeepData(false);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  if (int rc = emu.Start(); rc != 0) {
    std::fprintf(stderr, "cannot listen on %s:%ld (error %d)\n", address.c_str(), port, rc);
    return 1;
  }
  std::printf("listening on %s:%u\n", address.c_str(), emu.port());
  std::fflush(stdout);
  size_t shown = 0;
  while (!g_stop) {
    emu.WaitForJobs(shown + 1, qvemu::Millis(200));
    auto jobs = emu.Jobs();
    for (; shown < jobs.size(); ++shown) {
      const auto& j = jobs[shown];
      std::printf("job %zu: connection %zu framed %d declared %u received %llu complete %d hash %016llx\n", shown,
                  j.connection, j.framed, j.declaredLength, static_cast<unsigned long long>(j.received), j.complete,
                  static_cast<unsigned long long>(j.hash));
    }
    std::fflush(stdout);
  }
  emu.Stop();
  return 0;
}
