// A printer handle's state: what it names, its rights and the job in progress.
// Opened and closed by printers.cpp; the job calls (jobs.cpp) fill the job part.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/checked_file.h"
#include "platform/held_file.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"

namespace qv::platform {

struct SpoolHandle {
  enum class Kind { kPrinter, kXcvPort, kXcvMonitor } kind = Kind::kPrinter;
  std::string name;  // printer, port or monitor
  uint32_t access = 0;
  // The job in progress (jobId 0: none).
  uint32_t jobId = 0;
  bool pageOpen = false;
  PrinterFaults faults;  // the printer's faults as the job started
  // The job's claim (spool::JobHolderPath): the job counts as alive while any
  // descriptor of it is open, in this process or a forked child that carries
  // the handle on; released once the job is over.
  HeldFile holder;
  std::unique_ptr<CheckedFile> data;
  // Accepted bytes not yet in the spool file: the writes of a job come in
  // small pieces, and the file gets them in few large writes. Nobody reads
  // the spool file before the job ends, so the data are flushed at its end.
  std::vector<char> pending;
  uint64_t size = 0;
  uint32_t pages = 0;
  uint64_t writeCount = 0;
  std::vector<uint32_t> writes;
};

}  // namespace qv::platform
