// qvemu-printer: runs a printer emulator until interrupted and prints one line
// per received job (connection, declared length, bytes received, hash).
//   qvemu-printer [address [port [stream]]]   default host 2 of the process's own block, 48000
//   qvemu-printer usb PORT [silent]
//   qvemu-printer --model qvrmax|qvr5sp|qvr5|qvr2 [address]   default as above
// The default address is the process's own (qvtest::LoopbackAddress(2)), so
// emulators started side by side never share one; --help says more.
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
#include <vector>

#include "platform/program_options.h"
#include "platform/spooler.h"
#include "qvemu/bidi_printer.h"
#include "qvemu/control_printer.h"
#include "qvemu/model_profiles.h"
#include "qvemu/printer_emulator.h"
#include "qvtest/loopback.h"

namespace {
// Picks one of three emulators from the arguments and serves it until a signal sets g_stop. main
// parses and checks the arguments, then hands over to ServeUsb or ServeModel or runs the plain job
// listener itself. The three loops share one pattern: wait a short time for the next job, fetch
// the full list, print the entries not shown yet and look at g_stop again. After the loop the
// emulator is stopped and the exit code is 0.
constexpr int kExitUsage = qv::platform::kExitUsage;
// The handler does nothing but set this flag, as little else is allowed in a signal handler;
// volatile makes the loops read it afresh.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// Answers, and the silent shape if asked for, are set before StartDevice, so the first request
// already meets them. Returns 1 when the endpoint cannot be served.
int ServeUsb(const std::string& port, bool silent) {
  qvemu::bidi::BidiPrinter printer;
  printer.SetAnswer(27, {qvemu::bidi::AnswerItem{0, std::vector<uint8_t>(32, 0)}});
  std::vector<uint8_t> ids(46, 0);
  // The 18 digits fill bytes 4 to 21 and the name bytes 22 to 29. Both are copied without a
  // terminator; the rest of the 46 bytes stays zero.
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
    // The result is not needed, because the list is fetched after a timeout as well. The 200 ms
    // limit bounds how long a stop request goes unnoticed here.
    printer.emulator().WaitForJobs(shown + 1, qvemu::Millis(200));
    auto requests = printer.Requests();
    for (; shown < requests.size(); ++shown) {
      std::string items;
      // The comma goes in front of every id but the first, so items 27 and 108 print as 27,108.
      for (const auto& item : requests[shown].items) items += (items.empty() ? "" : ",") + std::to_string(item.id);
      std::printf("request %zu: stamp %u items %s length %zu\n", shown, requests[shown].stamp, items.c_str(),
                  requests[shown].length);
    }
    // Output to a pipe or file is block-buffered, so without the flush a program reading these
    // lines would get them late.
    std::fflush(stdout);
  }
  printer.Stop();
  return 0;
}
// Puts two printers on the same address, one for jobs and one for control requests, and prints
// what both receive from a single loop. An unknown key gives the usage exit code, a failed listen
// 1.
int ServeModel(const std::string& key, const std::string& address) {
  const auto model = qvemu::bidi::ModelFromKey(key);
  if (!model) {
    std::fprintf(stderr, "unknown model %s (qvrmax, qvr5sp, qvr5, qvr2)\n", key.c_str());
    return kExitUsage;
  }
  const auto& profile = qvemu::bidi::Profile(*model);
  qvemu::bidi::BidiPrinter job(address);
  qvemu::bidi::ControlPrinter control(address);
  // Both are set up from the profile before either starts, so no early connection finds them
  // unconfigured.
  qvemu::bidi::ServeBidi(job, profile);
  qvemu::bidi::ServeControl(control, profile);
  if (int rc = job.Start(); rc != 0) {
    std::fprintf(stderr, "cannot listen on %s:%u (error %d)\n", address.c_str(), qvemu::kJobPort, rc);
    return 1;
  }
  // By now the job printer is already listening; the early return leaves its shutdown to its
  // destructor.
  if (int rc = control.Start(); rc != 0) {
    std::fprintf(stderr, "cannot listen on %s:%u (error %d)\n", address.c_str(), qvemu::bidi::kControlPort, rc);
    return 1;
  }
  std::printf("serving %s at %s:%u and %s:%u\n", profile.key, address.c_str(), job.emulator().port(), address.c_str(),
              control.emulator().port());
  std::fflush(stdout);
  size_t shownJob = 0, shownControl = 0;
  while (!g_stop) {
    // Only the control side is waited on. A job request does not end the wait, so it can be
    // printed up to 100 ms late; a longer timeout would delay those lines further.
    control.emulator().WaitForJobs(shownControl + 1, qvemu::Millis(100));
    const auto requests = job.Requests();
    for (; shownJob < requests.size(); ++shownJob) {
      std::string items;
      for (const auto& item : requests[shownJob].items) items += (items.empty() ? "" : ",") + std::to_string(item.id);
      std::printf("request %zu: stamp %u items %s length %zu\n", shownJob, requests[shownJob].stamp, items.c_str(),
                  requests[shownJob].length);
    }
    const auto controls = control.Requests();
    // The command is padded to four hex digits: 0x1A prints as 001A.
    for (; shownControl < controls.size(); ++shownControl)
      std::printf("control %zu: command %04X length %zu\n", shownControl, controls[shownControl].command,
                  controls[shownControl].payload.size());
    std::fflush(stdout);
  }
  // Both lists were last printed before g_stop was seen, so requests that arrive after that pass
  // are not shown.
  control.Stop();
  job.Stop();
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  std::string model;
  std::vector<std::string> rest;
  qv::platform::ProgramOptions args(
      "qvemu-printer",
      "Runs a printer emulator until interrupted (Ctrl-C, SIGTERM) and prints one line per request it takes. "
      "Three forms: \"qvemu-printer [ADDRESS [PORT [stream]]]\" takes jobs on the job port (framed by their job "
      "header, or \"stream\": the whole connection) and prints each job's connection, declared length, bytes "
      "and hash; \"qvemu-printer usb PORT [silent]\" serves the device endpoint of the spooler port PORT of the "
      "machine root QVR_MACHINE_ROOT as a USB printer (status and identifiers answered; \"silent\" answers "
      "nothing); \"qvemu-printer --model KEY [ADDRESS]\" serves a sister model's job port (48000) and control "
      "port (48001).");
  // At most three positional arguments are taken, which is why the checks below look no further
  // than rest[2].
  args.Text("--model", "KEY", "serve the sister model KEY: qvrmax, qvr5sp, qvr5 or qvr2", &model)
      .Arguments("ARGUMENT", "ADDRESS [PORT [stream]], or usb PORT [silent] (see above)", &rest, 3)
      .Exit(0, "it was interrupted and stopped")
      .Exit(1, "it cannot listen on its address and port (another program holds them) or serve the device")
      .Note(
          "ADDRESS is a loopback address; by default host 2 of a 127.X.Y.0/24 block that no other live process "
          "holds (claimed under /tmp/qv-loopback-blocks, QV_LOOPBACK_LOCK_DIR), so emulators started side by "
          "side each get their own; the first line printed names it. PORT is 48000 by default.");
  int status = 0;
  // When Parse returns false there is nothing to serve, and status holds the exit code it chose.
  if (!args.Parse(argc, argv, &status)) return status;
  // Installed before any form starts serving, so that an interrupt ends the loop and reaches the
  // Stop calls instead of killing the process.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  if (!model.empty()) {
    // In this form the only positional argument is the address; a port is refused, as both ports
    // are fixed.
    if (rest.size() > 1) return args.UsageError("--model takes at most one ADDRESS");
    return args.End(ServeModel(model, rest.empty() ? qvtest::LoopbackAddress(2) : rest[0]));
  }
  // This word is tested before the address is read, so it cannot serve as an address.
  if (!rest.empty() && rest[0] == "usb") {
    if (rest.size() < 2) return args.UsageError("usb needs the spooler port PORT");
    if (rest.size() > 2 && rest[2] != "silent") return args.UsageError("usb PORT takes only \"silent\" after it");
    // The check above let only "silent" through as third argument, so its presence is enough to
    // decide.
    return args.End(ServeUsb(rest[1], rest.size() > 2));
  }
  const std::string address = rest.empty() ? qvtest::LoopbackAddress(2) : rest[0];
  long port = qvemu::kJobPort;
  if (rest.size() > 1) {
    char* end = nullptr;
    port = std::strtol(rest[1].c_str(), &end, 10);
    // strtol returns 0 for an empty string with end at the terminator, hence the separate test. In
    // "80x" end stops at the x, and a number too large for long comes back as the largest or
    // smallest long, which the range test refuses.
    if (rest[1].empty() || *end || port < 0 || port > 65535)
      return args.UsageError("PORT: \"" + rest[1] + "\" is not a whole number from 0 to 65535");
  }
  if (rest.size() > 2 && rest[2] != "stream") return args.UsageError("after PORT only \"stream\" may follow");
  const bool stream = rest.size() > 2;
  qvemu::PrinterEmulator emu(address, static_cast<uint16_t>(port),
                             stream ? qvemu::Framing::kStream : qvemu::Framing::kJobHeader);
  // The lines printed below need just the counts and the hash, so the job data is not kept and
  // large jobs do not pile up in memory.
  emu.SetKeepData(false);
  if (int rc = emu.Start(); rc != 0) {
    std::fprintf(stderr, "cannot listen on %s:%ld (error %d)\n", address.c_str(), port, rc);
    return args.End(1);
  }
  // Prints the port really bound, not the one asked for: with PORT 0 the system picks it, and this
  // line is how the user learns it.
  std::printf("listening on %s:%u\n", address.c_str(), emu.port());
  std::fflush(stdout);
  size_t shown = 0;
  while (!g_stop) {
    emu.WaitForJobs(shown + 1, qvemu::Millis(200));
    // Jobs returns a copy, so printing does not hold up the connection threads. The index shown
    // doubles as the job number and as the mark of what is already printed.
    auto jobs = emu.Jobs();
    for (; shown < jobs.size(); ++shown) {
      const auto& j = jobs[shown];
      // The casts match %llu and %llx, since uint64_t may be a different type of the same width;
      // the two flags print as 0 or 1.
      std::printf("job %zu: connection %zu framed %d declared %u received %llu complete %d hash %016llx\n", shown,
                  j.connection, j.framed, j.declaredLength, static_cast<unsigned long long>(j.received), j.complete,
                  static_cast<unsigned long long>(j.hash));
    }
    std::fflush(stdout);
  }
  emu.Stop();
  return 0;
}
