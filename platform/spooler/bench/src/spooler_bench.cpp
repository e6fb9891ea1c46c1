// The spooler's test bench: seeding, behaviour, held queues and inspection,
// on the store the host calls use.
#include "platform/spooler_bench.h"

#include <iterator>

#include "jobs.h"
#include "queue.h"
#include "platform/file_door.h"
#include "store.h"

namespace fs = std::filesystem;

namespace qv::platform {

using namespace spool;

bool SpoolerBench::UpdatePrinter(const PrinterInfo& printer) {
  StoreSession store;
  if (!store.Ready()) return false;
  // The pointer refers into the session's document, so edits through it stay in memory until Save;
  // the early returns change nothing.
  json* p = FindByName(store.doc["printers"], printer.name);
  if (!p) return Fail(kErrorInvalidPrinterName);
  // Behaviour is stored in the same JSON record as the host fields, so it must be read out before
  // the assignment below replaces the whole record, and put back afterwards.
  const PrinterBehaviour behaviour = BehaviourFrom(*p);
  *p = ToJson(printer);
  PutBehaviour(*p, behaviour);
  return store.Save();
}

bool SpoolerBench::SeedPrinterData(std::string_view printer, std::string_view value, PrinterDataValue data) {
  return PutPrinterData(printer, value, data);
}

bool SpoolerBench::SetBehaviour(std::string_view printer, const PrinterBehaviour& behaviour) {
  StoreSession store;
  if (!store.Ready()) return false;
  json* p = FindByName(store.doc["printers"], printer);
  if (!p) return Fail(kErrorInvalidPrinterName);
  PutBehaviour(*p, behaviour);
  return store.Save();
}

bool SpoolerBench::GetBehaviour(std::string_view printer, PrinterBehaviour* out) {
  StoreReader store;
  // An unreadable store is reported as invalid data here, so that it isn't mistaken for an unknown
  // printer (1801).
  if (store.Unreadable()) return Fail(kErrorInvalidData);
  const json* p = FindByName(store.doc()["printers"], printer);
  if (!p) return Fail(kErrorInvalidPrinterName);
  *out = BehaviourFrom(*p);
  return true;
}

bool SpoolerBench::FailCall(std::string_view call, uint32_t nth, uint32_t error) {
  return SetCallFault(call, nth, error);
}
// The spool:: qualifier is required: inside the class the bare name finds this member first, and
// the call would recurse without end.
void SpoolerBench::ClearCallFaults() { spool::ClearCallFaults(); }

void SpoolerBench::SetCallerIsAdministrator(bool admin) { spool::SetCallerIsAdministrator(admin); }
void SpoolerBench::SetDeliveryTimeout(uint32_t ms) { SetDeliveryTimeoutMs(ms); }
void SpoolerBench::SetDeviceAnswerBudget(uint64_t bytes) { spool::SetDeviceAnswerBudget(bytes); }

bool SpoolerBench::DeliverJob(uint32_t id) { return Deliver(id); }

std::vector<JobCapture> SpoolerBench::Captures(std::string_view printer) {
  std::vector<JobCapture> out;
  for (const json& c : ReadCaptures()) {
    JobCapture cap;
    cap.job = JobFrom(c.value("job", json::object()));
    // An empty name lets every job through; otherwise the match is exact, including case. Skipping
    // keeps the order ReadCaptures gave.
    if (!printer.empty() && cap.job.printer != printer) continue;
    // A key absent from the record takes the given default, so a capture without "writes" yields
    // an empty list.
    cap.writes = c.value("writes", std::vector<uint32_t>{});
    cap.writeCount = c.value("writeCount", uint64_t(0));
    cap.ended = c.value("ended", false);
    cap.delivered = c.value("delivered", false);
    cap.deliveryError = c.value("deliveryError", "");
    cap.dataPath = c.value("dataPath", "");
    out.push_back(std::move(cap));
  }
  return out;
}

std::vector<uint8_t> SpoolerBench::ReadCapture(const JobCapture& capture) {
  // A failed read becomes an empty result, so callers can't tell it from a job that held no bytes.
  const std::string bytes = ReadInput(capture.dataPath, InputKind::kPrintData).value_or("");
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<uint8_t> SpoolerBench::TakeDeviceAnswer(std::string_view port) { return Spooler::TakeDeviceAnswer(port); }

}  // namespace qv::platform
