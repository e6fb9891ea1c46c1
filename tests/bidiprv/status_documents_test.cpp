// The status block decoders on their own: the thirteen documents against
// golden files made from the block layouts, the length rules, the value
// forms, the ink answers, and random blocks.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>

#include "bidi/error.h"
#include "bidi/live_status.h"
#include "status_golden.h"

namespace {

using Bytes = std::vector<uint8_t>;
using qv::bidi::StatusDocument;
using qv::bidi::StatusJson;
using qvtest::Golden;
using qvtest::kGoldenDocuments;

// 1006 for qv::bidi::Error 1006, -1 for the out-of-range and UTF-8 failures
// that the C frame reports as -1, 0 when the block decodes.
int Outcome(StatusDocument document, const Bytes& block) {
  try {
    StatusJson(document, block);
  } catch (const qv::bidi::Error& e) {
    return e.code;
  } catch (const std::exception&) {
    return -1;
  }
  return 0;
}

nlohmann::json Decode(StatusDocument document, const Bytes& block) {
  return nlohmann::json::parse(StatusJson(document, block));
}

void PutWord(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

TEST(StatusDocuments, EveryDocumentMatchesItsGoldenFile) {
  for (const auto& g : kGoldenDocuments) {
    const Golden golden = qvtest::LoadGolden(g.file);
    ASSERT_FALSE(golden.block.empty()) << g.file;
    EXPECT_EQ(StatusJson(g.document, golden.block), golden.json) << g.file;
  }
}

TEST(StatusDocuments, MinimumLengthsDecodeAndOneByteLessFails) {
  struct Case {
    StatusDocument document;
    size_t minimum;
    int oneLess;  // 1006, or -1 where the block ends inside a temperature word
  };
  const Case cases[] = {
      {StatusDocument::kStandardRealtime, 428, 1006},      {StatusDocument::kStandardExtended, 692, 1006},
      {StatusDocument::kStandardLive, 860, 1006},          {StatusDocument::kQvr800Realtime, 436, 1006},
      {StatusDocument::kQvr800Extended, 700, 1006},        {StatusDocument::kQvr800Live, 764, -1},
      {StatusDocument::kQvr5Realtime, 704, 1006},          {StatusDocument::kQvr5Live, 756, -1},
      {StatusDocument::kQvr5SpRealtime, 708, 1006},        {StatusDocument::kQvr5SpLive, 760, -1},
      {StatusDocument::kQvr5SpEnhanceRealtime, 776, 1006}, {StatusDocument::kQvr5SpEnhanceBase, 768, 1006},
      {StatusDocument::kQvr5SpEnhanceLive, 828, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qv::bidi::StatusMinimumLength(c.document), c.minimum);
    const Golden golden = qvtest::LoadGolden(qvtest::GoldenFile(c.document));
    Bytes block = golden.block;
    block.resize(c.minimum);
    EXPECT_EQ(Outcome(c.document, block), 0) << c.minimum;
    block.resize(c.minimum - 1);
    EXPECT_EQ(Outcome(c.document, block), c.oneLess) << c.minimum;
  }
}

TEST(StatusDocuments, CutBlocks) {
  const Bytes standard = qvtest::LoadGolden("standard_realtime").block;
  EXPECT_EQ(Outcome(StatusDocument::kStandardRealtime, Bytes(standard.begin(), standard.begin() + 427)), 1006);

  // QVR800 extended: the reserved job id at 700 is cut short and reads 0.
  const Golden extended = qvtest::LoadGolden("qvr800_extended");
  const auto full = nlohmann::json::parse(extended.json);
  for (size_t length = 700; length <= 703; ++length) {
    auto json = Decode(StatusDocument::kQvr800Extended, Bytes(extended.block.begin(), extended.block.begin() + length));
    EXPECT_EQ(json["reserved_job"]["job_id"], 0) << length;
    EXPECT_EQ(json["reserved_job"]["name"], full["reserved_job"]["name"]);
    EXPECT_EQ(json["current_job"], full["current_job"]);
  }

  // QVR5SP realtime of 712 bytes: the reserved job id from 696, the times
  // from 700, 704 and 708.
  Bytes sp = qvtest::LoadGolden("qvr5sp_realtime").block;
  ASSERT_EQ(sp.size(), 712u);
  PutWord(sp, 696, 4242);
  PutWord(sp, 700, static_cast<uint32_t>(-7));
  PutWord(sp, 704, 3600);
  PutWord(sp, 708, 0x7FFFFFFF);
  auto json = Decode(StatusDocument::kQvr5SpRealtime, sp);
  EXPECT_EQ(json["reserved_job"]["job_id"], 4242);
  EXPECT_EQ(json["white_ink_circulation_time_until_next_run"], -7);
  EXPECT_EQ(json["long_time_maintenance_time_remaining"], 3600);
  EXPECT_EQ(json["printing_time_remaining"], 2147483647);

  // QVR800 live: before the left-side pair, inside its temperature word,
  // at the humidity word.
  const Bytes live = qvtest::LoadGolden("qvr800_live").block;
  auto cut = [&](size_t n) { return Bytes(live.begin(), live.begin() + n); };
  EXPECT_EQ(Outcome(StatusDocument::kQvr800Live, cut(759)), 1006);
  EXPECT_EQ(Outcome(StatusDocument::kQvr800Live, cut(762)), -1);
  EXPECT_EQ(Decode(StatusDocument::kQvr800Live, cut(764))["left_side"]["humidity"], 0);
  EXPECT_EQ(Decode(StatusDocument::kQvr800Live, cut(764))["left_side"]["temperature"],
            nlohmann::json::parse(qvtest::LoadGolden("qvr800_live").json)["left_side"]["temperature"]);
}

TEST(StatusDocuments, ValueForms) {
  Bytes b(428, 0);
  b[248] = 1;  // not a print direction
  // ink level -1
  b[340] = 0xFF;
  b[341] = 0xFF;
  PutWord(b, 308, 0xFFFFFFFF);  // total prints
  PutWord(b, 356, 0);           // auto cleaning time: the epoch
  PutWord(b, 360, 0xFFFFFFFF);  // one second before it
  PutWord(b, 364, 0x80000000);  // long before 1970
  for (size_t i = 0; i < 32; ++i) b[264 + i] = static_cast<uint8_t>('a' + i % 26);
  b[312] = 1;
  b[313] = 2;
  b[314] = 0;
  b[315] = 3;
  b[316] = 0xAB;
  b[317] = 0x0C;
  b[318] = 0xBE;
  b[319] = 0xEF;
  auto json = Decode(StatusDocument::kStandardRealtime, b);
  EXPECT_TRUE(json["print_direction"].is_null());
  EXPECT_EQ(json["errors_fatal"].size(), 20u);
  EXPECT_EQ(json["ink_level_black"], -1);
  EXPECT_EQ(json["total_prints"], 4294967295u);
  EXPECT_EQ(json["auto_cleaning"]["last_maintained_at"], "2000-01-01T00:00:00Z");
  EXPECT_EQ(json["white_ink_circulation"]["last_maintained_at"], "1999-12-31T23:59:59Z");
  EXPECT_EQ(json["white_ink_refill"]["last_maintained_at"], "1931-12-13T20:45:52Z");
  EXPECT_EQ(json["hostname"], "abcdefghijklmnopqrstuvwxyzabcdef");
  EXPECT_EQ(json["main_firmware_version"], "1.02.0003");
  EXPECT_EQ(json["maintenance_firmware_version"], "ab.0c.beef");
  EXPECT_EQ(json["ip_address"], "0.0.0.0");

  // QVR800 two-word version; a platen word of 0 is "stopping".
  Bytes q(704, 0);
  q[316] = 0x00;
  q[317] = 0x12;
  q[318] = 0xAB;
  q[319] = 0xCD;
  auto ex = Decode(StatusDocument::kQvr800Extended, q);
  EXPECT_EQ(ex["common_fpga_firmware_version"], "0012.abcd");
  EXPECT_EQ(ex["platen_status"]["stopping"], true);
  EXPECT_EQ(ex["platen_status"]["operating"], false);

  // A host name that is not UTF-8 is refused, not passed on.
  b[264] = 0xC3;
  b[265] = 0x28;
  EXPECT_THROW(StatusJson(StatusDocument::kStandardRealtime, b), std::invalid_argument);
}

TEST(InkAnswers, VersionsAndCartridges) {
  EXPECT_EQ(qv::bidi::InkVersionsJson(Bytes{0, 1, 2, 3, 0, 7}, true), "[0,7]");
  EXPECT_EQ(qv::bidi::InkVersionsJson(Bytes{0, 0, 0, 0, 1, 2, 3, 4, 255}, true), "[1,2,3,4,255]");
  EXPECT_THROW(qv::bidi::InkVersionsJson(Bytes{0, 0, 0, 0}, true), qv::bidi::Error);
  try {
    qv::bidi::InkVersionsJson(Bytes{9, 0, 0, 0, 1, 2}, true);
    ADD_FAILURE();
  } catch (const qv::bidi::Error& e) {
    EXPECT_EQ(e.code, 9);
  }
  EXPECT_EQ(qv::bidi::InkVersionsJson(Bytes{9, 0, 0, 0, 1, 2}, false), "[1,2]");

  Bytes c(124, 0);
  PutWord(c, 4 + 0, 2);   // black exists
  PutWord(c, 4 + 4, 5);   // black status out of the table
  PutWord(c, 4 + 8, 8);   // black capacity out of the table
  PutWord(c, 4 + 12, 1);  // remain 2^32 + 2
  PutWord(c, 4 + 16, 2);
  PutWord(c, 24 + 4, 4);
  PutWord(c, 24 + 8, 7);
  PutWord(c, 104 + 8, 5);
  auto json = nlohmann::json::parse(qv::bidi::InkCartridgeStatusJson(c, true));
  EXPECT_EQ(json["black"], nlohmann::json::parse(R"({"capacity":"","exists":true,"remain":4294967298,"status":""})"));
  EXPECT_EQ(json["yellow"]["status"], "bulk_pouch_life_is_over");
  EXPECT_EQ(json["yellow"]["capacity"], "pouch_350cc");
  EXPECT_EQ(json["yellow"]["exists"], false);
  EXPECT_EQ(json["white34"]["capacity"], "bottle_2l");
  EXPECT_EQ(json.size(), 6u);
  c[3] = 3;  // status word 3: the bidirectional path fails, the control port reads on
  try {
    qv::bidi::InkCartridgeStatusJson(c, true);
    ADD_FAILURE();
  } catch (const qv::bidi::Error& e) {
    EXPECT_EQ(e.code, 3);
  }
  EXPECT_NO_THROW(qv::bidi::InkCartridgeStatusJson(c, false));
  c.resize(123);
  EXPECT_THROW(qv::bidi::InkCartridgeStatusJson(c, false), qv::bidi::Error);
}

// Random bytes of random lengths through every decoder: a code or a
// document, never anything else.
TEST(StatusDocuments, RandomBlocksGiveACodeOrADocument) {
  std::mt19937 random(20261219);
  for (int document = 0; document < qv::bidi::kStatusDocumentCount; ++document) {
    for (int round = 0; round < 300; ++round) {
      Bytes block(std::uniform_int_distribution<size_t>(0, 900)(random));
      for (auto& byte : block) byte = static_cast<uint8_t>(random());
      const int outcome = Outcome(static_cast<StatusDocument>(document), block);
      EXPECT_TRUE(outcome == 0 || outcome == 1006 || outcome == -1) << outcome;
    }
  }
  for (int round = 0; round < 300; ++round) {
    Bytes block(std::uniform_int_distribution<size_t>(0, 200)(random));
    for (auto& byte : block) byte = static_cast<uint8_t>(random());
    try {
      qv::bidi::InkCartridgeStatusJson(block, false);
      qv::bidi::InkVersionsJson(block, false);
    } catch (const qv::bidi::Error& e) {
      EXPECT_EQ(e.code, 1006);
    }
  }
}

}  // namespace
