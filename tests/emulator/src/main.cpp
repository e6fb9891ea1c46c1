// qvemu-printer: runs a printer emulator until interrupted and prints one line
// per received job (connection, declared length, bytes received, hash).
//   qvemu-printer [address [port [stream]]]   default 127.0.0.2 48000
//   qvemu-printer usb PORT [silent]
//   qvemu-printer --model qvrmax|qvr5sp|qvr5|qvr2 [address]   default 127.0.0.2
// The USB mode serves the device endpoint of the spooler port PORT on the
// machine root ($QVR_MACHINE_ROOT) as a USB printer: status (item 27) and
// identifiers (item 108) are answered, every request is printed as
// "request N: stamp S items I,J length L"; "silent" takes requests and answers nothing.
// The model mode serves a sister model's profile on the job port (48000) and
// the control port (48001) and prints "control N: command C length L" per
// control request.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/spooler.h"
#include "qvemu/bidi_printer.h"
#include "qvemu/control_printer.h"
#include "qvemu/model_profiles.h"
#include "qvemu/printer_emulator.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

int ServeUsb(const std::string& port, bool silent) {
  qvemu::bidi::BidiPrinter printer;
  printer.SetAnswer(27, {qvemu::bidi::AnswerItem{0, std::vector<uint8_t>(32, 0)}});
  std::vector<uint8_t> ids(46, 0);
  std::memcpy(&ids[4], "000000000000000001", 18);
  std::memcpy(&ids[22], "EMULATED", 8);
  printer.SetAnswer(108, {qvemu::bidi::AnswerItem{60, ids}});
  if (silent) {
    qvemu::bidi::Shape shape;
    shape.silent = true;
    printer.SetShape(shape);
  }
  const auto endpoint = qv::platform::Spooler::DeviceEndpoint(port);
  if (int rc = printer.StartDevice(endpoint); rc != 0) {
    std::fprintf(stderr, "cannot serve %s (error %d)\n", endpoint.c_str(), rc);
    return 1;
  }
  std::printf("serving %s at %s\n", port.c_str(), endpoint.c_str());
  std::fflush(stdout);
  size_t shown = 0;
  while (!g_stop) {
    printer.emulator().WaitForJobs(shown + 1, qvemu::Millis(200));
    auto requests = printer.Requests();
    for (; shown < requests.size(); ++shown) {
      std::string items;
      for (const auto& item : requests[shown].items) items += (items.empty() ? "" : ",") + std::to_string(item.id);
      std::printf("request %zu: stamp %u items %s length %zu\n", shown, requests[shown].stamp, items.c_str(),
                  requests[shown].length);
    }
    std::fflush(stdout);
  }
  printer.Stop();
  return 0;
}
int ServeModel(const std::string& key, const std::string& address) {
  const auto model = qvemu::bidi::ModelFromKey(key);
  if (!model) {
    std::fprintf(stderr, "unknown model %s (qvrmax, qvr5sp, qvr5, qvr2)\n", key.c_str());
    return 2;
  }
  const auto& profile = qvemu::bidi::Profile(*model);
  qvemu::bidi::BidiPrinter job(address);
  qvemu::bidi::ControlPrinter control(address);
  qvemu::bidi::ServeBidi(job, profile);
  qvemu::bidi::ServeControl(control, profile);
  if (int rc = job.Start(); rc != 0) {
    std::fprintf(stderr, "cannot listen on %s:%u (error %d)\n", address.c_str(), qvemu::kJobPort, rc);
    return 1;
  }
  if (int rc = control.Start(); rc != 0) {
    std::fprintf(stderr, "cannot listen on %s:%u (error %d)\n", address.c_str(), qvemu::bidi::kControlPort, rc);
    return 1;
  }
  std::printf("serving %s at %s:%u and %s:%u\n", profile.key, address.c_str(), job.emulator().port(), address.c_str(),
              control.emulator().port());
  std::fflush(stdout);
  size_t shownJob = 0, shownControl = 0;
  while (!g_stop) {
    control.emulator().WaitForJobs(shownControl + 1, qvemu::Millis(100));
    const auto requests = job.Requests();
    for (; shownJob < requests.size(); ++shownJob) {
      std::string items;
      for (const auto& item : requests[shownJob].items) items += (items.empty() ? "" : ",") + std::to_string(item.id);
      std::printf("request %zu: stamp %u items %s length %zu\n", shownJob, requests[shownJob].stamp, items.c_str(),
                  requests[shownJob].length);
    }
    const auto controls = control.Requests();
    for (; shownControl < controls.size(); ++shownControl)
      std::printf("control %zu: command %04X length %zu\n", shownControl, controls[shownControl].command,
                  controls[shownControl].payload.size());
    std::fflush(stdout);
  }
  control.Stop();
  job.Stop();
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  if (argc > 1 && std::string(argv[1]) == "usb") {
    if (argc < 3) {
      std::fprintf(stderr, "usage: qvemu-printer usb PORT [silent]\n");
      return 2;
    }
    return ServeUsb(argv[2], argc > 3 && std::string(argv[3]) == "silent");
  }
  if (argc > 1 && std::string(argv[1]) == "--model") {
    if (argc < 3) {
      std::fprintf(stderr, "usage: qvemu-printer --model qvrmax|qvr5sp|qvr5|qvr2 [address]\n");
      return 2;
    }
    return ServeModel(argv[2], argc > 3 ? argv[3] : "127.0.0.2");
  }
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
