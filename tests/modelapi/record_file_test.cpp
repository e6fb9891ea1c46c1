// Record files: the guarded buffer, unit reading and writing, cut files,
// large units, padding and the groups' open codes.
#include <gtest/gtest.h>

#include <cstring>

#include "modelapi/record_file.h"
#include "qvtest/record_fixture.h"
#include "record_test_support.h"

namespace ma = qv::modelapi;
namespace rf = qv::modelapi::rf;
using qvtest::BuildFixtureJob;

namespace {

// Joins the bytes of every unit in a file, optionally noting each unit's size. The loop ends on
// the first result that is not positive, so a read error gives no failure here. It shows up as
// bytes shorter than the caller's source.
std::vector<uint8_t> Units(const std::u16string& path, std::vector<int64_t>* sizes = nullptr) {
  ma::CRecordFile in;
  EXPECT_EQ(in.Open(path.c_str(), false), 0);
  std::vector<uint8_t> all;
  for (int64_t r; (r = in.ReadRecord()) > 0;) {
    if (sizes) sizes->push_back(r);
    // A run of zeros is reported as a count, not as bytes in head and body, so the zeros are made
    // again here.
    if (in.ZeroRun()) {
      all.insert(all.end(), in.ZeroRun(), 0);
      continue;
    }
    all.insert(all.end(), in.head().data(), in.head().data() + in.head().GetSize());
    all.insert(all.end(), in.body().data(), in.body().data() + in.body().GetSize());
  }
  return all;
}

// One layer carries both colour and white lines, and the job has a preview, so a single fixture
// mixes kinds of record that the white-only and colour-only jobs keep apart.
qvtest::FixtureJob ColourAndWhiteWithPreview() {
  qvtest::FixtureJob j;
  j.inkSet = 0x14;
  j.preview = true;
  qvtest::FixtureLayer l = qvtest::ColourLayer({3, 4, 9});
  l.white = 1;
  j.layers = {l};
  return j;
}

}  // namespace

TEST(ByteBuffer, AccessorsStayInsideTheUsedSize) {
  ma::CByteBuffer b;
  b.SetSize(64);
  for (int i = 0; i < 64; ++i) b.data()[i] = uint8_t(i);
  // Four bytes from 60 end exactly at the used size of 64. From 61 they would end at 65, so the
  // whole read gives 0 rather than the three bytes that exist.
  EXPECT_EQ(b.GetBE32(60), 0x3C3D3E3Fu);
  EXPECT_EQ(b.GetBE32(61), 0u);
  EXPECT_EQ(b.GetBE16(63), 0u);
  EXPECT_EQ(b.GetByte(-1), 0);
  // An offset outside the used size gives the start of the buffer, not null, so a pointer from At
  // does not show whether the offset was valid.
  EXPECT_EQ(b.At(-5), b.data());
  EXPECT_EQ(b.At(64), b.data());
  b.SetBE16(63, 0xFFFF);  // would end outside: nothing
  EXPECT_EQ(b.GetByte(63), 63);
  b.SetBE32(0, 0xA1B2C3D4);
  EXPECT_EQ(b.GetBE32(0), 0xA1B2C3D4u);
  b.SetSize(1u << 20);
  // A request for 1 MiB is cut down to the capacity without an error. Code that needs the full
  // size has to compare GetSize afterwards.
  EXPECT_EQ(b.GetSize(), ma::CByteBuffer::kCapacity);
}

TEST(RecordFile, UnitsReproduceEveryFixtureByteForByte) {
  qvtest::RecordFolder dir;
  qvtest::FixtureJob narrow = qvtest::WhiteJob({qvtest::WhiteLayer({1, 2})});
  narrow.dotLength = 64;
  const std::vector<qvtest::FixtureJob> jobs = {
      qvtest::WhiteJob({qvtest::WhiteLayer({10, 11}), qvtest::WhiteLayer({5, 6, 7})}),
      qvtest::ColourJob(qvtest::ColourLayer({50, 100})), ColourAndWhiteWithPreview(), narrow};
  for (size_t k = 0; k < jobs.size(); ++k) {
    const std::vector<uint8_t> bytes = BuildFixtureJob(jobs[k]);
    // The narrow job, with a dot length of 64, skips this check and is tested only for its round
    // trip.
    if (jobs[k].dotLength == 136) {
      ASSERT_TRUE(qvtest::JobFaults(bytes).empty()) << k;
    }
    const auto path = dir.Write("job" + std::to_string(k), bytes);
    std::vector<int64_t> sizes;
    EXPECT_EQ(Units(path, &sizes), bytes) << k;
    EXPECT_EQ(sizes.front(), 2432);  // the leading zeros are one unit
    EXPECT_EQ(sizes[1], 32);         // the long start record

    // Writing every unit back reproduces the file.
    ma::CRecordFile in, out;
    ASSERT_EQ(in.Open(path.c_str(), false), 0);
    const auto copy = dir.Wide("copy");
    ASSERT_EQ(out.Open(copy.c_str(), true), 0);
    while (in.ReadRecord() > 0) ASSERT_EQ(out.WriteRecordOf(in), 0);
    // The copy is read back only after Close has returned 0, because a failed write may be
    // reported no earlier than that.
    ASSERT_EQ(out.Close(), 0);
    EXPECT_EQ(dir.Read("copy"), bytes) << k;
  }
}

TEST(RecordFile, CutFilesGiveTheUnitKindsCode) {
  qvtest::RecordFolder dir;
  const uint8_t endHead[5] = {0x1B, 0x7C, 0x31, 0x30, 0x24};
  std::vector<uint8_t> shortStart(qv::img::kStartMagic, qv::img::kStartMagic + 5);
  shortStart.insert(shortStart.end(), {12, 'P', 0, 0});
  std::vector<uint8_t> longStart = shortStart;
  // The 9 bytes of the short case grow to 25 with zeros. That is enough to be taken for the long
  // form, which is 32 bytes when whole, but still ends inside it.
  longStart.resize(5 + 20, 0);
  std::vector<uint8_t> end(endHead, endHead + 5);
  end.resize(12, 0);
  // A sharp head takes 8 bytes: two '#', a two-byte id and a big-endian length. The sharp head
  // case stops after 5 of them. The sharp body case holds all 5 payload bytes but only one of the
  // three fill bytes, and still counts as cut.
  struct Case {
    std::vector<uint8_t> bytes;
    int64_t code;
  } cases[] = {
      {{0x1B, 0x7C, 0x31}, rf::kEscapeHead},
      {shortStart, rf::kStartBody},
      {longStart, rf::kLongStartBody},
      {end, rf::kEscapeBody},
      {{'#', '#', 0x00, 0x56, 0x00}, rf::kSharpHead},
      {{'#', '#', 0x00, 0x56, 0x00, 0x00, 0x00, 0x05, 1, 2, 3, 4, 5, 0}, rf::kSharpBody},
      {{'A'}, rf::kBadUnit},
  };
  for (const Case& c : cases) {
    const auto path = dir.Write("cut", c.bytes);
    ma::CRecordFile in;
    ASSERT_EQ(in.Open(path.c_str(), false), 0);
    EXPECT_EQ(in.ReadRecord(), c.code);
  }
  // A payload of 5 bytes carries three fill bytes and reads back whole.
  const auto path = dir.Write("five", {'#', '#', 0x00, 0x56, 0x00, 0x00, 0x00, 0x05, 1, 2, 3, 4, 5, 0, 0, 0});
  ma::CRecordFile in;
  ASSERT_EQ(in.Open(path.c_str(), false), 0);
  // The size is 8 head bytes plus 5 payload bytes filled up to 8, and the body keeps the fill. The
  // next read gives 0, the plain end of the file, as opposed to a cut unit.
  EXPECT_EQ(in.ReadRecord(), 16);
  EXPECT_EQ(in.body().GetSize(), 8u);
  EXPECT_EQ(in.ReadRecord(), 0);
}

TEST(RecordFile, UnitsBeyondTheBufferAreReadWholeOrRefused) {
  qvtest::RecordFolder dir;
  // A 200 000-byte preview payload and a zero run of 300 000 bytes.
  std::vector<uint8_t> big = {'#', '#', 0x00, 0x65};
  big.resize(8);
  // 200000 is a multiple of 8, so the payload needs no fill and the unit is 8 + 200000 = 200008
  // bytes.
  qv::img::PutBE32(&big[4], 200000);
  for (int i = 0; i < 200000; ++i) big.push_back(uint8_t(i * 7 + 1));
  big.resize(big.size() + 300000, 0);
  const auto path = dir.Write("big", big);
  std::vector<int64_t> sizes;
  EXPECT_EQ(Units(path, &sizes), big);
  EXPECT_EQ(sizes, (std::vector<int64_t>{200008, 300000}));

  // A length the file does not hold, and one near 4 GiB that a sparse file
  // does hold: refused, nothing grown.
  std::vector<uint8_t> liar = {'#', '#', 0x00, 0x65, 0x00, 0x10, 0x00, 0x00, 1, 2, 3};
  const auto lp = dir.Write("liar", liar);
  ma::CRecordFile in;
  ASSERT_EQ(in.Open(lp.c_str(), false), 0);
  EXPECT_EQ(in.ReadRecord(), rf::kSharpBody);
  EXPECT_LE(in.body().capacity(), ma::CByteBuffer::kCapacity);
  liar = {'#', '#', 0x00, 0x65, 0x7F, 0xFF, 0xFF, 0x00};
  const auto sparse = dir.Write("sparse", liar);
  // The stated length 0x7FFFFF00 plus the 8-byte head is 2147483400, less than the file's
  // 2147483648 bytes. The refusal therefore comes from the size of the unit, not from missing
  // data.
  std::filesystem::resize_file(dir.Path("sparse"), 0x80000000ull);
  ASSERT_EQ(in.Open(sparse.c_str(), false), 0);
  EXPECT_EQ(in.ReadRecord(), rf::kUnitTooLong);
  EXPECT_LE(in.body().capacity(), ma::CByteBuffer::kCapacity);
}

TEST(RecordFile, ChecksumRecordsKeepTheirShortForm) {
  qvtest::RecordFolder dir;
  uint8_t sum[16];
  qv::img::BuildChecksum(sum, 3, 0xDEADBEEF);
  std::vector<uint8_t> bytes(sum, sum + 16);
  // An ordinary record follows the checksum to show where reading resumes. If the checksum took
  // more or less than its 16 bytes, the second unit would not begin at its '#' and the sizes would
  // differ.
  bytes.insert(bytes.end(), {'#', '#', 0x00, 0x0B, 0, 0, 0, 8, 1, 0, 0, 0, 0, 0, 0, 0});
  std::vector<int64_t> sizes;
  EXPECT_EQ(Units(dir.Write("sum", bytes), &sizes), bytes);
  EXPECT_EQ(sizes, (std::vector<int64_t>{16, 16}));
}

// The first number of a rule is the least padding, the second the multiple the padded length must
// reach. With {2048, 10240}, 8192 + 2048 is exactly 10240, but 8193 + 2048 passes it, so the
// padding grows to 12287 and the total to 20480.
TEST(RecordFile, PaddingFillsUpToTheModelsMultiple) {
  struct Case {
    ma::PaddingRule rule;
    uint64_t length, padding;
  } cases[] = {
      {{2048, 10240}, 8192, 2048}, {{2048, 10240}, 8193, 12287}, {{2048, 10240}, 0, 10240},
      {{2048, 2048}, 8192, 2048},  {{2048, 2048}, 8193, 4095},
  };
  qvtest::RecordFolder dir;
  for (const Case& c : cases) {
    EXPECT_EQ(ma::PaddingBytes(c.length, c.rule), c.padding);
    ma::CRecordFile out;
    const auto path = dir.Wide("pad");
    ASSERT_EQ(out.Open(path.c_str(), true), 0);
    std::vector<uint8_t> body(c.length, 0x11);
    ASSERT_EQ(out.WriteBytes(body.data(), body.size()), 0);
    ASSERT_EQ(out.WritePadding(c.rule), 0);
    ASSERT_EQ(out.Close(), 0);
    EXPECT_EQ(dir.Read("pad").size(), c.length + c.padding);
  }
}

TEST(RecordFile, WritersBuildTheirRecordsAndReportFailures) {
  qvtest::RecordFolder dir;
  ma::CRecordFile out;
  const auto path = dir.Wide("w");
  ASSERT_EQ(out.Open(path.c_str(), true), 0);
  EXPECT_EQ(out.WriteCompressRecord(2), 0);
  // The value is stored high byte first, 0x12 then 0x34, and zeros fill the 8-byte payload.
  EXPECT_EQ(out.WriteLfRecord(0x1234), 0);
  EXPECT_EQ(out.Tell(), 32);
  EXPECT_TRUE(out.IsSharp(0x56));  // the LF record is now the current unit
  ASSERT_EQ(out.Close(), 0);
  const std::vector<uint8_t> expect = {'#', '#', 0, 0x0B, 0, 0, 0, 8, 2,    0,    0, 0, 0, 0, 0, 0,
                                       '#', '#', 0, 0x56, 0, 0, 0, 8, 0x12, 0x34, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(dir.Read("w"), expect);

  // A full disk: the write or the close reports it, and the name keeps its
  // old bytes.
  ma::CRecordFile full;
  ASSERT_EQ(full.Open(dir.Wide("w").c_str(), true), 0);
  std::vector<uint8_t> block(1 << 16, 1);
  {
    qvtest::ScopedFileSizeLimit disk(4096);
    // The result is not checked because the failure may appear in this call or only in Close.
    // Close has to report it in both cases.
    full.WriteBytes(block.data(), block.size());
    EXPECT_EQ(full.Close(), rf::kWriteFailed);
  }
  EXPECT_EQ(dir.Read("w"), expect);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("")), {}), 1) << "nothing left beside it";
}

TEST(RecordFile, GroupsReportTheFirstMemberThatFails) {
  qvtest::RecordFolder dir;
  const auto in = dir.Write("in", {0, 0});
  const auto missing = dir.Wide("missing");
  const auto noFolder = dir.Wide("no/such/out");
  const auto out = dir.Wide("out");
  {
    // One set serves all five failing opens, so a failed Open must leave it ready for another, and
    // CloseAll must still give 0.
    ma::CRecordFileSet3 s;
    EXPECT_EQ(s.Open(missing.c_str(), in.c_str(), out.c_str()), rf::kOpenFirst);
    EXPECT_EQ(s.Open(in.c_str(), missing.c_str(), out.c_str()), rf::kOpenSecond);
    EXPECT_EQ(s.Open(in.c_str(), in.c_str(), noFolder.c_str()), rf::kOpenThird);
    // Here only the first path is an input. The second and third are outputs, which fail because
    // their folder does not exist.
    EXPECT_EQ(s.OpenForSeparate(in.c_str(), noFolder.c_str(), out.c_str()), rf::kOpenSecond);
    EXPECT_EQ(s.OpenForSeparate(in.c_str(), out.c_str(), noFolder.c_str()), rf::kOpenThird);
    EXPECT_EQ(s.CloseAll(), 0);
  }
  ma::CRecordFileSet2 two;
  EXPECT_EQ(two.Open(in.c_str(), noFolder.c_str()), rf::kOpenSecond);
  EXPECT_EQ(two.Open(in.c_str(), out.c_str()), 0);
  EXPECT_EQ(two.CloseAll(), 0);
  ma::CPrintTimeFile t;
  EXPECT_EQ(t.Open(missing.c_str()), rf::kOpenFirst);
  // A null path gives the same code as a missing file.
  EXPECT_EQ(t.Open(nullptr), rf::kOpenFirst);
}
