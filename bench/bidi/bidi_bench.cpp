// Speed of request framing, answer parsing and whole exchanges against the
// emulator on a loopback address.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "bidi/network.h"
#include "bidi/qvbidi.h"
#include "bidi/status.h"
#include "bidi/transaction.h"
#include "platform/icmp.h"
#include "platform/machine.h"
#include "qvemu/bidi_printer.h"
#include "qvtest/loopback.h"

namespace {

using qvemu::bidi::AnswerItem;

// The request is built once before the loop, so only the encoding is timed.
void BM_EncodeStatusRequest(benchmark::State& state) {
  qv::bidi::Request r = qv::bidi::Request::Make(1, {qv::bidi::RequestItem(22, {}), qv::bidi::RequestItem(27, {})});
  for (auto _ : state) benchmark::DoNotOptimize(qv::bidi::EncodeUsbRequest(r, qv::bidi::kModelQvr800));
  // A fixed 10240 bytes is counted per iteration; the figure does not come from the encoder's
  // result, so a change of frame size has to be carried over here by hand.
  state.SetBytesProcessed(state.iterations() * 10240);
}
BENCHMARK(BM_EncodeStatusRequest);

// The payload comes from the emulator's BuildAnswer, so its framing and the parser's have to
// agree. Eight equal items are parsed per iteration, 5600 data bytes for Arg 700, and the rate
// counts the framing as well.
void BM_ParseAnswerPayload(benchmark::State& state) {
  const size_t itemSize = static_cast<size_t>(state.range(0));
  std::vector<AnswerItem> items;
  for (int i = 0; i < 8; ++i) items.push_back(AnswerItem{6, std::vector<uint8_t>(itemSize, 0x5A)});
  std::vector<uint8_t> payload = qvemu::bidi::BuildAnswer(7, items);
  for (auto _ : state) benchmark::DoNotOptimize(qv::bidi::ParseAnswerPayload(payload));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(payload.size()));
}
BENCHMARK(BM_ParseAnswerPayload)->Arg(700)->Arg(64 << 10);

// A network printer on a loopback address of this process with an echo table and no SNMP agent.
struct Bench {
  // All members are already constructed here. The address has to answer echoes and the emulator
  // has to be started before the handle is opened on it.
  Bench() {
    echo.SetReachable(qv::platform::ParseIpv4(qvtest::LoopbackAddress(90)));
    printer.Start();
    handle = qvbidi_open_network_printer(qvtest::LoopbackAddress(90).c_str(), nullptr);
  }
  // This body runs before any member is destroyed, so the handle closes while the emulator, the
  // settings and the echo table still exist.
  ~Bench() { qvbidi_close_printer(handle); }
  qv::platform::ScopedMachineRoot root;
  qv::platform::TableEchoResponder echo;
  // Holds a pointer to echo, so echo must stay declared above it: it is then built earlier and
  // destroyed later.
  qv::platform::ScopedEchoResponder scopedEcho{&echo};
  qv::bidi::communications::win::ScopedNetworkSettings scopedSettings{[] {
    qv::bidi::communications::win::NetworkSettings s;
    s.snmpPort = 9;
    s.snmpRetries = 0;
    return s;
  }()};
  qvemu::bidi::BidiPrinter printer{qvtest::LoopbackAddress(90)};
  qvbidi_printer_tag* handle = nullptr;
};

void BM_StatusExchangeTcp(benchmark::State& state) {
  Bench b;
  b.printer.SetAnswer(27, {AnswerItem{0, std::vector<uint8_t>(32, 0)}});
  qvbidi_error_tag error{};
  int64_t n = 0;
  for (auto _ : state) {
    // Clears on iterations 512, 1024 and so on with the clock stopped, which bounds the kept jobs
    // without adding the cleanup to the measured time.
    if (++n % 512 == 0) {
      state.PauseTiming();
      b.printer.emulator().Clear();  // the emulator keeps every job it received
      state.ResumeTiming();
    }
    char* json = qvbidi_fetch_printer_status(b.handle, &error);
    if (!json) state.SkipWithError("status failed");
    qvbidi_free_string(json);
  }
}
BENCHMARK(BM_StatusExchangeTcp)->Unit(benchmark::kMicrosecond);

// The user pointer must refer to a uint64_t that the caller has set to zero; the data itself is
// ignored.
bool Count(void* user, const uint8_t*, uint64_t size) {
  *static_cast<uint64_t*>(user) += size;
  return true;
}

void BM_LogTransferTcp(benchmark::State& state) {
  Bench b;
  const size_t blocks = 64, blockSize = 64 << 10;  // 4 MiB of log
  std::vector<AnswerItem> items;
  for (size_t i = 0; i < blocks; ++i) {
    // A 16-byte header followed by the block's data. Header bytes that are not set below keep the
    // fill value 0x11.
    std::vector<uint8_t> data(16 + blockSize, 0x11);
    size_t n = blocks - 1 - i;  // reversed: every block but the last is held back
    // The block number goes into bytes 4 to 7, high byte first. With 64 blocks only byte 7 is ever
    // nonzero.
    data[4] = static_cast<uint8_t>(n >> 24);
    data[5] = static_cast<uint8_t>(n >> 16);
    data[6] = static_cast<uint8_t>(n >> 8);
    data[7] = static_cast<uint8_t>(n);
    // 65536
    data[8] = 0;
    // Bytes 8 to 11 hold the data length, high byte first: a 1 here is 1 << 16 = 65536. It has to
    // change together with blockSize.
    data[9] = 1;
    data[10] = 0;
    data[11] = 0;
    // The end mark follows the block number, not the sending position: i = 0 gives n = 63, so the
    // marked block is sent first.
    data[12] = n == blocks - 1 ? 1 : 0;
    items.push_back(AnswerItem{6, std::move(data)});
  }
  b.printer.SetAnswer(35, items);
  qvbidi_error_tag error{};
  for (auto _ : state) {
    uint64_t total = 0;
    qvbidi_fetch_log(b.handle, Count, &total, &error);
    // Comparing the total with 64 * 65536 = 4194304 bytes also catches a short log that was
    // reported without an error.
    if (error.code != 0 || total != blocks * blockSize) state.SkipWithError("log failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(blocks * blockSize));
}
BENCHMARK(BM_LogTransferTcp)->Unit(benchmark::kMillisecond);

// The block orders of a log transfer, decoded items handed straight to the
// transfer: in order (nothing held), descending (every block but the last
// held, delivered when block 0 comes) and block 0 last (every other block
// held behind it). Arg: the number of 16-byte blocks.
enum class Order { kInOrder, kDescending, kZeroLast };

// The items are built once and only read in the timed loop, so each iteration replays the same
// sequence into a new transfer.
void LogBlockOrder(benchmark::State& state, Order order) {
  const auto count = static_cast<uint32_t>(state.range(0));
  std::vector<qv::bidi::Command> items;
  items.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t n = i;
    if (order == Order::kDescending) n = count - 1 - i;
    // For a count of 4 this gives 1, 2, 3, 0, while the descending order gives 3, 2, 1, 0.
    if (order == Order::kZeroLast) n = i + 1 == count ? 0 : i + 1;
    std::vector<uint8_t> data(16 + 16, 0x22);
    // Zeroes the header, so the length and number bytes that are not written below read as 0.
    std::fill(data.begin(), data.begin() + 16, 0);
    for (int k = 0; k < 4; ++k) data[4 + k] = static_cast<uint8_t>(n >> (24 - 8 * k));
    // The low byte of the length field is enough for 16; a block of 256 bytes or more would need
    // byte 10 too.
    data[11] = 16;
    data[12] = n == count - 1 ? 1 : 0;
    items.push_back(qv::bidi::Command{6, std::move(data)});
  }
  for (auto _ : state) {
    uint64_t total = 0;
    qv::bidi::LogTransfer transfer([&](const uint8_t*, size_t size) {
      total += size;
      return true;
    });
    for (const qv::bidi::Command& item : items) transfer.Handle(item);
    // The transfer must have seen its end and delivered 16 bytes per block, 320000 for 20000
    // blocks. Widening count first keeps the product from overflowing 32 bits.
    if (!transfer.finished() || total != uint64_t{count} * 16) state.SkipWithError("log incomplete");
  }
  state.SetItemsProcessed(state.iterations() * count);
}
// The two counts differ by a factor of 16, so a falling item rate shows a cost that grows faster
// than the number of blocks.
BENCHMARK_CAPTURE(LogBlockOrder, in_order, Order::kInOrder)->Arg(20000)->Arg(320000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LogBlockOrder, descending, Order::kDescending)
    ->Arg(20000)
    ->Arg(320000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LogBlockOrder, block0_last, Order::kZeroLast)->Arg(20000)->Arg(320000)->Unit(benchmark::kMillisecond);

}  // namespace
