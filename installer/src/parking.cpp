// The installation lock and the parking journal.
#include "installer/parking.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "installer/install_job.h"
#include "platform/checked_file.h"
#include "platform/file_door.h"
#include "platform/file_lock.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/temp_file.h"

namespace qv::installer {

namespace fs = std::filesystem;
namespace qp = qv::platform;
using nlohmann::json;

namespace {

// The state folder as a descriptor (made 0700 when missing; refused when it
// is a link or others can write it); -1 with the last error set.
int OpenStateFolder() {
  std::error_code ec;
  fs::create_directories(InstallerStateDirectory().parent_path(), ec);
  const int fd = qp::OpenPrivateFolder(InstallerStateDirectory(), true, ec);
  if (fd < 0) qp::SetLastError(qp::ErrorFromErrno(ec.value()));
  return fd;
}

// Makes the folder's entries (a rename, a removal) last across a power loss.
bool SyncFolder() {
  const int dir = OpenStateFolder();
  if (dir < 0) return false;
  const bool ok = ::fsync(dir) == 0;
  if (!ok) qp::SetLastError(qp::ErrorFromErrno(errno));
  ::close(dir);
  return ok;
}

}  // namespace

fs::path InstallerStateDirectory() { return qp::Machine::StateDirectory("installer"); }

// --- InstallationLock.

InstallationLock::~InstallationLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the lock
}

bool InstallationLock::Acquire(const std::function<void()>& betweenTries) {
  if (fd_ >= 0) return true;
  const int dir = OpenStateFolder();
  if (dir < 0) return false;
  const int fd = qp::OpenStateLock(dir, "install.lock");
  const int openError = errno;
  ::close(dir);
  if (fd < 0) {
    qp::SetLastError(qp::ErrorFromErrno(openError));
    return false;
  }
  // The other installation may run for minutes: the run waits for it by
  // tries of the lock piece, keeping its window's messages moving between
  // them, instead of one wait that would freeze the window.
  for (;;) {
    const qp::LockResult taken = qp::TryLockDescriptor(fd, qp::LockKind::kExclusive);
    if (taken == qp::LockResult::kHeld) break;
    if (taken == qp::LockResult::kBroken) {
      qp::SetLastError(qp::ErrorFromErrno(errno));
      ::close(fd);
      return false;
    }
    if (betweenTries) betweenTries();
    std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMs));
  }
  fd_ = fd;
  return true;
}

// --- ParkingJournal.

fs::path ParkingJournal::Path() { return InstallerStateDirectory() / "parked.json"; }

fs::path ParkingJournal::DamagedPath() {
  fs::path aside = Path();
  aside += ".damaged";
  return aside;
}

void ParkingJournal::Load() {
  entries_.clear();
  // Through the file door: a named pipe or a device (or a link to one) in the
  // journal's place is refused at once, never waited on or read for ever.
  int error = 0;
  const std::optional<std::string> text = qp::ReadInput(Path(), qp::InputKind::kStateFile, &error);
  std::error_code ec;
  if (!text) {
    if (error == ENOENT) return;  // no journal: nothing parked
  } else {
    const json doc = json::parse(*text, nullptr, false);
    bool sound = doc.is_object() && doc.contains("printers") && doc["printers"].is_array();
    std::map<std::string, std::string> read;
    if (sound) {
      for (const json& entry : doc["printers"]) {
        if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() || !entry.contains("port") ||
            !entry["port"].is_string()) {
          sound = false;
          break;
        }
        read[entry["name"].get<std::string>()] = entry["port"].get<std::string>();
      }
    }
    if (sound) {
      entries_ = std::move(read);
      return;
    }
  }
  // Unreadable: kept for a person to look at, and out of the way of the next
  // write. What it named is not lost in silence: a run that finds it kept
  // while printers of the family sit on the parking port fails and names it.
  fs::rename(Path(), DamagedPath(), ec);
}

bool ParkingJournal::Record(const std::string& printer, const std::string& port) {
  const auto before = entries_;
  entries_[printer] = port;
  if (Write()) return true;
  entries_ = before;
  return false;
}

bool ParkingJournal::Forget(const std::string& printer) {
  if (!entries_.erase(printer)) return true;
  return Write();
}

bool ParkingJournal::Write() const {
  const int dir = OpenStateFolder();
  if (dir < 0) return false;
  ::close(dir);
  if (entries_.empty()) {
    if (!qp::RemoveFile(Path())) {
      qp::SetLastError(qp::ErrorFromErrno(errno));
      return false;
    }
    return SyncFolder();
  }
  json printers = json::array();
  for (const auto& [name, port] : entries_) printers.push_back({{"name", name}, {"port", port}});
  const std::string text = json{{"printers", printers}}.dump(1) + "\n";
  // Through the file door: written beside the journal, on the disk before it
  // takes the journal's name and the name on the disk after; no partial
  // journal stays beside the real one.
  qp::CheckedFile file;
  qp::CheckedFile::Options options;
  options.replace = true;
  options.noFollow = true;
  options.durable = true;
  options.mode = 0600;
  if (file.Open(Path(), options) && file.Write(text) && file.Close()) return true;
  qp::SetLastError(qp::ErrorFromErrno(file.error()));
  return false;
}

}  // namespace qv::installer
