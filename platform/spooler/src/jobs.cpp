// RAW document jobs: start, pages, writes, end or abort, the queue calls and
// the hand-over of a finished job to its port's delivery.
#include "jobs.h"

#include <cerrno>
#include <ctime>

#include "delivery.h"
#include "platform/file_door.h"
#include "store.h"

namespace fs = std::filesystem;

namespace qv::platform {

using namespace spool;

namespace {
constexpr size_t kKeptWrites = 4096;
constexpr size_t kKeptCaptures = 64;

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
}  // namespace

uint32_t Spooler::StartDocPrinter(PrinterHandle h, const DocInfo& doc) {
  if (!IsPrinterHandle(h)) return Fail(kErrorInvalidHandle), 0;
  if (h->jobId != 0) return Fail(kErrorInvalidParameter), 0;
  if (doc.datatype != "RAW") return Fail(kErrorInvalidDatatype), 0;
  StoreSession store;
  if (store.Unreadable()) return Fail(kErrorInvalidData), 0;
  json* p = FindByName(store.doc["printers"], h->name);
  if (!p) return Fail(kErrorInvalidPrinterName), 0;
  const PrinterInfo info = PrinterFrom(*p);
  const PrinterFaults faults = BehaviourFrom(*p).faults;
  if (faults.startDoc) return Fail(kErrorWriteFault), 0;
  // Jobs that nothing holds any more (their senders were killed mid-job) go
  // first: their records and spool files would otherwise stay for ever (and
  // could fill the disk).
  ReapGoneJobs(store.doc);
  uint32_t id = store.doc["nextJobId"].get<uint32_t>();
  store.doc["nextJobId"] = id + 1;
  // The job lives as long as this handle's claim is held: by this process,
  // or by a forked child that carries the handle on after its parent ended.
  HeldFile holder;
  if (!ClaimJob(id, &holder)) return 0;
  std::error_code ec;
  fs::create_directories(JobDataPath(id).parent_path(), ec);
  // The job's own new file in the spooler's state folder (never a link).
  auto data = std::make_unique<CheckedFile>();
  CheckedFile::Options spoolFile;
  spoolFile.noFollow = true;
  spoolFile.mode = 0600;
  if (!data->Open(JobDataPath(id), spoolFile)) {
    holder.Release();
    return Fail(kErrorWriteFault), 0;
  }
  JobInfo job;
  job.id = id;
  job.printer = info.name;
  job.document = doc.document.empty() ? "No Document Name" : doc.document;
  job.datatype = doc.datatype;
  job.port = info.port;
  job.outputFile = doc.outputFile;
  job.status = kJobStatusSpooling;
  job.submitted = std::time(nullptr);
  store.doc["jobs"].push_back(ToJson(job));
  if (!store.Save()) {
    data.reset();
    fs::remove(JobDataPath(id), ec);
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
  // Delivery failures show in the job's status, not in the end of the
  // document. The handle holds the job until its delivery is over.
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
    // way the job is over; should even that fail, the record is left without
    // its claim and the next job reaps it.
    std::error_code ec;
    fs::remove(JobDataPath(h->jobId), ec);
    FinishJob(h, false, &id, &hold);
  }
  h->jobId = 0;
  h->holder.Release();
  return true;
}

bool Spooler::EnumJobs(PrinterHandle h, std::vector<JobInfo>* out) {
  if (!IsPrinterHandle(h)) return Fail(kErrorInvalidHandle);
  std::vector<JobInfo> jobs;
  {
    StoreSession store;
    if (store.Unreadable()) return Fail(kErrorInvalidData);
    for (auto& j : store.doc["jobs"])
      if (j.value("printer", "") == h->name && !JobHolderGone(j)) jobs.push_back(JobFrom(j));
  }
  if (!out) return jobs.empty() ? true : Fail(kErrorInsufficientBuffer);
  *out = std::move(jobs);
  return true;
}

bool Spooler::GetJob(PrinterHandle h, uint32_t id, JobInfo* out) {
  if (!IsPrinterHandle(h)) return Fail(kErrorInvalidHandle);
  StoreSession store;
  if (store.Unreadable()) return Fail(kErrorInvalidData);
  for (auto& j : store.doc["jobs"])
    if (j.value("id", 0u) == id && j.value("printer", "") == h->name && !JobHolderGone(j)) {
      if (!out) return Fail(kErrorInsufficientBuffer);
      *out = JobFrom(j);
      return true;
    }
  return Fail(kErrorInvalidParameter);
}

bool Spooler::SetJob(PrinterHandle h, uint32_t id, uint32_t command) {
  if (!IsPrinterHandle(h)) return Fail(kErrorInvalidHandle);
  StoreSession store;
  if (store.Unreadable()) return Fail(kErrorInvalidData);
  auto& jobs = store.doc["jobs"];
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (jobs[i].value("id", 0u) != id || jobs[i].value("printer", "") != h->name) continue;
    switch (command) {
      case kJobControlDelete:
      case kJobControlCancel:
        jobs.erase(i);
        DropUnusedSpoolFile(store.doc, id);
        break;
      case kJobControlPause: jobs[i]["status"] = jobs[i].value("status", 0u) | kJobStatusPaused; break;
      case kJobControlResume: jobs[i]["status"] = jobs[i].value("status", 0u) & ~kJobStatusPaused; break;
      default: return Fail(kErrorInvalidParameter);
    }
    return store.Save();
  }
  return Fail(kErrorInvalidParameter);
}

namespace spool {

bool FinishJob(SpoolHandle* h, bool ended, uint32_t* id, bool* hold) {
  StoreSession store;
  if (store.Unreadable()) return Fail(kErrorInvalidData);
  json* j = FindJob(store.doc["jobs"], h->jobId);
  // Cancelled or reaped while it was spooled: there is nothing to end.
  if (!j) return Fail(kErrorPrintCancelled);
  (*j)["size"] = h->size;
  (*j)["pages"] = h->pages;
  (*j)["status"] = ended ? 0u : uint32_t(kJobStatusDeleting);
  const JobInfo job = JobFrom(*j);
  store.doc["captures"].push_back({{"job", ToJson(job)},
                                   {"writes", h->writes},
                                   {"writeCount", h->writeCount},
                                   {"ended", ended},
                                   {"delivered", false},
                                   {"deliveryError", ""},
                                   {"dataPath", JobDataPath(h->jobId).string()}});
  // Only the latest captures are kept, so the store (read afresh by every
  // call) stays the same size however many jobs a printer has seen. A dropped
  // capture's spool file goes with it unless its job still waits in a queue.
  auto& captures = store.doc["captures"];
  while (captures.size() > kKeptCaptures) {
    const uint32_t old = captures[0]["job"].value("id", 0u);
    captures.erase(captures.begin());
    DropUnusedSpoolFile(store.doc, old);
  }
  if (!ended) {
    auto& jobs = store.doc["jobs"];
    for (size_t i = 0; i < jobs.size(); ++i)
      if (jobs[i].value("id", 0u) == h->jobId) {
        jobs.erase(i);
        break;
      }
  }
  *id = job.id;
  if (json* p = FindByName(store.doc["printers"], job.printer)) *hold = BehaviourFrom(*p).holdJobs;
  return store.Save();
}

namespace {

// Records the end of a delivery: the job printed-and-kept, removed, or in
// error with the reason as its status text, and the capture's result.
bool RecordDelivery(uint32_t id, const std::string& error, bool retain) {
  StoreSession store;
  auto& jobs = store.doc["jobs"];
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (jobs[i].value("id", 0u) != id) continue;
    if (!error.empty()) {
      jobs[i]["status"] = kJobStatusError;
      jobs[i]["statusText"] = error;
    } else if (retain) {
      jobs[i]["status"] = kJobStatusPrinted | kJobStatusComplete;
      jobs[i].erase("statusText");  // an earlier attempt's reason no longer holds
    } else {
      jobs.erase(i);
    }
    break;
  }
  for (auto& c : store.doc["captures"])
    if (c["job"].value("id", 0u) == id) {
      c["delivered"] = error.empty();
      c["deliveryError"] = error;
    }
  // The capture may have been dropped while the job was being delivered
  // (other processes' jobs trimmed the list): the spool file then goes now.
  DropUnusedSpoolFile(store.doc, id);
  return store.Save();
}

}  // namespace

bool Deliver(uint32_t id, HeldFile* holder) {
  JobInfo job;
  PortInfo port;
  bool retain = false;
  bool portGone = false;
  HeldFile own;
  {
    StoreSession store;
    json* j = FindJob(store.doc["jobs"], id);
    if (!j) return Fail(kErrorInvalidParameter);
    // The deliverer holds the job from here to its end; a job another
    // process holds (still spooled, or being delivered) is not taken.
    if (!holder) {
      if (!ClaimJob(id, &own)) return Fail(kErrorInvalidParameter);
      holder = &own;
    }
    (*j)["status"] = kJobStatusPrinting;
    job = JobFrom(*j);
    if (json* p = FindByName(store.doc["printers"], job.printer)) retain = BehaviourFrom(*p).retainJobs;
    if (json* p = FindByName(store.doc["ports"], job.port))
      port = PortFrom(*p);
    else
      portGone = job.outputFile.empty();
    if (!store.Save()) {
      own.Release();
      return false;
    }
  }
  // A job whose port is gone (deleted, or its record removed from the store)
  // has nowhere to go: it fails with that reason, never waits as an ended job.
  const std::string error = portGone ? "port " + job.port + " is gone" : DeliverJobBytes(job, port, JobDataPath(id));
  const bool recorded = RecordDelivery(id, error, retain);
  own.Release();
  if (!recorded) return false;
  if (portGone) return Fail(kErrorUnknownPort);
  return error.empty() ? true : Fail(kErrorWriteFault);
}

fs::path JobHolderPath(uint32_t id) { return StateDir() / "holders" / (std::to_string(id) + ".held"); }

bool ClaimJob(uint32_t id, HeldFile* holder) {
  const fs::path path = JobHolderPath(id);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (holder->Claim(path)) return true;
  if (errno == EEXIST) {
    // A live holder has it: the job is someone else's (still spooled, or
    // being delivered). Nobody holds a claim left by a process killed before
    // its job was recorded: it is swept and the claim made again.
    if (!RemoveIfUnheld(path)) return Fail(kErrorInvalidParameter);
    if (holder->Claim(path)) return true;
  }
  return Fail(errno == EEXIST ? kErrorInvalidParameter : kErrorWriteFault);
}

bool JobHolderGone(const json& job) {
  const uint32_t status = job.value("status", 0u);
  if ((status & (kJobStatusSpooling | kJobStatusPrinting)) == 0) return false;
  // Only the claim tells: a process id means nothing to a forked child that
  // carries the job on, nor across pid namespaces.
  return ProbeHolder(JobHolderPath(job.value("id", 0u))) != HolderState::kHeld;
}

void ReapGoneJobs(json& doc) {
  auto& jobs = doc["jobs"];
  for (size_t i = 0; i < jobs.size();) {
    if (!JobHolderGone(jobs[i])) {
      ++i;
      continue;
    }
    const uint32_t id = jobs[i].value("id", 0u);
    jobs.erase(i);
    DropUnusedSpoolFile(doc, id);
    RemoveIfUnheld(JobHolderPath(id));
  }
}

void DropUnusedSpoolFile(json& doc, uint32_t id) {
  if (id == 0 || FindJob(doc["jobs"], id)) return;
  for (const auto& c : doc["captures"])
    if (c["job"].value("id", 0u) == id) return;
  std::error_code ec;
  fs::remove(JobDataPath(id), ec);
}

}  // namespace spool
}  // namespace qv::platform
