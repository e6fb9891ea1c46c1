// Framing of requests, the answer grammar and the three transaction forms.
#include "bidi/transaction.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "bidi/error.h"
#include "bytes.h"

namespace qv::bidi {

using communications::Connector;
using communications::Stream;
using detail::Be16;
using detail::Be32;
using detail::PutBe16;
using detail::PutBe32;

RequestItem::RequestItem(uint16_t itemId, std::vector<uint8_t> itemPayload, bool expects)
    : id(itemId), payload(std::move(itemPayload)), expectsAnswer(expects) {
  if (payload.size() < 8) payload.resize(8, 0);
}

Request Request::Make(uint32_t stamp, std::vector<RequestItem> items) {
  Request request;
  request.stamp = stamp;
  request.endWord = stamp;
  request.items = std::move(items);
  return request;
}

size_t Request::ExpectedAnswers() const {
  return static_cast<size_t>(
      std::count_if(items.begin(), items.end(), [](const RequestItem& i) { return i.expectsAnswer; }));
}

// ---------------------------------------------------------------- stream buffer

BasicStreamBuf::BasicStreamBuf(Stream& stream, size_t bufferSize)
    : stream_(stream), buffer_(new char[bufferSize == 0 ? 1 : bufferSize]()), size_(bufferSize == 0 ? 1 : bufferSize) {
  setg(buffer_.get(), buffer_.get(), buffer_.get());
}

BasicStreamBuf::~BasicStreamBuf() = default;

BasicStreamBuf::int_type BasicStreamBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  bool more = false;
  size_t count = stream_.Receive(std::span<uint8_t>(reinterpret_cast<uint8_t*>(buffer_.get()), size_), more);
  if (!more || count == 0) return traits_type::eof();
  count = std::min(count, size_);
  setg(buffer_.get(), buffer_.get(), buffer_.get() + count);
  return traits_type::to_int_type(*gptr());
}

BasicInputStream::BasicInputStream(Stream& stream, size_t bufferSize)
    : std::basic_istream<char>(nullptr), buf_(stream, bufferSize) {
  rdbuf(&buf_);
}

// ---------------------------------------------------------------- encoding

namespace {

// The request bytes for `model`, `front` bytes into the result (room for the
// network header), written once: the item data go straight to their place.
std::vector<uint8_t> EncodeRequest(const Request& request, ModelId model, size_t front) {
  const ModelTransferSize& sizes = TransferSizeOf(model);
  uint64_t length = kLeadingZeros + 32 + 16;
  for (const RequestItem& item : request.items) {
    if (item.size() > UINT32_MAX) throw Error(kErrorInvalidArgument);
    length += 8 + item.size();
  }
  if (length > kMaxRequestBytes) throw Error(kErrorInvalidArgument);
  // The zero tail: padding always adds 1 to B bytes; the zero run Z bytes.
  auto padded = [&](size_t n) { return n + (sizes.paddingBlock - n % sizes.paddingBlock); };
  const size_t total = sizes.zeroRunFirst ? padded(static_cast<size_t>(length) + sizes.zeroRun)
                                          : padded(static_cast<size_t>(length)) + sizes.zeroRun;

  std::vector<uint8_t> out;
  out.reserve(front + std::max(total, sizes.capacity));
  out.resize(front + total, 0);
  uint8_t* p = out.data() + front + kLeadingZeros;
  std::memcpy(p, kStartMarker.data(), kStartMarker.size());
  p[5] = request.kind[0];
  p[6] = request.kind[1];
  detail::PutBe32At(p + 8, request.stamp);
  p += 32;
  auto put = [&p](const uint8_t* data, size_t size) {
    if (size != 0) std::memcpy(p, data, size);
    p += size;
  };
  for (const RequestItem& item : request.items) {
    p[0] = '#';
    p[1] = '#';
    p[2] = static_cast<uint8_t>(item.id >> 8);
    p[3] = static_cast<uint8_t>(item.id);
    detail::PutBe32At(p + 4, static_cast<uint32_t>(item.size()));
    p += 8;
    put(item.payload.data(), item.payload.size());
    put(item.borrowed.data(), item.borrowed.size());
    put(item.trailer.data(), item.trailer.size());
  }
  std::memcpy(p, kEndMarker.data(), kEndMarker.size());
  p[5] = request.endByte;
  detail::PutBe32At(p + 8, request.endWord);
  return out;
}

ModelId ModelOf(Connector& connector) {
  try {
    return ModelIdFromDeviceModel(connector.GetModelName());
  } catch (...) {
    return ModelIdFromDriverName(connector);
  }
}

}  // namespace

std::vector<uint8_t> EncodeUsbRequest(const Request& request, ModelId model) {
  return EncodeRequest(request, model, 0);
}

std::vector<uint8_t> EncodeUsbRequest(const Request& request, Connector& connector) {
  return EncodeRequest(request, ModelOf(connector), 0);
}

std::vector<uint8_t> EncodeNetworkRequest(const Request& request, ModelId model) {
  std::vector<uint8_t> out = EncodeRequest(request, model, 8);
  const size_t length = out.size() - 8;
  if (length > UINT32_MAX) throw Error(kErrorInvalidArgument);
  out[0] = 0x40;
  out[1] = 0x40;
  out[2] = 0;
  out[3] = 0;
  detail::PutBe32At(out.data() + 4, static_cast<uint32_t>(length));
  return out;
}

std::vector<uint8_t> EncodeNetworkRequest(const Request& request, Connector& connector) {
  return EncodeNetworkRequest(request, ModelOf(connector));
}

std::vector<uint8_t> EncodeNetworkRequest(std::span<const uint8_t> usbRequest) {
  if (usbRequest.size() > UINT32_MAX) throw Error(kErrorInvalidArgument);
  std::vector<uint8_t> out;
  out.reserve(usbRequest.size() + 8);
  out.insert(out.end(), {0x40, 0x40, 0x00, 0x00});
  PutBe32(out, static_cast<uint32_t>(usbRequest.size()));
  out.insert(out.end(), usbRequest.begin(), usbRequest.end());
  return out;
}

// ---------------------------------------------------------------- answer grammar

namespace {

using Buf = std::streambuf;
constexpr int kEof = std::char_traits<char>::eof();

[[noreturn]] void Invalid() { throw Error(kErrorInvalidAnswer); }

bool ReadExact(Buf& in, uint8_t* out, size_t size) {
  return static_cast<size_t>(in.sgetn(reinterpret_cast<char*>(out), static_cast<std::streamsize>(size))) == size;
}

// Receives the parts of one answer as the reader walks it.
class AnswerSink {
 public:
  virtual ~AnswerSink() = default;
  virtual void Start(const uint8_t* record) = 0;  // the 32-byte start record
  virtual void ItemBegin(uint16_t id, uint32_t length) = 0;
  // floor(L / 1024) chunks of 1024 bytes, then one of L mod 1024 (maybe empty).
  virtual void ItemChunk(const uint8_t* data, size_t size) = 0;
  virtual void ItemEnd() = 0;
  virtual void End(uint8_t endByte, uint32_t endWord) = 0;
};

// Skips zero bytes; returns the next byte without taking it.
int SkipZeros(Buf& in) {
  for (;;) {
    int c = in.sgetc();
    if (c != 0) return c;
    in.sbumpc();
  }
}

void ReadAnswerInto(Buf& in, AnswerSink& sink) {
  uint8_t record[32] = {};
  size_t matched = 0;
  while (matched < kStartMarker.size()) {
    int c = in.sbumpc();
    if (c == kEof) Invalid();
    uint8_t byte = static_cast<uint8_t>(c);
    if (byte == kStartMarker[matched])
      ++matched;
    else
      matched = (byte == kStartMarker[0]) ? 1 : 0;  // a stray ESC may begin the real marker
  }
  std::memcpy(record, kStartMarker.data(), kStartMarker.size());
  if (!ReadExact(in, record + 5, 27)) Invalid();
  sink.Start(record);

  int c = SkipZeros(in);
  uint8_t chunk[kChunkSize];
  while (c == '#') {
    in.sbumpc();
    if (in.sbumpc() != '#') Invalid();
    uint8_t head[6];
    if (!ReadExact(in, head, sizeof head)) Invalid();
    uint16_t id = Be16(head);
    uint32_t length = Be32(head + 2);
    if (length > kMaxAnswerBytes) Invalid();
    sink.ItemBegin(id, length);
    uint64_t remaining = length;
    for (; remaining >= kChunkSize; remaining -= kChunkSize) {
      if (!ReadExact(in, chunk, kChunkSize)) Invalid();
      sink.ItemChunk(chunk, kChunkSize);
    }
    if (!ReadExact(in, chunk, remaining)) Invalid();
    sink.ItemChunk(chunk, remaining);
    sink.ItemEnd();
    c = SkipZeros(in);
  }

  uint8_t end[16] = {};
  size_t got = static_cast<size_t>(in.sgetn(reinterpret_cast<char*>(end), sizeof end));
  if (got < kEndMarker.size() || std::memcmp(end, kEndMarker.data(), kEndMarker.size()) != 0) Invalid();
  // A record cut short after its marker keeps zeros for the missing bytes.
  sink.End(end[5], Be32(end + 8));
}

class CollectSink : public AnswerSink {
 public:
  explicit CollectSink(Answer& answer) : answer_(answer) {}
  void Start(const uint8_t* record) override {
    answer_.kind = {record[5], record[6]};
    answer_.stamp = Be32(record + 8);
  }
  void ItemBegin(uint16_t id, uint32_t) override { answer_.items.push_back(Command{id, {}}); }
  void ItemChunk(const uint8_t* data, size_t size) override {
    auto& bytes = answer_.items.back().data;
    bytes.insert(bytes.end(), data, data + size);
  }
  void ItemEnd() override {}
  void End(uint8_t endByte, uint32_t endWord) override {
    answer_.endByte = endByte;
    answer_.endWord = endWord;
  }

 private:
  Answer& answer_;
};

Answer ReadOneAnswer(Buf& in) {
  Answer answer;
  CollectSink sink(answer);
  ReadAnswerInto(in, sink);
  return answer;
}

// Memory-backed buffer for packet payloads.
class MemoryBuf : public std::streambuf {
 public:
  explicit MemoryBuf(std::span<const uint8_t> bytes) {
    char* begin = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
    setg(begin, begin, begin + bytes.size());
  }
};

// Skips to "@@" and reads the 16-bit word and the 32-bit length after it.
uint32_t ReadPacketHeader(Buf& in) {
  int previous = kEof;
  for (;;) {
    int c = in.sbumpc();
    if (c == kEof) Invalid();
    if (c == 0x40 && previous == 0x40) break;
    previous = c;
  }
  uint8_t head[6];
  if (!ReadExact(in, head, sizeof head)) Invalid();
  return Be32(head + 2);
}

std::vector<uint8_t> ReadPacketPayload(Buf& in) {
  uint32_t length = ReadPacketHeader(in);
  if (length > kMaxAnswerBytes) Invalid();
  // Grow with the data that actually arrives, never with the declared length.
  std::vector<uint8_t> payload;
  constexpr size_t kStep = 64 * 1024;
  while (payload.size() < length) {
    size_t take = std::min<size_t>(kStep, length - payload.size());
    size_t at = payload.size();
    payload.resize(at + take);
    if (!ReadExact(in, payload.data() + at, take)) Invalid();
  }
  return payload;
}

// Counts the items of the answers that carry the request's stamp; the
// streaming forms hand them on as they are read.
class MatchingSink : public AnswerSink {
 public:
  explicit MatchingSink(uint32_t stamp) : stamp_(stamp) {}
  void Start(const uint8_t* record) override { matches_ = Be32(record + 8) == stamp_; }
  void End(uint8_t, uint32_t) override {}
  size_t count() const { return count_; }

 protected:
  bool matches_ = false;
  size_t count_ = 0;

 private:
  uint32_t stamp_;
};

// Streams every item of matching answers to an item callback.
class StreamingSink : public MatchingSink {
 public:
  StreamingSink(uint32_t stamp, const ItemCallback& callback) : MatchingSink(stamp), callback_(callback) {}
  void ItemBegin(uint16_t id, uint32_t) override { item_ = Command{id, {}}; }
  void ItemChunk(const uint8_t* data, size_t size) override {
    if (matches_) item_.data.insert(item_.data.end(), data, data + size);
  }
  void ItemEnd() override {
    if (!matches_) return;
    ++count_;
    callback_(item_);
    item_.data.clear();
  }

 private:
  const ItemCallback& callback_;
  Command item_;
};

// Thrown by a sink to end the exchange without reading further.
struct StopExchange {};

// The answer input of a bounded exchange: every byte the reader takes
// (fillers, packet heads, records and items of any stamp) counts against the
// limit, and the byte that would pass it is 1006. It takes what the input
// below holds at the time (at least one byte), never waiting for more.
class CountingBuf : public std::streambuf {
 public:
  CountingBuf(Buf& in, uint64_t limit) : in_(in), limit_(limit) { setg(buffer_, buffer_, buffer_); }
  // The bytes taken so far, the one under the read position included once read.
  uint64_t taken() const { return taken_ - static_cast<uint64_t>(egptr() - gptr()); }
  uint64_t limit() const { return limit_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (taken_ >= limit_) Invalid();
    if (traits_type::eq_int_type(in_.sgetc(), traits_type::eof())) return traits_type::eof();
    const auto room = std::min<uint64_t>(sizeof buffer_, limit_ - taken_);
    const auto held = static_cast<uint64_t>(std::max<std::streamsize>(in_.in_avail(), 1));
    const std::streamsize got = in_.sgetn(buffer_, static_cast<std::streamsize>(std::min(room, held)));
    if (got <= 0) return traits_type::eof();
    taken_ += static_cast<uint64_t>(got);
    setg(buffer_, buffer_, buffer_ + got);
    return traits_type::to_int_type(*gptr());
  }

 private:
  Buf& in_;
  uint64_t limit_;
  uint64_t taken_ = 0;  // bytes moved into buffer_
  char buffer_[4096];
};

// Streams matching items to a callback that may stop the exchange; every
// byte read counts against the limit (CountingBuf), and an item whose declared
// length would pass it ends the exchange before its bytes are read.
class BoundedStreamingSink : public MatchingSink {
 public:
  BoundedStreamingSink(uint32_t stamp, const StoppableItemCallback& callback, const CountingBuf& input)
      : MatchingSink(stamp), callback_(callback), input_(input) {}
  void ItemBegin(uint16_t id, uint32_t length) override {
    if (length > input_.limit() - input_.taken()) Invalid();
    item_ = Command{id, {}};
  }
  void ItemChunk(const uint8_t* data, size_t size) override {
    if (matches_) item_.data.insert(item_.data.end(), data, data + size);
  }
  void ItemEnd() override {
    if (!matches_) return;
    ++count_;
    const bool more = callback_(item_);
    item_.data.clear();
    if (!more) throw StopExchange{};
  }

 private:
  const StoppableItemCallback& callback_;
  const CountingBuf& input_;
  Command item_;
};

class ChunkSink : public MatchingSink {
 public:
  ChunkSink(uint32_t stamp, const ChunkCallback& callback) : MatchingSink(stamp), callback_(callback) {}
  void ItemBegin(uint16_t id, uint32_t) override { id_ = id; }
  void ItemChunk(const uint8_t* data, size_t size) override {
    if (matches_) callback_(id_, data, size);
  }
  void ItemEnd() override {
    if (!matches_) return;
    ++count_;
    callback_(id_, nullptr, 0);
  }

 private:
  const ChunkCallback& callback_;
  uint32_t id_ = 0;
};

// Opens the stream, sends the request and hands the answer input to `read`
// (skipped when no item expects an answer). Stream exceptions become codes.
// A fixed `model` frames the request without asking connector or spooler.
template <class Read>
void Exchange(Connector& connector, const Request& request, std::optional<ModelId> model, Read&& read) {
  try {
    if (!connector.IsOnline()) throw Error(kErrorOffline);
    const int kind = connector.GetConnectionInterface();
    if (kind != communications::kInterfaceUsb && kind != communications::kInterfaceNetwork)
      throw std::domain_error("Invalid protocol type.");
    const size_t expected = request.ExpectedAnswers();

    std::unique_ptr<Stream> stream;
    std::vector<uint8_t> bytes;
    size_t bufferSize;
    if (kind == communications::kInterfaceUsb) {
      stream = connector.OpenUsbStream();
      bytes = model ? EncodeUsbRequest(request, *model) : EncodeUsbRequest(request, connector);
      size_t packet = connector.GetMaxPacketSize();
      bufferSize = packet != 0 ? packet : kDefaultUsbBufferSize;
    } else {
      stream = connector.OpenNetworkStream(kBidiPort);
      bytes = model ? EncodeNetworkRequest(request, *model) : EncodeNetworkRequest(request, connector);
      bufferSize = kNetworkBufferSize;
    }
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) throw Error(kErrorInvalidArgument);
    if (!stream->Send(bytes.data(), static_cast<int32_t>(bytes.size()))) throw Error(kErrorCommunication);
    if (expected == 0) return;

    BasicInputStream in(*stream, bufferSize);
    read(kind == communications::kInterfaceNetwork, *in.rdbuf(), expected);
  } catch (const communications::TimeoutException&) {
    throw Error(kErrorTimeout);
  } catch (const communications::UsbPortBusyException&) {
    throw Error(kErrorUsbPortBusy);
  }
}

// The streaming forms read one answer at a time (over the network one per
// packet, whose length is not used). The count is looked at after each whole
// answer, so every item of the answer that completes it is still handed on.
void ReadStreaming(bool network, Buf& in, MatchingSink& sink, size_t expected) {
  while (sink.count() < expected) {
    if (network) ReadPacketHeader(in);
    ReadAnswerInto(in, sink);
  }
}

void ExchangeStreaming(Connector& connector, const Request& request, MatchingSink& sink,
                       std::optional<ModelId> model = std::nullopt) {
  Exchange(connector, request, model,
           [&](bool network, Buf& in, size_t expected) { ReadStreaming(network, in, sink, expected); });
}

void ReadBounded(bool network, Buf& in, uint32_t stamp, size_t expected, const StoppableItemCallback& callback,
                 uint64_t limit) {
  CountingBuf counted(in, limit);
  BoundedStreamingSink sink(stamp, callback, counted);
  try {
    ReadStreaming(network, counted, sink, expected);
  } catch (const StopExchange&) {
    // The caller wants nothing further; the stream closes as the exchange unwinds.
  }
}

}  // namespace

Answer ReadAnswer(std::istream& in) {
  if (in.rdbuf() == nullptr) Invalid();
  return ReadOneAnswer(*in.rdbuf());
}

std::vector<Answer> ParseAnswerPayload(std::span<const uint8_t> payload) {
  MemoryBuf buf(payload);
  std::vector<Answer> answers;
  for (;;) {
    try {
      answers.push_back(ReadOneAnswer(buf));
    } catch (const Error& e) {
      if (e.code != kErrorInvalidAnswer) throw;
      break;
    }
  }
  return answers;
}

namespace {

std::vector<Answer> TransactWith(Connector& connector, const Request& request, std::optional<ModelId> model) {
  std::vector<Answer> result;
  Exchange(connector, request, model, [&](bool network, Buf& in, size_t expected) {
    size_t count = 0;
    while (count < expected) {
      if (network) {
        for (Answer& answer : ParseAnswerPayload(ReadPacketPayload(in))) {
          if (answer.stamp != request.stamp) continue;
          count += answer.items.size();
          result.push_back(std::move(answer));
        }
      } else {
        Answer answer = ReadOneAnswer(in);
        if (answer.stamp != request.stamp) continue;
        count += answer.items.size();
        result.push_back(std::move(answer));
      }
    }
  });
  return result;
}

}  // namespace

std::vector<Answer> Transact(Connector& connector, const Request& request) {
  return TransactWith(connector, request, std::nullopt);
}

std::vector<Answer> Transact(Connector& connector, const Request& request, ModelId model) {
  return TransactWith(connector, request, model);
}

void TransactStreaming(Connector& connector, const Request& request, const ItemCallback& callback) {
  StreamingSink sink(request.stamp, callback);
  ExchangeStreaming(connector, request, sink);
}

void TransactStreaming(Connector& connector, const Request& request, const ItemCallback& callback, ModelId model) {
  StreamingSink sink(request.stamp, callback);
  ExchangeStreaming(connector, request, sink, model);
}

void TransactStreamingBounded(Connector& connector, const Request& request, const StoppableItemCallback& callback,
                              uint64_t limit, std::optional<ModelId> model) {
  Exchange(connector, request, model, [&](bool network, Buf& in, size_t expected) {
    ReadBounded(network, in, request.stamp, expected, callback, limit);
  });
}

void ReadAnswersBounded(std::streambuf& in, bool network, uint32_t stamp, size_t expected,
                        const StoppableItemCallback& callback, uint64_t limit) {
  ReadBounded(network, in, stamp, expected, callback, limit);
}

void TransactChunked(Connector& connector, const Request& request, const ChunkCallback& callback) {
  ChunkSink sink(request.stamp, callback);
  ExchangeStreaming(connector, request, sink);
}

}  // namespace qv::bidi
