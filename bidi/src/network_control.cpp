// The network control port exchange: request packet out in one send, answer
// found behind its magic and read exactly through a buffered stream.
#include "bidi/network_control.h"

#include <algorithm>
#include <climits>

#include "bidi/error.h"
#include "bidi/transaction.h"
#include "bytes.h"

namespace qv::bidi {
namespace {

constexpr int kEof = std::char_traits<char>::eof();
constexpr size_t kPieceSize = 1024;

// Reads one answer packet from the buffered stream. A time-out before the
// first byte stays a time-out (1005); after it, any failure to complete the
// packet is a cut answer (1006).
class AnswerReader {
 public:
  explicit AnswerReader(std::streambuf& in) : in_(in) {}

  // A time-out after the first byte is a cut answer.
  template <class F>
  auto Guarded(F&& f) {
    try {
      return f();
    } catch (const communications::TimeoutException&) {
      if (any_) throw Error(kErrorInvalidAnswer);
      throw;
    }
  }

  // Finds the magic and reads the header; returns the command and the length.
  std::pair<uint16_t, uint32_t> Header() {
    for (;;) {
      if (Next() != '@') continue;
      if (Next() == '@') break;  // a lone "@" is dropped with the byte after it
    }
    uint8_t head[6];
    Exact(head, sizeof head);
    const uint32_t length = detail::Be32(head + 2);
    if (length > kMaxAnswerBytes) throw Error(kErrorInvalidAnswer);
    return {detail::Be16(head), length};
  }

  // Up to `size` bytes, at least one: what the buffer holds, else what the
  // next receive delivers (never waiting for more).
  size_t Some(uint8_t* out, size_t size) {
    if (in_.in_avail() <= 0) {
      const int c = Guarded([&] { return in_.sgetc(); });
      if (c == kEof) throw Error(kErrorInvalidAnswer);
    }
    const std::streamsize ready = std::min<std::streamsize>(in_.in_avail(), static_cast<std::streamsize>(size));
    const std::streamsize n = in_.sgetn(reinterpret_cast<char*>(out), ready);
    if (n <= 0) throw Error(kErrorInvalidAnswer);
    any_ = true;
    return static_cast<size_t>(n);
  }

  void Exact(uint8_t* out, size_t size) {
    size_t got = 0;
    while (got < size) {
      const std::streamsize n = Guarded(
          [&] { return in_.sgetn(reinterpret_cast<char*>(out + got), static_cast<std::streamsize>(size - got)); });
      if (n <= 0) throw Error(kErrorInvalidAnswer);
      got += static_cast<size_t>(n);
      any_ = true;
    }
  }

 private:
  int Next() {
    const int c = Guarded([&] { return in_.sbumpc(); });
    if (c == kEof) throw Error(kErrorInvalidAnswer);
    any_ = true;
    return c;
  }

  std::streambuf& in_;
  bool any_ = false;
};

// Opens the control stream, sends the request and hands the reader to `read`.
template <class Read>
void Run(communications::Connector& connector, const StatusPacket& request, Read&& read) {
  try {
    if (!connector.IsOnline()) throw Error(kErrorOffline);
    if (connector.GetConnectionInterface() != communications::kInterfaceNetwork) throw Error(kErrorNotSupported);
    const std::vector<uint8_t> bytes = EncodeStatusPacket(request);
    std::unique_ptr<communications::Stream> stream = connector.OpenNetworkStream(kControlPort);
    if (!stream->Send(bytes.data(), static_cast<int32_t>(bytes.size()))) throw Error(kErrorCommunication);
    BasicInputStream in(*stream, kNetworkBufferSize);
    AnswerReader reader(*in.rdbuf());
    read(reader);
  } catch (const communications::TimeoutException&) {
    throw Error(kErrorTimeout);
  }
}

}  // namespace

std::vector<uint8_t> EncodeStatusPacket(const StatusPacket& packet) {
  if (packet.payload.size() > static_cast<size_t>(INT32_MAX) - 8) throw Error(kErrorInvalidArgument);
  std::vector<uint8_t> out;
  out.reserve(8 + packet.payload.size());
  out.push_back('@');
  out.push_back('@');
  detail::PutBe16(out, packet.command);
  detail::PutBe32(out, static_cast<uint32_t>(packet.payload.size()));
  out.insert(out.end(), packet.payload.begin(), packet.payload.end());
  return out;
}

StatusPacket NetworkControl::Exchange(communications::Connector& connector, const StatusPacket& request) {
  StatusPacket answer;
  Run(connector, request, [&](AnswerReader& reader) {
    const auto [command, length] = reader.Header();
    answer.command = command;
    // Grow with the data that arrive, never with the declared length alone.
    constexpr size_t kStep = 64 * 1024;
    while (answer.payload.size() < length) {
      const size_t at = answer.payload.size();
      const size_t take = std::min<size_t>(kStep, length - at);
      answer.payload.resize(at + take);
      reader.Exact(answer.payload.data() + at, take);
    }
  });
  return answer;
}

void NetworkControl::ExchangeStreaming(communications::Connector& connector, const StatusPacket& request,
                                       const ControlChunkCallback& callback) {
  Run(connector, request, [&](AnswerReader& reader) {
    const auto [command, length] = reader.Header();
    // Each piece is what has arrived, at most kPieceSize bytes: a printer
    // that pauses or stops mid-answer has its bytes handed on all the same.
    uint8_t piece[kPieceSize];
    for (uint64_t left = length; left > 0;) {
      const size_t got = reader.Some(piece, static_cast<size_t>(std::min<uint64_t>(kPieceSize, left)));
      callback(command, piece, got);
      left -= got;
    }
    callback(command, nullptr, 0);
  });
}

std::vector<uint8_t> NetworkControl::Fetch(Printer& printer, ControlCommand command) {
  std::unique_ptr<communications::Connector> connector = printer.CreateConnector();
  StatusPacket answer = Exchange(*connector, StatusPacket{command.request, std::vector<uint8_t>(4, 0)});
  if (answer.command != command.answer) throw Error(kErrorInvalidAnswer);
  return std::move(answer.payload);
}

void NetworkControl::FetchPartsLog(Printer& printer, std::span<const uint8_t> payload,
                                   const ControlChunkCallback& callback) {
  std::unique_ptr<communications::Connector> connector = printer.CreateConnector();
  ExchangeStreaming(*connector, StatusPacket{control_commands::kPartsLog.request, {payload.begin(), payload.end()}},
                    callback);
}

}  // namespace qv::bidi
