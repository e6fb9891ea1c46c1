// Device files of printing interfaces (exclusive, overlapped reads fed by the
// device's spooler port) and the hub control codes of controllers and hubs.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/checked_file.h"
#include "platform/file_door.h"
#include "platform/file_lock.h"
#include "internal.h"
#include "platform/code_page.h"
#include "platform/last_error.h"
#include "platform/usb/records.h"
#include "platform/usb/usb.h"

namespace fs = std::filesystem;

namespace qv::platform::usb {

namespace {

// Opens printing interfaces, host controllers and hubs found in the stored USB tree and serves
// overlapped reads and hub control codes on them. CreateFile picks the handle's kind by lookup; a
// printing interface also takes a lock file and loads bytes left unread earlier. ReadFile answers
// from the handle's buffer when it can, otherwise it queues the read for a worker thread that
// polls the feed, and the caller learns the outcome through WaitForIo and GetOverlappedResult.
// CloseHandle aborts queued reads, joins the worker and saves leftovers before it releases the
// lock. The process mutex may be taken under a handle's mutex, not the reverse.
bool Fail(uint32_t error) {
  SetLastError(error);
  return false;
}

// Arriving feed data does not notify the handle's condition variable, so a worker with a waiting
// read looks again after this pause.
constexpr auto kFeedPoll = std::chrono::milliseconds(2);

}  // namespace

// The one place that touches an Overlapped's state.
struct OverlappedAccess {
  // Must run before the read can complete: a later reset would wipe the status and leave the
  // caller waiting on a read that is already over.
  static void Start(Overlapped& io) {
    std::lock_guard<std::mutex> lock(io.mutex_);
    io.pending_ = true;
    io.signalled_ = false;
    io.status_ = 0;
    io.transferred_ = 0;
  }
  // Signals a read's completion; the caller's buffer was filled before.
  static void Complete(Overlapped& io, uint32_t status, uint32_t transferred) {
    std::lock_guard<std::mutex> lock(io.mutex_);
    io.status_ = status;
    io.transferred_ = transferred;
    io.pending_ = false;
    io.signalled_ = true;
    // Notified under the lock, so a waiter cannot return, and perhaps destroy the Overlapped,
    // before notify_all is done with it.
    io.cv_.notify_all();
  }
  // A completion that came before the call counts at once. The signal is used up by one successful
  // wait, but status and count stay for Result.
  static bool Wait(Overlapped& io, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(io.mutex_);
    if (!io.cv_.wait_for(lock, timeout, [&] { return io.signalled_; })) return false;
    io.signalled_ = false;  // auto-reset
    return true;
  }
  // False while pending (and not waiting); else the status and count.
  static bool Result(Overlapped& io, bool wait, uint32_t* status, uint32_t* transferred) {
    std::unique_lock<std::mutex> lock(io.mutex_);
    if (io.pending_) {
      if (!wait) return false;
      // Tests pending_ and not signalled_, because a Wait in another thread may use up the signal
      // first and this call would then block on.
      io.cv_.wait(lock, [&] { return !io.pending_; });
    }
    *status = io.status_;
    *transferred = io.transferred_;
    return true;
  }
};

namespace {
void Complete(Overlapped& io, uint32_t status, uint32_t transferred) {
  OverlappedAccess::Complete(io, status, transferred);
}
}  // namespace

// The mutex guards data, offset, pending and stop. Kind, path, port, packetSize, rootHub and
// lockFd are set by CreateFile before the handle is handed out and only read afterwards.
struct DeviceFile {
  enum class Kind { kDevice, kController, kHub } kind = Kind::kDevice;
  std::string path;  // UTF-8: device path, controller path or hub name
  std::string port;
  uint16_t packetSize = 512;
  std::string rootHub;  // controllers
  // Stays -1 for controllers and hubs, which take no lock. For a printing interface the open
  // descriptor is what keeps the lock until CloseHandle.
  int lockFd = -1;

  // Holds the caller's own pointers: the Overlapped and the buffer must both stay alive until the
  // read completes or is cancelled.
  struct Pending {
    Overlapped* io;
    uint8_t* buffer;
    uint32_t size;
  };

  std::mutex mutex;
  std::condition_variable cv;
  std::vector<uint8_t> data;  // taken from the feed, not yet read
  // Index of the first unread byte in data, never past its end; reads move it instead of shifting
  // the vector each time.
  size_t offset = 0;
  std::vector<Pending> pending;
  std::thread worker;
  bool stop = false;

  size_t Available() const { return data.size() - offset; }

  // Moves up to one packet into `buffer`; the lock is held.
  uint32_t Take(uint8_t* buffer, uint32_t size) {
    // With size 4096, packetSize 512 and 700 bytes available, the first call gives 512 and the
    // next 188: a large buffer does not join packets.
    uint32_t n = static_cast<uint32_t>(std::min<size_t>({size, packetSize, Available()}));
    std::memcpy(buffer, data.data() + offset, n);
    offset += n;
    if (offset == data.size()) {
      data.clear();
      offset = 0;
    } else if (offset > (1u << 20) && offset > data.size() / 2) {
      // Drops the consumed front only past 1 MiB and past half of the vector, so the bytes moved
      // are fewer than those read since the last move.
      data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(offset));
      offset = 0;
    }
    return n;
  }

  // Appends behind the unread bytes, so arrival order holds. Call it with the handle's lock held;
  // PullFeed takes the process mutex inside.
  void Pull() { detail::PullFeed(path, port, data); }

  // The stand-in's own thread: completes pending reads as data arrives.
  void Run() {
    // The lock is given up only inside the waits, so buffers are filled under it. Once CancelIo
    // has returned, the worker no longer writes to the cancelled buffers.
    std::unique_lock<std::mutex> lock(mutex);
    while (!stop) {
      if (pending.empty()) {
        // Without a waiting read there is no polling, and new data stays in the feed until
        // somebody asks for it.
        cv.wait(lock, [&] { return stop || !pending.empty(); });
        continue;
      }
      if (Available() == 0) Pull();
      if (Available() > 0) {
        // Oldest read first, and one packet per read; the loop then comes round for the next one
        // with whatever is left.
        Pending p = pending.front();
        pending.erase(pending.begin());
        uint32_t n = Take(p.buffer, p.size);
        Complete(*p.io, 0, n);
        continue;
      }
      // Releases the lock so that ReadFile, CancelIo and CloseHandle can get in. An early wake-up
      // is harmless, as the loop checks everything again.
      cv.wait_for(lock, kFeedPoll);
    }
  }

  // Called with the lock held, so the new thread blocks at the start of Run until ReadFile lets
  // go. The thread then serves later reads too, until CloseHandle.
  void StartWorker() {
    if (!worker.joinable()) worker = std::thread([this] { Run(); });
  }

  // The bytes a previous handle left unread come first.
  void LoadUnread() {
    const fs::path file = detail::UnreadFile(path);
    const std::optional<std::string> bytes = ReadInput(file, InputKind::kStateFile);
    if (!bytes) return;
    // Replaces data instead of appending, which is right only on a fresh handle whose buffer is
    // still empty.
    data.assign(bytes->begin(), bytes->end());
    std::error_code ec;
    // Removed once loaded, or the next open would deliver the same bytes a second time.
    fs::remove(file, ec);
  }

  // Reads data without the lock, so it may run only after the worker has been joined.
  void SaveUnread() {
    if (Available() == 0) return;
    const fs::path file = detail::UnreadFile(path);
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    // Kept whole or not at all: a cut answer would read as the device's own.
    (void)WriteWholeFile(file, std::string_view(reinterpret_cast<const char*>(data.data() + offset), Available()));
  }
};

namespace {

// Turns "\\.\USB#HUB" into "USB#HUB", the form in which the tree names hubs. A name without the
// prefix is refused, so a bare hub name does not open.
bool HubName(std::string_view path, std::string* name) {
  constexpr std::string_view kPrefix = "\\\\.\\";
  if (path.substr(0, kPrefix.size()) != kPrefix) return false;
  *name = std::string(path.substr(kPrefix.size()));
  return true;
}

// Lock file of a device path: exclusive opens hold it with LOCK_EX. Its
// descriptor, or one of these (the open's last error follows from which).
constexpr int kLockBusy = -1;       // another handle holds it: a sharing violation
constexpr int kLockNotOpened = -2;  // the lock file cannot be made: access denied
int LockDevice(const std::string& path, bool exclusive) {
  // The stem of the unread file's name is the digest of the path, so lock file and unread file are
  // keyed alike for one device.
  std::string hex = detail::UnreadFile(path).stem().string();
  const fs::path dir = detail::StateDir() / "open";
  std::error_code ec;
  fs::create_directories(dir, ec);
  int fd = OpenStateLock(dir / (hex + ".lock"));
  if (fd < 0) return kLockNotOpened;
  // Tries once without waiting, so a second open is answered at once. Handles opened for sharing
  // coexist, while an exclusive one keeps out the others.
  const LockResult taken = TryLockDescriptor(fd, exclusive ? LockKind::kExclusive : LockKind::kShared);
  if (taken != LockResult::kHeld) {
    ::close(fd);
    return taken == LockResult::kBusy ? kLockBusy : kLockNotOpened;
  }
  return fd;
}

}  // namespace

// Returns nullptr with the last error set on failure. An injected error comes first, then the path
// is tried as printing interface, controller and hub, in that order. Access and flags have no
// influence.
DeviceHandle CreateFile(std::u16string_view path16, uint32_t access, uint32_t share, uint32_t disposition,
                        uint32_t flags) {
  (void)access;
  (void)flags;
  const std::string path = Utf16ToUtf8(path16);
  if (disposition != kOpenExisting) return SetLastError(kErrorInvalidParameter), nullptr;
  auto& process = detail::Process();
  {
    std::lock_guard<std::mutex> lock(process.mutex);
    auto it = process.openErrors.find(path);
    // The entry is left in the map, so each open of this path fails until InjectOpenError with 0
    // or ClearFaults removes it.
    if (it != process.openErrors.end()) return SetLastError(it->second), nullptr;
  }
  // A private snapshot: the pointers found in it die with this call, which is why the needed
  // values are copied into the handle.
  detail::Tree tree = detail::LoadTree();
  auto file = std::make_unique<DeviceFile>();
  file->path = path;
  std::string hub;
  if (const PrintInterface* iface = tree.FindInterface(path)) {
    if (!iface->present) return SetLastError(kErrorFileNotFound), nullptr;
    file->kind = DeviceFile::Kind::kDevice;
    file->port = iface->port;
    // A packet size of 0 would make Take hand out 0 bytes for ever without draining the buffer, so
    // 512 replaces it.
    file->packetSize = iface->packetSize == 0 ? 512 : iface->packetSize;
    // Sharing neither reads nor writes asks for the exclusive lock; either share bit alone is
    // enough for a shared one.
    file->lockFd = LockDevice(path, (share & (kFileShareRead | kFileShareWrite)) == 0);
    if (file->lockFd == kLockBusy) return SetLastError(kErrorSharingViolation), nullptr;
    if (file->lockFd < 0) return SetLastError(kErrorAccessDenied), nullptr;
    // Comes after the lock, so that a refused open does not take away the bytes kept for the
    // device.
    file->LoadUnread();
  } else if (const HostController* c = tree.FindController(path)) {
    if (!c->opens) return SetLastError(kErrorAccessDenied), nullptr;
    file->kind = DeviceFile::Kind::kController;
    file->rootHub = c->rootHub;
  } else if (HubName(path, &hub) && tree.FindHub(hub)) {
    file->kind = DeviceFile::Kind::kHub;
    // Overwrites the full path with the bare hub name, which DeviceIoControl needs to look the hub
    // up again.
    file->path = hub;
  } else {
    return SetLastError(kErrorFileNotFound), nullptr;
  }
  std::lock_guard<std::mutex> lock(process.mutex);
  ++process.stats.opens;
  ++process.stats.openHandles;
  // Ownership passes to the caller, and CloseHandle deletes the object.
  return file.release();
}

bool CloseHandle(DeviceHandle handle) {
  if (!handle) return Fail(kErrorInvalidHandle);
  {
    std::lock_guard<std::mutex> lock(handle->mutex);
    handle->stop = true;
    // A handle closed with reads still pending ends them as cancelled.
    for (auto& p : handle->pending) Complete(*p.io, kErrorOperationAborted, 0);
    handle->pending.clear();
    handle->cv.notify_all();
  }
  // Joined after the mutex is released: the worker needs that mutex to see stop, so joining under
  // it would deadlock.
  if (handle->worker.joinable()) handle->worker.join();
  // Saved while the lock file is still held, so the next exclusive opener finds the bytes in place
  // when it gets the lock.
  if (handle->kind == DeviceFile::Kind::kDevice) handle->SaveUnread();
  if (handle->lockFd >= 0) ::close(handle->lockFd);
  delete handle;
  auto& process = detail::Process();
  std::lock_guard<std::mutex> lock(process.mutex);
  --process.stats.openHandles;
  return true;
}

// True means the read is complete. False with kErrorIoPending means it is queued and will finish
// through io; false with another error means that it never started and io was left as it was.
bool ReadFile(DeviceHandle handle, void* buffer, uint32_t size, uint32_t* read, Overlapped* io) {
  if (read) *read = 0;
  if (!handle || handle->kind != DeviceFile::Kind::kDevice) return Fail(kErrorInvalidHandle);
  if (!buffer && size > 0) return Fail(kErrorInvalidParameter);
  if (!io) return Fail(kErrorInvalidParameter);  // device files are opened for overlapped reads only
  auto& process = detail::Process();
  bool zero = false;
  {
    std::lock_guard<std::mutex> lock(process.mutex);
    ++process.stats.reads;
    // Keeps the sizes of the first 4096 reads at most, so a long run does not grow the list; the
    // reads counter goes on.
    if (process.stats.readSizes.size() < 4096) process.stats.readSizes.push_back(size);
    if (auto it = process.readErrors.find(handle->path); it != process.readErrors.end()) {
      // Copied before the erase invalidates the iterator. The error fires once, and it comes
      // before a zero read, which then stays for the next call.
      uint32_t error = it->second;
      process.readErrors.erase(it);
      return Fail(error);
    }
    if (auto it = process.zeroReads.find(handle->path); it != process.zeroReads.end()) {
      zero = true;
      // Counts down one empty read per call: two InjectZeroRead calls give two empty reads, then
      // the entry goes.
      if (--it->second <= 0) process.zeroReads.erase(it);
    }
  }
  OverlappedAccess::Start(*io);
  std::unique_lock<std::mutex> lock(handle->mutex);
  // Completes with 0 bytes even when data is waiting; that data stays for the next read.
  if (zero) {
    Complete(*io, 0, 0);
    return true;
  }
  // Answers directly only when no earlier read is queued, since otherwise this one would overtake
  // it and take its bytes.
  if (handle->pending.empty()) {
    if (handle->Available() == 0) handle->Pull();
    if (handle->Available() > 0) {
      uint32_t n = handle->Take(static_cast<uint8_t*>(buffer), size);
      Complete(*io, 0, n);
      if (read) *read = n;
      return true;
    }
  }
  handle->pending.push_back({io, static_cast<uint8_t*>(buffer), size});
  handle->StartWorker();
  handle->cv.notify_all();
  // From here the worker may complete the read before this call returns. The caller still sees
  // kErrorIoPending and finds the result in io.
  lock.unlock();
  {
    std::lock_guard<std::mutex> plock(process.mutex);
    ++process.stats.pendingReads;
  }
  return Fail(kErrorIoPending);
}

uint32_t WaitForIo(Overlapped& io, uint32_t milliseconds) {
  auto& process = detail::Process();
  {
    std::lock_guard<std::mutex> lock(process.mutex);
    // The injected result serves one wait, whichever Overlapped it is for. It leaves io alone, so
    // a real completion is still there for the next wait.
    if (process.waitResultSet) {
      process.waitResultSet = false;
      return process.waitResult;
    }
  }
  return OverlappedAccess::Wait(io, std::chrono::milliseconds(milliseconds)) ? kWaitObject0 : kWaitTimeout;
}

// Takes the outcome from io; the handle is only checked for null. The count is stored even when
// the read failed: a cancelled read gives false, kErrorOperationAborted and a count of 0.
bool GetOverlappedResult(DeviceHandle handle, Overlapped& io, uint32_t* transferred, bool wait) {
  if (!handle) return Fail(kErrorInvalidHandle);
  uint32_t status = 0, count = 0;
  if (!OverlappedAccess::Result(io, wait, &status, &count)) return Fail(kErrorIoIncomplete);
  if (transferred) *transferred = count;
  if (status != 0) return Fail(status);
  return true;
}

// Aborts the reads still queued on this handle, whichever thread issued them. Reads already
// complete keep their results, an empty queue is a success, and the worker goes on for later
// reads.
bool CancelIo(DeviceHandle handle) {
  if (!handle || handle->kind != DeviceFile::Kind::kDevice) return Fail(kErrorInvalidHandle);
  std::lock_guard<std::mutex> lock(handle->mutex);
  auto& process = detail::Process();
  for (auto& p : handle->pending) {
    Complete(*p.io, kErrorOperationAborted, 0);
    std::lock_guard<std::mutex> plock(process.mutex);
    ++process.stats.cancels;
  }
  handle->pending.clear();
  return true;
}

// ---------------------------------------------------------------- hub control codes

namespace {

// Writes a name answer: the header's length field says what the whole answer
// needs; the name is copied as far as the buffer has room.
template <class Header>
bool NameAnswer(const std::string& name, size_t headerSize, size_t lengthOffset, void* out, uint32_t outSize,
                uint32_t* returned) {
  std::u16string wide = Utf8ToUtf16(name);
  // headerSize already includes one character of the name. With headerSize 6 and a name of two
  // characters this is 6 + 3 * 2 - 2 = 10 bytes, terminator included.
  const uint32_t actual = static_cast<uint32_t>(headerSize + (wide.size() + 1) * sizeof(char16_t) - sizeof(char16_t));
  if (!out || outSize < sizeof(Header)) return Fail(kErrorInsufficientBuffer);
  auto* bytes = static_cast<uint8_t*>(out);
  std::memcpy(bytes + lengthOffset, &actual, 4);
  const size_t room = (outSize - (headerSize - sizeof(char16_t))) / sizeof(char16_t);
  // A short buffer still succeeds with a cut name. In the same example 8 bytes leave room for (8 -
  // 4) / 2 = 2 characters, so the terminator is missing and the caller must compare the length
  // field with its buffer.
  const size_t copy = std::min(room, wide.size() + 1);
  std::u16string withNul = wide + u'\0';
  std::memcpy(bytes + headerSize - sizeof(char16_t), withNul.data(), copy * sizeof(char16_t));
  if (returned) *returned = static_cast<uint32_t>(headerSize - sizeof(char16_t) + copy * sizeof(char16_t));
  return true;
}

bool HubControl(const Hub& hub, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                uint32_t* returned) {
  auto portOf = [&](uint32_t index) -> const HubPort* {
    // Ports are numbered from 1, so 0 and numbers above the count have no port.
    if (index == 0 || index > hub.ports.size()) return nullptr;
    return &hub.ports[index - 1];
  };
  uint32_t index = 0;
  // Missing or short input leaves the index at 0, which portOf rejects.
  if (in && inSize >= 4) std::memcpy(&index, in, 4);
  switch (code) {
    case kIoctlGetNodeInformation: {
      if (!out || outSize < sizeof(NodeInformation)) return Fail(kErrorInsufficientBuffer);
      NodeInformation info{};
      info.nodeType = 0;
      info.descriptorLength = 9;
      info.descriptorType = 0x29;
      // The field is one byte: without the limit 300 ports would show as 44.
      info.numberOfPorts = static_cast<uint8_t>(std::min<size_t>(hub.ports.size(), 255));
      std::memcpy(out, &info, sizeof info);
      if (returned) *returned = sizeof info;
      return true;
    }
    case kIoctlGetNodeConnectionInfoEx: {
      const HubPort* port = portOf(index);
      if (!port) return Fail(kErrorInvalidParameter);
      // The buffer must hold at least the part in front of the pipe list; a caller may leave out
      // pipes but not the head.
      const size_t head = offsetof(NodeConnectionInformation, pipes);
      if (!out || outSize < head) return Fail(kErrorInsufficientBuffer);
      NodeConnectionInformation info{};
      info.connectionIndex = index;
      info.connectionStatus = port->status;
      // A port in another state reports its number and status, and the other fields stay zero.
      if (port->status == kConnectionStatusConnected) {
        info.device.length = 18;
        info.device.descriptorType = 1;
        info.device.bcdUsb = 0x0200;
        info.device.maxPacketSize0 = 64;
        info.device.idVendor = port->vid;
        info.device.idProduct = port->pid;
        info.device.serialNumberIndex = port->serialIndex;
        info.device.numConfigurations = 1;
        info.currentConfigurationValue = 1;
        info.deviceIsHub = port->isHub ? 1 : 0;
        // Only pipes that fit whole are filled in and counted: with room for one, a port with two
        // pipes reports one.
        const size_t room = std::min((outSize - head) / sizeof(PipeInfo), kMaxPipes);
        const size_t pipes = std::min(room, port->pipes.size());
        for (size_t i = 0; i < pipes; ++i) {
          info.pipes[i].endpoint.length = 7;
          info.pipes[i].endpoint.descriptorType = 5;
          info.pipes[i].endpoint.endpointAddress = port->pipes[i].address;
          info.pipes[i].endpoint.attributes = 2;  // bulk
          info.pipes[i].endpoint.maxPacketSize = port->pipes[i].packetSize;
        }
        info.numberOfOpenPipes = static_cast<uint32_t>(pipes);
      }
      const size_t size = std::min<size_t>(outSize, sizeof info);
      std::memcpy(out, &info, size);
      if (returned) *returned = static_cast<uint32_t>(size);
      return true;
    }
    case kIoctlGetDescriptorFromNode: {
      constexpr size_t head = offsetof(DescriptorRequest, data);
      if (!in || inSize < head || !out || outSize < head) return Fail(kErrorInvalidParameter);
      DescriptorRequest request{};
      // The request is copied out first, so the caller may pass the same buffer as input and
      // output.
      std::memcpy(&request, in, head);
      const HubPort* port = portOf(request.connectionIndex);
      if (!port || port->status != kConnectionStatusConnected) return Fail(kErrorGenFailure);
      // The high byte of value is the descriptor type and the low byte the string index: 0x0303
      // asks for type 3, index 3.
      if ((request.value >> 8) != kStringDescriptorType) return Fail(kErrorGenFailure);
      std::vector<uint8_t> descriptor{0, kStringDescriptorType};
      const uint8_t stringIndex = static_cast<uint8_t>(request.value & 0xFF);
      if (stringIndex == 0) {
        // String index 0 stands for the list of languages, low byte first: 0x0409 goes out as 09
        // 04.
        for (uint16_t lang : port->languages) {
          descriptor.push_back(static_cast<uint8_t>(lang));
          descriptor.push_back(static_cast<uint8_t>(lang >> 8));
        }
      } else {
        if (stringIndex != port->serialIndex || port->serialIndex == 0) return Fail(kErrorGenFailure);
        // For a real string, index carries the language, and the port must list it.
        if (std::find(port->languages.begin(), port->languages.end(), request.index) == port->languages.end())
          return Fail(kErrorGenFailure);
        for (char16_t c : Utf8ToUtf16(port->serial)) {
          descriptor.push_back(static_cast<uint8_t>(c));
          descriptor.push_back(static_cast<uint8_t>(c >> 8));
        }
      }
      // The length byte cannot say more than 255. A serial of 126 characters needs 2 + 252 = 254
      // bytes and still fits.
      if (descriptor.size() > 255) descriptor.resize(255);
      // Set before the answer is cut to the request: asking for 2 bytes of an 18-byte descriptor
      // returns 2 bytes, the first saying 18, so the caller can ask again.
      descriptor[0] = static_cast<uint8_t>(descriptor.size());
      const size_t give = std::min<size_t>({descriptor.size(), request.length, outSize - head});
      std::memmove(out, &request, head);
      std::memcpy(static_cast<uint8_t*>(out) + head, descriptor.data(), give);
      if (returned) *returned = static_cast<uint32_t>(head + give);
      return true;
    }
    case kIoctlGetNodeConnectionName: {
      const HubPort* port = portOf(index);
      if (!port) return Fail(kErrorInvalidParameter);
      if (!out || outSize < sizeof(NodeConnectionName)) return Fail(kErrorInsufficientBuffer);
      std::memcpy(out, &index, 4);
      // A port without a hub behind it succeeds with an empty name, whose length covers just the
      // header and the terminator.
      return NameAnswer<NodeConnectionName>(port->isHub ? port->downstreamHub : std::string(),
                                            offsetof(NodeConnectionName, name) + sizeof(char16_t),
                                            offsetof(NodeConnectionName, actualLength), out, outSize, returned);
    }
    default: return Fail(kErrorInvalidParameter);
  }
}

}  // namespace

bool DeviceIoControl(DeviceHandle handle, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                     uint32_t* returned) {
  // Cleared first, so a failed call reports 0 bytes.
  if (returned) *returned = 0;
  if (!handle) return Fail(kErrorInvalidHandle);
  switch (handle->kind) {
    case DeviceFile::Kind::kController:
      if (code != kIoctlGetRootHubName) return Fail(kErrorInvalidParameter);
      return NameAnswer<RootHubName>(handle->rootHub, offsetof(RootHubName, name) + sizeof(char16_t),
                                     offsetof(RootHubName, actualLength), out, outSize, returned);
    case DeviceFile::Kind::kHub: {
      // The topology is read afresh, so a test may change it between calls.
      detail::Tree tree = detail::LoadTree();
      const Hub* hub = tree.FindHub(handle->path);
      // A hub taken out of the tree after the open makes the call fail, although the handle itself
      // stays valid for CloseHandle.
      if (!hub) return Fail(kErrorFileNotFound);
      return HubControl(*hub, code, in, inSize, out, outSize, returned);
    }
    case DeviceFile::Kind::kDevice: break;
  }
  return Fail(kErrorInvalidParameter);
}

}  // namespace qv::platform::usb
