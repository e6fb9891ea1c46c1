// What a sender and a person looking at a queue call, for the spooler's tests:
// one whole job through the sender's calls, and the jobs listed for a printer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/spooler.h"

namespace qvtest::spooler {

// One job on a printer, through the calls a sender makes: its id, or 0 with
// the spooler's error set.
inline uint32_t PrintJob(const std::string& printer, const std::string& data) {
  namespace qp = qv::platform;
  qp::ScopedPrinter h;
  if (!h.Open(printer, 0)) return 0;
  const uint32_t id = qp::Spooler::StartDocPrinter(h.get(), qp::DocInfo{});
  uint32_t written = 0;
  if (id == 0 || !qp::Spooler::WritePrinter(h.get(), data.data(), uint32_t(data.size()), &written) ||
      !qp::Spooler::EndDocPrinter(h.get()))
    return 0;
  return id;
}

// The jobs the spooler lists for a printer.
inline std::vector<qv::platform::JobInfo> QueuedJobs(const std::string& printer) {
  namespace qp = qv::platform;
  qp::ScopedPrinter h;
  std::vector<qp::JobInfo> jobs;
  EXPECT_TRUE(h.Open(printer, 0));
  EXPECT_TRUE(qp::Spooler::EnumJobs(h.get(), &jobs));
  return jobs;
}

}  // namespace qvtest::spooler
