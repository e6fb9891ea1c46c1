// The printer method frame (see frame.h).
#include "node/bidi/frame/frame.h"

#include <fcntl.h>
#include <unistd.h>

#include <uv.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "node/bidi/frame/log_format.h"
#include "platform/file_door.h"

namespace qv::node_bidi {
namespace {

using node::Check;
using node::ConversionError;

napi_value Construct(napi_env env, napi_callback_info info) {
  return node::GuardEntry(env, [&]() -> napi_value {
    size_t argc = 2;
    napi_value argv[2] = {nullptr, nullptr};
    napi_value self = nullptr;
    void* data = nullptr;
    Check(napi_get_cb_info(env, info, &argc, argv, &self, &data), "Failed to get callback info");
    for (size_t i = argc; i < 2; ++i) Check(napi_get_undefined(env, &argv[i]), "Failed to get undefined");
    const auto* cls = static_cast<const ClassInfo*>(data);
    auto instance = std::make_unique<Instance>();
    instance->logging = node::ReadBool(env, argv[0]);
    if (cls->construct != nullptr) cls->construct(env, self, argv[1], *instance);
    Check(napi_wrap(
              env, self, instance.get(), [](napi_env, void* native, void*) { delete static_cast<Instance*>(native); },
              nullptr, nullptr),
          "Failed to wrap the native object");
    instance.release();
    Check(napi_type_tag_object(env, self, &cls->tag), "Failed to tag the native object");
    return self;
  });
}

}  // namespace

std::string InstanceCheckMessage(const char* className) {
  return std::string("Failed to unwrap exclusive reference of `") + className + "` type from napi value";
}

napi_value DefineFrameClass(napi_env env, const ClassInfo& info, std::span<const MethodRow> methods) {
  napi_value constructor = nullptr;
  Check(napi_define_class(env, info.name, NAPI_AUTO_LENGTH, Construct, const_cast<ClassInfo*>(&info), 0, nullptr,
                          &constructor),
        "Failed to define the class");
  // The methods are plain functions on the prototype (no receiver signature), so
  // a call on any other `this` reaches the instance check and its message.
  napi_value prototype = nullptr;
  Check(napi_get_named_property(env, constructor, "prototype", &prototype), "Failed to get the prototype");
  std::vector<napi_property_descriptor> properties;
  for (const MethodRow& row : methods) {
    properties.push_back({row.name, nullptr, row.callback, nullptr, nullptr, nullptr,
                          static_cast<napi_property_attributes>(napi_writable | napi_enumerable | napi_configurable),
                          const_cast<ClassInfo*>(&info)});
  }
  Check(napi_define_properties(env, prototype, properties.size(), properties.data()), "Failed to define the methods");
  return constructor;
}

// ---- JavaScript side ----

MethodCall::MethodCall(napi_env env, napi_callback_info info, size_t argc, const ClassInfo& cls) : env_(env) {
  size_t given = std::min<size_t>(argc, std::size(args_));
  Check(napi_get_cb_info(env, info, &given, args_, &self_, nullptr), "Failed to get callback info");
  for (size_t i = given; i < std::size(args_); ++i)
    Check(napi_get_undefined(env, &args_[i]), "Failed to get undefined");
  void* native = nullptr;
  napi_status status = napi_unwrap(env, self_, &native);
  if (status != napi_ok || native == nullptr) {
    napi_value ignored = nullptr;
    bool pending = false;
    if (napi_is_exception_pending(env, &pending) == napi_ok && pending)
      napi_get_and_clear_last_exception(env, &ignored);
    throw ConversionError(status != napi_ok ? status : napi_invalid_arg, InstanceCheckMessage(cls.name));
  }
  // An object of another class unwraps too: its type tag tells them apart.
  bool tagged = false;
  status = napi_check_object_type_tag(env, self_, &cls.tag, &tagged);
  if (status != napi_ok || !tagged) {
    throw ConversionError(status != napi_ok ? status : napi_invalid_arg, InstanceCheckMessage(cls.name));
  }
  instance_ = static_cast<Instance*>(native);
  Check(napi_create_reference(env, self_, 1, &hold_), "Failed to hold the instance");
}

MethodCall::~MethodCall() {
  if (hold_ != nullptr) {
    uint32_t count = 0;
    napi_reference_unref(env_, hold_, &count);
    napi_delete_reference(env_, hold_);
  }
}

MethodCall::Pending MethodCall::MakePromise(napi_value callback) {
  Pending pending;
  Check(napi_create_promise(env_, &pending.deferred, &pending.promise), "Failed to create the promise");
  try {
    pending.channel =
        node::JsChannel::Make(env_, {.callback = callback, .name = "qvbidi printer operation", .callJs = DeliverItem});
  } catch (const ConversionError& error) {
    // The promise stays pending forever otherwise; settle it before throwing.
    napi_value rejection = node::MakeError(env_, error.status(), error.message());
    if (rejection != nullptr) napi_reject_deferred(env_, pending.deferred, rejection);
    throw;
  }
  return pending;
}

std::string MethodCall::Lane() const {
  napi_valuetype type = napi_undefined;
  size_t length = 0;
  if (napi_typeof(env_, args_[0], &type) != napi_ok || type != napi_string ||
      napi_get_value_string_utf8(env_, args_[0], nullptr, 0, &length) != napi_ok)
    return {};
  std::string lane(length, '\0');
  if (napi_get_value_string_utf8(env_, args_[0], lane.data(), length + 1, &length) != napi_ok) return {};
  lane.resize(length);
  return lane;
}

void QueueDelivery(DeliveryBase* record) {
  // The record may be delivered and freed as soon as it is posted.
  std::shared_ptr<node::JsChannel> channel = record->channel;
  if (!channel->Post(record)) delete record;
}

// ---- a listener's stream ----

namespace {

// A new block once the tail holds this much: blocks stay few and each
// delivery calls the listener for a bounded number of chunks.
constexpr size_t kBlockBytes = size_t{64} << 10;
constexpr size_t kBlockChunks = 16384;
// What one block costs beside its two arrays: the block itself, the arrays'
// heap headers and the deque's share.
constexpr size_t kBlockOverhead = 128;

// An unnamed file in the temporary folder, readable by this process alone.
int OpenSpillFile() {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  return platform::OpenUnnamedFile(folder);  // through the file door
}

std::atomic<SpillFault> spillFault{SpillFault::kNone};
std::atomic<uint64_t> spillRecordsWritten{0};
std::atomic<uint64_t> spillFaultsMet{0};

// pwrite or pread until `size` bytes have moved (EINTR retried): 0, or the
// errno of the failure (`none` when nothing more moved).
template <class Byte, class Io>
int MoveAll(Byte* data, size_t size, uint64_t at, int none, Io io) {
  while (size > 0) {
    const ssize_t n = io(data, size, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return none;
    data += n;
    size -= static_cast<size_t>(n);
    at += static_cast<uint64_t>(n);
  }
  return 0;
}

int WriteAll(int fd, const uint8_t* data, size_t size, uint64_t at) {
  if (spillFault.load() == SpillFault::kWrite) {
    spillFaultsMet.fetch_add(1);
    return ENOSPC;
  }
  return MoveAll(data, size, at, ENOSPC,
                 [fd](const uint8_t* d, size_t n, off_t o) { return platform::WriteAtOffset(fd, d, n, uint64_t(o)); });
}

// The file ending early means it lost what was written: EIO.
int ReadAll(int fd, uint8_t* data, size_t size, uint64_t at) {
  if (spillFault.load() == SpillFault::kRead) {
    spillFaultsMet.fetch_add(1);
    return EIO;
  }
  return MoveAll(data, size, at, EIO,
                 [fd](uint8_t* d, size_t n, off_t o) { return platform::ReadAtOffset(fd, d, n, uint64_t(o)); });
}

}  // namespace

void SetSpillFault(SpillFault fault) { spillFault.store(fault); }

SpillCounts SpillCounters() { return {spillRecordsWritten.load(), spillFaultsMet.load()}; }

struct CallStream::Token final : CallItem {
  std::shared_ptr<CallStream> stream;
  explicit Token(std::shared_ptr<CallStream> s) : stream(std::move(s)) {}
  // Dropped undelivered (the environment ended): so are the waiting chunks.
  ~Token() override {
    if (stream) stream->Drop();
  }
  void Deliver(napi_env env, napi_value listener) override {
    std::shared_ptr<CallStream> s = std::move(stream);
    s->DeliverSome(env, listener);
  }
};

size_t CallStream::Block::cost() const {
  return bytes.capacity() + ends.capacity() * sizeof(uint32_t) + kBlockOverhead;
}

CallStream::CallStream(std::shared_ptr<node::JsChannel> channel, std::string label, size_t budget)
    : channel_(std::move(channel)), label_(std::move(label)), budget_(budget) {}

CallStream::~CallStream() {
  if (spillFd_ >= 0) ::close(spillFd_);
  delete final_;
}

bool CallStream::open() const { return channel_->open(); }

size_t CallStream::memoryCost() const {
  std::lock_guard lock(mutex_);
  return memoryCost_;
}

uint64_t CallStream::spilled() const {
  std::lock_guard lock(mutex_);
  return spillEnd_ - spillRead_;
}

bool CallStream::failed() const {
  std::lock_guard lock(mutex_);
  return !lost_.empty();
}

bool CallStream::SpillLocked(const uint8_t* data, size_t size) {
  const auto length = static_cast<uint32_t>(size);
  int error = size > UINT32_MAX ? EFBIG : 0;
  if (error == 0) error = WriteAll(spillFd_, reinterpret_cast<const uint8_t*>(&length), sizeof length, spillEnd_);
  if (error == 0) error = WriteAll(spillFd_, data, size, spillEnd_ + sizeof length);
  if (error != 0) {
    // This chunk and every later one are lost; what the file holds before
    // them still goes out.
    lost_ = std::string("cannot keep the log chunks for the listener in a temporary file: ") + std::strerror(error);
    return false;
  }
  spillEnd_ += sizeof length + size;
  spillRecordsWritten.fetch_add(1);
  return true;
}

bool CallStream::Post(const uint8_t* data, size_t size) {
  bool postToken = false;
  {
    std::unique_lock lock(mutex_);
    if (closed_ || !lost_.empty() || !channel_->open()) return false;
    const size_t cost = size + sizeof(uint32_t);
    // Memory while the file holds nothing (the order stays) and the budget has room.
    bool toMemory = spillRead_ == spillEnd_ && (memoryCost_ == 0 || memoryCost_ + cost <= budget_);
    if (!toMemory && spillFd_ < 0 && !spillUnavailable_) {
      spillFd_ = OpenSpillFile();
      spillUnavailable_ = spillFd_ < 0;
    }
    if (!toMemory && spillFd_ >= 0) {
      if (!SpillLocked(data, size)) return false;
    } else if (!toMemory) {
      // No file to spill to: the listener paces the transfer. Every waiting
      // chunk is taken in the end (delivered, or dropped with its
      // environment), so the wait ends; one chunk alone always fits. The
      // waiting worker leaves its place in the pool to other printers' calls
      // (the later calls of this printer wait in its lane, not on workers).
      WorkerWait wait;
      room_.wait(lock, [&] {
        return closed_ || (spillRead_ == spillEnd_ && (memoryCost_ == 0 || memoryCost_ + cost <= budget_));
      });
      if (closed_) return false;
      toMemory = true;
    }
    if (toMemory) {
      if (memory_.empty() || memory_.back().bytes.size() >= kBlockBytes || memory_.back().ends.size() >= kBlockChunks) {
        memory_.emplace_back();
        memory_.back().bytes.reserve(std::max(size, kBlockBytes));
        memoryCost_ += memory_.back().cost();
      }
      Block& tail = memory_.back();
      const size_t before = tail.cost();
      tail.bytes.insert(tail.bytes.end(), data, data + size);
      tail.ends.push_back(static_cast<uint32_t>(tail.bytes.size()));
      memoryCost_ += tail.cost() - before;
    }
    postToken = !tokenOut_;
    tokenOut_ = true;
  }
  if (postToken) {
    auto* token = new Token(shared_from_this());
    if (!channel_->Post(token)) {
      delete token;  // drops the waiting chunks
      return false;
    }
  }
  return true;
}

// A result after lost chunks rejects: the listener did not get the whole log.
static void MarkLost(DeliveryBase* record, const std::string& lost) {
  if (record == nullptr || lost.empty()) return;
  record->failed = true;
  record->failure = lost;
}

void CallStream::Finish(DeliveryBase* record) {
  {
    std::lock_guard lock(mutex_);
    MarkLost(record, lost_);
    if (tokenOut_) {
      // The token delivers it after the last chunk.
      final_ = record;
      return;
    }
  }
  QueueDelivery(record);
}

void CallStream::Drop() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    tokenOut_ = false;
    memory_.clear();
    memoryCost_ = 0;
    spillRead_ = spillEnd_ = 0;
  }
  room_.notify_all();
}

bool CallStream::ReadSpillLocked(Block& block) {
  int error = 0;
  while (error == 0 && spillRead_ < spillEnd_ && block.bytes.size() < kBlockBytes && block.ends.size() < kBlockChunks) {
    uint32_t length = 0;
    error = ReadAll(spillFd_, reinterpret_cast<uint8_t*>(&length), sizeof length, spillRead_);
    if (error != 0) break;
    const size_t at = block.bytes.size();
    block.bytes.resize(at + length);
    error = ReadAll(spillFd_, block.bytes.data() + at, length, spillRead_ + sizeof length);
    if (error != 0) {
      block.bytes.resize(at);
      break;
    }
    block.ends.push_back(static_cast<uint32_t>(block.bytes.size()));
    spillRead_ += sizeof length + length;
  }
  if (error != 0) {
    // What the file still held is lost: the chunks read before it still go
    // out, nothing after the gap does.
    lost_ = std::string("cannot read back the log chunks kept for the listener: ") + std::strerror(error);
    spillRead_ = spillEnd_ = 0;
    memory_.clear();
    memoryCost_ = 0;
    return false;
  }
  if (spillRead_ == spillEnd_) {
    // Drained: the file starts again from its beginning (an untruncated file
    // is only overwritten).
    spillRead_ = spillEnd_ = 0;
    [[maybe_unused]] const int cut = ::ftruncate(spillFd_, 0);
  }
  return true;
}

void CallStream::DeliverSome(napi_env env, napi_value listener) {
  if (env == nullptr) {
    Drop();
    return;
  }
  if (currentChunk_ == current_.ends.size()) {
    current_ = Block();
    currentChunk_ = 0;
    currentBegin_ = 0;
    {
      std::lock_guard lock(mutex_);
      if (!memory_.empty()) {
        current_ = std::move(memory_.front());
        memory_.pop_front();
        memoryCost_ -= current_.cost();
      } else if (spillRead_ < spillEnd_) {
        ReadSpillLocked(current_);
      }
    }
    room_.notify_all();
  }

  napi_value args[3] = {nullptr, nullptr, nullptr};
  napi_value undefined = nullptr;
  bool ready = napi_get_null(env, &args[0]) == napi_ok && napi_get_undefined(env, &undefined) == napi_ok &&
               napi_create_string_utf8(env, label_.data(), label_.size(), &args[1]) == napi_ok;
  const auto turnEnd = std::chrono::steady_clock::now() + kDeliveryTurn;
  while (currentChunk_ < current_.ends.size()) {
    const uint32_t end = current_.ends[currentChunk_++];
    void* copy = nullptr;
    if (ready && napi_create_buffer_copy(env, end - currentBegin_, current_.bytes.data() + currentBegin_, &copy,
                                         &args[2]) == napi_ok) {
      // A listener that throws: the host's uncaught-exception handling, the stream goes on.
      if (napi_call_function(env, undefined, listener, 3, args, nullptr) == napi_pending_exception) {
        napi_value exception = nullptr;
        if (napi_get_and_clear_last_exception(env, &exception) == napi_ok) napi_fatal_exception(env, exception);
      }
    }
    currentBegin_ = end;
    if (std::chrono::steady_clock::now() >= turnEnd) break;
  }

  DeliveryBase* result = nullptr;
  bool again = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    if (currentChunk_ < current_.ends.size() || !memory_.empty() || spillRead_ < spillEnd_) {
      again = true;
    } else {
      tokenOut_ = false;
      result = std::exchange(final_, nullptr);
      MarkLost(result, lost_);
    }
  }
  if (again) {
    NextTurn(env);
    return;
  }
  if (result != nullptr) {
    std::unique_ptr<DeliveryBase> owned(result);
    owned->Deliver(env, listener);
  }
}

namespace {

// The streams of one environment whose next turn waits for its event loop to
// go round. A check handle of the environment's own loop (libuv runs check
// handles right after the poll phase, where the channels deliver) hands each
// waiting token back to its channel; the channel's next delivery then comes in
// a later round, after that round's timers and I/O. Nothing the host can
// replace, fake or remove (its setImmediate, its timers) is involved. The
// handle is unreferenced: the calls' channels keep the loop alive, never the
// turns. Made at an environment's first waiting turn and closed by an
// environment cleanup hook, which drops the tokens still waiting and with them
// their streams' chunks.
class LoopTurns {
 public:
  // The environment's turns, made on first use; null when its loop cannot be
  // reached (the environment is ending).
  static LoopTurns* Of(napi_env env) {
    std::lock_guard lock(Registry().mutex);
    auto& all = Registry().turns;
    if (auto it = all.find(env); it != all.end()) return it->second;
    uv_loop_t* loop = nullptr;
    if (napi_get_uv_event_loop(env, &loop) != napi_ok || loop == nullptr) return nullptr;
    auto turns = std::make_unique<LoopTurns>(env);
    if (uv_check_init(loop, &turns->check_) != 0) return nullptr;
    turns->check_.data = turns.get();
    uv_unref(reinterpret_cast<uv_handle_t*>(&turns->check_));
    if (napi_add_env_cleanup_hook(env, &LoopTurns::EnvironmentEnds, turns.get()) != napi_ok) {
      // Never started; closed like any other handle, freed by its close callback.
      uv_close(reinterpret_cast<uv_handle_t*>(&turns.release()->check_), &LoopTurns::Closed);
      return nullptr;
    }
    return all.emplace(env, turns.release()).first->second;
  }

  explicit LoopTurns(napi_env env) : env_(env) {}

  // On the environment's thread: `token` goes back into `channel` once the
  // loop has gone round.
  void Wait(std::shared_ptr<node::JsChannel> channel, std::unique_ptr<CallItem> token) {
    if (waiting_.empty()) uv_check_start(&check_, &LoopTurns::Round);
    waiting_.push_back({std::move(channel), std::move(token)});
  }

 private:
  struct Waiting {
    std::shared_ptr<node::JsChannel> channel;
    std::unique_ptr<CallItem> token;
  };
  struct All {
    std::mutex mutex;
    std::unordered_map<napi_env, LoopTurns*> turns;
  };
  // Never destroyed: environments may end while the process does.
  static All& Registry() {
    static auto* s_all = new All;
    return *s_all;
  }

  // After the poll phase: every waiting token goes back to its channel. One
  // refused (the environment ending) is freed, which drops its stream's chunks.
  static void Round(uv_check_t* handle) {
    auto* self = static_cast<LoopTurns*>(handle->data);
    uv_check_stop(handle);
    std::vector<Waiting> due = std::move(self->waiting_);
    self->waiting_.clear();
    for (Waiting& w : due) {
      CallItem* token = w.token.release();
      if (!w.channel->Post(token)) delete token;
    }
  }

  static void EnvironmentEnds(void* data) {
    auto* self = static_cast<LoopTurns*>(data);
    {
      std::lock_guard lock(Registry().mutex);
      Registry().turns.erase(self->env_);
    }
    uv_check_stop(&self->check_);
    self->waiting_.clear();  // the tokens drop their streams' waiting chunks
    uv_close(reinterpret_cast<uv_handle_t*>(&self->check_), &LoopTurns::Closed);
  }

  static void Closed(uv_handle_t* handle) { delete static_cast<LoopTurns*>(handle->data); }

  napi_env env_;
  uv_check_t check_{};
  std::vector<Waiting> waiting_;
};

}  // namespace

void CallStream::NextTurn(napi_env env) {
  auto token = std::make_unique<Token>(shared_from_this());
  if (LoopTurns* turns = LoopTurns::Of(env)) {
    turns->Wait(channel_, std::move(token));
    return;
  }
  // No loop to wait for (the environment is ending): the token goes through
  // the channel at once, which refuses it then and drops the waiting chunks.
  CallItem* raw = token.release();
  if (!channel_->Post(raw)) delete raw;
}

void DeliverItem(napi_env env, napi_value callback, void*, void* data) {
  std::unique_ptr<CallItem> item(static_cast<CallItem*>(data));
  // The environment is being torn down: the call is cancelled, its hold and
  // promise went with the environment; the item is only freed.
  if (env == nullptr) return;
  item->Deliver(env, callback);
}

void DeliveryBase::Deliver(napi_env env, napi_value) {
  DeliveryBase* record = this;
  // The hold on `this` ends in every outcome, rejections included.
  uint32_t count = 0;
  napi_status holdStatus = napi_reference_unref(env, record->hold, &count);
  if (holdStatus == napi_ok) holdStatus = napi_delete_reference(env, record->hold);

  napi_value value = nullptr;
  napi_value rejection = nullptr;
  if (record->failed) {
    rejection = node::MakeError(env, napi_generic_failure, record->failure);
  } else if (holdStatus != napi_ok) {
    rejection = node::MakeError(env, holdStatus, "Failed to release the hold on the instance");
  } else {
    try {
      value = record->Convert(env);
    } catch (const ConversionError& error) {
      bool pending = false;
      if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
        napi_get_and_clear_last_exception(env, &rejection);
      } else {
        rejection = node::MakeError(env, error.status(), error.message());
      }
    }
  }
  record->channel->Release();
  if (rejection == nullptr && value != nullptr) {
    napi_status resolved = napi_resolve_deferred(env, record->deferred, value);
    if (resolved == napi_ok) return;
    rejection = node::MakeError(env, resolved, "Failed to resolve the promise");
  }
  if (rejection == nullptr) rejection = node::Undefined(env);
  napi_reject_deferred(env, record->deferred, rejection);
}

// ---- worker side ----

std::string CText(const std::string& text, const char* what) {
  if (text.find('\0') != std::string::npos) {
    throw FrameFailure(std::string("The ") + what + " contains U+0000 and cannot be passed to the library.");
  }
  return text;
}

PrinterConnection::PrinterConnection(const std::string& printerName) : locks_(printerName) {
  error_.code = 0;
  error_.detail = ownDetail_.get();
  std::string name = CText(printerName, "printer name");
  LoadOutcome outcome = LoadQvbidiLibrary();
  if (outcome.library == nullptr) throw FrameFailure(outcome.failure.message);
  library_ = outcome.library;
  auto open = Need<Fn::qvbidi_open_printer>();
  openCalled_ = true;
  handle_ = open(name.c_str(), &error_);
}

PrinterConnection::~PrinterConnection() { Close(); }

void PrinterConnection::Close() {
  if (!openCalled_) return;
  openCalled_ = false;
  // Also after a failed open: the library ignores NULL.
  if (auto close = library_->get<Fn::qvbidi_close_printer>(); close != nullptr) close(handle_);
  handle_ = nullptr;
}

int32_t PrinterConnection::Finish() {
  Close();
  locks_.Release();
  return error_.code;
}

std::string PrinterConnection::TakeText(char* text) {
  std::string copy = TakeBytes(text);
  if (!IsUtf8(copy)) throw FrameFailure("The text the library returned is not valid UTF-8.");
  return copy;
}

std::string PrinterConnection::TakeBytes(char* text) {
  struct GiveBack {
    const QvbidiLibrary* library;
    char* text;
    ~GiveBack() {
      if (auto freeString = library->get<Fn::qvbidi_free_string>(); freeString != nullptr) freeString(text);
    }
  } giveBack{library_, text};
  if (error_.code != 0 || text == nullptr) return {};
  return std::string(text);
}

}  // namespace qv::node_bidi
