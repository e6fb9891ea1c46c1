// What keeps an installation whole across a killed run and a second run: the
// machine-wide installation lock and the parking journal, both in the
// machine's state folder <root>/.state/installer (private: 0700, the owner's).
//
// - The lock (install.lock, an flock) is held for the whole installation, so
//   one installation of a machine runs at a time; a second one waits for it.
//   A run that dies releases it with its descriptor.
// - The journal (parked.json) names each printer moved off the print-to-file
//   port with the port spelling it goes back to. It is written before the
//   printer is moved and rewritten once it is back; a journal that names
//   nothing is removed. Every write goes to a file beside it that is synced
//   and renamed over it, so a kill or a power loss leaves the old journal or
//   the new one, never a cut one.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace qv::installer {

// <root>/.state/installer
std::filesystem::path InstallerStateDirectory();

class InstallationLock {
 public:
  InstallationLock() = default;
  ~InstallationLock();
  InstallationLock(const InstallationLock&) = delete;
  InstallationLock& operator=(const InstallationLock&) = delete;

  // Takes the lock; while another process holds it, calls betweenTries and
  // tries again every 100 ms. False (last error set) when the lock file
  // cannot be opened.
  bool Acquire(const std::function<void()>& betweenTries);
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

class ParkingJournal {
 public:
  static std::filesystem::path Path();  // <state>/parked.json
  // Where a journal that could not be read is kept: <state>/parked.json.damaged.
  static std::filesystem::path DamagedPath();

  // Reads the journal from disk. No journal is an empty one. One that cannot
  // be read or understood is kept aside as parked.json.damaged (nothing is
  // lost) and reads as empty; the run then learns from the kept file that
  // what it named is lost (CInstallJob::ReportStrandedPrinters).
  void Load();
  // printer name (UTF-8) -> the port it goes back to.
  const std::map<std::string, std::string>& entries() const { return entries_; }

  // Adds or changes an entry and writes the journal; false (last error set,
  // the entry not kept) when it cannot be written.
  bool Record(const std::string& printer, const std::string& port);
  // Drops an entry and writes the journal (removed once empty); false when
  // that cannot be written (the entry stays on disk; the next run drops it).
  bool Forget(const std::string& printer);

 private:
  bool Write() const;

  std::map<std::string, std::string> entries_;
};

}  // namespace qv::installer
