// The model files generator walked step by step: every table file of the
// model written into a spool driver directory. At every step the generator
// answers 0 with every file whole, or its code with each file as it was or
// whole (a set replaced one file at a time), and the next run leaves no
// temporary.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "modelfiles/model_files.h"
#include "platform/machine.h"
#include "qvtest/fault_walk.h"

namespace {

namespace fs = std::filesystem;
namespace walk = qvtest::walk;

TEST(ModelFilesWalk, Generator) {
  qv::platform::ScopedMachineRoot root;
  const fs::path dir = qv::platform::Machine::SpoolDriverDirectory();
  fs::create_directories(dir);
  std::vector<fs::path> files;
  for (const auto& name : qv::modelfiles::ModelFileNames()) files.push_back(dir / name);
  auto outputs = std::make_shared<walk::Outputs>(files);
  walk::Road road =
      walk::FileRoad("model files generator", outputs, [&] { return qv::modelfiles::WriteModelFiles(dir, {}); }, {});
  // Each run writes the whole set: a smaller sample keeps the walk short.
  road.errors = {ENOSPC, EIO};
  road.budget = 16;
  road.crashBudget = 6;
  walk::Walk(road);
}

}  // namespace
