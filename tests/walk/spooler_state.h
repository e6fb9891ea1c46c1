// What the walks through the spooler look at in its state folder.
#pragma once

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
