// A private machine for the installer's tests: machine root with the
// standard folders (and the spooler's standard local ports, "LPT1:" among
// them, as the platform lays a machine out), the PrintUI and rundll32
// stand-ins in the system directory, and a driver package in <root>/Package.
// RunDrvSetup runs the built program as a child process there and reads its
// exit code and UI transcript.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "package.h"
#include "peers.h"
#include "platform/machine.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"

extern char** environ;

namespace qvtest::installer {

namespace fs = std::filesystem;
namespace qp = qv::platform;

struct RunResult {
  int exitCode = -1;
  std::vector<nlohmann::json> transcript;
  std::vector<nlohmann::json> Boxes() const {
    std::vector<nlohmann::json> out;
    for (const auto& e : transcript)
      if (e.value("event", "") == "messagebox") out.push_back(e);
    return out;
  }
  std::vector<std::string> BoxCaptions() const {
    std::vector<std::string> out;
    for (const auto& b : Boxes()) out.push_back(b.value("caption", ""));
    return out;
  }
};

class InstallerMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    qp::CreateMachineLayout();
    package_ = root_.path() / "Package";
    WritePackage(package_);
    InstallPrintUi(QV_PRINTUI);
    fs::copy_file(QV_RUNDLL32, qp::Machine::SystemDirectory() / "rundll32");
  }

  // A machine as after SetUp again: no spooler state, stand-in journals or
  // installed packages (the stand-ins stay in the system directory).
  void ResetMachineState() {
    for (const char* service : {"spooler", "printui", "driverstore", "installer"})
      fs::remove_all(qp::Machine::StateDirectory(service));
    fs::remove_all(qp::Machine::WindowsDirectory() / "inf");
    for (const char* f : {"QVR800Fportmon.dll", "QVR800Fportui.dll"}) fs::remove(qp::Machine::SystemDirectory() / f);
  }

  void InstallPrintUi(const char* built) {
    const fs::path target = qp::Machine::SystemDirectory() / "printui.so";
    fs::remove(target);
    if (built) fs::copy_file(built, target);
  }

  // A printer with its driver (added when new) on a port (added as a file port when new).
  void SeedPrinter(const std::string& name, const std::string& driver, const std::string& port) {
    std::vector<qp::DriverInfo> drivers;
    qp::Spooler::EnumPrinterDrivers(&drivers);
    bool known = false;
    for (auto& d : drivers) known = known || d.name == driver;
    if (!known) {
      qp::DriverInfo d;
      d.name = driver;
      ASSERT_TRUE(qp::Spooler::AddPrinterDriver(d));
    }
    std::vector<qp::PortInfo> ports;
    qp::Spooler::EnumPorts(&ports);
    bool portKnown = false;
    for (auto& p : ports) portKnown = portKnown || p.name == port;
    if (!portKnown) {
      qp::PortInfo p;
      p.name = port;
      p.kind = qp::PortKind::kFile;
      p.outputPath = "Temp/out.prn";
      ASSERT_TRUE(qp::Spooler::AddPort(p));
    }
    qp::PrinterInfo info;
    info.name = name;
    info.driver = driver;
    info.port = port;
    ASSERT_TRUE(qp::Spooler::AddPrinter(info));
  }

  std::string PortOf(const std::string& printer) {
    std::vector<qp::PrinterInfo> printers;
    qp::Spooler::EnumPrinters(&printers);
    for (auto& p : printers)
      if (p.name == printer) return p.port;
    return "<none>";
  }

  bool HasDriver(const std::string& name) {
    std::vector<qp::DriverInfo> drivers;
    qp::Spooler::EnumPrinterDrivers(&drivers);
    for (auto& d : drivers)
      if (d.name == name) return true;
    return false;
  }

  bool HasMonitor(const std::string& name) {
    std::vector<qp::MonitorInfo> monitors;
    qp::Spooler::EnumMonitors(&monitors);
    for (auto& m : monitors)
      if (m.name == name) return true;
    return false;
  }

  struct Started {
    pid_t pid = -1;
    fs::path transcript;
  };
  struct Launch {
    std::vector<std::string> args;
    fs::path cwd;                  // empty: the package folder
    std::string script;            // the QVR_UI_SCRIPT text (testing.h), none when empty
    std::vector<std::string> env;  // NAME=value added to the test's environment
    uint64_t fileSizeLimit = 0;    // RLIMIT_FSIZE of the child in bytes, 0: the test's own
  };

  // Starts DrvSetup as a child process.
  Started StartDrvSetup(const Launch& launch) {
    Started started;
    started.transcript = root_.path() / ("transcript-" + std::to_string(++runs_) + ".jsonl");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).rfind("QVR_UI_", 0) != 0) env.push_back(*e);
    env.push_back("QVR_UI_TRANSCRIPT=" + started.transcript.string());
    if (!launch.script.empty()) {
      const fs::path file = root_.path() / ("script-" + std::to_string(runs_) + ".txt");
      std::ofstream(file) << launch.script;
      env.push_back("QVR_UI_SCRIPT=" + file.string());
    }
    env.insert(env.end(), launch.env.begin(), launch.env.end());
    std::vector<std::string> argv = {QV_DRVSETUP};
    argv.insert(argv.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string dir = (launch.cwd.empty() ? package_ : launch.cwd).string();
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    // The child starts with the limit; the test's own is back at once.
    struct rlimit kept {};
    getrlimit(RLIMIT_FSIZE, &kept);
    if (launch.fileSizeLimit) {
      struct rlimit limited = kept;
      limited.rlim_cur = launch.fileSizeLimit;
      setrlimit(RLIMIT_FSIZE, &limited);
    }
    const int rc = posix_spawn(&started.pid, QV_DRVSETUP, &actions, nullptr, a.data(), e.data());
    if (launch.fileSizeLimit) setrlimit(RLIMIT_FSIZE, &kept);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) started.pid = -1;
    return started;
  }

  // Waits for a started DrvSetup (at most 60 s, then it is killed) and reads
  // its exit code (a signal: 128 + its number) and transcript.
  RunResult FinishDrvSetup(const Started& started) {
    RunResult r;
    if (started.pid < 0) return r;
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 6000 && !ended; ++i) {
      ended = waitpid(started.pid, &status, WNOHANG) == started.pid;
      if (!ended) usleep(10000);
    }
    if (!ended) {
      ADD_FAILURE() << "DrvSetup did not end";
      kill(started.pid, SIGKILL);
      waitpid(started.pid, &status, 0);
    }
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(started.transcript);
    for (std::string line; std::getline(in, line);) r.transcript.push_back(nlohmann::json::parse(line));
    return r;
  }

  RunResult RunDrvSetup(const Launch& launch) { return FinishDrvSetup(StartDrvSetup(launch)); }
  // DrvSetup [args] with the package folder as current directory.
  // script: the QVR_UI_SCRIPT text (testing.h), none when empty.
  RunResult RunDrvSetup(const std::vector<std::string>& args = {}, const fs::path& cwd = {},
                        const std::string& script = {}) {
    Launch launch;
    launch.args = args;
    launch.cwd = cwd;
    launch.script = script;
    return RunDrvSetup(launch);
  }

  qp::ScopedMachineRoot root_;
  fs::path package_;
  int runs_ = 0;
};

}  // namespace qvtest::installer
