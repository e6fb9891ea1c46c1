// Scripted answers of the network control port.
#include "qvemu/control_printer.h"

namespace qvemu::bidi {

// Answers each framed request with the packet scripted for its command and then closes the
// connection. The constructor installs Answer as the job handler; it copies script and shape under
// the mutex, so the setters can be used between requests. The bytes are then composed and turned
// into send, sleep and close actions. Requests are not stored here but read back from the
// emulator's jobs.
ControlPrinter::ControlPrinter(std::string address, uint16_t port)
    : emulator_(std::move(address), port, Framing::kPacket) {
  answers_[0x0007] = ControlAnswer{0x0107, std::vector<uint8_t>(436, 0)};
  emulator_.SetJobHandler([this](const ReceivedJob& job) { return Answer(job); });
}

ControlPrinter::~ControlPrinter() { Stop(); }

int ControlPrinter::Start() { return emulator_.Start(); }
void ControlPrinter::Stop() { emulator_.Stop(); }

void ControlPrinter::SetAnswer(uint16_t requestCommand, ControlAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_[requestCommand] = std::move(answer);
}

void ControlPrinter::SetShape(const ControlShape& shape) {
  std::lock_guard<std::mutex> lock(mutex_);
  shape_ = shape;
}

std::vector<ControlPrinter::Request> ControlPrinter::Requests() const {
  std::vector<Request> out;
  for (const ReceivedJob& job : emulator_.Jobs())
    if (job.framed) out.push_back(Request{job.command, job.data});
  return out;
}

Reply ControlPrinter::Answer(const ReceivedJob& job) {
  ControlAnswer answer;
  ControlShape shape;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shape = shape_;
    auto it = answers_.find(job.command);
    // Comes before the silent check, so an unscripted command is closed at once even then.
    if (!job.framed || it == answers_.end()) return {Action::Close()};
    answer = it->second;
  }
  if (shape.silent) return {Action::Sleep(shape.holdOpenMs), Action::Close()};
  std::vector<uint8_t> bytes;
  bytes.reserve(shape.before.size() + 8 + answer.payload.size());
  bytes = shape.before;
  const uint16_t command = shape.command != 0 ? shape.command : answer.command;
  // Only the length field grows: a 436-byte payload with extraDeclared 4 announces 440 and still
  // sends 436.
  const uint32_t declared =
      answer.declared.value_or(static_cast<uint32_t>(answer.payload.size())) + shape.extraDeclared;
  for (uint8_t b : {uint8_t('@'), uint8_t('@'), uint8_t(command >> 8), uint8_t(command), uint8_t(declared >> 24),
                    uint8_t(declared >> 16), uint8_t(declared >> 8), uint8_t(declared)})
    bytes.push_back(b);
  bytes.insert(bytes.end(), answer.payload.begin(), answer.payload.end());

  Reply reply;
  size_t at = 0;
  // With pieces of 10 and 20, a 444-byte packet goes out as 10, 20 and a last send of 414. Stray
  // bytes in `before` count towards the pieces.
  for (size_t piece : shape.pieces) {
    if (at >= bytes.size()) break;
    const size_t n = std::min(piece, bytes.size() - at);
    reply.push_back(Action::Send(std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + n)));
    reply.push_back(Action::Sleep(shape.pauseMs));
    at += n;
  }
  if (at == 0) {
    reply.push_back(Action::Send(std::move(bytes)));
  } else if (at < bytes.size()) {
    reply.push_back(Action::Send(std::vector<uint8_t>(bytes.begin() + at, bytes.end())));
  }
  if (shape.holdOpenMs > 0) reply.push_back(Action::Sleep(shape.holdOpenMs));
  reply.push_back(Action::Close());
  return reply;
}

}  // namespace qvemu::bidi
