// The spooler's test bench: what tests, benchmarks and the emulator use to set
// up a machine's spooler and look at what it did. Product code never links this
// (library qv_platform_spooler_bench); it calls platform/spooler.h only.
//
// Contract: every call works on the same store as the host calls (so another
// process sees its effect) and reports failure through SpoolerLastError().
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spooler.h"

namespace qv::platform {

// Faults a printer shows on purpose (for tests of the error paths).
struct PrinterFaults {
  bool startDoc = false, startPage = false, endPage = false, endDoc = false;
  int64_t failWriteAt = -1;   // 0-based WritePrinter call of a job that fails
  int64_t shortWriteAt = -1;  // that call accepts only shortWriteBytes
  uint32_t shortWriteBytes = 0;
};

// How a printer behaves beyond its host record. A new printer has the defaults.
struct PrinterBehaviour {
  // Opening with administer rights is refused to every caller.
  bool refuseFullAccess = false;
  // Finished jobs wait in the queue until DeliverJob (a printer that never completes).
  bool holdJobs = false;
  // Printed jobs stay in the queue with the printed status.
  bool retainJobs = false;
  PrinterFaults faults;
};

// A finished job as the spooler kept it, with what became of its delivery.
struct JobCapture {
  JobInfo job;
  std::vector<uint32_t> writes;  // byte counts of the WritePrinter calls (the first 4096)
  uint64_t writeCount = 0;
  bool ended = false;  // EndDocPrinter was reached (not aborted)
  bool delivered = false;
  std::string deliveryError;  // why the delivery failed
  std::filesystem::path dataPath;
};

class SpoolerBench {
 public:
  // --- Seeding ---
  // Replaces every host field of the printer of that name (1801 unknown);
  // its behaviour stays.
  static bool UpdatePrinter(const PrinterInfo& printer);
  // Sets a printer data value without a handle.
  static bool SeedPrinterData(std::string_view printer, std::string_view value, PrinterDataValue data);
  static bool SetBehaviour(std::string_view printer, const PrinterBehaviour& behaviour);  // 1801 unknown
  static bool GetBehaviour(std::string_view printer, PrinterBehaviour* out);              // 1801 unknown
  // The n-th call (1-based, counted from now by every process of the
  // machine) of a named host call ("EnumPrinters", "OpenPrinter",
  // "AddMonitor"...) fails with error; size probes count as calls. A later
  // line for the same call replaces the earlier one; ClearCallFaults forgets all.
  static bool FailCall(std::string_view call, uint32_t nth, uint32_t error);
  static void ClearCallFaults();
  // Process-wide; default: administrator.
  static void SetCallerIsAdministrator(bool admin);
  // Delivery time-out for device and network ports (default 5000 ms), process-wide.
  static void SetDeliveryTimeout(uint32_t ms);
  // The most a USB device's answer to one job may hold (default 16 MiB), process-wide.
  static void SetDeviceAnswerBudget(uint64_t bytes);

  // --- Held queues ---
  // Delivers a finished job that waits in its queue (87 unknown job).
  static bool DeliverJob(uint32_t id);

  // --- Inspection ---
  // The latest 64 finished or aborted jobs, oldest first (of one printer, when named).
  static std::vector<JobCapture> Captures(std::string_view printer = {});
  static std::vector<uint8_t> ReadCapture(const JobCapture& capture);
  // Takes (and removes) what the device on a USB port answered to delivered jobs.
  static std::vector<uint8_t> TakeDeviceAnswer(std::string_view port);
};

}  // namespace qv::platform
