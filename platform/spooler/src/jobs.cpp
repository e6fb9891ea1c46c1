// RAW document jobs: start, pages, writes, end or abort, the queue calls and
// the hand-over of a finished job to its port's delivery.
#include "jobs.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>

#include "delivery.h"
#include "platform/file_door.h"
#include "platform/machine.h"
#include "queue.h"
#include "store.h"

namespace fs = std::filesystem;

namespace qv::platform {

using namespace spool;

namespace {
constexpr size_t kKeptWrites = 4096;

constexpr size_t kSpoolBuffer = 256 * 1024;

bool HasJob(PrinterHandle h) { return h && h->jobId != 0; }

bool FlushSpoolData(SpoolHandle& h) {
  const bool ok = h.data->Write(h.pending.data(), h.pending.size()) && h.data->Flush();
  h.pending.clear();
  return ok;
}

// Takes a write into the job's buffer; a write as large as the buffer goes
// to the file directly.
bool AppendSpoolData(SpoolHandle& h, const char* data, size_t size) {
  if (h.pending.size() + size > kSpoolBuffer && !FlushSpoolData(h)) return false;
  if (size >= kSpoolBuffer) {
    return h.data->Write(data, size);
  }
  h.pending.insert(h.pending.end(), data, data + size);
  return true;
}

// Closes the spool file; false when its last bytes could not be written.
bool CloseSpoolData(SpoolHandle& h) {
  bool ok = !h.data || FlushSpoolData(h);
  if (h.data) {
    ok = h.data->Close() && ok;  // the close can still lose what the flush handed over
  }
  h.data.reset();
  std::vector<char>().swap(h.pending);
  return ok;
}
bool IsPrinterHandle(PrinterHandle h) { return h && h->kind == SpoolHandle::Kind::kPrinter; }

// How many ids one start may pass over before it gives up.
constexpr int kMostSkippedIds = 4096;

uint32_t CaptureId(const json& capture) {
  const auto job = capture.find("job");
  return job != capture.end() && job->is_object() ? job->value("id", 0u) : 0u;
}

bool CaptureNames(const json& captures, uint32_t id) {
  return std::any_of(captures.begin(), captures.end(), [&](const json& c) { return CaptureId(c) == id; });
}

// Listings and job calls of a store that cannot be read fail with 13, as
// every other call does.
bool StoreReadable() {
  const StoreReader store;
  return store.Unreadable() ? Fail(kErrorInvalidData) : true;
}

// The next free job id, under the store's lock: its claim held by `holder`
// and its spool file made, exclusively and new, in `data`. An id under which
// anything still stands (a queued job, a damaged record, a kept capture, a
// spool file that a port's print file may still be) is never given again,
// and a claim name nobody can hold (a pipe, a folder or a link in its place)
// costs its id and no more: each is passed over. 0 with the thread's spooler
// error set.
uint32_t TakeJobId(HeldFile* holder, CheckedFile* data) {
  const json captures = ReadCaptures();
  uint32_t next = ReadNextJobId();
  std::error_code ec;
  fs::create_directories(JobDataPath(next).parent_path(), ec);
  for (int tried = 0; tried < kMostSkippedIds; ++tried) {
    const uint32_t id = next;
    next = next == UINT32_MAX ? 1 : next + 1;
    if (IdInUse(id) || CaptureNames(captures, id)) continue;
    if (!ClaimJob(id, holder)) {
      if (errno == EEXIST || errno == ELOOP || errno == EISDIR || errno == EINVAL) continue;
      return Fail(kErrorWriteFault), 0;
    }
    // The job's own new file in the spooler's state folder: made here, never
    // a link, never a file that was there before (a port's print file that
    // is an earlier job's spool file by a hard link is never cut).
    CheckedFile::Options spoolFile;
    spoolFile.noFollow = true;
    spoolFile.exclusive = true;
    spoolFile.mode = 0600;
    if (!data->Open(JobDataPath(id), spoolFile)) {
      const int error = data->error();
      holder->Release();
      if (error == EEXIST) continue;
      return Fail(kErrorWriteFault), 0;
    }
    // The counter is a hint: an id it gives again is passed over, so a
    // counter that cannot be written costs no job.
    (void)WriteNextJobId(next);
    return id;
  }
  (void)WriteNextJobId(next);
  return Fail(kErrorWriteFault), 0;
}
}  // namespace

uint32_t Spooler::StartDocPrinter(PrinterHandle h, const DocInfo& doc) {
  if (!IsPrinterHandle(h)) return Fail(kErrorInvalidHandle), 0;
  if (h->jobId != 0) return Fail(kErrorInvalidParameter), 0;
  if (doc.datatype != "RAW") return Fail(kErrorInvalidDatatype), 0;
  // What holders that ended left goes first: jobs killed while spooled would
  // otherwise stay for ever (and could fill the disk), and jobs whose end was
  // recorded are delivered or kept in error.
  TendJobs();
  PrinterInfo info;
  PrinterFaults faults;
  {
    StoreReader store;
    if (store.Unreadable()) return Fail(kErrorInvalidData), 0;
    const json* p = FindByName(store.doc()["printers"], h->name);
    if (!p) return Fail(kErrorInvalidPrinterName), 0;
    info = PrinterFrom(*p);
    faults = BehaviourFrom(*p).faults;
  }
  if (faults.startDoc) return Fail(kErrorWriteFault), 0;
  StoreLock lock;
  if (!lock.Ready()) return 0;
  // The job lives as long as this handle's claim is held: by this process,
  // or by a forked child that carries the handle on after its parent ended.
  HeldFile holder;
  auto data = std::make_unique<CheckedFile>();
  const uint32_t id = TakeJobId(&holder, data.get());
  if (id == 0) return 0;
  JobInfo job;
  job.id = id;
  job.printer = info.name;
  job.document = doc.document.empty() ? "No Document Name" : doc.document;
  job.datatype = doc.datatype;
  job.port = info.port;
  job.outputFile = doc.outputFile;
  job.status = kJobStatusSpooling;
  job.submitted = std::time(nullptr);
  if (!WriteJob(ToJson(job))) {
    data->Discard();
    data.reset();
    RemoveJob(id);
    holder.Release();
    return 0;
  }
  h->jobId = id;
  h->holder = std::move(holder);
  h->faults = faults;
  h->data = std::move(data);
  h->pending.clear();
  h->pending.reserve(kSpoolBuffer);
  h->size = 0;
  h->pages = 0;
  h->writeCount = 0;
  h->writes.clear();
  h->pageOpen = false;
  return id;
}

bool Spooler::StartPagePrinter(PrinterHandle h) {
  if (!HasJob(h)) return Fail(kErrorInvalidHandle);
  if (h->faults.startPage) return Fail(kErrorWriteFault);
  h->pageOpen = true;
  return true;
}

bool Spooler::WritePrinter(PrinterHandle h, const void* data, uint32_t size, uint32_t* written) {
  if (written) *written = 0;
  if (!HasJob(h) || !h->data) return Fail(kErrorInvalidHandle);
  if (size && !data) return Fail(kErrorInvalidParameter);
  const int64_t call = int64_t(h->writeCount++);
  if (call == h->faults.failWriteAt) return Fail(kErrorWriteFault);
  uint32_t take = size;
  if (call == h->faults.shortWriteAt) take = std::min(size, h->faults.shortWriteBytes);
  if (!AppendSpoolData(*h, static_cast<const char*>(data), take)) return Fail(kErrorWriteFault);
  h->size += take;
  if (h->writes.size() < kKeptWrites) h->writes.push_back(take);
  if (written) *written = take;
  return true;
}

bool Spooler::EndPagePrinter(PrinterHandle h) {
  if (!HasJob(h)) return Fail(kErrorInvalidHandle);
  if (h->faults.endPage) return Fail(kErrorWriteFault);
  if (h->pageOpen) ++h->pages;
  h->pageOpen = false;
  return true;
}

bool Spooler::EndDocPrinter(PrinterHandle h) {
  if (!HasJob(h)) return Fail(kErrorInvalidHandle);
  if (h->faults.endDoc) return Fail(kErrorWriteFault);
  if (h->pageOpen) EndPagePrinter(h);
  // A spool file that lost its last bytes is not delivered: the job stays
  // open for the caller to abort, as after a failed write.
  if (h->data && !FlushSpoolData(*h)) return Fail(kErrorWriteFault);
  CloseSpoolData(*h);
  uint32_t id = 0;
  bool hold = false;
  if (!FinishJob(h, true, &id, &hold)) {
    // A job taken away while it was spooled (cancelled, or reaped) is over:
    // its end never answers success, and nothing is delivered.
    if (SpoolerLastError() == kErrorPrintCancelled) {
      h->jobId = 0;
      h->holder.Release();
    }
    // A job whose end cannot be recorded is not delivered; it stays open for
    // the caller to abort.
    return false;
  }
  h->jobId = 0;
  // From here the job is the spooler's. Delivery failures show in the job's
  // status, not in the end of the document. The handle holds the job until
  // its delivery is over; should this process end before that, the next
  // call that tends the jobs finds its claim unheld and carries it on.
  if (!hold) Deliver(id, &h->holder);
  h->holder.Release();
  return true;
}

bool Spooler::AbortPrinter(PrinterHandle h) {
  if (!HasJob(h)) return Fail(kErrorInvalidHandle);
  CloseSpoolData(*h);
  uint32_t id = 0;
  bool hold = false;
  if (!FinishJob(h, false, &id, &hold) && SpoolerLastError() != kErrorPrintCancelled) {
    // The store cannot take the abort (a disk the job itself filled): the
    // job's data go first, then the abort is recorded without them. Either
    // way the job is over; should even that fail, the record is left with
    // its claim unheld and the next call that tends the jobs reaps it.
    std::error_code ec;
    fs::remove(JobDataPath(h->jobId), ec);
    if (!FinishJob(h, false, &id, &hold) && SpoolerLastError() != kErrorPrintCancelled) {
      h->jobId = 0;
      h->holder.Close();
      return true;
    }
  }
  h->jobId = 0;
  h->holder.Release();
  return true;
}

bool Spooler::EnumJobs(PrinterHandle h, std::vector<JobInfo>* out) {
  if (!IsPrinterHandle(h)) return Fail(kErrorInvalidHandle);
  if (!StoreReadable()) return false;
  TendJobs();
  std::vector<JobInfo> jobs;
  for (const json& j : ReadJobs())
    if (j.value("printer", "") == h->name && !JobHolderGone(j)) jobs.push_back(JobFrom(j));
  if (!out) return jobs.empty() ? true : Fail(kErrorInsufficientBuffer);
  *out = std::move(jobs);
  return true;
}

bool Spooler::GetJob(PrinterHandle h, uint32_t id, JobInfo* out) {
  if (!IsPrinterHandle(h)) return Fail(kErrorInvalidHandle);
  if (!StoreReadable()) return false;
  TendJobs();
  const std::optional<json> j = id != 0 ? ReadJob(id) : std::nullopt;
  if (!j || j->value("printer", "") != h->name || JobHolderGone(*j)) return Fail(kErrorInvalidParameter);
  if (!out) return Fail(kErrorInsufficientBuffer);
  *out = JobFrom(*j);
  return true;
}

bool Spooler::SetJob(PrinterHandle h, uint32_t id, uint32_t command) {
  if (!IsPrinterHandle(h)) return Fail(kErrorInvalidHandle);
  if (!StoreReadable()) return false;
  TendJobs();
  StoreLock lock;
  if (!lock.Ready()) return false;
  std::optional<json> j = id != 0 ? ReadJob(id) : std::nullopt;
  if (!j || j->value("printer", "") != h->name) return Fail(kErrorInvalidParameter);
  switch (command) {
    case kJobControlDelete:
    case kJobControlCancel:
      RemoveJob(id);
      DropUnusedSpoolFile(ReadCaptures(), id);
      return true;
    case kJobControlPause: (*j)["status"] = j->value("status", 0u) | kJobStatusPaused; break;
    case kJobControlResume: (*j)["status"] = j->value("status", 0u) & ~kJobStatusPaused; break;
    default: return Fail(kErrorInvalidParameter);
  }
  return WriteJob(*j);
}

namespace spool {

bool FinishJob(SpoolHandle* h, bool ended, uint32_t* id, bool* hold) {
  bool holds = false;
  {
    StoreReader store;
    if (!store.Unreadable())
      if (const json* p = FindByName(store.doc()["printers"], h->name)) holds = BehaviourFrom(*p).holdJobs;
  }
  StoreLock lock;
  if (!lock.Ready()) return false;
  bool unreadable = false;
  std::optional<json> j = ReadJob(h->jobId, &unreadable);
  // A record that cannot be read now is not ended: the job stays open.
  if (unreadable) return Fail(kErrorWriteFault);
  // Cancelled or reaped while it was spooled: there is nothing to end.
  if (!j || (j->value("status", 0u) & kJobStatusSpooling) == 0) return Fail(kErrorPrintCancelled);
  (*j)["size"] = h->size;
  (*j)["pages"] = h->pages;
  (*j)["status"] = ended ? 0u : uint32_t(kJobStatusDeleting);
  const JobInfo job = JobFrom(*j);
  json captures = ReadCaptures();
  captures.push_back({{"job", ToJson(job)},
                      {"writes", h->writes},
                      {"writeCount", h->writeCount},
                      {"ended", ended},
                      {"delivered", false},
                      {"deliveryError", ""},
                      {"dataPath", JobDataPath(job.id).string()}});
  // Only the latest captures are kept, so the file stays the same size
  // however many jobs a printer has seen. A dropped capture's spool file goes
  // with it unless its job still waits in a queue.
  std::vector<uint32_t> dropped;
  while (captures.size() > kKeptCaptures) {
    dropped.push_back(CaptureId(captures[0]));
    captures.erase(captures.begin());
  }
  if (ended) {
    // The end is recorded first: from here the job is the spooler's. The
    // captures are the bench's record: one that cannot be written leaves the
    // end as it was recorded.
    if (!WriteJob(*j)) return false;
    if (!WriteCaptures(captures)) captures = ReadCaptures();
  } else {
    // An abort is recorded with its capture, or not at all (a disk the job
    // filled: the caller frees the spool data and records it again).
    if (!WriteCaptures(captures)) return Fail(kErrorWriteFault);
    RemoveJob(job.id);
    DropUnusedSpoolFile(captures, job.id);
  }
  for (uint32_t old : dropped) DropUnusedSpoolFile(captures, old);
  *id = job.id;
  *hold = holds;
  return true;
}

namespace {

// Records the end of a delivery: the job printed-and-kept, removed, or in
// error with the reason as its status text, and the capture's result.
bool RecordDelivery(uint32_t id, const std::string& error, bool retain) {
  StoreLock lock;
  if (!lock.Ready()) return false;
  bool unreadable = false;
  std::optional<json> j = ReadJob(id, &unreadable);
  if (unreadable) return Fail(kErrorWriteFault);  // left for the next call that tends the jobs
  if (j) {
    if (!error.empty()) {
      (*j)["status"] = kJobStatusError;
      (*j)["statusText"] = error;
      if (!WriteJob(*j)) return false;
    } else if (retain) {
      (*j)["status"] = kJobStatusPrinted | kJobStatusComplete;
      j->erase("statusText");  // an earlier attempt's reason no longer holds
      if (!WriteJob(*j)) return false;
    } else {
      RemoveJob(id);
    }
  }
  json captures = ReadCaptures();
  bool named = false;
  for (auto& c : captures)
    if (CaptureId(c) == id) {
      c["delivered"] = error.empty();
      c["deliveryError"] = error;
      named = true;
    }
  if (named) (void)WriteCaptures(captures);
  // The capture may have been dropped while the job was being delivered
  // (other processes' jobs trimmed the list): the spool file then goes now.
  DropUnusedSpoolFile(captures, id);
  return true;
}

// Whether a delivery cut short left nothing but what a whole delivery again
// replaces: a file written beside its target and renamed over it (a file
// port, a document's output file), not a device or a pipe written in place,
// nor a printer that may have printed part of it.
bool DeliveredAgainWhole(const JobInfo& job, const PortInfo& port) {
  std::string path = job.outputFile;
  if (path.empty()) {
    if (port.kind != PortKind::kFile && port.kind != PortKind::kOther) return false;
    path = port.outputPath;
  }
  if (path.empty()) return true;  // it fails again with its reason
  const fs::path p(path);
  std::error_code ec;
  const fs::file_type type = fs::status(p.is_absolute() ? p : Machine::Join(Machine::Root(), path), ec).type();
  return type == fs::file_type::regular || type == fs::file_type::not_found;
}

constexpr const char* kCutDelivery =
    "the delivery was cut off when its deliverer ended; the printer may hold part of it";

}  // namespace

bool Deliver(uint32_t id, HeldFile* holder) {
  JobInfo job;
  PortInfo port;
  bool retain = false;
  bool portGone = false;
  HeldFile own;
  {
    StoreLock lock;
    if (!lock.Ready()) {
      if (holder) holder->Close();  // left for the next call that tends the jobs
      return false;
    }
    bool unreadable = false;
    std::optional<json> j = ReadJob(id, &unreadable);
    if (unreadable) {
      if (holder) holder->Close();  // the job is there: left for the next call that tends the jobs
      return Fail(kErrorWriteFault);
    }
    if (!j) return Fail(kErrorInvalidParameter);
    // The deliverer holds the job from here to its end; a job another
    // process holds (still spooled, or being delivered) is not taken.
    if (!holder) {
      if (!ClaimJob(id, &own)) return Fail(kErrorInvalidParameter);
      holder = &own;
    }
    (*j)["status"] = kJobStatusPrinting;
    job = JobFrom(*j);
    if (!WriteJob(*j)) {
      holder->Close();
      return false;
    }
  }
  {
    StoreReader store;
    if (!store.Unreadable()) {
      if (const json* p = FindByName(store.doc()["printers"], job.printer)) retain = BehaviourFrom(*p).retainJobs;
      if (const json* p = FindByName(store.doc()["ports"], job.port))
        port = PortFrom(*p);
      else
        portGone = job.outputFile.empty();
    }
  }
  // A job whose port is gone (deleted, or its record removed from the store)
  // has nowhere to go: it fails with that reason, never waits as an ended job.
  const std::string error = portGone ? "port " + job.port + " is gone" : DeliverJobBytes(job, port, JobDataPath(id));
  if (!RecordDelivery(id, error, retain)) {
    holder->Close();
    return false;
  }
  own.Release();
  if (portGone) return Fail(kErrorUnknownPort);
  return error.empty() ? true : Fail(kErrorWriteFault);
}

fs::path JobHolderPath(uint32_t id) { return StateDir() / "holders" / (std::to_string(id) + ".held"); }

bool ClaimJob(uint32_t id, HeldFile* holder) {
  const fs::path path = JobHolderPath(id);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (holder->Claim(path)) return true;
  if (errno != EEXIST) return false;
  // A live holder has it: the job is someone else's (still spooled, or being
  // delivered). Nobody holds a claim left by a process killed before its job
  // was recorded: it is swept and the claim made again. Anything but a
  // regular file in its place stays (EEXIST).
  if (!RemoveIfUnheld(path)) {
    errno = EEXIST;
    return false;
  }
  return holder->Claim(path);
}

bool JobHolderGone(const json& job) {
  if ((job.value("status", 0u) & kJobStatusSpooling) == 0) return false;
  // Only the claim tells: a process id means nothing to a forked child that
  // carries the job on, nor across pid namespaces.
  return ProbeHolder(JobHolderPath(job.value("id", 0u))) != HolderState::kHeld;
}

namespace {

// The ids of the claims nobody holds now (their holders ended).
std::vector<uint32_t> UnheldClaims() {
  std::vector<uint32_t> ids;
  std::error_code ec;
  for (fs::directory_iterator it(StateDir() / "holders", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    constexpr std::string_view kSuffix = ".held";
    if (name.size() <= kSuffix.size() || name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
      continue;
    // Only a regular file is a claim: anything else in a claim's place costs its id, never a look.
    // (Its own error: a claim released while the folder is read must not end the look at the others.)
    std::error_code statError;
    if (it->symlink_status(statError).type() != fs::file_type::regular) continue;
    const uint32_t id = JobIdFromName(std::string_view(name).substr(0, name.size() - kSuffix.size()));
    if (id != 0 && ProbeHolder(it->path()) == HolderState::kUnheld) ids.push_back(id);
  }
  return ids;
}

struct Recovered {
  uint32_t id = 0;
  HeldFile claim;
};

}  // namespace

void TendJobs() {
  AdoptStoredJobs();
  const std::vector<uint32_t> unheld = UnheldClaims();
  if (unheld.empty()) return;
  std::vector<Recovered> again;
  {
    StoreLock lock;
    if (!lock.held()) return;  // the caller's own wait for the lock gives its code
    json captures = ReadCaptures();
    bool capturesChanged = false;
    const StoreReader store;
    for (uint32_t id : unheld) {
      HeldFile claim;
      // Taken over under the lock, where no claim is being made: one that is
      // held again by now is somebody's.
      if (!claim.TakeOver(JobHolderPath(id))) continue;
      bool unreadable = false;
      std::optional<json> j = ReadJob(id, &unreadable);
      if (unreadable) {
        claim.Close();  // the job is there: a later call tends it
        continue;
      }
      if (!j) {
        // The job is over (or never was recorded): only its claim, and a
        // spool file nothing names, were left.
        DropUnusedSpoolFile(captures, id);
        claim.Release();
        continue;
      }
      const uint32_t status = j->value("status", 0u);
      if (status & kJobStatusSpooling) {
        // Its sender died while spooling: the job never ended and is gone.
        RemoveJob(id);
        DropUnusedSpoolFile(captures, id);
        claim.Release();
        continue;
      }
      if (status & (kJobStatusError | kJobStatusPrinted | kJobStatusComplete | kJobStatusDeleting)) {
        claim.Release();  // its delivery was recorded: only the claim was left
        continue;
      }
      const JobInfo job = JobFrom(*j);
      PortInfo port;
      bool holds = false;
      if (!store.Unreadable()) {
        if (const json* p = FindByName(store.doc()["ports"], job.port)) port = PortFrom(*p);
        if (const json* p = FindByName(store.doc()["printers"], job.printer)) holds = BehaviourFrom(*p).holdJobs;
      }
      const bool cut = (status & kJobStatusPrinting) != 0;
      if (!cut && holds) {
        claim.Release();  // ended in a held queue: it waits for its DeliverJob
        continue;
      }
      if (cut && !DeliveredAgainWhole(job, port)) {
        // A printer or a device may hold part of it: sending it again would
        // print it twice. It stays listed in error with its spool file.
        (*j)["status"] = kJobStatusError;
        (*j)["statusText"] = kCutDelivery;
        if (!WriteJob(*j)) {
          claim.Close();
          continue;
        }
        for (auto& c : captures)
          if (CaptureId(c) == id) {
            c["deliveryError"] = kCutDelivery;
            capturesChanged = true;
          }
        claim.Release();
        continue;
      }
      again.push_back({id, std::move(claim)});
    }
    if (capturesChanged) (void)WriteCaptures(captures);
  }
  // Delivered again whole, outside the lock, by the claim taken over.
  for (Recovered& job : again) {
    Deliver(job.id, &job.claim);
    job.claim.Release();
  }
}

std::map<std::string, uint32_t, std::less<>> JobCounts() {
  std::map<std::string, uint32_t, std::less<>> counts;
  for (const json& j : ReadJobs())
    if (!JobHolderGone(j)) ++counts[j.value("printer", "")];
  return counts;
}

void DropUnusedSpoolFile(const json& captures, uint32_t id) {
  bool unreadable = false;
  if (id == 0 || ReadJob(id, &unreadable) || unreadable || CaptureNames(captures, id)) return;
  std::error_code ec;
  fs::remove(JobDataPath(id), ec);
}

}  // namespace spool
}  // namespace qv::platform
