// The main job's print file for the viewer benchmarks, written by the
// sample-page program (QV_SAMPLE_PAGE) run from an argument vector, so a
// temporary folder of any name (blanks, apostrophes) takes it.
#pragma once

#include <cstdio>
#include <filesystem>

#include "platform/process.h"

namespace qvbench {

// Runs sample-page into dir; dir/sample-page.tvx3, or empty (the reason on
// stderr) when it did not write it.
inline std::filesystem::path WriteMainJob(const std::filesystem::path& dir) {
  qv::platform::ChildOptions quiet;
  quiet.output = qv::platform::ChildOutput::kDiscard;
  const qv::platform::ChildResult run = qv::platform::RunProcess({QV_SAMPLE_PAGE, "--out", dir.string()}, quiet);
  if (run.started && run.exitCode == 0) return dir / "sample-page.tvx3";
  std::fprintf(stderr, "%s\n", run.started ? "sample-page failed" : run.error.c_str());
  return {};
}

}  // namespace qvbench
