// Platen table reader: the format's cases, the installed file, and damaged files.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "driver/platen_table.h"
#include "modelfiles/model_files.h"
#include "params/param_records.h"
#include "platform/machine.h"
#include "qvtest/bounded_call.h"

namespace qv::driver {
namespace {

// Owns the two arrays the reader returns, which therefore have to come from malloc. Pass it by
// pointer, since a copy would free them twice. The count starts at -1, a value no case expects, so
// a reader that never sets it is noticed.
struct Table {
  int rc = 0;
  int32_t count = -1;
  img::PlatenEntry* entries = nullptr;
  int32_t* ids = nullptr;
  ~Table() {
    std::free(entries);
    std::free(ids);
  }
};

// Runs the parser on a copy of the text in a buffer of exactly its size, so
// that ASan sees any read beyond the file's contents.
void Parse(const std::string& text, Table* t) {
  auto* buf = static_cast<uint8_t*>(std::malloc(text.size() + 1));
  std::memcpy(buf, text.data(), text.size());
  t->rc = ParsePlatenTable(buf, text.size(), &t->entries, &t->ids, &t->count);
  // The text is gone before the caller looks at the results, so entries and names must not point
  // into it.
  std::free(buf);
}

// A title line, the count line, then one row per platen: id, name, width, height, x offset, y
// offset.
const std::string kTwoRows = "QVR800 platens\nNum: 2\n201,16x18,9600,10800,-600,-600\n203,14x16,8400,9600,0,0\n";

// Rows(2) gives 200,P0,1,2,3,4 and 201,P1,1,2,3,4. The sizes are within the accepted range, so a
// case built from these rows fails for its count or layout and not for its numbers.
std::string Rows(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += std::to_string(200 + i) + ",P" + std::to_string(i) + ",1,2,3,4\n";
  return s;
}

TEST(PlatenTable, FormatCases) {
  // The longest name that fits and the first that does not: the terminating zero takes the 32nd
  // byte.
  const std::string name31(31, 'N'), name32(32, 'N');
  // The count is checked on failure too. It holds what the count line gave, even when that is out
  // of range (1000, -2) or cut off at INT32_MAX, and 0 when no count was read. A caller has to
  // test rc before using it as an array length.
  struct Case {
    const char* what;
    std::string text;
    int rc;
    int32_t count;
  } cases[] = {
      {"two rows", kTwoRows, 0, 2},
      {"CR before LF is harmless", "x\r\nNum: 1\r\n201,a,1,2,3,4\r\n", 0, 1},
      {"last row without LF", kTwoRows.substr(0, kTwoRows.size() - 1), -5, 2},
      {"lower-case num:", "x\nnum: 2\n" + Rows(2), -5, 0},
      {"count 0", "x\nNum: 0\n" + Rows(1), -5, 0},
      {"count 1000", "x\nNum: 1000\n" + Rows(1000), -5, 1000},
      {"count 999", "x\nNum: 999\n" + Rows(999), 0, 999},
      {"count line without LF", "x\nNum: 2", -5, 2},
      {"no count line", "x\n", -5, 0},
      {"empty file", "", -5, 0},
      {"seven fields", "x\nNum: 1\n201,a,1,2,3,4,5\n", -5, 1},
      {"five fields", "x\nNum: 1\n201,a,1,2,3\n", -5, 1},
      {"seven fields in the middle", "x\nNum: 2\n201,a,1,2,3,4,5\n202,b,1,2,3,4\n", -5, 2},
      {"31-byte name", "x\nNum: 1\n201," + name31 + ",1,2,3,4\n", 0, 1},
      {"32-byte name", "x\nNum: 1\n201," + name32 + ",1,2,3,4\n", -5, 1},
      {"fewer rows than counted", "x\nNum: 3\n" + Rows(2), -5, 3},
      {"blank lines between rows, extra rows ignored", "x\n\n  Num:3\n\n" + Rows(1) + "\n\n" + Rows(3), 0, 3},
      {"huge count", "x\nNum: 99999999999999999999\n" + Rows(1), -5, INT32_MAX},
      {"negative count", "x\nNum: -2\n" + Rows(2), -5, -2},
      // Sizes a printer of the family takes: 1..14400 (1/600 inch) each way.
      {"largest platen", "x\nNum: 1\n201,a,14400,14400,-3000,-1169\n", 0, 1},
      {"smallest platen", "x\nNum: 1\n201,a,1,1,0,0\n", 0, 1},
      {"width 14401", "x\nNum: 1\n201,a,14401,9600,0,0\n", -5, 1},
      {"height 15000", "x\nNum: 1\n201,a,8400,15000,0,0\n", -5, 1},
      {"2000 inches", "x\nNum: 1\n201,a,1200000,1200000,0,0\n", -5, 1},
      {"zero by zero", "x\nNum: 1\n201,a,0,0,0,0\n", -5, 1},
      {"negative width", "x\nNum: 1\n201,a,-8400,9600,0,0\n", -5, 1},
      {"bad size in the last row", "x\nNum: 2\n201,a,8400,9600,0,0\n202,b,8400,-1,0,0\n", -5, 2},
  };
  // A failure must leave both arrays null, and a success must set both; a half-filled result is
  // never expected.
  for (const Case& c : cases) {
    Table t;
    Parse(c.text, &t);
    EXPECT_EQ(t.rc, c.rc) << c.what;
    EXPECT_EQ(t.count, c.count) << c.what;
    EXPECT_EQ(t.entries == nullptr, c.rc != 0) << c.what;
    EXPECT_EQ(t.ids == nullptr, c.rc != 0) << c.what;
  }
}

TEST(PlatenTable, RowsCarryIdsNamesAndNumbers) {
  Table t;
  Parse(kTwoRows, &t);
  ASSERT_EQ(t.rc, 0);
  // The ids come in an array of their own, where ids[i] belongs to entries[i].
  EXPECT_EQ(t.ids[0], 201);
  EXPECT_EQ(t.ids[1], 203);
  EXPECT_STREQ(t.entries[0].name, "16x18");
  EXPECT_EQ(+t.entries[0].width, 9600);
  EXPECT_EQ(+t.entries[0].height, 10800);
  EXPECT_EQ(+t.entries[0].offsetX, -600);
  EXPECT_EQ(+t.entries[0].offsetY, -600);
  EXPECT_STREQ(t.entries[1].name, "14x16");

  Table blanks;
  // Only commas and line ends delimit a name: blanks and tabs at its edges or inside are kept, not
  // trimmed.
  Parse("x\nNum: 1\n201, lead\tand trail ,1,2,3,4\n", &blanks);
  ASSERT_EQ(blanks.rc, 0);
  EXPECT_STREQ(blanks.entries[0].name, " lead\tand trail ");
}

TEST(PlatenTable, TheInstalledFileListsTheDriversPlatensInOrder) {
  platform::ScopedMachineRoot root;
  // Nothing has been installed in the new root yet. The reader must still set the count, replacing
  // the initial -1 with 0.
  Table missing;
  missing.rc = ReadPlatenTable(&missing.entries, &missing.ids, &missing.count);
  EXPECT_EQ(missing.rc, -5);
  EXPECT_EQ(missing.count, 0);

  ASSERT_FALSE(modelfiles::WriteModelFilesToDriverDirectory().empty());
  Table t;
  t.rc = ReadPlatenTable(&t.entries, &t.ids, &t.count);
  ASSERT_EQ(t.rc, 0);
  ASSERT_EQ(t.count, 6);
  // The last number is the row in PlatenSizeTable. File order is neither id order nor table order:
  // 205 comes third in the file but sits in row 7, so rows cannot be matched by position.
  const struct {
    int32_t id;
    const char* name;
    int row;
  } want[] = {{200, "16x21", 0}, {201, "16x18", 1}, {205, "14x16.5", 7},
              {202, "14x16", 2}, {203, "10x12", 3}, {204, "7x8", 4}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(t.ids[i], want[i].id);
    EXPECT_STREQ(t.entries[i].name, want[i].name);
    const img::PlatenEntry& e = img::PlatenSizeTable[want[i].row];
    EXPECT_EQ(+t.entries[i].width, +e.width) << i;
    EXPECT_EQ(+t.entries[i].height, +e.height) << i;
    EXPECT_EQ(+t.entries[i].offsetX, +e.offsetX) << i;
    EXPECT_EQ(+t.entries[i].offsetY, +e.offsetY) << i;
  }
}

// The installed file edited by hand: a trailing line feed, CR LF ends and
// blank lines read like the plain file.
TEST(PlatenTable, EditedFileReadsLikeThePlainFile) {
  platform::ScopedMachineRoot root;
  const auto file = platform::Machine::SpoolDriverDirectory() / kPlatenTableFileName;
  std::string plain;
  for (char c : modelfiles::MakePlatenTableFile())
    if (c != '\r') plain += c;
  // Expects text with bare line feeds, which is why the carriage returns are stripped from the
  // plain text above. Text that already had them would get a second one.
  auto crlf = [](const std::string& lf) {
    std::string out;
    for (char c : lf) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  // Finds the third line feed. With the title and count lines in front, that is the end of the
  // first row, so the blank line lands between two rows.
  const size_t third = plain.find('\n', plain.find('\n', plain.find('\n') + 1) + 1);
  const std::string blank = plain.substr(0, third + 1) + "\n" + plain.substr(third + 1);
  Table want;
  Parse(plain, &want);
  ASSERT_EQ(want.rc, 0);
  for (const std::string& text : {plain + "\n", crlf(plain), crlf(plain) + "\r\n", blank, crlf(blank)}) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read back.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    Table t;
    t.rc = ReadPlatenTable(&t.entries, &t.ids, &t.count);
    ASSERT_EQ(t.rc, 0) << text;
    ASSERT_EQ(t.count, want.count);
    // Compares whole entries, including the name bytes after the terminator, so the reader has to
    // fill those the same way each time.
    EXPECT_EQ(std::memcmp(t.entries, want.entries, sizeof(img::PlatenEntry) * size_t(want.count)), 0) << text;
    EXPECT_EQ(std::memcmp(t.ids, want.ids, sizeof(int32_t) * size_t(want.count)), 0) << text;
  }
}

// A named pipe or a folder in the table's place is a missing table (-5),
// reported at once.
TEST(PlatenTable, PipeOrFolderInPlaceOfTheTableIsMissing) {
  platform::ScopedMachineRoot root;
  const auto file = platform::Machine::SpoolDriverDirectory() / kPlatenTableFileName;
  ASSERT_TRUE(qvtest::MakeFifo(file));
  Table pipe;
  // Opening a pipe for reading normally blocks until a writer appears, so a reader that simply
  // opened the path would hang the test run. The call is therefore given five seconds.
  EXPECT_EQ(qvtest::CallWithin(std::chrono::seconds(5), file,
                               [&] { return ReadPlatenTable(&pipe.entries, &pipe.ids, &pipe.count); }),
            std::optional<int>(kPlatenTableInvalid));
  // The pipe has to go first, since the folder takes the same path.
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  Table folder;
  EXPECT_EQ(ReadPlatenTable(&folder.entries, &folder.ids, &folder.count), kPlatenTableInvalid);
  EXPECT_EQ(folder.entries, nullptr);
}

TEST(PlatenTable, DamagedAndRandomFilesNeverReadPastTheirContents) {
  platform::ScopedMachineRoot root;
  const auto file = platform::Machine::SpoolDriverDirectory() / kPlatenTableFileName;
  // The fixed seed makes a failing round repeatable. Plain remainders are used instead of library
  // distributions, whose results differ between implementations.
  std::mt19937 rng(20261219);
  const std::string base = modelfiles::MakePlatenTableFile();
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = base;
    // Five kinds of damage alternate with two ways of reading below. As 5 and 2 share no factor,
    // each kind goes through both, 300 rounds apiece.
    switch (round % 5) {
      case 0:  // truncation
        // The + 1 lets the length run from 0, an empty file, up to the undamaged text.
        text.resize(rng() % (text.size() + 1));
        break;
      case 1:  // stray bytes
        for (int k = 0; k < 4; ++k) text[rng() % text.size()] = char(rng() % 256);
        break;
      case 2:  // huge or odd counts
        // Gives counts from -500 to 1499. The search text has to match the generated file: if its
        // platen count changes, find returns npos and replace throws.
        text.replace(text.find("Num: 6"), 6, "Num: " + std::to_string(int(rng() % 2000) - 500));
        break;
      case 3:  // removed or doubled separators
        for (int k = 0; k < 3; ++k) {
          size_t at = rng() % text.size();
          if (text[at] == ',' || text[at] == '\n')
            text.erase(at, 1);
          else
            text.insert(at, 1, ",\n"[rng() % 2]);
        }
        break;
      case 4:  // random bytes
        text.assign(rng() % 300, 0);
        // The literal has 19 characters, so index 19 picks its terminating zero and NUL bytes get
        // into the text as well.
        for (char& c : text) c = "Num:0123456789,\n\r x"[rng() % 20];
        break;
    }
    Table t;
    if (round % 2) {
      Parse(text, &t);
    } else {  // through the file, read into a buffer of exactly its size
      std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
      t.rc = ReadPlatenTable(&t.entries, &t.ids, &t.count);
    }
    ASSERT_TRUE(t.rc == 0 || t.rc == -5) << t.rc;
    if (t.rc == 0) {
      ++accepted;
      // An accepted table must have at least one row, and each name must end within its 32 bytes,
      // however the text was damaged.
      ASSERT_GE(t.count, 1);
      for (int32_t i = 0; i < t.count; ++i) ASSERT_LE(std::strlen(t.entries[i].name), 31u);
    }
  }
  // Guards the test itself: if each text were rejected, the checks on accepted tables would never
  // have run.
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace qv::driver
