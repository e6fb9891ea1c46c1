// Printer emulator: accept loop, per-connection job parsing and scripted replies.
#include "qvemu/printer_emulator.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace qvemu {

namespace qp = qv::platform;

namespace {
// Upper limit of a single wait in the accept loop and in ReadFull, so both look at stop_ and at a
// new behaviour about every 20 ms even when no traffic arrives.
constexpr Millis kSlice(20);
constexpr size_t kChunk = 1 << 20;
}  // namespace

// Passing the previous result as seed continues a hash, so hashing a job piece by piece gives the
// same value as hashing it whole. With size 0 the seed comes back unchanged, which is how Serve
// obtains its starting value.
uint64_t Fnv1a64(const uint8_t* data, size_t size, uint64_t seed) {
  uint64_t h = seed;
  for (size_t i = 0; i < size; ++i) {
    h ^= data[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

// State of one accepted connection. conns_ owns it and its thread holds a raw pointer, so it may
// be destroyed only after that thread is joined. bytes, cut and done are read and written under
// mutex_.
struct PrinterEmulator::Conn {
  // Slot of this connection in raw_. It stays valid because raw_ only grows: Clear empties the
  // slots but keeps them.
  size_t index = 0;
  qp::Socket socket;
  std::thread thread;
  uint64_t bytes = 0;
  bool cut = false;
  bool done = false;
};

// ipv4_ is parsed from the member address_, because the parameter has been moved from by then;
// address_ must therefore stay declared before ipv4_.
PrinterEmulator::PrinterEmulator(std::string address, uint16_t port, Framing framing)
    : address_(std::move(address)), ipv4_(qp::ParseIpv4(address_)), port_(port), framing_(framing) {}

PrinterEmulator::~PrinterEmulator() { Stop(); }

// A local endpoint, once set, wins over TCP. The first successful TCP bind fixes boundPort_: if
// the listener reports 40123, each later call asks for 40123 again, so clients can reconnect after
// a refusal.
int PrinterEmulator::Listen() {
  if (!endpoint_.empty()) return listener_.ListenLocal(endpoint_);
  if (ipv4_ == 0) return qp::kWsaeInvalid;
  // Listening again after a refusal keeps the port first bound.
  int rc = listener_.ListenTcp(ipv4_, boundPort_ ? boundPort_ : port_);
  if (rc == 0 && boundPort_ == 0) boundPort_ = listener_.port();
  return rc;
}

// Opens the listener on the caller's thread so that a bind error is returned here. The flags are
// set before the thread starts, since AcceptLoop leaves at once if it finds stop_ set.
int PrinterEmulator::Start() {
  if (running_) return 0;
  int rc = Listen();
  if (rc != 0) return rc;
  stop_ = false;
  listening_ = true;
  running_ = true;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return 0;
}

int PrinterEmulator::StartDevice(const std::filesystem::path& endpoint) {
  endpoint_ = endpoint;
  framing_ = Framing::kStream;
  return Start();
}

// The accept thread is joined first, so no connection can be added while the existing ones are
// collected and joined. The listener is closed after that because the accept thread uses it
// without a lock.
void PrinterEmulator::Stop() {
  if (!running_) return;
  stop_ = true;
  changed_.notify_all();
  if (acceptThread_.joinable()) acceptThread_.join();
  std::list<std::unique_ptr<Conn>> conns;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taken out under the lock but joined outside it: Serve needs mutex_ to finish, so joining
    // while holding it would deadlock.
    conns.swap(conns_);
  }
  for (auto& c : conns)
    if (c->thread.joinable()) c->thread.join();
  listener_.Close();
  running_ = false;
}

void PrinterEmulator::AcceptLoop() {
  while (!stop_) {
    Behaviour behaviour;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      behaviour = behaviour_;
    }
    // Refusing closes the listening socket itself, while connections already accepted carry on.
    // The notification releases SetBehaviour, which waits for listening_ to change.
    if (behaviour == Behaviour::kRefuse) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (listener_.valid()) {
        listener_.Close();
        listening_ = false;
        changed_.notify_all();
      }
      changed_.wait_for(lock, kSlice);
      continue;
    }
    if (!listener_.valid()) {
      if (Listen() != 0) {
        std::this_thread::sleep_for(kSlice);
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      listening_ = true;
      changed_.notify_all();
    }
    qp::Socket s = listener_.Accept(kSlice);
    // Runs after a timed-out accept as well, so ended threads are collected even when no new
    // client comes.
    ReapFinished();
    if (!s.valid()) continue;
    // Held until the thread object is stored. Serve takes mutex_ before anything else of
    // substance, and waiters see the raw_ slot and active_ change together.
    std::lock_guard<std::mutex> lock(mutex_);
    auto conn = std::make_unique<Conn>();
    conn->index = raw_.size();
    conn->socket = std::move(s);
    raw_.emplace_back();
    ++active_;
    Conn* c = conn.get();
    conns_.push_back(std::move(conn));
    c->thread = std::thread([this, c] { Serve(c); });
    changed_.notify_all();
  }
}

// Joins the threads of connections that have ended, so a long run of short
// connections (one per USB job) keeps no finished threads around.
void PrinterEmulator::ReapFinished() {
  std::list<std::unique_ptr<Conn>> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = conns_.begin(); it != conns_.end();) {
      if ((*it)->done) {
        // The iterator steps on before its node moves to the other list, so the walk stays within
        // conns_.
        finished.splice(finished.end(), conns_, it++);
      } else {
        ++it;
      }
    }
  }
  // done is set during Serve's last hold of mutex_, so these joins wait only for the thread to
  // return.
  for (auto& c : finished)
    if (c->thread.joinable()) c->thread.join();
}

void PrinterEmulator::Record(Conn* conn, const uint8_t* data, size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counted even when nothing is kept, because the cut limit in ReadFull is measured against it.
  conn->bytes += size;
  if (keep_ && keepRaw_) raw_[conn->index].insert(raw_[conn->index].end(), data, data + size);
}

// Reads exactly `size` bytes unless the peer ends, the emulator stops or the
// connection is cut. Returns true when all bytes came.
bool PrinterEmulator::ReadFull(Conn* conn, uint8_t* out, size_t size, size_t* got) {
  size_t done = 0;
  while (done < size && !stop_) {
    size_t want = size - done;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // A stall leaves the bytes unread in the socket, so a sender eventually blocks once the
      // buffers fill.
      if (behaviour_ == Behaviour::kStall) {
        changed_.wait_for(lock, kSlice);
        continue;
      }
      if (behaviour_ == Behaviour::kCut) {
        if (conn->bytes >= cutAfter_) {
          conn->cut = true;
          break;
        }
        // Shortens the read to land exactly on the limit: with cutAfter_ 1000 and 990 bytes
        // received, at most 10 are asked for, and the turn after they arrive marks the cut.
        want = std::min<uint64_t>(want, cutAfter_ - conn->bytes);
      }
    }
    if (conn->socket.WaitReadable(kSlice) <= 0) continue;
    int err = 0;
    long n = conn->socket.ReceiveOnce(out + done, want, &err);
    if (n <= 0) break;
    Record(conn, out + done, size_t(n));
    done += size_t(n);
  }
  if (got) *got = done;
  return done == size;
}

void PrinterEmulator::FinishJob(ReceivedJob job) {
  std::lock_guard<std::mutex> lock(mutex_);
  jobs_.push_back(std::move(job));
  changed_.notify_all();
}

// False tells Serve to end the connection, after kClose or a failed send. kGenerate sends pieces
// until next returns false or the emulator stops.
bool PrinterEmulator::RunReply(Conn* conn, const Reply& reply) {
  for (const Action& a : reply) {
    switch (a.kind) {
      case Action::Kind::kSend:
        if (conn->socket.SendAll(a.bytes.data(), a.bytes.size()) != 0) return false;
        break;
      case Action::Kind::kSleep: std::this_thread::sleep_for(Millis(a.ms)); break;
      case Action::Kind::kClose: return false;
      case Action::Kind::kGenerate: {
        std::vector<uint8_t> piece;
        while (!stop_ && a.next(piece)) {
          if (conn->socket.SendAll(piece.data(), piece.size()) != 0) return false;
        }
        break;
      }
    }
  }
  return true;
}

void PrinterEmulator::Serve(Conn* conn) {
  std::vector<uint8_t> chunk(kChunk);
  bool keep;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Read once per connection, so SetKeepData changes job data for later connections, while
    // Record checks the flag on each receive.
    keep = keep_;
  }
  bool open = true;
  while (open && !stop_) {
    ReceivedJob job;
    job.connection = conn->index;
    job.hash = Fnv1a64(nullptr, 0);
    if (framing_ != Framing::kStream) {
      uint8_t header[8];
      size_t got = 0;
      bool full = ReadFull(conn, header, sizeof header, &got);
      // An end before any header byte is the normal close between jobs and records nothing.
      if (got == 0) break;
      job.framed = full && header[0] == 0x40 && header[1] == 0x40 &&
                   (framing_ == Framing::kPacket || (header[2] == 0 && header[3] == 0));
      job.command = uint16_t(header[2] << 8 | header[3]);
      if (!job.framed) {
        // Not a job: keep whatever came as one unframed record.
        job.data.assign(std::begin(header), std::begin(header) + std::min(got, sizeof header));
        job.received = got;
        job.hash = Fnv1a64(header, got);
        FinishJob(std::move(job));
        break;
      }
      // Big-endian length of the body after the 8-byte header: 00 00 01 B4 gives 436.
      job.declaredLength = uint32_t(header[4]) << 24 | uint32_t(header[5]) << 16 | uint32_t(header[6]) << 8 | header[7];
      uint64_t left = job.declaredLength;
      // The reservation stops at 256 MiB, so a huge declared length does not claim memory before
      // its bytes arrive.
      if (keep) job.data.reserve(size_t(std::min<uint64_t>(left, 256u << 20)));
      while (left > 0) {
        size_t want = size_t(std::min<uint64_t>(left, chunk.size()));
        size_t n = 0;
        bool ok = ReadFull(conn, chunk.data(), want, &n);
        job.hash = Fnv1a64(chunk.data(), n, job.hash);
        if (keep) job.data.insert(job.data.end(), chunk.data(), chunk.data() + n);
        job.received += n;
        left -= n;
        if (!ok) break;
      }
      // A declared length of 0 is complete at once. A short body is still recorded, but gets no
      // reply.
      job.complete = left == 0;
      if (!job.complete) {
        FinishJob(std::move(job));
        break;
      }
    } else {
      // Stream framing: the job is everything until the peer ends its half.
      for (;;) {
        size_t n = 0;
        ReadFull(conn, chunk.data(), chunk.size(), &n);
        if (n == 0) break;
        job.hash = Fnv1a64(chunk.data(), n, job.hash);
        if (keep) job.data.insert(job.data.end(), chunk.data(), chunk.data() + n);
        job.received += n;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        job.complete = !conn->cut && !stop_;
      }
      open = false;
    }
    // Copied so that the handler runs without mutex_ and may itself call locking methods such as
    // Jobs.
    JobHandler handler;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      handler = handler_;
    }
    // The job is recorded before the reply goes out, so a client that has its answer already finds
    // the job in Jobs.
    ReceivedJob copy = job;
    FinishJob(std::move(job));
    if (handler && copy.complete) {
      if (!RunReply(conn, handler(copy))) break;
    }
  }
  bool cut;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cut = conn->cut;
  }
  if (cut) {
    // A reset rather than an orderly end, as a printer that drops the line.
    linger l{1, 0};
    ::setsockopt(conn->socket.fd(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  // Closed before active_ drops, so WaitIdle returns true only once the sockets of the counted
  // connections are closed.
  conn->socket.Close();
  std::lock_guard<std::mutex> lock(mutex_);
  conn->done = true;
  --active_;
  changed_.notify_all();
}

void PrinterEmulator::SetJobHandler(JobHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

// cutAfter counts bytes per connection from its start, so an open connection already past the
// limit is cut at its next read.
void PrinterEmulator::SetBehaviour(Behaviour behaviour, uint64_t cutAfter) {
  std::unique_lock<std::mutex> lock(mutex_);
  behaviour_ = behaviour;
  cutAfter_ = cutAfter;
  changed_.notify_all();
  if (!running_) return;
  // Refusing (and listening again) has taken effect when this returns.
  const bool wantListening = behaviour != Behaviour::kRefuse;
  changed_.wait_for(lock, Millis(2000), [&] { return listening_ == wantListening || stop_; });
}

void PrinterEmulator::SetKeepData(bool keep) {
  std::lock_guard<std::mutex> lock(mutex_);
  keep_ = keep;
}

void PrinterEmulator::SetKeepConnectionBytes(bool keep) {
  std::lock_guard<std::mutex> lock(mutex_);
  keepRaw_ = keep;
}

std::vector<ReceivedJob> PrinterEmulator::Jobs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return jobs_;
}

std::vector<std::vector<uint8_t>> PrinterEmulator::Connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return raw_;
}

// Counts connections accepted so far, open or ended; Clear does not lower it.
size_t PrinterEmulator::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return raw_.size();
}

// Counts jobs since the last Clear, including incomplete and unframed ones.
bool PrinterEmulator::WaitForJobs(size_t count, Millis timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return jobs_.size() >= count; });
}

bool PrinterEmulator::WaitForConnections(size_t count, Millis timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return raw_.size() >= count; });
}

// True at once if no client has connected yet, so wait for the connection first.
bool PrinterEmulator::WaitIdle(Millis timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return active_ == 0; });
}

void PrinterEmulator::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  jobs_.clear();
  for (auto& r : raw_) r.clear();
}

}  // namespace qvemu
