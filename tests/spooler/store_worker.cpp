// qv-spooler-store-worker <mode> <name> <count>: one process working on the
// spooler store of the machine root in QVR_MACHINE_ROOT, for the tests of
// what the store promises to processes that share it.
//   jobs    print <count> jobs named "<name>-<i>" on the printer "Held" (it
//           keeps them), delete every third one again, and check after each
//           step that spooler.json is a whole JSON document. Prints
//           "kept <id>..." and "deleted <id>..." lines. Exit 3: a torn file.
//   churn   rewrite the comment of printer "Held" <count> times (or until killed).
//   limited with the largest file it may write held to the store's present
//           size: add printer "<name>" with a long comment (must fail with 29)
//           and seed a registry value (must throw). Exit 0 when both failed.
//   hold    start a job on printer <name> and print "started <id>", then wait
//           for a line on standard input, write "<name> data" and end the
//           job: "ended 1" (or "ended 0 <error>"). Exit 0 when it ended.
//   print   print one job "<name> data" on printer <name>: "printed <id>".
//   timed   as a host language's sender: a timer every 200 us whose handler
//           was installed without SA_RESTART, and <count> jobs "<name> job
//           <i>" on printer <name>. Prints "printed <id>..." and "failed
//           <error>..."; exit 0 when every job was answered success.
//   usb-add under the same timer, add <count> device nodes "<name>\<i>" to
//           the USB tree; "added <n>", exit 0 when every change was made.
//   end-killed  start a job on printer <name>, write "<name> whole job"
//           ("started <id>"), and end it with the process set to be killed at
//           its <count>th rename from there (the fault seam): "ended" when it
//           was not.
//   print-big  one job of <count> bytes on printer <name> (an end that
//           delivers for a while): "started <id>", then "ended 1".
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/fault_seam.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/usb/store.h"

namespace qp = qv::platform;
using qp::Spooler;

namespace {

bool StoreIsWhole() {
  std::ifstream in(qp::Machine::StateDirectory("spooler") / "spooler.json", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return nlohmann::json::accept(text);
}

uint32_t PrintJob(const std::string& document) {
  qp::PrinterHandle h = nullptr;
  if (!Spooler::OpenPrinter("Held", 0, &h)) return 0;
  qp::DocInfo doc;
  doc.document = document;
  uint32_t id = Spooler::StartDocPrinter(h, doc);
  uint32_t written = 0;
  if (id != 0 && !(Spooler::StartPagePrinter(h) &&
                   Spooler::WritePrinter(h, document.data(), uint32_t(document.size()), &written) &&
                   Spooler::EndPagePrinter(h) && Spooler::EndDocPrinter(h)))
    id = 0;
  Spooler::ClosePrinter(h);
  return id;
}

bool DeleteJob(uint32_t id) {
  qp::PrinterHandle h = nullptr;
  if (!Spooler::OpenPrinter("Held", 0, &h)) return false;
  const bool ok = Spooler::SetJob(h, id, qp::kJobControlDelete);
  Spooler::ClosePrinter(h);
  return ok;
}

int Jobs(const std::string& name, int count) {
  std::vector<uint32_t> kept, deleted;
  for (int i = 0; i < count; ++i) {
    const uint32_t id = PrintJob(name + "-" + std::to_string(i));
    if (id == 0) return 2;
    if (!StoreIsWhole()) return 3;
    if (i % 3 == 2) {
      if (!DeleteJob(id)) return 2;
      deleted.push_back(id);
      if (!StoreIsWhole()) return 3;
    } else {
      kept.push_back(id);
    }
  }
  std::printf("kept");
  for (uint32_t id : kept) std::printf(" %u", id);
  std::printf("\ndeleted");
  for (uint32_t id : deleted) std::printf(" %u", id);
  std::printf("\n");
  return 0;
}

int Churn(int count) {
  qp::PrinterHandle h = nullptr;
  if (!Spooler::OpenPrinter("Held", qp::kPrinterAllAccess, &h)) return 2;
  for (int i = 0; i < count; ++i) {
    qp::PrinterInfo info;
    if (!Spooler::GetPrinter(h, &info)) return 2;
    info.comment = "comment " + std::to_string(i) + std::string(size_t(i % 7) * 100, 'c');
    if (!Spooler::SetPrinter(h, info)) return 2;
  }
  Spooler::ClosePrinter(h);
  return 0;
}

int Limited(const std::string& name) {
  const auto store = qp::Machine::StateDirectory("spooler") / "spooler.json";
  std::error_code ec;
  const auto size = std::filesystem::file_size(store, ec);
  if (ec) return 2;
  ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails (EFBIG) instead of ending the process
  const rlimit limit{static_cast<rlim_t>(size), static_cast<rlim_t>(size)};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
  qp::PrinterInfo p;
  p.name = name;
  p.driver = "Velmora QVR800";
  p.port = "QVR800FPort:";
  p.comment = std::string(4096, 'x');
  const bool added = Spooler::AddPrinter(p);
  const uint32_t error = qp::SpoolerLastError();
  bool seeded = true;
  try {
    qp::Registry().SetString(qp::RegistryView::k64, "SOFTWARE\\Velmora\\QVR800 Tools", "Big", std::string(8192, 'r'));
  } catch (const std::runtime_error&) {
    seeded = false;
  }
  std::printf("added %d error %u seeded %d\n", added, error, seeded);
  return !added && error == qp::kErrorWriteFault && !seeded ? 0 : 1;
}

// A job held open across a pause the test controls (a sender in another
// pid namespace, for one).
int Hold(const std::string& printer) {
  qp::PrinterHandle h = nullptr;
  if (!Spooler::OpenPrinter(printer, 0, &h)) return 2;
  qp::DocInfo doc;
  doc.document = "held by " + printer;
  const uint32_t id = Spooler::StartDocPrinter(h, doc);
  if (id == 0) return 2;
  std::printf("started %u\n", id);
  std::fflush(stdout);
  char line[64];
  if (!std::fgets(line, sizeof line, stdin)) return 2;
  const std::string data = printer + " data";
  uint32_t written = 0;
  const bool ended =
      Spooler::WritePrinter(h, data.data(), uint32_t(data.size()), &written) && Spooler::EndDocPrinter(h);
  if (ended)
    std::printf("ended 1\n");
  else
    std::printf("ended 0 %u\n", qp::SpoolerLastError());
  Spooler::ClosePrinter(h);
  return ended ? 0 : 1;
}

int PrintOne(const std::string& printer) {
  qp::PrinterHandle h = nullptr;
  if (!Spooler::OpenPrinter(printer, 0, &h)) return 2;
  const std::string data = printer + " data";
  uint32_t written = 0;
  const uint32_t id = Spooler::StartDocPrinter(h, qp::DocInfo{});
  const bool ok =
      id != 0 && Spooler::WritePrinter(h, data.data(), uint32_t(data.size()), &written) && Spooler::EndDocPrinter(h);
  Spooler::ClosePrinter(h);
  if (!ok) return 1;
  std::printf("printed %u\n", id);
  return 0;
}

void OnTick(int) {}

// A timer that interrupts the process every 200 us, with a handler installed
// as host languages install theirs: without SA_RESTART, so a call that waits
// returns EINTR.
bool StartFastTimer() {
  struct sigaction action {};
  action.sa_handler = OnTick;
  action.sa_flags = 0;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGALRM, &action, nullptr) != 0) return false;
  const itimerval every{{0, 200}, {0, 200}};
  return ::setitimer(ITIMER_REAL, &every, nullptr) == 0;
}

uint32_t PrintOn(const std::string& printer, const std::string& data) {
  qp::PrinterHandle h = nullptr;
  if (!Spooler::OpenPrinter(printer, 0, &h)) return 0;
  uint32_t written = 0;
  uint32_t id = Spooler::StartDocPrinter(h, qp::DocInfo{data, "", "RAW"});
  if (id != 0 && !(Spooler::WritePrinter(h, data.data(), uint32_t(data.size()), &written) && Spooler::EndDocPrinter(h)))
    id = 0;
  Spooler::ClosePrinter(h);
  return id;
}

int Timed(const std::string& printer, int count) {
  if (!StartFastTimer()) return 2;
  std::vector<uint32_t> printed, failed;
  for (int i = 0; i < count; ++i) {
    const uint32_t id = PrintOn(printer, printer + " job " + std::to_string(i));
    if (id != 0)
      printed.push_back(id);
    else
      failed.push_back(qp::SpoolerLastError());
  }
  std::printf("printed");
  for (uint32_t id : printed) std::printf(" %u", id);
  std::printf("\nfailed");
  for (uint32_t error : failed) std::printf(" %u", error);
  std::printf("\n");
  return failed.empty() ? 0 : 1;
}

int UsbAdd(const std::string& name, int count) {
  if (!StartFastTimer()) return 2;
  int added = 0;
  for (int i = 0; i < count; ++i)
    added += qp::usb::UsbStore::AddDeviceNode({name + "\\" + std::to_string(i), true, std::nullopt, std::nullopt});
  std::printf("added %d\n", added);
  return added == count ? 0 : 1;
}

int EndKilled(const std::string& printer, int nth) {
  qp::PrinterHandle h = nullptr;
  if (!Spooler::OpenPrinter(printer, 0, &h)) return 2;
  const std::string data = printer + " whole job";
  uint32_t written = 0;
  const uint32_t id = Spooler::StartDocPrinter(h, qp::DocInfo{});
  if (id == 0 || !Spooler::WritePrinter(h, data.data(), uint32_t(data.size()), &written)) return 2;
  std::printf("started %u\n", id);
  std::fflush(stdout);
  qp::fault::Plan plan;
  plan.calls = qp::fault::Bit(qp::fault::Call::kRename);
  plan.nth = uint64_t(nth);
  plan.action = qp::fault::Action::kEnd;
  qp::fault::Arm(plan);
  const bool ended = Spooler::EndDocPrinter(h);
  qp::fault::Disarm();
  std::printf(ended ? "ended\n" : "failed %u\n", qp::SpoolerLastError());
  Spooler::ClosePrinter(h);
  return ended ? 0 : 1;
}

int PrintBig(const std::string& printer, int bytes) {
  qp::PrinterHandle h = nullptr;
  if (!Spooler::OpenPrinter(printer, 0, &h)) return 2;
  const uint32_t id = Spooler::StartDocPrinter(h, qp::DocInfo{});
  if (id == 0) return 2;
  std::string data(size_t(bytes), '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char('a' + i % 23);
  uint32_t written = 0;
  if (!Spooler::WritePrinter(h, data.data(), uint32_t(data.size()), &written)) return 2;
  std::printf("started %u\n", id);
  std::fflush(stdout);
  const bool ended = Spooler::EndDocPrinter(h);
  std::printf("ended %d\n", ended);
  Spooler::ClosePrinter(h);
  return ended ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: qv-spooler-store-worker jobs|churn|limited|hold|print|timed|usb-add|end-killed|print-big "
                 "<name> <count>\n");
    return 2;
  }
  const std::string mode = argv[1], name = argv[2];
  const int count = std::atoi(argv[3]);
  if (mode == "jobs") return Jobs(name, count);
  if (mode == "churn") return Churn(count);
  if (mode == "limited") return Limited(name);
  if (mode == "hold") return Hold(name);
  if (mode == "print") return PrintOne(name);
  if (mode == "timed") return Timed(name, count);
  if (mode == "usb-add") return UsbAdd(name, count);
  if (mode == "end-killed") return EndKilled(name, count);
  if (mode == "print-big") return PrintBig(name, count);
  return 2;
}
