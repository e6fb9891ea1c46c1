// Request parsing and scripted answers of the bidirectional printer.
#include "qvemu/bidi_printer.h"

#include "qvemu/printer_state.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <span>
#include <thread>

namespace qvemu::bidi {
namespace {

// Turns each received job into a parsed request, and that request into a list of send, sleep and
// close actions. The constructor installs Answer as the emulator's job handler; Answer parses the
// job, then copies the shape and collects the answer under the mutex, and builds the bytes after
// letting it go. Scripted answers are kept twice, as items and as ready-made records, so the
// setters change both together. Packet heads belong to the job port alone, and StartDevice
// switches them off.
constexpr uint8_t kStart[5] = {0x1B, 0x7C, 0x31, 0x30, 0x40};
constexpr uint8_t kEnd[5] = {0x1B, 0x7C, 0x31, 0x30, 0x24};

void Be16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
void Be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
// The bytes are widened before the shift, since a first byte of 0x80 or more would not fit a
// signed int when moved up by 24.
uint32_t ReadBe32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

}  // namespace

namespace {

// The "##" records of items, as an answer carries them.
void AppendItems(std::vector<uint8_t>& out, const std::vector<AnswerItem>& items) {
  for (const AnswerItem& item : items) {
    out.push_back('#');
    out.push_back('#');
    Be16(out, item.id);
    Be32(out, uint32_t(item.data.size()));
    out.insert(out.end(), item.data.begin(), item.data.end());
  }
}

// An answer of `stamp` around item records already encoded.
std::vector<uint8_t> AnswerAround(uint32_t stamp, std::span<const uint8_t> records, size_t extra) {
  // The start record takes 32 bytes and the end record 16, so an answer without items has 48. The
  // stamp stands at offset 8 of both records, where ParseRequest also reads it in a request.
  // `extra` only reserves room for zeros that the caller appends.
  std::vector<uint8_t> out;
  out.reserve(32 + records.size() + 16 + extra);
  out.assign(kStart, kStart + 5);
  out.push_back(0x0C);
  out.push_back(0x43);
  out.push_back(0x00);
  Be32(out, stamp);
  // Only 12 bytes are written so far; the zeros bring the record to the full 32.
  out.resize(32, 0);
  out.insert(out.end(), records.begin(), records.end());
  out.insert(out.end(), kEnd, kEnd + 5);
  out.push_back(0x00);
  out.push_back(0x00);
  out.push_back(0x00);
  Be32(out, stamp);
  out.resize(out.size() + 4, 0);
  return out;
}

}  // namespace

std::vector<uint8_t> BuildAnswer(uint32_t stamp, const std::vector<AnswerItem>& items) {
  std::vector<uint8_t> records;
  AppendItems(records, items);
  return AnswerAround(stamp, records, 64);
}

// The length counts the payload without the 8-byte head: a 48-byte answer becomes a 56-byte packet
// with length 48.
std::vector<uint8_t> BuildPacket(std::span<const uint8_t> payload, uint16_t word) {
  std::vector<uint8_t> out;
  out.reserve(8 + payload.size());
  out = {0x40, 0x40};
  Be16(out, word);
  Be32(out, uint32_t(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

AnswerItem ResultItem(uint16_t id, uint32_t word, size_t size) {
  // Room for at least four bytes lets the word be written whole; the resize below then cuts it.
  // With size 2, the word 0x01020304 leaves 01 02.
  AnswerItem item{id, std::vector<uint8_t>(std::max<size_t>(size, 4), 0)};
  for (int i = 0; i < 4; ++i) item.data[i] = uint8_t(word >> (24 - 8 * i));
  item.data.resize(size);
  return item;
}

// Reads front to back and stops at the first fault. A failed result keeps the fields read up to
// then, such as the stamp and the complete items, with `valid` still false.
ParsedRequest ParseRequest(std::span<const uint8_t> bytes) {
  ParsedRequest r;
  r.length = bytes.size();
  size_t i = 0;
  while (i < bytes.size() && bytes[i] == 0) ++i;
  r.leadingZeros = i;
  auto fail = [&](const char* why) {
    r.problem = why;
    return r;
  };
  // The size test comes first, so memcmp and the reads up to offset 31 stay inside the bytes.
  if (bytes.size() - i < 32 || std::memcmp(&bytes[i], kStart, 5) != 0) return fail("no start record");
  r.kind = {bytes[i + 5], bytes[i + 6]};
  r.stamp = ReadBe32(&bytes[i + 8]);
  i += 32;
  // The end record starts with 0x1B, so the first byte that is not '#' ends the items.
  while (i < bytes.size() && bytes[i] == '#') {
    if (bytes.size() - i < 8 || bytes[i + 1] != '#') return fail("bad item head");
    ParsedItem item;
    item.id = uint16_t(bytes[i + 2] << 8 | bytes[i + 3]);
    uint32_t length = ReadBe32(&bytes[i + 4]);
    i += 8;
    // The length is compared with what remains and not added to `i` first, so that a huge value
    // cannot wrap the sum.
    if (bytes.size() - i < length) return fail("item cut short");
    item.payload.assign(bytes.begin() + i, bytes.begin() + i + length);
    i += length;
    r.items.push_back(std::move(item));
  }
  if (bytes.size() - i < 16 || std::memcmp(&bytes[i], kEnd, 5) != 0) return fail("no end record");
  r.endByte = bytes[i + 5];
  r.endWord = ReadBe32(&bytes[i + 8]);
  i += 16;
  // Counts all bytes left, whatever their value; tailAllZero tells whether they are zeros, and is
  // true when none are left.
  r.tailZeros = bytes.size() - i;
  r.tailAllZero = std::all_of(bytes.begin() + i, bytes.end(), [](uint8_t b) { return b == 0; });
  r.valid = true;
  return r;
}

BidiPrinter::BidiPrinter(std::string address, uint16_t port) : emulator_(std::move(address), port) {
  // Only answers_ gets this entry, so item 22 takes the item-by-item path in Answer until
  // SetAnswer replaces it.
  answers_[22] = {ResultItem(48, 0)};
  emulator_.SetJobHandler([this](const ReceivedJob& job) { return Answer(job); });
}

// The emulator is the first member and so destroyed last. Stopping it here ends its work before
// the mutex and maps that the handler uses are gone.
BidiPrinter::~BidiPrinter() { emulator_.Stop(); }

int BidiPrinter::Start() { return emulator_.Start(); }

int BidiPrinter::StartDevice(const std::filesystem::path& endpoint) {
  {
    // Set before the endpoint starts, so that the first job already gets an answer without a
    // packet head.
    std::lock_guard<std::mutex> lock(mutex_);
    device_ = true;
  }
  return emulator_.StartDevice(endpoint);
}
void BidiPrinter::Stop() { emulator_.Stop(); }

void BidiPrinter::SetAnswer(uint16_t requestItem, std::vector<AnswerItem> answerItems) {
  // Encoded now, so that a request of this item alone is answered without
  // work per item (a log of millions of blocks goes out at once).
  std::vector<uint8_t> records;
  AppendItems(records, answerItems);
  std::lock_guard<std::mutex> lock(mutex_);
  // Both maps change under one lock, so Answer cannot pair old records with new items. An empty
  // list still counts as a script: it gives no items and keeps the state from being asked.
  answers_[requestItem] = std::move(answerItems);
  encoded_[requestItem] = std::move(records);
}

void BidiPrinter::SetState(PrinterState* state) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The pointer is borrowed: the state must live as long as jobs may arrive, or be taken out with
  // nullptr.
  state_ = state;
}

void BidiPrinter::ClearAnswers() {
  std::lock_guard<std::mutex> lock(mutex_);
  // This drops the built-in answer for item 22 too; the state, the shape and the builder stay.
  answers_.clear();
  encoded_.clear();
}

void BidiPrinter::SetShape(const Shape& shape) {
  std::lock_guard<std::mutex> lock(mutex_);
  shape_ = shape;
}

void BidiPrinter::SetPayloadBuilder(std::function<std::vector<uint8_t>(const ParsedRequest&)> builder) {
  std::lock_guard<std::mutex> lock(mutex_);
  builder_ = std::move(builder);
}

std::vector<ParsedRequest> BidiPrinter::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

Reply BidiPrinter::Answer(const ReceivedJob& job) {
  ParsedRequest request = ParseRequest(job.data);
  uint32_t stamp = 0;
  Shape shape;
  std::vector<uint8_t> payload;
  std::vector<AnswerItem> items;
  bool device;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shape = shape_;
    device = device_;
    if (!request.valid) {
      requests_.push_back(std::move(request));
      return {};
    }
    // These four shapes need the separate items, which the stored records no longer give.
    const bool plain =
        !shape.oneAnswerPerItem && !shape.onePacketPerItem && !shape.wrongStampFirst && !shape.sendPerItem;
    auto encoded = request.items.size() == 1 ? encoded_.find(request.items[0].id) : encoded_.end();
    // The builder goes before any script. If it returns nothing, an answer without items is built
    // further down.
    if (builder_) {
      payload = builder_(request);
    } else if (plain && encoded != encoded_.end() && !encoded->second.empty()) {
      // One item with a stored answer: the answer around its encoded records.
      payload = AnswerAround(request.stamp, encoded->second, shape.trailingZeros);
      payload.resize(payload.size() + shape.trailingZeros, 0);
    } else {
      for (const ParsedItem& item : request.items) {
        auto it = answers_.find(item.id);
        if (it != answers_.end()) {
          items.insert(items.end(), it->second.begin(), it->second.end());
        } else if (state_ != nullptr) {
          // Called with mutex_ held, so the state must not call back into this printer's locking
          // methods.
          std::vector<AnswerItem> kept = state_->Answer(item);
          items.insert(items.end(), kept.begin(), kept.end());
        }
      }
    }
    // Read before the request is moved into the list on the next line.
    stamp = request.stamp;
    requests_.push_back(std::move(request));  // recorded without copying large items
  }
  Reply reply;
  // Checked after recording, so a silent printer still shows the request in Requests().
  if (shape.silent) return {};  // read on, answer nothing
  if (shape.delayMs > 0) reply.push_back(Action::Sleep(shape.delayMs));
  if (!shape.holdFile.empty()) {
    // Held while the file is missing: a test orders the answer after what it
    // waits for (bounded, so that a file never made does not hang the printer).
    reply.push_back(Action::Generate([file = shape.holdFile](std::vector<uint8_t>&) {
      for (int i = 0; i < 6000 && !std::filesystem::exists(file); ++i) std::this_thread::sleep_for(Millis(10));
      return false;
    }));
  }

  if (payload.empty() && shape.onePacketPerItem && !items.empty()) {
    // Each item's answer on its own: as packets on the job port, one after
    // the other on USB.
    std::vector<uint8_t> bytes;
    for (const AnswerItem& item : items) {
      std::vector<uint8_t> one = BuildAnswer(stamp, {item});
      // The zeros are added before packing, so the packet's length covers them: an item of 16 data
      // bytes gives 32 + 24 + 16 + 16 = 88 bytes, and 96 as a packet.
      one.resize(one.size() + shape.trailingZeros, 0);
      if (!device) one = BuildPacket(one);
      bytes.insert(bytes.end(), one.begin(), one.end());
    }
    reply.push_back(Action::Send(std::move(bytes)));
    if (shape.closeAfter) reply.push_back(Action::Close());
    return reply;
  }
  if (payload.empty()) {
    if (shape.oneAnswerPerItem) {
      for (const AnswerItem& item : items) {
        auto one = BuildAnswer(stamp, {item});
        payload.insert(payload.end(), one.begin(), one.end());
      }
    } else {
      payload = BuildAnswer(stamp, items);
    }
    payload.resize(payload.size() + shape.trailingZeros, 0);
  }

  // A USB printer sends its answers as they are; the job port packs them.
  std::vector<uint8_t> bytes;
  if (device) {
    if (shape.wrongStampFirst) bytes = BuildAnswer(stamp + 1, items);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
  } else if (shape.wrongStampFirst) {
    bytes = BuildPacket(BuildAnswer(stamp + 1, items));
    std::vector<uint8_t> packet = BuildPacket(payload);
    bytes.insert(bytes.end(), packet.begin(), packet.end());
  } else {
    bytes = BuildPacket(payload);  // large answers are copied as few times as possible
  }

  // A limit equal to the full size cuts nothing, and so does not close the connection either.
  bool cut = shape.truncateAfter > 0 && shape.truncateAfter < bytes.size();
  if (cut) bytes.resize(shape.truncateAfter);
  if (shape.sendPerItem && !items.empty() && !shape.oneAnswerPerItem && !shape.wrongStampFirst) {
    // The cuts fall between the item records: the packet head and the start
    // record go with the first item, the end record with the last.
    size_t at = 0;
    // Offset of the first item record: 40 on the job port, 32 on USB. Two items of 16 data bytes
    // there give sends ending at 64 and at 120, the second taking the end record and 16 trailing
    // zeros along.
    size_t end = (device ? 0 : 8) + 32;
    for (size_t k = 0; k < items.size(); ++k) {
      end += 8 + items[k].data.size();
      if (k + 1 == items.size()) end = bytes.size();
      // Keeps the range inside an answer that truncateAfter has shortened.
      end = std::min(end, bytes.size());
      reply.push_back(Action::Send(std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + end)));
      if (end < bytes.size()) reply.push_back(Action::Sleep(shape.splitPauseMs));
      at = end;
    }
  } else if (shape.splitEvery > 0) {
    // 120 bytes split every 50 go out as 50, 50 and 20, with a pause after the first two only.
    for (size_t at = 0; at < bytes.size(); at += shape.splitEvery) {
      size_t end = std::min(bytes.size(), at + shape.splitEvery);
      reply.push_back(Action::Send(std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + end)));
      if (end < bytes.size()) reply.push_back(Action::Sleep(shape.splitPauseMs));
    }
  } else {
    reply.push_back(Action::Send(std::move(bytes)));
  }
  if (cut || shape.closeAfter) reply.push_back(Action::Close());
  return reply;
}

}  // namespace qvemu::bidi
