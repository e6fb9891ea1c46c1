// The sister models' answers.
#include "qvemu/model_profiles.h"

#include <array>
#include <cstring>

namespace qvemu::bidi {
namespace {

// Holds the wire figures of four models and turns them into scripts for the two emulated printers.
// ServeControl fills a ControlPrinter with zeroed answers of the stated sizes, and ServeBidi does
// the same for the items of a BidiPrinter. ServeLog adds a finite log through the normal script
// and shape, while ServeEndlessLog puts its own job handler in place of the printer's. A profile
// gives total size and length field separately, because one does not follow from the other.
constexpr std::array<ModelProfile, 4> kProfiles{{
    {SisterModel::kQvrMax,
     "qvrmax",
     "Velmora QVR max",
     {0x000A, 0x010A, 708, 708},
     {143, 94, 700},
     false,
     false,
     false},
    {SisterModel::kQvr5Sp,
     "qvr5sp",
     "Velmora QVR-5 Extra Colors ORGR",
     {0x0013, 0x0113, 728, 724},
     {184, 184, 720},
     false,
     true,
     false},
    {SisterModel::kQvr5, "qvr5", "Velmora QVR-5", {0x000D, 0x010D, 728, 720}, {164, 110, 720}, false, true, false},
    {SisterModel::kQvr2, "qvr2", "Velmora QVR-2", {0x000A, 0x010A, 704, 696}, {143, 94, 696}, true, false, true},
}};

}  // namespace

ControlAnswerShape ControlCode(int n) {
  const auto request = uint16_t(0x0001 + n), answer = uint16_t(0x0101 + n);
  if (n == 6) return {request, answer, 436, 428};
  return {request, answer, 12, 4};
}

// The enum value is the index, so kProfiles must keep the order of SisterModel.
const ModelProfile& Profile(SisterModel model) { return kProfiles[size_t(model)]; }

std::optional<SisterModel> ModelFromKey(std::string_view key) {
  for (const ModelProfile& p : kProfiles)
    if (key == p.key) return p.model;
  return std::nullopt;
}

ControlAnswer ShapedAnswer(const ControlAnswerShape& shape) {
  ControlAnswer a;
  a.command = shape.answer;
  // The total includes the 8-byte head and must not be below 8, or the subtraction wraps. A total
  // of 704 gives 696 payload bytes.
  a.payload.assign(shape.total - 8, 0);
  a.declared = shape.field;
  return a;
}

void ServeControl(ControlPrinter& printer, const ModelProfile& profile, uint32_t serviceWord, ControlFault fault) {
  ControlAnswer status = ShapedAnswer(profile.status);
  // Payload byte 3 follows the 8 head bytes, which makes it byte 11 on the wire.
  if (fault == ControlFault::kByte11Set) status.payload[3] = 0x01;
  if (fault == ControlFault::kOtherModelHeader) {
    // QVR5SP's header for the others, QVRmax's for QVR5SP.
    const ModelProfile& other =
        Profile(profile.model == SisterModel::kQvr5Sp ? SisterModel::kQvrMax : SisterModel::kQvr5Sp);
    // Only command and length field change; the payload keeps its own model's size. QVRmax then
    // sends 0x0113 with field 724 in a packet of 708 bytes.
    status.command = other.status.answer;
    status.declared = other.status.field;
  }
  printer.SetAnswer(profile.status.request, std::move(status));
  for (int n = 0; n < 8; ++n) {
    const ControlAnswerShape code =
        fault == ControlFault::kShortCode6 && n == 6 ? ControlAnswerShape{0x0007, 0x0107, 12, 4} : ControlCode(n);
    printer.SetAnswer(code.request, ShapedAnswer(code));
  }
  if (profile.serviceCommand) {
    ControlAnswer a = ShapedAnswer(kQvr2Service);
    // Payload bytes 4 to 7 are bytes 12 to 15 of the packet, high byte first.
    for (int i = 0; i < 4; ++i) a.payload[4 + i] = uint8_t(serviceWord >> (24 - 8 * i));
    printer.SetAnswer(kQvr2Service.request, std::move(a));
  }
}

void ServeBidi(BidiPrinter& printer, const ModelProfile& profile, uint8_t answerCode,
               std::optional<uint32_t> statusSize) {
  // A statusSize of 0 gives an item without data, hence the check before the code is written.
  std::vector<uint8_t> status(statusSize.value_or(profile.statusItem.size), 0);
  if (!status.empty()) status[0] = answerCode;
  printer.SetAnswer(profile.statusItem.request, {AnswerItem{profile.statusItem.answer, std::move(status)}});
  std::vector<uint8_t> ids(46, 0);
  // The 18 digits fill bytes 4 to 21 and the key starts at 22. Neither copy brings a terminator;
  // the zeros of the buffer follow the key.
  std::memcpy(&ids[4], "000000000000000001", 18);
  std::memcpy(&ids[22], profile.key, std::strlen(profile.key));
  printer.SetAnswer(108, {AnswerItem{60, std::move(ids)}});
  printer.SetAnswer(137, {ResultItem(89, 0)});
  if (profile.platenCommands)
    for (uint16_t i = 0; i < 3; ++i) printer.SetAnswer(uint16_t(160 + i), {ResultItem(uint16_t(106 + i), 0, 16)});
}

void ServeLog(BidiPrinter& printer, const ModelProfile& profile, std::vector<AnswerItem> blocks) {
  printer.SetAnswer(35, std::move(blocks));
  // Starts from defaults, so a delay or fault set earlier with SetShape is lost.
  Shape shape;
  shape.sendPerItem = !profile.logInOneSend;
  shape.splitPauseMs = 1;
  printer.SetShape(shape);
}

AnswerItem LogBlockItem(uint32_t blockId, uint32_t sequence, const std::vector<uint8_t>& data, bool last) {
  // The data follows a 16-byte head, so a block of 4096 bytes makes an item of 4112.
  AnswerItem item{6, std::vector<uint8_t>(16, 0)};
  const uint32_t words[3] = {blockId, sequence, uint32_t(data.size())};
  for (int w = 0; w < 3; ++w)
    for (int i = 0; i < 4; ++i) item.data[size_t(4 * w + i)] = uint8_t(words[w] >> (24 - 8 * i));
  item.data[12] = last ? 1 : 0;
  item.data.insert(item.data.end(), data.begin(), data.end());
  return item;
}

void ServeEndlessLog(BidiPrinter& printer, const EndlessLog& log, std::shared_ptr<std::atomic<uint64_t>> sent) {
  // BidiPrinter::Answer no longer runs after this, so the printer's shape has no effect and
  // Requests() gains no entries.
  printer.emulator().SetJobHandler([log, sent](const ReceivedJob& job) {
    const ParsedRequest request = ParseRequest(job.data);
    using Filler = EndlessLog::Filler;
    std::vector<uint8_t> start = BuildAnswer(request.stamp, {});
    start.resize(32);  // the start record alone: no item and no end follow it
    std::vector<uint8_t> head = BuildPacket(start);
    const std::vector<uint8_t> other = BuildPacket(BuildAnswer(request.stamp + 1, {}));
    if (log.filler == Filler::kOtherStamp) head = other;
    // Shared, because the generator is copied into its action and the copies must go on with one
    // count. Each request starts again at firstBlock.
    auto number = std::make_shared<uint32_t>(log.firstBlock);
    // Sixteen blocks a send keep the sends few.
    auto next = [log, sent, number, other](std::vector<uint8_t>& piece) {
      // Tested before a piece is made, so the total can pass the cap by part of one piece. With
      // 4096-byte blocks a piece is 16 * (8 + 16 + 4096) = 65920 bytes. The counter is the
      // caller's and is not reset between requests.
      if (sent->load() >= log.cap) return false;
      piece.clear();
      if (log.filler != Filler::kNone) {
        if (log.filler == Filler::kZeros) piece.assign(64 * 1024, 0);
        // Adds whole 56-byte packets until 64 KiB is reached, so no packet is split between
        // pieces: 1171 of them, 65576 bytes.
        while (log.filler == Filler::kOtherStamp && piece.size() < 64 * 1024)
          piece.insert(piece.end(), other.begin(), other.end());
        *sent += piece.size();
        return true;
      }
      for (int i = 0; i < 16; ++i) {
        const AnswerItem block = LogBlockItem(0, (*number)++, std::vector<uint8_t>(log.blockSize, 0x5A), false);
        const uint32_t length = uint32_t(block.data.size());
        const uint8_t itemHead[8] = {'#',
                                     '#',
                                     uint8_t(block.id >> 8),
                                     uint8_t(block.id),
                                     uint8_t(length >> 24),
                                     uint8_t(length >> 16),
                                     uint8_t(length >> 8),
                                     uint8_t(length)};
        piece.insert(piece.end(), itemHead, itemHead + 8);
        piece.insert(piece.end(), block.data.begin(), block.data.end());
      }
      *sent += piece.size();
      return true;
    };
    *sent += head.size();
    return Reply{Action::Send(std::move(head)), Action::Generate(next), Action::Close()};
  });
}

}  // namespace qvemu::bidi
