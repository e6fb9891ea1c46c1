// The record writer driven like a job: a synthetic halftoned page through the
// host's output function, read back with the test stream reader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "records/internal/writer_records.h"
#include "records/writer.h"
#include "streamreader/stream_reader.h"

namespace qv::img {
namespace {

using Bytes = std::vector<uint8_t>;
using qv::test::CollectingHost;

// Line size shared by the writers, the plane band and the expected planes, so the three agree.
constexpr int32_t kWidth = 96;  // bytes per line
constexpr int32_t kLines = 40;

// Tags every callback call with the record it belongs to, so a failure
// injected at call k can be matched to the code the writer must return.
struct TracingHost : CollectingHost {
  std::vector<int> recordOf;  // per call: command id, or -1 zeros, -2 start, -3 end, -4 finish
  // Tag of a record whose next piece is still to come, or -100 for none. It must be a value that
  // no record tag takes.
  int pendingHead = -100;
  Bytes writeOrder;  // every piece in call order, padded at each record end
  static int32_t Callback(const uint8_t* data, uint32_t length, void* user, int32_t padFlag, int32_t streamId,
                          int32_t finish) {
    // An open record is checked before the data itself, because raster or name bytes may begin
    // like a record head. Only a piece that starts a new record is identified by its first bytes.
    auto* h = static_cast<TracingHost*>(user);
    int tag;
    if (finish)
      tag = -4;
    else if (h->pendingHead != -100)
      tag = h->pendingHead;
    else if (length >= 4 && data[0] == 0x23)
      tag = data[2] << 8 | data[3];
    else if (length >= 5 && data[0] == 0x1B)
      tag = data[4] == 0x40 ? -2 : -3;
    else
      tag = -1;
    // A call without the pad flag leaves its record open, so the next piece gets the same tag. A
    // finish call closes it.
    h->pendingHead = (!finish && !padFlag) ? tag : -100;
    h->recordOf.push_back(tag);
    const int32_t rc = CollectingHost::Callback(data, length, user, padFlag, streamId, finish);
    // Calls the host refuses leave no bytes here, so writeOrder holds only what was accepted.
    if (rc >= 0 && !finish) {
      h->writeOrder.insert(h->writeOrder.end(), data, data + length);
      if (padFlag)
        while (h->writeOrder.size() % 4) h->writeOrder.push_back(0);
    }
    return rc;
  }
};

// One writer call, with the numbers of the first and last callback it caused. If it caused none,
// lastCall is one less than firstCall, and no failing call number falls within it.
struct Op {
  std::string name;
  long firstCall, lastCall;
  int32_t rc;
};

// The choices that vary between page tests. failAt counts callback calls from 1, and -1 injects no
// failure. fileOutput 1 gives the job header a stream of its own.
struct PageOptions {
  int32_t fileOutput = 2;
  int32_t compression = 1;
  int32_t debug = 0;
  int32_t dotMode = 6;
  std::string jobName = "page";
  bool emptyWhiteLayer = false;
  long failAt = -1;
};

// Keeps what the host received together with what was drawn, so the check needs nothing from the
// writers after they are freed.
struct PageRun {
  TracingHost host;
  std::vector<Op> ops;
  // Written data, by layer: line -> raster id -> full-width plane bytes.
  std::vector<std::map<int, std::map<uint16_t, Bytes>>> expected;
  LayerDotCounters counters[2] = {};
  DotSummary summary;
  Bytes stream0AfterHeader;
};

RecordSettings PageSettings(const PageOptions& o) {
  RecordSettings s;
  s.iInk = 2;
  s.bWhite = 1;
  s.iWhiteMode = 2;
  s.iWhiteFlag = 1;
  s.bFileOutput = o.fileOutput;
  s.iCompression = o.compression;
  s.iCompressRatio = 99;
  s.iCopies = 1;
  s.whiteOption = 1;
  s.iResolutionX = s.iResolutionY = 3;
  s.binarizationType = o.dotMode;
  s.platenWidth = 8400;
  s.platenHeight = 9600;
  s.platenName = "14x16";
  s.jobName = o.jobName;
  s.debugFlag = o.debug;
  return s;
}

// Stands in for the writer's clock, so the start time read back can be compared exactly.
uint32_t FixedClock() { return 1700000000u; }

// The job's order of work: headers, lines, page end, close.
void RunPage(PageRun& run, const PageOptions& o) {
  const RecordSettings s = PageSettings(o);
  const LayerDesc layers[2] = {{0, 4, -1, 0, 1, 0}, {1, -1, -1, 0, 1, 0}};
  // H is 1 when stream 0 is kept for the job header. Layer i then writes through w[i + H]: streams
  // 1 and 2, instead of 0 and 1.
  const int32_t n = 2, H = o.fileOutput == 1 ? 1 : 0;
  run.host.failAt = o.failAt;
  run.expected.resize(n);
  // Runs one step and notes which callback calls it made, using the host's counter before and
  // after. Steps go on after a failure, so later ones can be checked as well.
  auto op = [&](const std::string& name, const std::function<int32_t()>& f) {
    const long before = run.host.calls;
    const int32_t rc = f();
    run.ops.push_back({name, before + 1, run.host.calls, rc});
    return rc;
  };
  PrintDataWriter* w[3];
  for (int i = 0; i < n + H; ++i) {
    w[i] = CreatePrintDataWriter(&run.host, &TracingHost::Callback, o.debug, 0, i);
    w[i]->clock = FixedClock;
  }
  LayerWriter* lw[2];
  for (int i = 0; i < n; ++i)
    lw[i] = CreateLayerWriter(layers[i], kWidth, o.dotMode, o.compression, 99, 0, 0, w[i + H]);
  if (H) op("header", [&] { return WriteJobHeader(w[0], layers[0], s, n, 2); });
  for (int i = 0; i < n; ++i) op("header", [&] { return WriteJobHeader(w[i + H], layers[i], s, n, 2); });
  // Taken before any line is written, since later steps add to the same stream.
  run.stream0AfterHeader = run.host.streams[0];

  // The fixed seed makes each run with the same options issue the same calls. The test that fails
  // one call at a time relies on this when it looks up call k in an earlier run.
  std::mt19937 rng(99);
  PlaneBandHolder band(1, kWidth, 5, 0);
  PlaneLine& line = band[0];
  for (int y = 0; y < kLines; ++y) {
    line.blank = (y % 9 == 4) ? 1 : 0;
    for (int p = 0; p < 5; ++p) {
      uint8_t* b = line.bytePlanes[p];
      std::fill(b, b + kWidth, 0);
      // The first three lines are empty in each plane, and each plane misses every fifth line
      // after that. Layers therefore start late and need line feeds between their rasters.
      const bool hasData = !(p == 4 && o.emptyWhiteLayer) && (y + p) % 5 != 0 && y > 2;
      if (!hasData) continue;
      // from is at most 47 and to at most 94, so the stretch stays within the 96 bytes. It can
      // also be empty, which leaves a plane of zeros.
      const int from = int(rng() % (kWidth / 2)), to = from + int(rng() % (kWidth / 2));
      for (int x = from; x < to; ++x) b[x] = (rng() % 3) ? 0xFF : static_cast<uint8_t>(rng());
      if (rng() % 4 == 0)
        for (int x = from; x < to; ++x) b[x] = static_cast<uint8_t>(rng());  // noise stays raw
    }
    if (!line.blank) {
      for (int i = 0; i < n; ++i) {
        // The white layer reads plane 4 and the colour layer planes 0 to 3; -1 ends the list.
        const int slots[2][4] = {{4, -1, -1, -1}, {0, 1, 2, 3}};
        for (int k = 0; k < 4 && slots[i][k] >= 0; ++k) {
          const int p = slots[i][k];
          Bytes b(line.bytePlanes[p], line.bytePlanes[p] + kWidth);
          // A plane of zeros gets no raster record, so it must not be expected either.
          if (std::all_of(b.begin(), b.end(), [](uint8_t v) { return v == 0; })) continue;
          run.expected[i][y][uint16_t(p == 4 ? 0x63 : 0x57 + p)] = b;
        }
      }
    }
    for (int i = 0; i < n; ++i) op("line", [&] { return WriteLayerLine(lw[i], &line, 0); });
  }
  // Page end.
  for (int i = 0; i < n; ++i)
    if (lw[i]->firstWritten == INT32_MAX || lw[i]->lastWritten == INT32_MIN) {
      // The two start values still in place mean that no line of this layer was written. Such a
      // layer gets one zero line at 0, so its block is not left without a raster.
      op("blank", [&] { return WriteBlankLayerLine(lw[i], &line, 0); });
      run.expected[i][0][uint16_t(layers[i].colour ? 0x57 : 0x63)] = Bytes(kWidth, 0);
    }
  for (int i = 0; i < n; ++i) op("gend", [&] { return WriteGraphicsEnd(w[i + H]); });
  // Starts at stream 1: stream 0 stays open because the index head, the dot counts and the job end
  // are still to be written through w[0].
  for (int id = 1; id < n + H; ++id) op("finish", [&] { return FinishStream(w[id]); });
  op("index", [&] { return WriteLayerIndexHead(w[0], n); });
  for (int i = 0; i < n; ++i) op("entry", [&] { return WriteLayerIndexEntry(w[i + H]); });
  LayerPlan plan;
  plan.layerCount = n;
  plan.layers[0] = layers[0];
  plan.layers[1] = layers[1];
  // The counters must be copied before the layer writers are freed below. The page sums are built
  // from these copies.
  for (int i = 0; i < n; ++i) CopyDotCounters(lw[i], run.counters[i]);
  WeightedDotTotals totals;
  SumPageDots(plan, run.counters, 0, 2, &run.summary, &totals);
  op("dots", [&] { return WriteDotCountRecord(w[0], &run.summary, &totals, 0); });
  op("end", [&] { return WriteJobEnd(w, n + H, n, 0); });
  // Layer writers go first because each was created on top of a print data writer.
  for (int i = 0; i < n; ++i) EXPECT_EQ(FreeLayerWriter(lw[i]), 0);
  for (int i = 0; i < n + H; ++i) EXPECT_EQ(FreePrintDataWriter(w[i]), 0);
}

// Parses the joined output without using the writer's code and compares it with what RunPage drew.
// An ASSERT here leaves only this function, so the caller carries on with its own checks.
void CheckPage(const PageRun& run, const PageOptions& o) {
  qv::test::Stream s;
  std::string error;
  ASSERT_TRUE(qv::test::ParseStream(run.host.output.data(), run.host.output.size(), &s, &error)) << error;
  std::vector<qv::test::Layer> layers;
  ASSERT_TRUE(qv::test::ReadLayers(s, &layers, &error)) << error;
  for (const auto& f : qv::test::ValidateJob(s, layers)) ADD_FAILURE() << f;
  EXPECT_EQ(s.leadingZeros, 2432u);
  EXPECT_EQ(s.startTime, FixedClock());
  EXPECT_EQ(s.inkSet, 0x14);
  EXPECT_EQ(s.layers, 2);
  EXPECT_EQ(s.fileOutput, o.fileOutput);

  // Header records in their order, then (print job) layer 0's block first.
  std::vector<uint16_t> ids;
  // Checksum records appear between the others when the debug flag is on. Dropping them lets one
  // expected order serve both settings.
  for (uint16_t id : s.Ids())
    if (id != 0x31) ids.push_back(id);
  const std::vector<uint16_t> header = {0x6F, 0x70, 0x71, 0x33, 0x2D, 0x2C, 0x04, 0x34, 0x24, 0x05, 0x22, 0x90, 0x08};
  ASSERT_GE(ids.size(), header.size() + 1);
  EXPECT_EQ(std::vector<uint16_t>(ids.begin(), ids.begin() + header.size()), header);
  EXPECT_EQ(ids[header.size()], 0x50);
  EXPECT_EQ(ids.back(), 0x53);
  EXPECT_EQ(ids[ids.size() - 2], 0x54);

  ASSERT_EQ(layers.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const auto& L = layers[i];
    std::map<int, std::map<uint16_t, Bytes>> got;
    for (const auto& [y, planes] : L.lines)
      for (const auto& [id, plane] : planes) {
        // Dot modes 3 and 4 use two bits a pixel, so a byte holds four pixels instead of eight.
        const int g = (o.dotMode == 3 || o.dotMode == 4) ? 4 : 8;
        got[y][id] = qv::test::ExpandPlane(plane, g);
      }
    EXPECT_EQ(got, run.expected[i]) << "layer " << i;
    ASSERT_FALSE(L.compressModes.empty());
    EXPECT_EQ(L.compressModes[0], o.compression);
    // Two equal modes in a row would mean a compress record that changed nothing. The writer may
    // send one only when the mode really switches.
    for (size_t k = 1; k < L.compressModes.size(); ++k) EXPECT_NE(L.compressModes[k], L.compressModes[k - 1]);
  }
  // Dot counts recomputed from the decoded lines.
  // Large dots: set bits of one-bit planes, pixels of value 3 of two-bit planes.
  const bool twoBit = o.dotMode == 3 || o.dotMode == 4;
  // The same byte counts differently by mode: 0xFF is eight large dots at one bit a pixel, but
  // four at two bits.
  auto large = [&](uint8_t v) {
    if (!twoBit) return __builtin_popcount(v);
    int n = 0;
    for (int s = 0; s < 8; s += 2) n += ((v >> s) & 3) == 3;
    return n;
  };
  uint32_t white = 0, k = 0;
  for (const auto& [y, planes] : run.expected[0])
    for (const auto& [id, b] : planes)
      for (uint8_t v : b) white += large(v);
  for (const auto& [y, planes] : run.expected[1])
    if (planes.count(0x57))
      for (uint8_t v : planes.at(0x57)) k += large(v);
  const auto* dots = s.Find(0x53);
  ASSERT_NE(dots, nullptr);
  auto be32 = [&](size_t at) {
    const uint8_t* p = dots->payload.data() + at;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  };
  // Rows are 16 bytes with the large count at offset 4, so code 0 is read at 4 and code 4 at 4 *
  // 16 + 4 = 68.
  EXPECT_EQ(be32(4), white);  // code 0: white 1 + white 2
  EXPECT_EQ(be32(68), k);     // code 4: K
}

// The parameter pair is the file output kind, then the compression mode.
class WriterPage : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(WriterPage, ReadsBackWithTheStreamReader) {
  PageOptions o;
  o.fileOutput = std::get<0>(GetParam());
  o.compression = std::get<1>(GetParam());
  PageRun run;
  RunPage(run, o);
  for (const auto& op : run.ops) EXPECT_EQ(op.rc, 0) << op.name;
  CheckPage(run, o);
  if (o.fileOutput == 1) {
    // Stream 0 carried the header alone, up to 0x08; layer streams were appended at their finish calls.
    qv::test::Stream h;
    std::string error;
    // The last argument lets the parser accept a stream that stops after the header instead of a
    // whole job.
    ASSERT_TRUE(qv::test::ParseStream(run.stream0AfterHeader.data(), run.stream0AfterHeader.size(), &h, &error, false))
        << error;
    EXPECT_EQ(h.Ids().back(), 0x08);
    EXPECT_EQ(h.Count(0x50) + h.Count(0x0B), 0u);
    // Three streams are open in this mode and stream 0 gets no finish call. With two streams, only
    // stream 1 is finished.
    EXPECT_EQ(run.host.finishes, (std::vector<int>{1, 2}));
  } else {
    EXPECT_EQ(run.host.finishes, (std::vector<int>{1}));
  }
}

// Two output kinds and three compression modes give six page runs.
INSTANTIATE_TEST_SUITE_P(Modes, WriterPage, ::testing::Combine(::testing::Values(1, 2), ::testing::Values(0, 1, 2)));

// The reader must catch damaged jobs, or the page tests prove nothing.
TEST(Writer, ReaderRejectsDamagedJobs) {
  PageRun run;
  RunPage(run, PageOptions{});
  const Bytes good = run.host.output;
  // Counts the faults found in a job. A stream that cannot be parsed returns 1000, so both ways of
  // noticing damage satisfy the check for more than 0.
  auto faults = [](const Bytes& b, std::string* parseError) {
    qv::test::Stream s;
    std::vector<qv::test::Layer> layers;
    if (!qv::test::ParseStream(b.data(), b.size(), &s, parseError) || !qv::test::ReadLayers(s, &layers, parseError))
      return size_t{1000};
    return qv::test::ValidateJob(s, layers).size();
  };
  std::string error;
  // The undamaged job must have no faults, otherwise the cases below would pass whatever the
  // damage.
  ASSERT_EQ(faults(good, &error), 0u) << error;
  qv::test::Stream s;
  ASSERT_TRUE(qv::test::ParseStream(good.data(), good.size(), &s, &error));
  // Skips the 8-byte head of the index record. An entry starts with 16 bytes of graphics start
  // payload and then four-byte numbers, so + 19 and + 27 are the low bytes of the first and third
  // number.
  const size_t entry = s.Find(0x54)->offset + 8;
  const size_t raster = s.Find(0x57)->offset;
  struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
  } damages[] = {
      {"misaligned record",
       [&](Bytes& b) {
         // Two extra bytes move the rest of the job off its four-byte boundaries.
         b.insert(b.begin() + long(raster), {0, 0});
       }},
      {"short job", [&](Bytes& b) { b.erase(b.end() - 4, b.end()); }},
      {"index block size", [&](Bytes& b) { b[entry + 19] ^= 4; }},
      {"index LF count", [&](Bytes& b) { b[entry + 27] ^= 1; }},
      {"trailer distance", [&](Bytes& b) { b[s.records.back().offset + 15] ^= 4; }},
      {"raster length", [&](Bytes& b) { b[raster + 7] += 4; }},
  };
  for (const auto& d : damages) {
    // Each damage works on a fresh copy, so the offsets taken from the good job still hold.
    Bytes b = good;
    d.apply(b);
    EXPECT_GT(faults(b, &error), 0u) << d.what;
  }
}

// An empty white plane forces the blank line at page end, and dot mode 3 makes the check count
// pixels of value 3 instead of set bits.
TEST(Writer, BlankLayerAndTwoBitLines) {
  PageOptions o;
  o.emptyWhiteLayer = true;
  o.dotMode = 3;
  PageRun run;
  RunPage(run, o);
  for (const auto& op : run.ops) EXPECT_EQ(op.rc, 0) << op.name;
  CheckPage(run, o);
}

// Failing the host's n-th call gives the code of the record that call carried.
TEST(Writer, EveryCallbackFailureGivesItsCode) {
  PageOptions clean;
  // This mode has the separate header stream and two finish calls, so one page reaches more kinds
  // of callback.
  clean.fileOutput = 1;
  PageRun reference;
  RunPage(reference, clean);
  const long total = reference.host.calls;
  const std::map<int, int32_t> headerCode = {{-1, kErrZeroOutput},
                                             {-2, kErrStartOutput},
                                             {0x6F, kErrOutputKindOutput},
                                             {0x70, kErrCallerInfoOutput},
                                             {0x71, kErrPcInfoOutput},
                                             {0x33, kErrJobOptionsOutput},
                                             {0x2D, kErrDriverSettingsOutput},
                                             {0x2C, kErrDriverSettings2Output},
                                             {0x04, kErrPlatenOutput},
                                             {0x24, kErrOptionPairOutput},
                                             {0x05, kErrPrintCountOutput},
                                             {0x90, kErrFastModeOutput},
                                             {0x08, kErrHeadMoveOutput},
                                             {0x50, kErrGraphicsStartOutput},
                                             {0x0B, kErrCompressOutput}};
  // Call numbers start at 1 and recordOf at 0, hence k - 1 below. The tag comes from the clean
  // run, which matches the failing run up to call k.
  for (long k = 1; k <= total; ++k) {
    PageOptions o = clean;
    o.failAt = k;
    PageRun run;
    RunPage(run, o);
    const int tag = reference.host.recordOf[k - 1];
    // True when the call before carried the same id and the id is one whose data follows its head
    // in a second call. The two name records have separate codes for head and data.
    const bool dataPiece = k > 1 && reference.host.recordOf[k - 2] == tag && tag >= 0x22 && tag != 0x31 &&
                           (tag == 0x22 || tag == 0x34 || (tag >= 0x57 && tag <= 0x64));
    for (const auto& op : run.ops) {
      // Exactly the step whose calls include k may fail. The others must return 0, so an earlier
      // failure must not stick to the writer.
      const bool hit = op.firstCall <= k && k <= op.lastCall;
      if (!hit) {
        EXPECT_EQ(op.rc, 0) << "call " << k << " op " << op.name;
        continue;
      }
      int32_t want;
      if (op.name == "header") {
        if (tag == 0x22)
          want = dataPiece ? kErrJobNameData : kErrJobName;
        else if (tag == 0x34)
          want = dataPiece ? kErrPlatenNameData : kErrPlatenName;
        else
          want = headerCode.at(tag);
      } else if (op.name == "line" || op.name == "blank") {
        // A failed compress record can give either of two codes, so its -1 is only a placeholder
        // and the check below accepts both.
        want = tag == 0x56 ? kErrLineFeedOutput : tag == 0x0B ? -1 : kErrRasterOutput;
        if (tag == 0x0B) {
          EXPECT_TRUE(op.rc == kErrCompressOutput || op.rc == kErrCompressRawOutput) << k;
          continue;
        }
      } else if (op.name == "gend")
        want = kErrGraphicsEndOutput;
      else if (op.name == "finish")
        want = -1;  // the host's own result
      else if (op.name == "index")
        want = kErrIndexHeadOutput;
      else if (op.name == "entry")
        want = kErrIndexEntryOutput;
      else if (op.name == "dots")
        want = kErrIndexHeadOutput;
      else
        want = tag == -3 ? kErrEndOutput : kErrZeroOutput;  // end record, or the padding
      EXPECT_EQ(op.rc, want) << "call " << k << " op " << op.name << " record " << tag;
    }
  }
}

// A header step that fails does not stop the ones after it: the count and graphics start records
// are expected in each case, and the first failure is the code returned. An overlong job name is
// an error, while an empty one only leaves its record out.
TEST(Writer, HeaderCodes) {
  struct Case {
    const char* name;
    std::function<void(RecordSettings&)> change;
    long failRecord;  // command id whose call fails, or 0
    int32_t rc;
    bool hasJobName;
  } cases[] = {
      {"job name of 200 bytes", [](RecordSettings& s) { s.jobName = std::string(200, 'a'); }, 0, kErrJobName, false},
      {"empty job name", [](RecordSettings& s) { s.jobName.clear(); }, 0, 0, false},
      {"platen name of 33 bytes", [](RecordSettings& s) { s.platenName = std::string(33, 'p'); }, 0, kErrPlatenName,
       true},
      {"head move 2", [](RecordSettings& s) { s.iHeadMove = 2; }, 0, kErrHeadMoveValue, true},
      {"0x2C wins over later failures", [](RecordSettings& s) { s.iHeadMove = 2; }, 0x2C, kErrDriverSettings2Output,
       true},
      {"0x24 refused fails the header", [](RecordSettings&) {}, 0x24, kErrOptionPairOutput, true},
  };
  for (const auto& c : cases) {
    PageOptions o;
    RecordSettings s = PageSettings(o);
    c.change(s);
    TracingHost host;
    struct Fail {
      // Here failAt holds a record id, not a call number. The call is traced first, so the newest
      // tag tells whether this is the record to refuse.
      static int32_t Cb(const uint8_t* d, uint32_t n, void* u, int32_t pad, int32_t id, int32_t fin) {
        auto* h = static_cast<TracingHost*>(u);
        const int32_t rc = TracingHost::Callback(d, n, u, pad, id, fin);
        return (h->recordOf.back() == h->failAt) ? -1 : rc;
      }
    };
    // -999 equals no tag that the host hands out, so nothing is refused by id.
    host.failAt = c.failRecord ? c.failRecord : -999;
    PrintDataWriter* w = CreatePrintDataWriter(&host, &Fail::Cb, 0, 0, 0);
    host.failAt = c.failRecord ? c.failRecord : -999;
    const int32_t rc = WriteJobHeader(w, LayerDesc{1, -1, -1, 0, 1, 0}, s, 1, 1);
    EXPECT_EQ(rc, c.rc) << c.name;
    qv::test::Stream parsed;
    std::string error;
    // The header alone has no end record. One is added by hand so the parser can finish the
    // stream.
    host.streams[0].insert(host.streams[0].end(), {0x1B, 0x7C, 0x31, 0x30, 0x24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // The header is a job prefix: every record but the failed one is there.
    ASSERT_TRUE(qv::test::ParseStream(host.streams[0].data(), host.streams[0].size(), &parsed, &error, false))
        << c.name << ": " << error;
    EXPECT_EQ(parsed.Count(0x22), c.hasJobName ? 1u : 0u) << c.name;
    EXPECT_EQ(parsed.Count(0x05), 1u) << c.name;
    EXPECT_EQ(parsed.Count(0x50), 1u) << c.name;
    FreePrintDataWriter(w);
  }
}

TEST(Writer, JobNameIsCutOnACharacterBoundary) {
  CollectingHost host;
  PrintDataWriter* w = CreatePrintDataWriter(&host, &CollectingHost::Callback, 0, 0, 0);
  // 128 ANSI bytes of e-acute become 256 UTF-8 bytes; 127 would split a character.
  ASSERT_EQ(WriteJobName(w, std::string(128, '\xE9')), 0);
  const Bytes& out = host.streams[0];
  const uint32_t n = uint32_t(out[4]) << 24 | out[5] << 16 | out[6] << 8 | out[7];
  EXPECT_EQ(n, 127u);  // 63 characters and the zero
  // 63 characters of two bytes fill 126 bytes, so the last one ends with 0xA9 at 125 and the zero
  // follows at 126.
  EXPECT_EQ(out[8 + 125], 0xA9);
  EXPECT_EQ(out[8 + 126], 0);
  // Clears the stream so the second name record starts at index 0 again.
  host.streams[0].clear();
  ASSERT_EQ(WriteJobName(w, "\x80 x"), 0);  // the euro sign of the ANSI code page
  EXPECT_EQ(Bytes(host.streams[0].begin() + 8, host.streams[0].begin() + 14), (Bytes{0xE2, 0x82, 0xAC, ' ', 'x', 0}));
  FreePrintDataWriter(w);
}

TEST(Writer, InvalidHandles) {
  // Both the null pointer and the special invalid handle must be refused before anything is read
  // through them.
  PrintDataWriter* bad[2] = {nullptr, InvalidHandle<PrintDataWriter>()};
  for (PrintDataWriter* w : bad) {
    EXPECT_EQ(FreePrintDataWriter(w), kErrWriterInvalid);
    EXPECT_EQ(WriteJobHeader(w, LayerDesc{}, RecordSettings{}, 1, 1), kErrHeaderInvalid);
    EXPECT_EQ(WriteGraphicsStart(w, LayerDesc{}, RecordSettings{}), kErrGraphicsStartInvalid);
    EXPECT_EQ(WriteGraphicsEnd(w), kErrGraphicsEndInvalid);
    EXPECT_EQ(WriteLineFeed(w, 0), kErrLineFeedInvalid);
    EXPECT_EQ(WriteRasterRecord(w, nullptr, 0, 0, 0, 0, 0, 0), kErrRasterInvalid);
    EXPECT_EQ(WriteLayerIndexHead(w, 1), kErrIndexHeadInvalid);
    EXPECT_EQ(WriteLayerIndexEntry(w), kErrIndexEntryInvalid);
    EXPECT_EQ(WriteDotCountRecord(w, nullptr, nullptr, 0), kErrIndexHeadInvalid);
    // FinishStream has no code of its own for a bad handle and shares the one for a failed index
    // entry.
    EXPECT_EQ(FinishStream(w), kErrIndexEntryOutput);
    EXPECT_EQ(WriteEndRecord(w, 1, 0), kErrEndInvalid);
    EXPECT_EQ(WriteJobEndPadding(w, 0), kErrPaddingInvalid);
  }
  CollectingHost host;
  PrintDataWriter* w = CreatePrintDataWriter(&host, &CollectingHost::Callback, 0, 0, 0);
  // The writer is valid from here on, so these codes come from the arguments: slot 6, compress
  // mode 3, and 10241 zeros, one more than 10240. The checksum is refused because the writer was
  // made with debug 0.
  EXPECT_EQ(WriteRasterRecord(w, nullptr, 0, 6, 0, 0, 0, 0), kErrRasterSlot);
  EXPECT_EQ(WriteCompressRecord(w, 3), kErrCompressMode);
  EXPECT_EQ(WriteZeroBytes(w, 10241), kErrZeroOutput);
  EXPECT_EQ(WriteChecksumRecord(w, 0), kErrChecksumOff);
  // Creating a layer writer without an output succeeds. The missing writer shows only at the first
  // line with data, as a line feed error, since that record comes before the raster.
  LayerWriter* orphan = CreateLayerWriter(LayerDesc{1, -1, -1, 0, 1, 0}, 8, 6, 1, 99, 0, 0, nullptr);
  PlaneBandHolder band(1, 8, 5, 0);
  // One set byte is needed, because a plane of zeros gives the layer nothing to write.
  band[0].bytePlanes[0][3] = 0x80;
  EXPECT_EQ(WriteLayerLine(orphan, &band[0], 0), kErrLineFeedInvalid);
  EXPECT_EQ(FreeLayerWriter(orphan), 0);
  EXPECT_EQ(FreeLayerWriter(nullptr), kErrLayerInvalid);
  EXPECT_EQ(WriteLayerLine(nullptr, &band[0], 0), kErrLayerLineInvalid);
  LayerWriter* narrow = CreateLayerWriter(LayerDesc{1, -1, -1, 0, 1, 0}, 4, 6, 1, 99, 0, 0, w);
  EXPECT_EQ(WriteLayerLine(narrow, &band[0], 0), kErrLayerLineInvalid);  // line wider than the layer
  FreeLayerWriter(narrow);
  FreePrintDataWriter(w);
}

TEST(Writer, PaddingFailureIsReported) {
  CollectingHost host;
  PrintDataWriter* w = CreatePrintDataWriter(&host, &CollectingHost::Callback, 0, 0, 0);
  host.failFrom = 2;  // the end record goes out, the zero fill does not
  PrintDataWriter* all[1] = {w};
  // The end record is accepted, so this code can only come from the zero fill. A job that lacks
  // its padding must not be reported as complete.
  EXPECT_EQ(WriteJobEnd(all, 1, 1, 0), kErrZeroOutput);
  FreePrintDataWriter(w);
}

class DebugCopy : public ::testing::Test {
 protected:
  // Must stay the first member: members are set up in order of declaration, and the paths below
  // are asked for once this root is in place.
  qv::platform::ScopedMachineRoot root;
  std::filesystem::path shared = qv::platform::Machine::CommonAppData() / "Velmora";
  std::filesystem::path user = shared / std::to_string(::geteuid());
  // Only the shared folder is made here. The folder named after the user id is left to the writer,
  // so its permissions can be checked.
  void SetUp() override { std::filesystem::create_directories(shared); }
  static Bytes Read(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  }
};

TEST_F(DebugCopy, EqualsTheStreamAndCarriesChecksums) {
  PageOptions o;
  o.debug = 1;
  o.fileOutput = 2;
  PageRun run;
  RunPage(run, o);
  for (const auto& op : run.ops) EXPECT_EQ(op.rc, 0) << op.name;
  CheckPage(run, o);
  qv::test::Stream s;
  std::string error;
  ASSERT_TRUE(qv::test::ParseStream(run.host.output.data(), run.host.output.size(), &s, &error)) << error;
  EXPECT_GT(s.Count(0x31), 50u);
  EXPECT_EQ(DebugCopyPath(), (user / "prndata.dat").string());
  // The copy holds every record of every stream in the order written.
  const Bytes copy = Read(user / "prndata.dat");
  // This output mode uses two streams and no separate header stream, so their sizes must add up to
  // the copy.
  EXPECT_EQ(copy.size(), run.host.streams[0].size() + run.host.streams[1].size());
  // Compared with the order of the calls, not with the final output, because the two streams take
  // turns line by line.
  EXPECT_EQ(copy, run.host.writeOrder);
  EXPECT_EQ(std::filesystem::status(user).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST_F(DebugCopy, RefusesLinksAndOpenFolders) {
  const std::filesystem::path victim = root.path() / "victim";
  std::ofstream(victim) << "keep";
  std::filesystem::create_directories(user);
  std::filesystem::permissions(user, std::filesystem::perms::owner_all);
  std::filesystem::create_symlink(victim, user / "prndata.dat");
  CollectingHost host;
  PrintDataWriter* w = CreatePrintDataWriter(&host, &CollectingHost::Callback, 1, 0, 0);
  // The copy is refused, but the record itself still succeeds: trouble with the debug file does
  // not fail the print data.
  EXPECT_EQ(WriteLineFeed(w, 1), 0);
  EXPECT_EQ(Read(victim), (Bytes{'k', 'e', 'e', 'p'}));
  // The link is removed first, so the next refusal can only come from the folder, which others may
  // now read and enter.
  std::filesystem::remove(user / "prndata.dat");
  std::filesystem::permissions(user, std::filesystem::perms::owner_all | std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
  EXPECT_EQ(WriteLineFeed(w, 2), 0);
  EXPECT_FALSE(std::filesystem::exists(user / "prndata.dat"));
  FreePrintDataWriter(w);
}

TEST_F(DebugCopy, OffTouchesNothing) {
  PageRun run;
  RunPage(run, PageOptions{});
  // With debug off not even the user folder appears, so a normal job leaves no trace on disk, and
  // the stream has no checksum records.
  EXPECT_FALSE(std::filesystem::exists(user));
  qv::test::Stream s;
  std::string error;
  ASSERT_TRUE(qv::test::ParseStream(run.host.output.data(), run.host.output.size(), &s, &error)) << error;
  EXPECT_EQ(s.Count(0x31), 0u);
}

}  // namespace
}  // namespace qv::img
