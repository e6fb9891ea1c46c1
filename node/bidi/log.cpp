// Log: the printer log and the three parts logs. The library hands the raw bytes
// to a callback chunk by chunk (on the worker, during its call); each chunk goes
// to the call's file (fetchLog with a path), then to the instance's listener
// (listener(null, printer name, Buffer copy), nothing kept; every chunk is
// delivered before the promise settles) or else to the call's memory buffer,
// which is decoded into entries (or JSON batches) afterwards.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bidi/error.h"
#include "node/bidi/classes.h"
#include "node/bidi/frame/log_format.h"
#include "node/bidi/json_text.h"
#include "node/bidi/log_decoding.h"
#include "node/common/js_channel.h"
#include "node/logger/logger.h"

namespace qv::node_bidi {

namespace {
void ConstructLog(napi_env env, napi_value self, napi_value listener, Instance& instance);
}  // namespace

const ClassInfo kLogClass = {"Log", {0x5176'6269'6469'0007ULL, 0x4c6f'6746'6574'6368ULL}, ConstructLog};

namespace {

using results::CodeBatches;
using results::CodeBatchesHead;
using results::CodeEntries;
using results::CodeEntriesHead;

// ---- the chunk listener ----

// The instance's listener, held by the Log object itself (a property under a
// symbol of its own, neither enumerable, writable nor configurable) and known
// to the instance by a weak reference only: a dropped Log and its listener are
// collected together, like any JavaScript cycle, even when the listener refers
// back to the Log (a host's wrapper that keeps both). While a fetch runs, its
// call holds the Log and so the listener. Each fetch makes its call's channel with it, so the
// chunks and then the result travel through that one channel: the call keeps
// the event loop alive until its last chunk has been delivered, and the
// promise settles after it. The chunks waiting for JavaScript take at most the
// stream's memory budget (kStreamByteBudget); the rest waits in the stream's
// temporary file, so the worker never waits for the listener and the printer
// is free as soon as its transfer ends.
struct ChunkListener final : InstanceExtension {
  napi_env env = nullptr;
  napi_ref listener = nullptr;
  ~ChunkListener() override {
    if (listener != nullptr) napi_delete_reference(env, listener);
  }
};

// Queues one call of the listener with a copy of the bytes; a fetch whose
// environment has ended drops the chunk.
void PostChunk(CallStream& stream, const uint8_t* data, size_t size) {
  if (stream.open()) stream.Post(data, size);
}

void ConstructLog(napi_env env, napi_value self, napi_value listener, Instance& instance) {
  napi_valuetype type = napi_undefined;
  node::Check(napi_typeof(env, listener, &type), "Failed to read the listener");
  if (type == napi_undefined || type == napi_null) return;
  if (type != napi_function) {
    throw node::ConversionError(napi_function_expected, "The listener must be a function, undefined or null");
  }
  napi_value key = nullptr;
  node::Check(napi_create_symbol(env, nullptr, &key), "Failed to make the listener's key");
  const napi_property_descriptor held{nullptr, key, nullptr, nullptr, nullptr, listener, napi_default, nullptr};
  node::Check(napi_define_properties(env, self, 1, &held), "Failed to hold the listener");
  auto chunkListener = std::make_unique<ChunkListener>();
  chunkListener->env = env;
  node::Check(napi_create_reference(env, listener, 0, &chunkListener->listener), "Failed to refer to the listener");
  instance.extension = std::move(chunkListener);
}

// The instance's listener function, or nullptr (on the JavaScript thread).
napi_value ListenerOf(napi_env env, const Instance& instance) {
  const auto* chunkListener = dynamic_cast<const ChunkListener*>(instance.extension.get());
  if (chunkListener == nullptr) return nullptr;
  napi_value listener = nullptr;
  node::Check(napi_get_reference_value(env, chunkListener->listener, &listener), "Failed to read the listener");
  // Never empty while the Log lives, and the call asking holds it.
  if (listener == nullptr) throw node::ConversionError(napi_generic_failure, "The listener is gone");
  return listener;
}

// ---- the log file registry ----
//
// One open file per path (the path as given, compared byte for byte), from the
// fetch's start to its end. A second fetch naming a registered path waits until
// that registration ends and then opens the file anew, so every file holds one
// whole log. The wait comes before the printer's lock is taken, and the mutex is
// never held while waiting (the condition variable releases it).
class LogFileRegistry {
 public:
  // Registers `path`: its missing parent folders made, the file created or cut
  // to length 0 and locked exclusively. False when that fails: no file output.
  bool Register(const std::string& path) {
    std::unique_lock lock(mutex_);
    if (files_.find(path) != files_.end()) {
      WorkerWait wait;  // another fetch is writing the file
      released_.wait(lock, [&] { return files_.find(path) == files_.end(); });
    }
    const int fd = OpenFile(path);
    if (fd < 0) return false;
    files_.emplace(path, File{fd, 0});
    return true;
  }
  // Appends a chunk. A failed write is kept: the fetch that registered the
  // file rejects, since the file does not hold the log.
  void Write(const std::string& path, const uint8_t* data, size_t size) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(path);
    if (it == files_.end() || it->second.error != 0) return;
    while (size > 0) {
      const ssize_t n = ::write(it->second.fd, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        it->second.error = n < 0 ? errno : ENOSPC;
        return;
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
  }
  // Ends the registration: 0, or the errno of the first failed write or of the close.
  int Unregister(const std::string& path) {
    int error = 0;
    {
      std::lock_guard lock(mutex_);
      auto it = files_.find(path);
      if (it == files_.end()) return 0;
      error = it->second.error;
      if (::close(it->second.fd) != 0 && error == 0 && errno != EINTR) error = errno;
      files_.erase(it);
    }
    released_.notify_all();
    return error;
  }

 private:
  static constexpr int kNoFile = -1;  // OpenFile's failure: no descriptor
  static int OpenFile(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return kNoFile;
    // A bare file name has no parent part: it is a file in the current folder.
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (ec) return kNoFile;
    // Opened without waiting: a named pipe nobody reads is no file to write (ENXIO), not a
    // pool thread blocked for ever; the descriptor then writes in the ordinary blocking way.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) return kNoFile;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      ::close(fd);
      return kNoFile;
    }
    // No sharing: another holder of the lock keeps its file; cut only once ours
    // (only a regular file has a length to cut).
    struct stat st {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 ||
        (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0)) {
      ::close(fd);
      return kNoFile;
    }
    return fd;
  }

  std::mutex mutex_;
  std::condition_variable released_;
  struct File {
    int fd;
    int error;  // errno of the first failed write
  };
  std::unordered_map<std::string, File> files_;
};

LogFileRegistry& LogFiles() {
  static auto* registry = new LogFileRegistry;  // lives as long as the process
  return *registry;
}

// The registration of one fetch, ended on every path out.
class FileRegistration {
 public:
  explicit FileRegistration(const std::optional<std::string>& path)
      : path_(path && LogFiles().Register(*path) ? path : std::nullopt) {}
  ~FileRegistration() {
    if (path_) LogFiles().Unregister(*path_);
  }
  FileRegistration(const FileRegistration&) = delete;
  FileRegistration& operator=(const FileRegistration&) = delete;
  const std::string* path() const { return path_ ? &*path_ : nullptr; }
  // Ends the registration; a file that did not take every chunk rejects the fetch.
  void Close() {
    if (!path_) return;
    const std::string path = std::move(*path_);
    path_.reset();
    if (const int error = LogFiles().Unregister(path))
      throw FrameFailure("cannot write the log file " + path + ": " + std::strerror(error));
  }

 private:
  std::optional<std::string> path_;
};

// ---- append_log_chunk ----

// The most bytes one printer-log transfer takes, as for a parts log's answer:
// a printer (or anything answering on its address) that never sends the last
// block cannot grow the process without bound. A longer log stops the
// transfer with 1006; what arrived up to the limit is kept (file, listener,
// entries).
inline constexpr uint64_t kPrinterLogLimit = uint64_t{256} << 20;
inline constexpr int32_t kInvalidAnswer = qv::bidi::kErrorInvalidAnswer;

struct ChunkSink {
  CallStream* listener = nullptr;  // the fetch's stream, if any
  std::string printer;
  const std::string* path = nullptr;  // the registered file, if any
  std::vector<uint8_t> buffer;
  uint64_t limit = UINT64_MAX;
  uint64_t taken = 0;
  bool overflow = false;
};

bool AppendLogChunk(void* user, const uint8_t* data, uint64_t size) {
  auto& sink = *static_cast<ChunkSink*>(user);
  if (sink.overflow) return false;
  if (size == 0 || data == nullptr) return true;
  if (size > sink.limit - sink.taken) {
    sink.overflow = true;
    return false;
  }
  sink.taken += size;
  const auto n = static_cast<size_t>(size);
  if (sink.path != nullptr) LogFiles().Write(*sink.path, data, n);
  if (sink.listener != nullptr) {
    PostChunk(*sink.listener, data, n);
    // Chunks were lost: the fetch rejects, the rest of the transfer is not taken.
    if (sink.listener->failed()) return false;
  } else {
    sink.buffer.insert(sink.buffer.end(), data, data + n);
  }
  return true;
}

// ---- the printer log ----

struct PrinterLogResult {
  int32_t code = 0;
  std::optional<std::vector<LogEntry>> entries;
};

PrinterLogResult FetchPrinterLog(const std::string& printer, const std::optional<std::string>& path,
                                 CallStream* listener, bool logging) {
  PrinterLogResult result;
  FileRegistration file(path);  // before the printer's lock
  ChunkSink sink{listener, printer, file.path(), {}};
  sink.limit = kPrinterLogLimit;
  {
    PrinterConnection connection(printer);
    if (connection.ok()) {
      auto fetch = connection.Need<Fn::qvbidi_fetch_log>();
      fetch(connection.handle(), AppendLogChunk, &sink, connection.error());
    }
    result.code = connection.Finish();
  }
  if (sink.overflow && result.code == 0) result.code = kInvalidAnswer;
  sink.path = nullptr;
  node::LogDebug(logging, QV_NODE_HERE,
                 [&] { return "fetch_log printer_name=" + printer + " error=" + std::to_string(result.code); });
  file.Close();
  // Entries that arrived before a failure are decoded too.
  result.entries = logs::SplitLogData(sink.buffer);
  return result;
}

napi_value FetchLog(napi_env env, napi_callback_info info) {
  return MethodEntry(env, [&] {
    MethodCall call(env, info, 2, kLogClass);
    std::string printer = node::ReadText(env, call.arg(0));
    std::optional<std::string> path = node::ReadOptionalText(env, call.arg(1));
    const Instance& instance = call.instance();
    std::string label = printer;
    return call.StartStreaming<CodeEntries>(
        ListenerOf(env, instance), std::move(label),
        [printer = std::move(printer), path = std::move(path), logging = instance.logging](CallStream* listener) {
          PrinterLogResult log = FetchPrinterLog(printer, path, listener, logging);
          return CodeEntries{log.code, std::move(log.entries)};
        });
  });
}

napi_value FetchLogWithSplitLogs(napi_env env, napi_callback_info info) {
  return MethodEntry(env, [&] {
    MethodCall call(env, info, 3, kLogClass);
    std::string printer = node::ReadText(env, call.arg(0));
    std::string clientId = node::ReadText(env, call.arg(1));
    uint32_t maximum = node::ReadUint32(env, call.arg(2));
    const Instance& instance = call.instance();
    std::string label = printer;
    return call.StartStreaming<CodeBatches>(ListenerOf(env, instance), std::move(label),
                                            [printer = std::move(printer), clientId = std::move(clientId), maximum,
                                             logging = instance.logging](CallStream* listener) {
                                              PrinterLogResult log =
                                                  FetchPrinterLog(printer, std::nullopt, listener, logging);
                                              CodeBatches result{log.code, {}};
                                              if (log.entries)
                                                result.batches = logs::SplitLogsToJson(clientId, maximum, *log.entries);
                                              return result;
                                            });
  });
}

// ---- the parts logs ----

using PartsLogFunction = FnType<Fn::qvbidi_fetch_parts_log>::type;
static_assert(std::is_same_v<PartsLogFunction, FnType<Fn::qvbidi_fetch_parts_log_common>::type> &&
              std::is_same_v<PartsLogFunction, FnType<Fn::qvbidictrl_fetch_parts_log>::type>);

struct PartsLogResult {
  int32_t code = 0;
  std::optional<std::vector<LogEntry>> entries;
  std::optional<PartsLog> head;
};

template <Fn F>
PartsLogResult FetchParts(const char* operation, const std::string& printer, uint32_t specifiedTime, uint32_t size,
                          CallStream* listener, bool logging) {
  PartsLogResult result;
  ChunkSink sink{listener, printer, nullptr, {}};
  {
    PrinterConnection connection(printer);
    if (connection.ok()) {
      auto fetch = connection.Need<F>();
      // The answer is read from its bytes: one that is not UTF-8 gives no head.
      std::string answer =
          connection.TakeBytes(fetch(connection.handle(), static_cast<int64_t>(uint64_t{specifiedTime}), size,
                                     AppendLogChunk, &sink, connection.error()));
      if (connection.ok()) {
        if (auto value = ParseJson(answer)) {
          node::LogDebug(logging, QV_NODE_HERE,
                         [&] { return std::string(operation) + " json=" + CompactJson(*value); });
        }
        result.head = logs::ReadPartsLogHead(answer);
      }
    }
    result.code = connection.Finish();
  }
  node::LogDebug(logging, QV_NODE_HERE, [&] {
    return std::string(operation) + " printer_name=" + printer + " specified_time=" + std::to_string(specifiedTime) +
           " size=" + std::to_string(size) + " error=" + std::to_string(result.code) +
           " parts_log=" + (result.head ? "Some(" + DebugPartsLog(*result.head) + ")" : std::string("None"));
  });
  result.entries = logs::SplitLogData(sink.buffer);
  return result;
}

template <Fn F>
napi_value PartsLogMethod(napi_env env, napi_callback_info info, const char* operation) {
  return MethodEntry(env, [&] {
    MethodCall call(env, info, 3, kLogClass);
    std::string printer = node::ReadText(env, call.arg(0));
    uint32_t specifiedTime = node::ReadUint32(env, call.arg(1));
    uint32_t size = node::ReadUint32(env, call.arg(2));
    const Instance& instance = call.instance();
    std::string label = printer;
    return call.StartStreaming<CodeEntriesHead>(
        ListenerOf(env, instance), std::move(label),
        [printer = std::move(printer), specifiedTime, size, operation,
         logging = instance.logging](CallStream* listener) {
          PartsLogResult log = FetchParts<F>(operation, printer, specifiedTime, size, listener, logging);
          return CodeEntriesHead{log.code, std::move(log.entries), std::move(log.head)};
        });
  });
}

template <Fn F>
napi_value PartsLogSplitMethod(napi_env env, napi_callback_info info, const char* operation) {
  return MethodEntry(env, [&] {
    MethodCall call(env, info, 5, kLogClass);
    std::string printer = node::ReadText(env, call.arg(0));
    uint32_t specifiedTime = node::ReadUint32(env, call.arg(1));
    uint32_t size = node::ReadUint32(env, call.arg(2));
    std::string clientId = node::ReadText(env, call.arg(3));
    uint32_t maximum = node::ReadUint32(env, call.arg(4));
    const Instance& instance = call.instance();
    std::string label = printer;
    return call.StartStreaming<CodeBatchesHead>(
        ListenerOf(env, instance), std::move(label),
        [printer = std::move(printer), specifiedTime, size, operation, clientId = std::move(clientId), maximum,
         logging = instance.logging](CallStream* listener) {
          PartsLogResult log = FetchParts<F>(operation, printer, specifiedTime, size, listener, logging);
          CodeBatchesHead result{log.code, {}, std::nullopt};
          // Without entries the head is dropped as well.
          if (log.entries) {
            result.batches = logs::SplitLogsToJson(clientId, maximum, *log.entries);
            result.head = std::move(log.head);
          }
          return result;
        });
  });
}

napi_value FetchPartsLog(napi_env env, napi_callback_info info) {
  return PartsLogMethod<Fn::qvbidi_fetch_parts_log>(env, info, "fetch_parts_log");
}
napi_value FetchPartsLogWithSplitLogs(napi_env env, napi_callback_info info) {
  return PartsLogSplitMethod<Fn::qvbidi_fetch_parts_log>(env, info, "fetch_parts_log");
}
napi_value FetchPartsLogCommon(napi_env env, napi_callback_info info) {
  return PartsLogMethod<Fn::qvbidi_fetch_parts_log_common>(env, info, "fetch_parts_log_common");
}
napi_value FetchPartsLogCommonWithSplitLogs(napi_env env, napi_callback_info info) {
  return PartsLogSplitMethod<Fn::qvbidi_fetch_parts_log_common>(env, info, "fetch_parts_log_common");
}
napi_value FetchPartsLogViaNetworkControlPort(napi_env env, napi_callback_info info) {
  return PartsLogMethod<Fn::qvbidictrl_fetch_parts_log>(env, info, "fetch_parts_log_via_network_control_port");
}
napi_value FetchPartsLogViaNetworkControlPortWithSplitLogs(napi_env env, napi_callback_info info) {
  return PartsLogSplitMethod<Fn::qvbidictrl_fetch_parts_log>(env, info, "fetch_parts_log_via_network_control_port");
}

// Registration order.
constexpr MethodRow kMethods[] = {
    {"fetchLog", FetchLog},
    {"fetchLogWithSplitLogs", FetchLogWithSplitLogs},
    {"fetchPartsLog", FetchPartsLog},
    {"fetchPartsLogCommon", FetchPartsLogCommon},
    {"fetchPartsLogCommonWithSplitLogs", FetchPartsLogCommonWithSplitLogs},
    {"fetchPartsLogViaNetworkControlPort", FetchPartsLogViaNetworkControlPort},
    {"fetchPartsLogViaNetworkControlPortWithSplitLogs", FetchPartsLogViaNetworkControlPortWithSplitLogs},
    {"fetchPartsLogWithSplitLogs", FetchPartsLogWithSplitLogs},
};

}  // namespace

Napi::Function DefineLog(Napi::Env env) { return Napi::Function(env, DefineFrameClass(env, kLogClass, kMethods)); }

}  // namespace qv::node_bidi
