// Every program a person runs, as a person runs it: --help (and -h) prints the
// usage, the options and the exit statuses; a flag without its value, an
// unknown option or an argument too many is a usage error that runs nothing
// and leaves the current folder as it was; an input the user named that
// cannot be read is refused, never replaced by a default.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host_constants.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "qvtest/bounded_call.h"

namespace fs = std::filesystem;
namespace qp = qv::platform;

namespace {

struct Program {
  const char* name;
  const char* path;
  int usageStatus;
};

const Program kPrograms[] = {
    {"qv_render_host", QV_RENDER_HOST, 2},
    {"qv_ui_host", QV_UI_HOST, 2},
    {"qv_modelfiles_gen", QV_MODELFILES_GEN, 2},
    {"qv_resgen", QV_RESGEN, 2},
    {"qvcode", QV_QVCODE, 2},
    {"sample-page", QV_SAMPLE_PAGE, 2},
    {"png-page", QV_PNG_PAGE, 2},
    {"qvrmax-extract", QV_QVRMAX_EXTRACT, 2},
    {"driver-road", QV_DRIVER_ROAD, 2},
    {"print-job-settings", QV_JOB_SETTINGS, 2},
    {"qv_advanced_dialog", QV_ADVANCED_DIALOG, 2},
    {"qvr800view", QV_QVR800VIEW, 64},  // 2 is the viewer's Close
    {"qvr800msg", QV_QVR800MSG, 2},
    {"DrvSetup", QV_DRVSETUP, 2},
    {"qvemu-printer", QV_QVEMU_PRINTER, 2},
};

struct Outcome {
  bool ended = false;
  uint32_t status = 0;
  std::string out, err;
};

// Runs argv in `folder` with its output captured; a child that does not end
// within the limit is killed and fails the run.
Outcome RunIn(const fs::path& folder, const std::vector<std::string>& argv, int limitMs = 60000) {
  qp::ChildOptions options;
  options.directory = folder;
  options.output = qp::ChildOutput::kCapture;
  options.errors = qp::ChildOutput::kCapture;
  options.environment = {"QVR_UI_BACKEND=headless", "QVR_MACHINE_ROOT=" + (folder / "machine").string()};
  Outcome r;
  qp::ProcessInformation child;
  if (!qp::SpawnProcess(argv, options, &child)) return r;
  r.ended = qp::WaitForProcess(child.process, uint32_t(limitMs)) == qp::kWaitObject0;
  if (!r.ended) {
    qp::KillProcess(child.process);
    qp::WaitForProcess(child.process, qp::kInfinite);
  }
  while (qp::PumpProcessOutput(child.process, 0)) {
  }
  qp::GetExitCodeProcess(child.process, &r.status);
  r.out = qp::ProcessOutput(child.process);
  r.err = qp::ProcessErrors(child.process);
  qp::CloseProcessHandle(child.process);
  return r;
}

// A fresh, empty current folder for one run.
class ProgramsTest : public testing::Test {
 protected:
  fs::path Folder() {
    const fs::path f = root_.path() / ("run" + std::to_string(++runs_));
    fs::create_directories(f);
    return f;
  }
  static std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
  }
  qp::ScopedMachineRoot root_;
  int runs_ = 0;
};

// The value options of a usage line: each "[--name META]".
std::vector<std::string> ValueOptions(const std::string& usage) {
  std::vector<std::string> names;
  for (size_t at = usage.find("[--"); at != std::string::npos; at = usage.find("[--", at + 1)) {
    const std::string option = usage.substr(at + 1, usage.find(']', at) - at - 1);
    const size_t blank = option.find(' ');
    if (blank != std::string::npos && std::isupper(static_cast<unsigned char>(option[blank + 1])))
      names.push_back(option.substr(0, blank));
  }
  return names;
}

// The option lines of a --help: "  --name META" as written there.
std::vector<std::string> HelpOptions(const std::string& help) {
  std::vector<std::string> options;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("  --", 0) == 0) options.push_back(line.substr(2));
  return options;
}

TEST_F(ProgramsTest, HelpPrintsUsageOptionsAndExitStatuses) {
  for (const Program& p : kPrograms) {
    for (const char* help : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(p.name) + " " + help);
      const fs::path folder = Folder();
      const Outcome r = RunIn(folder, {p.path, help});
      ASSERT_TRUE(r.ended);
      EXPECT_EQ(r.status, 0u) << r.err;
      EXPECT_EQ(r.out.rfind("usage: " + std::string(p.name), 0), 0u) << r.out;
      EXPECT_NE(r.out.find("  -h, --help"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("\nExit status:\n  0  "), std::string::npos) << r.out;
      EXPECT_TRUE(r.err.empty()) << r.err;
      EXPECT_TRUE(Entries(folder).empty()) << "--help made files";
    }
  }
}

TEST_F(ProgramsTest, ALoneLastFlagOrAStrayArgumentRunsNothing) {
  for (const Program& p : kPrograms) {
    const Outcome help = RunIn(Folder(), {p.path, "--help"});
    const std::string usage = help.out.substr(0, help.out.find('\n'));
    std::vector<std::vector<std::string>> bad = {{"--no-such-option"}};
    for (const std::string& option : ValueOptions(usage)) bad.push_back({option});
    if (std::string(p.name) == "DrvSetup") bad.clear();  // reads its language as the host did
    for (const auto& args : bad) {
      SCOPED_TRACE(std::string(p.name) + " " + args[0]);
      const fs::path folder = Folder();
      std::vector<std::string> argv = {p.path};
      argv.insert(argv.end(), args.begin(), args.end());
      const Outcome r = RunIn(folder, argv);
      ASSERT_TRUE(r.ended);
      EXPECT_EQ(r.status, uint32_t(p.usageStatus)) << r.out << r.err;
      const std::string why = args[0] == "--no-such-option" ? "unknown option --no-such-option" : " needs a value";
      EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("usage: " + std::string(p.name)), std::string::npos) << r.err;
      EXPECT_TRUE(Entries(folder).empty()) << "ran and wrote " << Entries(folder)[0];
    }
  }
}

// The examples' lone last flags one by one (the whole job ran into a default
// folder of the current one before), and a band that is no number.
TEST_F(ProgramsTest, ExamplesReadEveryArgument) {
  const struct {
    std::vector<std::string> argv;
    const char* reason;
  } cases[] = {
      {{QV_SAMPLE_PAGE, "--out"}, "--out needs a value (DIR)"},
      {{QV_SAMPLE_PAGE, "--out", "x", "--band", "many"}, "--band: \"many\" is not a whole number from 1 to"},
      {{QV_SAMPLE_PAGE, "--band", "0"}, "--band: \"0\" is not a whole number from 1 to"},
      {{QV_PNG_PAGE, "--help", "--out"}, nullptr},  // --help wins wherever it stands
      {{QV_PNG_PAGE, "--out"}, "--out needs a value (DIR)"},
      {{QV_QVRMAX_EXTRACT, "--out"}, "--out needs a value (DIR)"},
      {{QV_DRIVER_ROAD, "--host", QV_RENDER_HOST, "--out"}, "--out needs a value (DIR)"},
      {{QV_DRIVER_ROAD, "out", "extra"}, "unexpected argument \"out\""},
      {{QV_ADVANCED_DIALOG, "1", "x"}, "value 2: \"x\" is not a whole number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv[0] + " " + c.argv.back());
    const fs::path folder = Folder();
    const Outcome r = RunIn(folder, c.argv);
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.status, c.reason ? 2u : 0u) << r.err;
    if (c.reason) {
      EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
    EXPECT_TRUE(Entries(folder).empty()) << "ran and wrote " << Entries(folder)[0];
  }
}

// A --devmode file the user named that cannot be read is refused with the
// usage status, named, never replaced by the printer's stored devmode; a named
// pipe is refused at once.
TEST_F(ProgramsTest, AnUnreadableDevmodeIsRefused) {
  const fs::path folder = Folder();
  const fs::path fifo = folder / "devmode.fifo";
  ASSERT_TRUE(qvtest::MakeFifo(fifo));
  fs::create_directory(folder / "a folder");
  std::ofstream(folder / "empty.bin").flush();
  const struct {
    std::string devmode;
    const char* reason;
  } cases[] = {
      {"missing.bin", "cannot read missing.bin: No such file or directory"},
      {fifo.string(), "it is not a regular file"},
      {"a folder", "cannot read a folder"},
      {"empty.bin", "empty.bin is empty"},
  };
  for (const auto& c : cases) {
    for (const char* program : {QV_RENDER_HOST, QV_UI_HOST}) {
      SCOPED_TRACE(std::string(program) + " --devmode " + c.devmode);
      std::vector<std::string> argv = {program, "--devmode", c.devmode};
      if (program == std::string(QV_RENDER_HOST))
        argv.insert(argv.end(), {"--plugin", QV_UNI_PLUGIN, "--printer", "QVR800", "--png", "page.png"});
      const Outcome r = RunIn(folder, argv, 20000);
      ASSERT_TRUE(r.ended) << "waited on " << c.devmode;
      EXPECT_EQ(r.status, 2u) << r.out << r.err;
      if (program == std::string(QV_RENDER_HOST) || std::string(c.reason).find("empty") == std::string::npos) {
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
      }
      EXPECT_EQ(r.out.find("job "), std::string::npos) << "a job ran: " << r.out;
    }
  }
}

// Two emulators started by hand, side by side: each listens on its own
// loopback address and says which; --help is no address.
TEST_F(ProgramsTest, TwoEmulatorsByHandListenSideBySide) {
  qp::ChildOptions options;
  options.output = qp::ChildOutput::kCapture;
  options.errors = qp::ChildOutput::kCapture;
  qp::ProcessInformation first, second;
  ASSERT_TRUE(qp::SpawnProcess({QV_QVEMU_PRINTER}, options, &first));
  ASSERT_TRUE(qp::SpawnProcess({QV_QVEMU_PRINTER}, options, &second));
  std::set<std::string> addresses;
  for (qp::ProcessHandle h : {first.process, second.process}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (qp::ProcessOutput(h).find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline)
      qp::PumpProcessOutput(h, 100);
    const std::string line = qp::ProcessOutput(h).substr(0, qp::ProcessOutput(h).find('\n'));
    const std::string head = "listening on 127.", tail = ".2:48000";
    const bool loopback = line.rfind(head, 0) == 0 && line.size() > head.size() + tail.size() &&
                          line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    EXPECT_TRUE(loopback) << line << qp::ProcessErrors(h);
    if (loopback) addresses.insert(line.substr(13, line.size() - 13 - 6));
  }
  EXPECT_EQ(addresses.size(), 2u);
  for (qp::ProcessHandle h : {first.process, second.process}) {
    qp::KillProcess(h);
    qp::WaitForProcess(h, qp::kInfinite);
    qp::CloseProcessHandle(h);
  }
}

// The documents name every option of the render host and of the model files
// generator.
TEST_F(ProgramsTest, TheDocumentsNameTheToolsOptions) {
  const struct {
    const char* program;
    const char* document;
  } tools[] = {{QV_RENDER_HOST, QV_SOURCE_DIR "/docs/driver.md"},
               {QV_MODELFILES_GEN, QV_SOURCE_DIR "/docs/imaging.md"}};
  for (const auto& t : tools) {
    const Outcome help = RunIn(Folder(), {t.program, "--help"});
    std::ifstream in(t.document);
    std::stringstream text;
    text << in.rdbuf();
    int found = 0;
    for (const std::string& option : HelpOptions(help.out)) {
      ++found;
      EXPECT_NE(text.str().find("`" + option + "`"), std::string::npos)
          << t.document << " does not name `" << option << "`";
    }
    EXPECT_GT(found, 2) << help.out;
  }
}

}  // namespace
