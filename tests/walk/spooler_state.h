// What the walks through the spooler look at in its state folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>
#include <system_error>

#include "platform/machine.h"
#include "platform/spooler.h"

namespace qvtest::walk {

// Whether a job's claim is left in the spooler's holders folder: a job whose
// end was recorded but whose delivery could not begin or be recorded keeps
// its claim, unheld, and the next call that tends the jobs carries it on.
inline bool SpoolerClaimsLeft() {
  std::error_code ec;
  const std::filesystem::path holders = qv::platform::Machine::StateDirectory("spooler") / "holders";
  for (std::filesystem::directory_iterator it(holders, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".held") return true;
  return false;
}

// One job spooled to a printer as a sender spools it: its start, one write of
// `data`, its end; a failed write or end is aborted. 0, or the failed call's
// code (-1 when it set none).
inline int32_t SpoolOneJob(const std::string& printer, const std::string& document, const void* data, uint32_t size) {
  namespace qp = qv::platform;
  qp::ScopedPrinter handle;
  if (!handle.Open(printer, qp::kPrinterAccessUse)) return int32_t(qp::SpoolerLastError());
  qp::DocInfo doc;
  doc.document = document;
  if (qp::Spooler::StartDocPrinter(handle.get(), doc) == 0) return int32_t(qp::SpoolerLastError());
  uint32_t written = 0;
  if (!qp::Spooler::WritePrinter(handle.get(), data, size, &written) || written != size ||
      !qp::Spooler::EndDocPrinter(handle.get())) {
    const int32_t error = int32_t(qp::SpoolerLastError());
    qp::Spooler::AbortPrinter(handle.get());
    return error != 0 ? error : -1;
  }
  return 0;
}

// Deletes a printer's jobs that are kept in error (their delivery failed), as
// the user of a print queue clears it: each listed job costs every later
// listing of the queue some calls, so a walk through a job road that lists
// the queue clears them before each run to keep its steps the same.
inline void DeleteJobsInError(const std::string& printer) {
  namespace qp = qv::platform;
  qp::ScopedPrinter handle;
  std::vector<qp::JobInfo> jobs;
  if (!handle.Open(printer, qp::kPrinterAccessAdminister) || !qp::Spooler::EnumJobs(handle.get(), &jobs)) return;
  for (const qp::JobInfo& job : jobs)
    if (job.status & qp::kJobStatusError) (void)qp::Spooler::SetJob(handle.get(), job.id, qp::kJobControlDelete);
}

}  // namespace qvtest::walk
