// Print files sent with and without inserted job records, and resources.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>

#include "fixture.h"
#include "platform/code_page.h"
#include "platform/cpu_info.h"
#include "platform/memory_status.h"
#include "platform/os_version.h"
#include "platform/resources.h"
#include "printerlib/qvr.h"
#include "printerlib/send_file.h"
#include "printerlib/transport.h"
#include "qvemu/printer_emulator.h"
#include "qvtest/bounded_call.h"
#include "qvtest/loopback.h"
#include "qvtest/writer_stream.h"
#include "records/record_framing.h"
#include "records/stream_format.h"
#include "records/writer.h"

namespace {

using namespace prntest;
using namespace std::chrono_literals;
namespace prn = qv::prn;

std::vector<uint8_t> Record(uint16_t id, const std::string& payload) {
  return prn::MakeRecord(id, reinterpret_cast<const uint8_t*>(payload.data()), uint32_t(payload.size()));
}

// A print stream as the writer lays it out: leading zeros, start record,
// header records, the job-name record, an end record and zero padding to a
// multiple of 10240. An earlier record's payload holds the bytes of a
// job-name head, which only a byte search would take for the record.
std::vector<uint8_t> PrintStream(const std::string& jobName) {
  std::vector<uint8_t> s(qv::img::kLeadingZeroBytes, 0);
  std::vector<uint8_t> start(qv::img::kStartRecordSize, 0);
  std::copy(std::begin(qv::img::kStartMagic), std::end(qv::img::kStartMagic), start.begin());
  s.insert(s.end(), start.begin(), start.end());
  for (const auto& r : {Record(0x24, std::string("ab##\0\x22\0\0\0\x04", 10)), Record(0x22, jobName),
                        Record(0x2C, std::string(300, '\x07'))})
    s.insert(s.end(), r.begin(), r.end());
  std::vector<uint8_t> end(qv::img::kEndRecordSize, 0);
  std::copy(std::begin(qv::img::kEndMagic), std::end(qv::img::kEndMagic), end.begin());
  s.insert(s.end(), end.begin(), end.end());
  s.resize((s.size() + 2048 + 10239) / 10240 * 10240, 0);
  return s;
}

// A one-layer job stream from the record writer: header records (with the
// job name), graphics end, job end and padding.
std::vector<uint8_t> WriterStream(const std::string& jobName) {
  std::vector<uint8_t> out;
  qv::img::PrintDataWriter* w = qvtest::NewFixedClockWriter(&out);
  EXPECT_EQ(qv::img::WriteJobHeader(w, qvtest::kSampleColourLayer, qvtest::SampleJobSettings(jobName), 1, 1), 0);
  EXPECT_EQ(qv::img::WriteGraphicsEnd(w), 0);
  EXPECT_EQ(qv::img::WriteJobEnd(&w, 1, 1, 0), 0);
  qv::img::FreePrintDataWriter(w);
  return out;
}

class SendFileTest : public PrinterLibTest {
 protected:
  void SetUp() override {
    PrinterLibTest::SetUp();
    ASSERT_EQ(emu_.Start(), 0);
    echo_.SetReachable(emu_.ipv4());
    qp::SetMachineMemoryStatus({uint64_t(16) << 30, uint64_t(5) << 30, uint64_t(0x12345) << 20});
  }
  void TearDown() override {
    qp::ResetMachineMemoryStatus();
    PrinterLibTest::TearDown();
  }
  std::u16string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    auto path = root_.path() / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return qv::platform::Utf8ToUtf16(path.string());
  }
  std::vector<uint8_t> Received() {
    EXPECT_TRUE(emu_.WaitForJobs(1, 2000ms));
    auto jobs = emu_.Jobs();
    return jobs.empty() ? std::vector<uint8_t>{} : jobs.back().data;
  }
  std::string address_ = qvtest::LoopbackAddress(1);
  std::u16string host_ = qv::platform::Utf8ToUtf16(address_);
  qvemu::PrinterEmulator emu_{address_, qvemu::kJobPort};
};

TEST_F(SendFileTest, RecordsFollowTheJobNameRecordAndTheTotalKeepsTheFileSize) {
  auto file = PrintStream("shirt");
  auto path = Write("shirt.tvx3", file);
  ASSERT_EQ(QVR_SendFileModified(host_.c_str(), path.c_str(), 5, 1), 0);
  auto got = Received();
  ASSERT_EQ(got.size(), file.size());
  // Start of the job-name record: after the zeros, the start record and the 0x24 record.
  const size_t nameAt = qv::img::kLeadingZeroBytes + qv::img::kStartRecordSize + 20;
  ASSERT_EQ(got[nameAt + 3], 0x22);
  size_t at = nameAt + 16;
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + at, got.begin()));
  // 0x21: the file's name after the path's last "/", without its folders.
  auto nameRec = Record(0x21, "shirt.tvx3");
  ASSERT_TRUE(std::equal(nameRec.begin(), nameRec.end(), got.begin() + at));
  at += nameRec.size();
  const uint8_t pcHead[8] = {'#', '#', 0, 0x75, 0, 0, 0, 64};
  ASSERT_TRUE(std::equal(pcHead, pcHead + 8, got.begin() + at));
  const uint8_t* pc = got.data() + at + 8;
  EXPECT_EQ(pc[52] | pc[53] << 8, 16384);  // total MiB, little-endian
  EXPECT_EQ(pc[54] | pc[55] << 8, 5120);
  EXPECT_EQ(pc[56] | pc[57] << 8, 0x2345);  // low 16 bits of the MiB count
  EXPECT_EQ(pc[58], 1);
  EXPECT_EQ(pc[1], 10);
  at += 72;
  const uint8_t param[16] = {'#', '#', 0, 0x8D, 0, 0, 0, 8, 5, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(std::equal(param, param + 16, got.begin() + at));
  at += 16;
  const size_t inserted = at - (nameAt + 16);
  EXPECT_TRUE(std::equal(file.begin() + nameAt + 16, file.end() - inserted, got.begin() + at));
  auto caps = qp::SpoolerBench::Captures();
  EXPECT_TRUE(caps.empty());
}

TEST_F(SendFileTest, WriterMadeFileGetsItsRecordsAfterTheJobName) {
  auto file = WriterStream("tee");
  ASSERT_EQ(file.size() % 10240, 0u);
  size_t nameEnd = 0;
  qv::img::RecordWalker walker(file.data(), file.size());
  qv::img::RecordView v;
  while (walker.Next(&v) == 1)
    if (v.kind == qv::img::RecordKind::Sharp && v.id == 0x22 && nameEnd == 0) nameEnd = v.offset + v.size;
  ASSERT_NE(nameEnd, 0u);
  auto path = Write("tee.tvx3", file);
  ASSERT_EQ(QVR_SendFileModified(host_.c_str(), path.c_str(), 5, 0), 0);
  auto got = Received();
  ASSERT_EQ(got.size(), file.size());
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + nameEnd, got.begin()));
  std::vector<uint16_t> ids;
  qv::img::RecordWalker sent(got.data() + nameEnd, 3 * 256);
  for (int i = 0; i < 3 && sent.Next(&v) == 1; ++i) ids.push_back(v.id);
  EXPECT_EQ(ids, (std::vector<uint16_t>{0x21, 0x75, 0x8D}));
  // What follows is the file's rest, short of the bytes the records took.
  const size_t nameBytes = std::string("tee.tvx3").size();
  const size_t d = (8 + nameBytes + 3) / 4 * 4 + 72 + 16;
  EXPECT_TRUE(std::equal(file.begin() + nameEnd, file.end() - d, got.begin() + nameEnd + d));
}

// Job-name records past the first 40960-byte block are found by walking on:
// after a zero run that fills the first block, after a record that ends
// exactly at its end, or behind a record that runs over it.
TEST_F(SendFileTest, JobNameRecordPastTheFirstBlockIsFound) {
  auto stream = [](size_t zeros, std::vector<std::vector<uint8_t>> records) {
    std::vector<uint8_t> s(zeros, 0);
    for (const auto& r : records) s.insert(s.end(), r.begin(), r.end());
    std::vector<uint8_t> end(qv::img::kEndRecordSize, 0);
    std::copy(std::begin(qv::img::kEndMagic), std::end(qv::img::kEndMagic), end.begin());
    s.insert(s.end(), end.begin(), end.end());
    s.resize((s.size() + 2048 + 10239) / 10240 * 10240, 0);
    return s;
  };
  auto filler = [](size_t total) { return Record(0x2C, std::string(total - 8, '\x07')); };
  const auto name = Record(0x22, "far");
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int64_t want;
  } cases[] = {
      {"zero run to 40972", stream(40972, {name}), 40972 + 12},
      {"record ends at 40960", stream(0, {filler(40960), filler(12), name}), 40972 + 12},
      {"record runs over the block", stream(0, {filler(41044), name}), 41044 + 12},
      {"zero run then a record over two blocks", stream(40000, {filler(90000), name}), 130000 + 12},
      {"job-name payload ends at 40960, its padding after", stream(1, {filler(40948), Record(0x22, "abc")}), 40961},
      {"first block", stream(100, {name}), 112},
      {"end record first", stream(100, {filler(40960)}), -1},
  };
  for (const auto& c : cases) {
    auto path = Write("far.tvx3", c.file);
    std::FILE* f = std::fopen(qv::platform::Utf16ToUtf8(path).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(prn::FindInsertOffset(f), c.want) << c.what;
    std::fclose(f);
  }
  // Sent: the records follow the job-name record and the total stays the file's size.
  const auto& far = cases[0].file;
  auto path = Write("far.tvx3", far);
  ASSERT_EQ(QVR_SendFileModified(host_.c_str(), path.c_str(), 0, 0), 0);
  auto got = Received();
  ASSERT_EQ(got.size(), far.size());
  EXPECT_TRUE(std::equal(far.begin(), far.begin() + 40984, got.begin()));
  EXPECT_EQ(got[40984 + 3], 0x21);
}

TEST_F(SendFileTest, NameRecordAndDocumentNameRules) {
  Port("QVR800FPort:", qp::PortKind::kFile, "", "out/q.prn");
  Printer("Q", "Velmora QVR800", "QVR800FPort:");
  auto file = PrintStream("j");
  Write("shirt.tvx3", file);
  // Backslash paths: 0x21 takes the last component; the document name keeps the path.
  std::u16string winPath = u"C:\\jobs\\shirt.tvx3";
  std::vector<uint8_t> records;
  prn::AddFileNameRecord(&records, winPath);
  EXPECT_EQ(records, (std::vector<uint8_t>{'#', '#', 0,   0x21, 0,   0,   0,   10,  's', 'h',
                                           'i', 'r', 't', '.',  't', 'v', 'x', '3', 0,   0}));
  records.clear();
  prn::AddFileNameRecord(&records, std::u16string(190, u'a') + u"\u00e9\u00e9\u00e9\u00e9\u00e9");
  EXPECT_EQ(records[7], 128);
  records.clear();
  prn::AddFileNameRecord(&records, std::u16string(127, u'a') + u"\u00e9");  // 129 bytes: no half character
  EXPECT_EQ(records[7], 127);
  records.clear();
  prn::AddParameterRecord(&records, 0x100);
  EXPECT_TRUE(records.empty());
  // POSIX and mixed paths: the name after the last separator of either kind.
  for (const std::u16string& p : {std::u16string(u"/home/u/jobs/shirt.tvx3"), std::u16string(u"C:\\jobs/x\\shirt.tvx3"),
                                  std::u16string(u"D:\\a\\b/shirt.tvx3")}) {
    records.clear();
    prn::AddFileNameRecord(&records, p);
    EXPECT_EQ(std::string(records.begin() + 8, records.begin() + 18), "shirt.tvx3") << qv::platform::Utf16ToUtf8(p);
    EXPECT_EQ(records[7], 10);
  }

  auto path = Write("dir.v2/shirt.tvx3", {});
  std::filesystem::create_directories(root_.path() / "dir.v2");
  path = Write("dir.v2/shirt.tvx3", file);
  ASSERT_EQ(QVR_SendFileModified(u"Q", path.c_str(), 0x100, 0), 0);
  auto caps = qp::SpoolerBench::Captures("Q");
  ASSERT_EQ(caps.size(), 1u);
  EXPECT_EQ(caps[0].job.document, "shirt");
  auto sent = qp::SpoolerBench::ReadCapture(caps[0]);
  ASSERT_EQ(sent.size(), file.size());
  const std::vector<uint8_t> noParam = {'#', '#', 0, 0x8D};
  EXPECT_EQ(std::search(sent.begin(), sent.end(), noParam.begin(), noParam.end()), sent.end());
}

// A path with backslash separators opens the file its "/" form names; the
// 0x21 record and the document name keep their rules for the text as given.
TEST_F(SendFileTest, BackslashPathsOpenTheFile) {
  Port("QVR800FPort:", qp::PortKind::kFile, "", "out/q.prn");
  Printer("Q", "Velmora QVR800", "QVR800FPort:");
  std::filesystem::create_directories(root_.path() / "jobs");
  auto file = PrintStream("j");
  Write("jobs/shirt.tvx3", file);
  const std::u16string path = qv::platform::Utf8ToUtf16(root_.path().string()) + u"/jobs\\shirt.tvx3";
  ASSERT_EQ(QVR_SendFileModified(u"Q", path.c_str(), 0, 0), 0);
  ASSERT_EQ(QVR_SendFileWithName(u"Q", path.c_str(), u"plain"), 0);
  auto caps = qp::SpoolerBench::Captures("Q");
  ASSERT_EQ(caps.size(), 2u);
  EXPECT_EQ(caps[0].job.document, "jobs\\shirt");
  auto sent = qp::SpoolerBench::ReadCapture(caps[0]);
  ASSERT_EQ(sent.size(), file.size());
  const auto nameRec = Record(0x21, "shirt.tvx3");
  EXPECT_NE(std::search(sent.begin(), sent.end(), nameRec.begin(), nameRec.end()), sent.end());
  EXPECT_EQ(qp::SpoolerBench::ReadCapture(caps[1]), file);
}

TEST_F(SendFileTest, FinalBlockRules) {
  // 5000 bytes without a job-name record: the file, then the records and zeros up to 20480.
  std::vector<uint8_t> plain(5000, 0x11);
  auto path = Write("plain.bin", plain);
  ASSERT_EQ(QVR_SendFileModified(host_.c_str(), path.c_str(), 5, 0), 0);
  auto got = Received();
  ASSERT_EQ(got.size(), 20480u);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), got.begin()));
  // The records go out once, at the start of the final block, and zeros follow them.
  std::vector<uint8_t> records;
  prn::AddFileNameRecord(&records, qv::platform::Utf8ToUtf16(qv::platform::Utf16ToUtf8(path)));
  prn::AddPcInfoRecord(&records);
  prn::AddParameterRecord(&records, 5);
  EXPECT_TRUE(std::equal(records.begin(), records.end(), got.begin() + 5000));
  EXPECT_TRUE(std::all_of(got.begin() + 5000 + records.size(), got.end(), [](uint8_t b) { return b == 0; }));

  // A print stream whose tail is not zero: the held-back bytes go out in 20480 more.
  auto file = PrintStream("x");
  std::fill(file.end() - 100, file.end(), 0x5A);
  emu_.Clear();
  path = Write("tail.tvx3", file);
  ASSERT_EQ(QVR_SendFileModified(host_.c_str(), path.c_str(), 5, 0), 0);
  ASSERT_TRUE(emu_.WaitForJobs(1, 2000ms));
  EXPECT_EQ(emu_.Jobs().back().data.size(), file.size() + 20480);

  // An exact multiple of 10240 without a job-name record: the records still
  // go out, in one unit of their own after the file.
  emu_.Clear();
  path = Write("exact.bin", std::vector<uint8_t>(10240, 0x22));
  ASSERT_EQ(QVR_SendFileModified(host_.c_str(), path.c_str(), 0, 0), 0);
  ASSERT_TRUE(emu_.WaitForJobs(1, 2000ms));
  got = emu_.Jobs().back().data;
  ASSERT_EQ(got.size(), 20480u);
  records.clear();
  prn::AddFileNameRecord(&records, path);
  prn::AddPcInfoRecord(&records);
  EXPECT_TRUE(std::equal(records.begin(), records.end(), got.begin() + 10240));
}

// Files the record walk cannot follow (zero bytes between records, a damaged
// record before the job name): the records still go right after the job-name
// record and the printer gets as many bytes as the file holds. A job-name head
// that follows the end record is not taken: the records go after the data.
TEST_F(SendFileTest, FilesTheWalkCannotFollowGetTheirRecordsAfterTheJobName) {
  const auto nameRecord = Record(0x22, "shirt");
  struct Case {
    const char* what;
    std::vector<uint8_t> gap;  // bytes put just before the job-name record
  } cases[] = {
      {"four zero bytes", std::vector<uint8_t>(4, 0)},
      {"a damaged record", {'#', '#', 0x00, 0x24, 0, 0, 0, 2, 'a', 'b', 7, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto file = PrintStream("");
    // The stream's own job-name record (empty name) becomes another record.
    const size_t nameAt = qv::img::kLeadingZeroBytes + qv::img::kStartRecordSize + 20;
    ASSERT_EQ(file[nameAt + 3], 0x22);
    file[nameAt + 3] = 0x23;
    std::vector<uint8_t> insert = c.gap;
    insert.insert(insert.end(), nameRecord.begin(), nameRecord.end());
    file.insert(file.begin() + nameAt, insert.begin(), insert.end());
    file.resize(10240, 0);
    auto path = Write("gap.tvx3", file);
    emu_.Clear();
    ASSERT_EQ(QVR_SendFileModified(host_.c_str(), path.c_str(), 5, 0), 0);
    auto got = Received();
    ASSERT_EQ(got.size(), file.size());
    const size_t after = nameAt + insert.size();
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + after, got.begin()));
    qv::img::RecordWalker sent(got.data() + after, got.size() - after);
    qv::img::RecordView v;
    std::vector<uint16_t> ids;
    for (int i = 0; i < 3 && sent.Next(&v) == 1; ++i) ids.push_back(v.id);
    EXPECT_EQ(ids, (std::vector<uint16_t>{0x21, 0x75, 0x8D}));
  }

  // A job-name head only after the end record, behind a damaged record.
  auto file = PrintStream("x");
  const size_t nameAt = qv::img::kLeadingZeroBytes + qv::img::kStartRecordSize + 20;
  file[nameAt + 3] = 0x23;
  file[nameAt + 9] = 0x55;  // its padding: the walk stops there
  const auto endAt =
      std::search(file.begin(), file.end(), std::begin(qv::img::kEndMagic), std::end(qv::img::kEndMagic));
  ASSERT_NE(endAt, file.end());
  std::copy(nameRecord.begin(), nameRecord.end(), endAt + qv::img::kEndRecordSize + 64);
  auto path = Write("late.tvx3", file);
  emu_.Clear();
  ASSERT_EQ(QVR_SendFileModified(host_.c_str(), path.c_str(), 5, 0), 0);
  auto got = Received();
  ASSERT_EQ(got.size(), file.size() + 10240);
  EXPECT_TRUE(std::equal(file.begin(), file.end(), got.begin()));
}

// Around multiples of 10240, with and without a job-name record: what the
// printer gets is the file with the records spliced in once (after the
// job-name record, else after the file's data), then zeros; only zeros are
// ever cut, and the job is a multiple of 10240 unless the tail pushed past
// the file's end takes the 20480-byte block.
TEST_F(SendFileTest, RecordsReachThePrinterOnceAroundUnitBoundaries) {
  enum Kind { kNoJobName, kJobName, kJobNameZeroTail };
  struct Case {
    uint64_t size;
    Kind kind;
    uint64_t total;
  } cases[] = {
      {10239, kNoJobName, 20480},       {10240, kNoJobName, 20480},       {10241, kNoJobName, 30720},
      {30719, kNoJobName, 40960},       {30720, kNoJobName, 40960},       {30721, kNoJobName, 51200},
      {10239, kJobName, 30719},         {10240, kJobName, 30720},         {10241, kJobName, 30720},
      {30719, kJobName, 51199},         {30720, kJobName, 51200},         {30721, kJobName, 51200},
      {10239, kJobNameZeroTail, 20480}, {10240, kJobNameZeroTail, 10240}, {30720, kJobNameZeroTail, 30720},
  };
  const auto jobName = Record(0x22, "job");
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.size) + " bytes, kind " + std::to_string(c.kind);
    std::vector<uint8_t> file(c.size, c.kind == kJobNameZeroTail ? 0x00 : 0x11);
    if (c.kind != kNoJobName) std::copy(jobName.begin(), jobName.end(), file.begin());
    auto path = Write("edge.bin", file);
    std::vector<uint8_t> records;
    prn::AddFileNameRecord(&records, path);
    prn::AddPcInfoRecord(&records);
    prn::AddParameterRecord(&records, 5);
    const size_t at = c.kind == kNoJobName ? file.size() : jobName.size();
    std::vector<uint8_t> want(file.begin(), file.begin() + at);
    want.insert(want.end(), records.begin(), records.end());
    want.insert(want.end(), file.begin() + at, file.end());
    ASSERT_TRUE(c.total >= want.size() ||
                std::all_of(want.begin() + c.total, want.end(), [](uint8_t b) { return b == 0; }))
        << what;
    want.resize(c.total, 0);

    emu_.Clear();
    ASSERT_EQ(QVR_SendFileModified(host_.c_str(), path.c_str(), 5, 0), 0) << what;
    ASSERT_TRUE(emu_.WaitForJobs(1, 2000ms)) << what;
    const auto got = emu_.Jobs().back().data;
    EXPECT_EQ(got.size(), c.total) << what;
    EXPECT_TRUE(got == want) << what;
    size_t copies = 0;
    for (auto it = got.begin(); (it = std::search(it, got.end(), records.begin(), records.end())) != got.end(); ++it)
      ++copies;
    EXPECT_EQ(copies, 1u) << what;
  }
}

TEST_F(SendFileTest, PlainSendsResourcesAndFailures) {
  Port("USB001", qp::PortKind::kUsb);
  Printer("Q", "Velmora QVR800", "USB001");
  auto file = PrintStream("p");
  file.resize(100000, 0x33);
  auto path = Write("big.tvx3", file);
  ASSERT_EQ(QVR_SendFileWithName(host_.c_str(), path.c_str(), u"named"), 0);
  EXPECT_TRUE(Received() == file);

  EXPECT_EQ(QVR_SendFileWithName(u"Q", u"/no/such/file", nullptr), -1);
  auto caps = qp::SpoolerBench::Captures("Q");
  ASSERT_EQ(caps.size(), 1u);  // the started job was ended, empty
  EXPECT_EQ(caps[0].job.document, "QV DATA");
  EXPECT_EQ(caps[0].job.size, 0u);

  EXPECT_EQ(QVR_SendResource(u"Q", u"missing"), -1);
  // The program's table (printerlib_tests.qvrc) holds "demo", "empty" and "locked".
  qp::InjectResourceLoadFailure("TVP", "locked", true);
  EXPECT_EQ(QVR_SendResource(u"Q", u"locked"), -2);
  qp::InjectResourceLoadFailure("TVP", "locked", false);
  EXPECT_EQ(QVR_SendResource(u"Q", u"empty"), -3);
  ASSERT_EQ(QVR_SendResource(u"Q", u"demo"), 0);
  caps = qp::SpoolerBench::Captures("Q");
  ASSERT_EQ(caps.size(), 5u);
  EXPECT_EQ(caps.back().job.document, "resource");
  EXPECT_EQ(qp::SpoolerBench::ReadCapture(caps.back()), (std::vector<uint8_t>{9, 8, 7, 6}));
  EXPECT_EQ(qp::SocketsStartCount(), 0);
}

TEST_F(SendFileTest, PcInformationRecordGoldenBytes) {
  // Product type AND 2, the OS version bytes, the brand (or the vendor id
  // alone), little-endian MiB counts cut to 16 bits, and the marker byte.
  struct Case {
    uint32_t productType;
    std::optional<std::string> brand;
    uint8_t byte0;
    std::string name;
  } cases[] = {
      {qp::kProductWorkstation, std::nullopt, 0, "GenuineIntel"},
      {qp::kProductDomainController, std::nullopt, 2, "GenuineIntel"},
      {qp::kProductServer, std::string("Velmora Test CPU @ 3.0GHz"), 2, "Velmora Test CPU @ 3.0GHz"},
  };
  qp::SetMachineMemoryStatus({uint64_t(96) << 30, uint64_t(5) << 30, uint64_t(0x12345) << 20});
  for (const auto& c : cases) {
    qp::SetMachineOsVersion(qp::OsVersionInfo{c.productType, 6, 3, 9600});
    qp::SetMachineCpu("GenuineIntel", c.brand);
    std::vector<uint8_t> want = {'#', '#', 0x00, 0x75, 0x00, 0x00, 0x00, 0x40, c.byte0, 6, 3, 0};
    std::vector<uint8_t> cpu(48, 0);
    std::copy(c.name.begin(), c.name.end(), cpu.begin());
    want.insert(want.end(), cpu.begin(), cpu.end());
    // 98304 MiB is cut to 32768; 5120 MiB; 0x12345 MiB is cut to 0x2345.
    for (uint8_t b : {0x00, 0x80, 0x00, 0x14, 0x45, 0x23, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}) want.push_back(b);
    std::vector<uint8_t> got;
    prn::AddPcInfoRecord(&got);
    EXPECT_EQ(got, want) << c.name;
  }
  qp::ResetMachineOsVersion();
  qp::ResetMachineCpu();
}

TEST_F(SendFileTest, FailuresSendNothingToANetworkPrinterAndNoPartialSpoolerJob) {
  Port("USB001", qp::PortKind::kUsb);
  Printer("Q", "Velmora QVR800", "USB001");
  std::filesystem::create_directories(root_.path() / "folder.tvx3");
  const std::u16string folder = qv::platform::Utf8ToUtf16((root_.path() / "folder.tvx3").string());
  const std::u16string missing = u"/no/such/file.tvx3";
  enum Call { kPlain, kModified, kResource };
  // A file that cannot be opened (a folder is no print file) ends the
  // spooler job empty.
  struct Case {
    const char* what;
    Call call;
    const std::u16string* path;
    int32_t want;
    bool spoolerJobEnded;
  } cases[] = {
      {"plain, missing file", kPlain, &missing, -1, true}, {"modified, missing file", kModified, &missing, -1, true},
      {"plain, a folder", kPlain, &folder, -1, true},      {"modified, a folder", kModified, &folder, -1, true},
      {"no such resource", kResource, nullptr, -1, true},
  };
  for (const auto& c : cases) {
    for (const std::u16string& printer : {host_, std::u16string(u"Q")}) {
      const size_t before = qp::SpoolerBench::Captures("Q").size();
      int32_t rc = c.call == kPlain      ? QVR_SendFileWithName(printer.c_str(), c.path->c_str(), nullptr)
                   : c.call == kModified ? QVR_SendFileModified(printer.c_str(), c.path->c_str(), 5, 0)
                                         : QVR_SendResource(printer.c_str(), u"none");
      EXPECT_EQ(rc, c.want) << c.what;
      if (printer == host_) {
        EXPECT_FALSE(emu_.WaitForConnections(1, 100ms)) << c.what << ": the network printer got a connection";
      } else {
        auto caps = qp::SpoolerBench::Captures("Q");
        ASSERT_EQ(caps.size(), before + 1) << c.what;
        EXPECT_EQ(caps.back().ended, c.spoolerJobEnded) << c.what;
        EXPECT_EQ(caps.back().job.size, 0u) << c.what;
      }
    }
  }
  EXPECT_EQ(qp::SocketsStartCount(), 0);
}

// A spooler write that fails or comes up short cancels the job: the port
// gets nothing of it (no cut job, no hole) and the send answers the code.
TEST_F(SendFileTest, ALostSpoolerWriteCancelsTheJob) {
  Port("QVR800FPort:", qp::PortKind::kFile, "", "out/cut.prn");
  Printer("Q", "Velmora QVR800", "QVR800FPort:");
  std::vector<uint8_t> file = WriterStream("cut");
  file.resize(100000, 0x5A);
  const auto path = Write("cut.tvx3", file);
  const auto out = root_.path() / "out" / "cut.prn";
  struct Case {
    const char* what;
    int64_t failAt, shortAt;
    int32_t want;
  } cases[] = {
      {"a write fails mid-job", 5, -1, -6},
      {"a write comes up short mid-job", -1, 7, -7},
      {"the last write fails", 48, -1, -6},
  };
  for (const auto& c : cases) {
    for (bool modified : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (modified ? ", modified" : ", plain"));
      std::filesystem::remove(out);
      qp::PrinterFaults f;
      f.failWriteAt = c.failAt;
      f.shortWriteAt = c.shortAt;
      f.shortWriteBytes = 100;
      Faults("Q", f);
      const int32_t rc =
          modified ? QVR_SendFileModified(u"Q", path.c_str(), 5, 0) : QVR_SendFileWithName(u"Q", path.c_str(), nullptr);
      EXPECT_EQ(rc, c.want);
      const auto caps = qp::SpoolerBench::Captures("Q");
      ASSERT_FALSE(caps.empty());
      EXPECT_FALSE(caps.back().ended);
      EXPECT_FALSE(std::filesystem::exists(out)) << "a cut job reached the port";
    }
  }
  Faults("Q", {});
  ASSERT_EQ(QVR_SendFileWithName(u"Q", path.c_str(), nullptr), 0);
  EXPECT_EQ(std::filesystem::file_size(out), file.size());
}

// A named pipe as the print file is refused at once, not waited on.
TEST_F(SendFileTest, ANamedPipeIsNoPrintFile) {
  Port("USB001", qp::PortKind::kUsb);
  Printer("Q", "Velmora QVR800", "USB001");
  const auto fifo = root_.path() / "pipe.tvx3";
  ASSERT_TRUE(qvtest::MakeFifo(fifo));
  const std::u16string path = qv::platform::Utf8ToUtf16(fifo.string());
  for (bool modified : {false, true}) {
    auto rc = qvtest::CallWithin(std::chrono::milliseconds(3000), fifo, [&] {
      return modified ? QVR_SendFileModified(u"Q", path.c_str(), 5, 0)
                      : QVR_SendFileWithName(u"Q", path.c_str(), nullptr);
    });
    ASSERT_TRUE(rc.has_value()) << "the send waited on the pipe";
    EXPECT_EQ(*rc, -1);
    const auto caps = qp::SpoolerBench::Captures("Q");
    ASSERT_FALSE(caps.empty());
    EXPECT_EQ(caps.back().job.size, 0u);
  }
}

// A spooler printer named by an address stays a spooler printer when the
// store cannot be read: the send answers -2 and nothing leaves the machine.
TEST_F(SendFileTest, AnUnreadableStoreSendsNothingOverTheNetwork) {
  Port("USB001", qp::PortKind::kUsb);
  Printer(address_, "Velmora QVR800", "USB001");
  const auto path = Write("job.tvx3", WriterStream("job"));
  const auto store = qp::Machine::StateDirectory("spooler") / "spooler.json";
  std::string text;
  {
    std::ifstream in(store);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::ofstream(store, std::ios::trunc) << text.substr(0, text.size() / 2);  // cut
  EXPECT_EQ(QVR_SendFileWithName(host_.c_str(), path.c_str(), nullptr), -2);
  EXPECT_EQ(QVR_SendFileModified(host_.c_str(), path.c_str(), 5, 0), -2);
  EXPECT_FALSE(emu_.WaitForConnections(1, 200ms)) << "the job went to the host of that name";
  // Readable again, the name is the spooler printer it always was.
  std::ofstream(store, std::ios::trunc) << text;
  EXPECT_EQ(QVR_SendFileWithName(host_.c_str(), path.c_str(), nullptr), 0);
  EXPECT_FALSE(emu_.WaitForConnections(1, 100ms));
  const auto caps = qp::SpoolerBench::Captures(address_);
  ASSERT_FALSE(caps.empty());
  EXPECT_TRUE(caps.back().ended);
}

}  // namespace
