// The printer side of a network or USB connection, for tests. It listens on
// one loopback address (127.0.0.x, so tests can run side by side on the fixed
// ports), records every byte and every job it receives, and answers each job
// with a scripted reply (send bytes, sleep, close). It can also be told to
// stall (accept but read nothing), refuse connections, or cut a connection
// after a number of bytes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "qvtest/loopback.h"

namespace qvemu {

using Millis = std::chrono::milliseconds;

inline constexpr uint16_t kJobPort = 48000;
inline constexpr uint16_t kRawPort = 9100;

// One step of a reply.
struct Action {
  enum class Kind { kSend, kSleep, kClose, kGenerate };
  // Fills the next piece to send; false when there is nothing more.
  using Generator = std::function<bool(std::vector<uint8_t>& piece)>;
  Kind kind = Kind::kSend;
  std::vector<uint8_t> bytes;  // kSend
  int ms = 0;                  // kSleep
  Generator next;              // kGenerate: pieces until it answers false or the peer goes

  static Action Send(std::vector<uint8_t> bytes) { return {Kind::kSend, std::move(bytes), 0, {}}; }
  static Action Sleep(int ms) { return {Kind::kSleep, {}, ms, {}}; }
  static Action Close() { return {Kind::kClose, {}, 0, {}}; }
  // For answers too long to build beforehand, or without end.
  static Action Generate(Generator next) { return {Kind::kGenerate, {}, 0, std::move(next)}; }
};
using Reply = std::vector<Action>;

// How a connection's byte stream is cut into jobs.
enum class Framing {
  kJobHeader,  // 40 40 00 00, 32-bit big-endian length, then that many bytes; repeated
  kStream,     // one job per connection: everything until the peer ends its half
  kPacket,     // "@@", 16-bit big-endian command, 32-bit big-endian length, payload; repeated
};

enum class Behaviour {
  kServe,   // read jobs and answer them
  kStall,   // accept connections but read nothing
  kRefuse,  // stop listening: connections are refused
  kCut,     // close (with reset) once cutAfter bytes came on a connection
};

struct ReceivedJob {
  size_t connection = 0;        // index of the connection it came on
  bool framed = false;          // began with a valid job (or packet) header
  uint16_t command = 0;         // packet framing: the header's command
  uint32_t declaredLength = 0;  // from the header (framed jobs)
  uint64_t received = 0;        // bytes of job data received
  bool complete = false;        // all declared bytes came (stream jobs: the peer ended normally)
  std::vector<uint8_t> data;    // the job data (empty when data keeping is off)
  uint64_t hash = 0;            // FNV-1a 64 of the job data, kept in every case
};

// Called once per complete job, on the connection's thread; the reply's
// actions are carried out on that connection before the next job is read.
using JobHandler = std::function<Reply(const ReceivedJob& job)>;

uint64_t Fnv1a64(const uint8_t* data, size_t size, uint64_t seed = 0xcbf29ce484222325ull);

class PrinterEmulator {
 public:
  // address: dotted quad to bind (by default host 2 of the process's own
  // loopback block, see qvtest/loopback.h); port 0 picks a free port. The
  // listener reuses the address, so a port left in TIME_WAIT does not stop it.
  explicit PrinterEmulator(std::string address = qvtest::LoopbackAddress(2), uint16_t port = kJobPort,
                           Framing framing = Framing::kJobHeader);
  ~PrinterEmulator();
  PrinterEmulator(const PrinterEmulator&) = delete;
  PrinterEmulator& operator=(const PrinterEmulator&) = delete;

  // Starts listening on TCP. 0 or a Windows Sockets error (10048 address in use).
  int Start();
  // Serves a local socket file instead (a USB device endpoint); stream framing.
  int StartDevice(const std::filesystem::path& endpoint);
  void Stop();

  void SetJobHandler(JobHandler handler);
  void SetBehaviour(Behaviour behaviour, uint64_t cutAfter = 0);
  // Off: jobs keep only their counts and hash (for very large jobs).
  void SetKeepData(bool keep);
  // Off: jobs keep their data, but the raw bytes of each connection are not kept.
  void SetKeepConnectionBytes(bool keep);

  std::vector<ReceivedJob> Jobs() const;
  // Raw bytes received per connection, in order (empty when keeping is off).
  std::vector<std::vector<uint8_t>> Connections() const;
  size_t ConnectionCount() const;
  bool WaitForJobs(size_t count, Millis timeout) const;
  bool WaitForConnections(size_t count, Millis timeout) const;
  // Waits until every accepted connection has ended.
  bool WaitIdle(Millis timeout) const;
  void Clear();

  uint32_t ipv4() const { return ipv4_; }
  const std::string& address() const { return address_; }
  uint16_t port() const { return boundPort_; }

 private:
  struct Conn;
  void AcceptLoop();
  void ReapFinished();
  void Serve(Conn* conn);
  bool ReadFull(Conn* conn, uint8_t* out, size_t size, size_t* got);
  void Record(Conn* conn, const uint8_t* data, size_t size);
  bool RunReply(Conn* conn, const Reply& reply);
  void FinishJob(ReceivedJob job);
  int Listen();

  std::string address_;
  uint32_t ipv4_;
  uint16_t port_;
  uint16_t boundPort_ = 0;
  Framing framing_;
  std::filesystem::path endpoint_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  qv::platform::Listener listener_;
  std::thread acceptThread_;
  std::list<std::unique_ptr<Conn>> conns_;
  std::vector<ReceivedJob> jobs_;
  std::vector<std::vector<uint8_t>> raw_;
  JobHandler handler_;
  Behaviour behaviour_ = Behaviour::kServe;
  uint64_t cutAfter_ = 0;
  bool keep_ = true;
  bool keepRaw_ = true;
  size_t active_ = 0;
  bool listening_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
};

}  // namespace qvemu
