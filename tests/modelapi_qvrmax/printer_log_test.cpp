// QVRmaxPickLog through QVRmaxApi.so: logs built entry by entry, converted
// into the three CSV lists, compared with golden text (TZ=UTC, CR LF).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "log_builder.h"
#include "model_test_support.h"
#include "modelapi/printer_log.h"

namespace {

namespace fs = std::filesystem;
namespace log = qv::modelapi::log;
using qvtest::JobSettings;
using qvtest::LogBuilder;
using qvtest::LogPayload;
using qvtest::Slurp;

// The 33 column names are compared byte for byte, odd spellings included, so a spelling changed
// here alone fails the golden comparisons. HistoryEdgeCases relies on the same count when it
// expects 33 fields in a row.
constexpr const char* kHistoryHeader =
    "#clock,name,time,purgeK,purgeMCY,purgeW1,purgeW234,inkCMYK,inkW,inkAll,machine,print method,platen,select ink,"
    "resoltion,quality,highlight,mask,blackink,multipass,minwhite,transcolor,choke,pause,saturation,brightness,"
    "constrast,volume,double,uni-direction,temperture,humidity,create\r\n";
constexpr const char* kStatusHeader = "#clock,status,parameter\r\n";
constexpr const char* kMaintenanceHeader = "#clock,status,parameter1,parameter2\r\n";

// The codes of a QVRmax log (decimal, as the printer's event list gives them).
constexpr uint32_t kDetail = 4496, kLayers = 4752, kMethod = 5264, kName = 2192, kStart = 145, kEnd = 401;
// Ties the literal codes to the library's constants at compile time: a renumbered constant stops
// the build instead of producing logs whose entries no longer match.
static_assert(kDetail == log::kJobSettings && kLayers == log::kLayerSettings && kMethod == log::kPrintMethod &&
              kName == log::kJobName && kStart == log::kPrintStart && kEnd == log::kPrintEnd);

using qvtest::PickLogFn;

// Splits at CR LF and leaves the line ends out. Text after the last CR LF is dropped, so a final
// line without its line end shows up as a missing line, and a bare LF does not split.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) break;
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

// A plain split at commas that knows nothing of CSV quoting: quotes stay in the field as written,
// and a comma inside a quoted name would shift every later column. Names used with it must
// therefore hold no comma. An empty last field would be lost too, because getline yields nothing
// after a trailing comma.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream s(line);
  for (std::string f; std::getline(s, f, ',');) out.push_back(f);
  return out;
}

class QvrMaxPickLog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The library is opened once for the whole suite. RTLD_NOW resolves its symbols here, so an
    // unresolved function fails at this point and not in the middle of a test.
    dl_ = dlopen(QV_QVRMAX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(dl_, nullptr) << dlerror();
    pick_ = reinterpret_cast<PickLogFn>(dlsym(dl_, "QVRmaxPickLog"));
    ASSERT_NE(pick_, nullptr);
  }
  static void TearDownTestSuite() {
    // Runs even when the load failed, hence the null check.
    if (dl_) dlclose(dl_);
  }
  void SetUp() override {
    // Clock texts depend on the process's time zone, which the loaded library shares. tzset makes
    // the C library take up the new value; without both calls the golden times would vary with the
    // machine.
    setenv("TZ", "UTC0", 1);
    tzset();
  }

  std::u16string P(const char* name) const { return (dir_ / name).u16string(); }
  // The defaults select the whole log: from 0 excludes no entry and to 0 means no upper bound.
  int32_t Pick(const LogBuilder& log, int64_t from = 0, int64_t to = 0) {
    return qvtest::PickLogIn(pick_, dir_, log, from, to);
  }
  std::string Csv(const char* name) const { return Slurp(dir_ / name); }
  // The history rows after the header.
  std::vector<std::string> Rows() const {
    auto lines = Lines(Csv("history.csv"));
    // A fatal ASSERT cannot be used in a function that returns a value, so the failure is recorded
    // here and the check below keeps erase away from an empty vector.
    EXPECT_FALSE(lines.empty());
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
  }

  // Static because the suite-level set-up fills them before any fixture object exists; all tests
  // share them.
  static inline void* dl_ = nullptr;
  static inline PickLogFn pick_ = nullptr;
  // Must stay declared before dir_, which is bound to this folder's path: members are initialised
  // in order of declaration.
  qvtest::TestFolder folder_{"qv-maxlog-"};
  const fs::path& dir_ = folder_.path();
};

// The parts of one QVRmax print, each changeable before the log is built.
struct Print {
  LogPayload detail = JobSettings(0x11, 0x22);
  // Passed to Entry as the length; -1 keeps the payload's own size. A case sets a smaller value to
  // cut the entry short while its bytes stay in place.
  int detailLength = -1;
  LogPayload layers{32};
  int layersLength = -1;
  LogPayload method{28};
  const char* name = "Shirt \"A\"";
  bool withName = true, withEnd = true;
  uint32_t start = 1000;

  Print() {
    // Byte 158 holds seconds since 1970, unlike the entry clock, which counts from 01/01/2000. So
    // 1700000000 becomes 14/11/2023 22:13:20 in the last column, while a clock of 1000 becomes
    // 01/01/2000 00:16:40.
    detail.Text(52, "16x21").Byte(10, 1).Byte(11, 1).Le(158, 1700000000);
    // The values differ so that a mixed-up offset shows in the row. Saturation, brightness,
    // contrast and volume read 5, 8, 6, 7: brightness comes from byte 184, not from between bytes
    // 162 and 163.
    detail.Byte(162, 5).Byte(163, 6).Byte(164, 7).Byte(166, 1).Byte(167, 0).Byte(169, 3).Byte(171, 4);
    detail.Byte(172, 1).Byte(173, 0xAB).Byte(174, 0xCD).Byte(175, 0xEF).Byte(177, 2).Byte(178, 2);
    detail.Byte(184, 8).Byte(185, 9);
    // Colour dots sum to 100,000,000 (1200 dpi: 1.66), white to 76,000,000 (1.8).
    for (int i = 0; i < 4; ++i) detail.Word(60 + 4 * i, 25000000).Word(108 + 4 * i, 19000000);
    // Word 4 picks the layer entry, and entry n starts at byte 16n. Entry 1 therefore has its
    // resolution in bytes 16 and 17 (0x04B0 = 1200), and byte 22 holds 50, which the row shows as
    // double 3.
    layers.Word(4, 1).Byte(16, 0x04).Byte(17, 0xB0).Byte(20, 1).Byte(21, 30).Byte(22, 50);
    method.Byte(20, 2).Byte(21, 2);
  }
  // Writes the entries in time order: the descriptive ones 5 to 2 seconds before the start, then
  // the start, three cleanings and the end. The history row is put together from all of them.
  void AddTo(LogBuilder& log) const {
    log.Entry(start - 5, kDetail, 4, detail, detailLength);
    log.Entry(start - 4, kLayers, 4, layers, layersLength);
    log.Entry(start - 3, kMethod, 4, method);
    if (withName) log.Entry(start - 2, kName, 4, LogPayload(36).Text(4, name));
    log.Event(start, kStart, {0x11, 0x22});
    // The second word selects the heads. 1 adds one to all four purge columns, 2 to K and MCY, 7
    // to W234 only, which gives the 2,2,1,2 of the row. These cleanings belong to the print and
    // leave the maintenance list empty.
    log.Event(start + 10, log::kPrintCleaning, {4, 1});
    log.Event(start + 20, log::kPrintCleaning, {4, 2});
    log.Event(start + 30, log::kPrintCleaning, {4, 7});
    // 3725 seconds after the start is the 01:02:05 of the time column; the last two words are the
    // temperature and the humidity.
    if (withEnd) log.Event(start + 3725, kEnd, {0, 0, 25, 40});
  }
};

TEST_F(QvrMaxPickLog, HistoryRowHasEveryColumn) {
  LogBuilder log;
  Print().AddTo(log);
  ASSERT_EQ(Pick(log), 0);
  // The row carries the clock of the end, not of the start: 1000 + 3725 = 4725 seconds is
  // 01:18:45. inkAll is the sum of the two inks before it, 1.66 + 1.80 = 3.46.
  EXPECT_EQ(Csv("history.csv"),
            std::string(kHistoryHeader) +
                "01/01/2000 01:18:45,\"Shirt \"\"A\"\"\",01:02:05,2,2,1,2,1.660000,1.800000,3.460000,QVR-268,"
                "DTF-Roll,16x21,Color+White,1200,High-Quality,4,3,ON,ON,9,0xABCDEF,2,ON,5,8,6,7,3,ON,25,40,"
                "14/11/2023 22:13:20\r\n");
  // One print gives two status lines, Print at its start and Idle at its end. The quotes in the
  // name are doubled and the whole name is quoted, as in the history list.
  EXPECT_EQ(Csv("status.csv"), std::string(kStatusHeader) + "01/01/2000 00:16:40,Print,\"Shirt \"\"A\"\"\"\r\n" +
                                   "01/01/2000 01:18:45,Idle,End\r\n");
  EXPECT_EQ(Csv("maintenance.csv"), kMaintenanceHeader);
}

// Column numbers of the history row (from 0).
enum Column {
  // These index the split row, so a column inserted in or removed from kHistoryHeader moves each
  // number after it.
  kNameCol = 1,
  kInkCmyk = 7,
  kInkW = 8,
  kMachine = 10,
  kMethodCol = 11,
  kResolution = 14,
  kQuality = 15,
  kMultipass = 19,
  kPause = 23,
  kDouble = 28
};

TEST_F(QvrMaxPickLog, HistoryEdgeCases) {
  struct Case {
    const char* name;
    std::function<void(Print&)> change;
    std::vector<std::pair<int, std::string>> fields;  // empty with rows 0: no row
    size_t rows = 1;
  };
  // Each case changes the default Print and lists only the columns that the change is meant to
  // affect or that must hold their value.
  const std::vector<Case> cases = {
      {"one job, one row", [](Print&) {}, {{kNameCol, "\"Shirt \"\"A\"\"\""}, {kInkCmyk, "1.660000"}}},
      {"no name entry: an empty quoted name", [](Print& p) { p.withName = false; }, {{kNameCol, "\"\""}}},
      {"no end entry: no row", [](Print& p) { p.withEnd = false; }, {}, 0},
      {"measured ink in a 196-byte payload",
       [](Print& p) { p.detail.Word(192, 150).Word(188, 1234); },
       {{kInkCmyk, "1.500000"}, {kInkW, "12.340000"}}},
      {"payload length 195: ink from the dots",
       [](Print& p) {
         // Measured ink is in hundredths: 150 reads as 1.5 and 1234 as 12.34. The word at 192 ends
         // at byte 195, so a length of 195 cuts its last byte, and both inks then come from the
         // dots, although the word at 188 is still complete.
         p.detail.Word(192, 150).Word(188, 1234);
         p.detailLength = 195;
       },
       {{kInkCmyk, "1.660000"}, {kInkW, "1.800000"}}},
      {"600 dpi dots",
       [](Print& p) { p.layers.Byte(16, 0x02).Byte(17, 0x58); },
       {{kResolution, "600"}, {kInkCmyk, "3.860000"}}},
      {"machine 1", [](Print& p) { p.detail.Byte(178, 1); }, {{kMachine, "QVR-257"}}},
      {"machine 3", [](Print& p) { p.detail.Byte(178, 3); }, {{kMachine, "unknown"}}},
      {"no roll: quality none", [](Print& p) { p.method.Byte(20, 0); }, {{kMethodCol, "DTG"}, {kQuality, "none"}}},
      {"roll 1, quality 0",
       [](Print& p) { p.method.Byte(20, 1).Byte(21, 0); },
       {{kMethodCol, "DTF-Roll*"}, {kQuality, "High-Speed"}}},
      {"quality 1", [](Print& p) { p.method.Byte(21, 1); }, {{kQuality, "Normal"}}},
      {"quality 3", [](Print& p) { p.method.Byte(21, 3); }, {{kQuality, "unknown"}}},
      {"cut sheet 2 wins", [](Print& p) { p.method.Byte(18, 2); }, {{kMethodCol, "DTF Cut Sheet"}}},
      {"cut sheet 1", [](Print& p) { p.method.Byte(18, 1); }, {{kMethodCol, "DTF Cut Sheet*"}}},
      // The layer entry n (word 4) is read only when its bytes lie inside.
      {"layer entry 0 is none",
       [](Print& p) { p.layers.Word(4, 0); },
       {{kResolution, "0"}, {kMultipass, "OFF"}, {kPause, "OFF"}, {kDouble, "0"}}},
      {"layer entry 2 of 39 bytes",
       [](Print& p) { p.layers.Word(4, 2).Byte(32, 0x02).Byte(33, 0x58).Byte(37, 1).Byte(38, 80); },
       {{kResolution, "600"}, {kPause, "ON"}, {kDouble, "4"}}},
      {"layer entry 2 of 38 bytes is outside",
       [](Print& p) {
         // Entry 2 starts at byte 32 and is read up to byte 38, so it needs 39 bytes. With 38 the
         // whole entry is ignored: the resolution is 0 although its two bytes are present.
         p.layers.Word(4, 2).Byte(32, 0x02).Byte(33, 0x58);
         p.layersLength = 38;
       },
       {{kResolution, "0"}}},
      {"layer entry past the 244-byte area",
       [](Print& p) {
         // Entry 15 would reach from byte 240 to 246. The payload is long enough with 251 bytes,
         // but only its first 244 are kept, so the entry counts as outside.
         p.layers.Word(4, 15).Byte(240, 0x02).Byte(241, 0x58).Byte(250, 0);
         p.layersLength = 251;
       },
       {{kResolution, "0"}}},
      {"double 25", [](Print& p) { p.layers.Byte(22, 25); }, {{kDouble, "1"}}},
      {"double 26", [](Print& p) { p.layers.Byte(22, 26); }, {{kDouble, "2"}}},
      {"double 70", [](Print& p) { p.layers.Byte(22, 70); }, {{kDouble, "3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Print and log for each case keep one change from leaking into the next.
    Print p;
    c.change(p);
    LogBuilder log;
    p.AddTo(log);
    // A fatal failure ends the whole test, so the cases after it do not run; the trace names the
    // one that failed.
    ASSERT_EQ(Pick(log), 0);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), c.rows);
    if (rows.empty()) continue;
    const auto f = Fields(rows[0]);
    // Guards the indexing below, and shows that no value brought an extra comma into the row.
    ASSERT_EQ(f.size(), 33u) << rows[0];
    for (const auto& [column, text] : c.fields) EXPECT_EQ(f[size_t(column)], text) << "column " << column;
  }
}

TEST_F(QvrMaxPickLog, TimeRanges) {
  LogBuilder log;
  Print().AddTo(log);  // start 1000, end 4725
  // Three maintenance events after the print, one second apart, so that a bound can single out one
  // of them.
  log.Event(5000, 8211).Event(5001, 8467).Event(5002, 4128);
  // from > to: every file has its header only.
  ASSERT_EQ(Pick(log, 5001, 5000), 0);
  EXPECT_EQ(Csv("history.csv"), kHistoryHeader);
  EXPECT_EQ(Csv("status.csv"), kStatusHeader);
  EXPECT_EQ(Csv("maintenance.csv"), kMaintenanceHeader);
  // Equal bounds: the entries at exactly that printer time.
  ASSERT_EQ(Pick(log, 5001, 5001), 0);
  EXPECT_EQ(Csv("maintenance.csv"), std::string(kMaintenanceHeader) + "01/01/2000 01:23:21,Auto Job Delete,ON,-\r\n");
  // A print counts when it starts at or after from and ends at or before to.
  ASSERT_EQ(Pick(log, 1000, 4725), 0);
  // Both bounds are inclusive. The descriptive entries at 995 to 998 lie before from, yet the
  // print still gets its row: only its start and end are measured against the range.
  EXPECT_EQ(Rows().size(), 1u);
  // One second past the start, and below one second short of the end: a print partly inside the
  // range is left out, not shortened.
  ASSERT_EQ(Pick(log, 1001, 0), 0);
  EXPECT_TRUE(Rows().empty());
  ASSERT_EQ(Pick(log, 0, 4724), 0);
  EXPECT_TRUE(Rows().empty());
  ASSERT_EQ(Pick(log, 5002, 0), 0);  // to 0: no end
  EXPECT_EQ(Csv("maintenance.csv"),
            std::string(kMaintenanceHeader) + "01/01/2000 01:23:22,Firmware Update (PC),-,-\r\n");
}

TEST_F(QvrMaxPickLog, EveryMaintenanceCode) {
  const uint32_t t = 86400;  // every line at 02/01/2000 00:00:00, kept in log order
  struct Event {
    uint32_t code;
    std::vector<uint32_t> words;
    const char* line;  // after the clock; null: no line
  };
  // Words are packed values, read from the top byte down. 0xC0A80102 is 192.168.1.2. In 0x0000FE03
  // the bytes FE and 03 are signed and give -2 and 3. For 24608 the first word 0x01010000 means
  // 1200 and White, and the top byte of 0xFB000000 is -5. Rows with a null line must add nothing
  // to the list and must not make the conversion fail.
  const std::vector<Event> events = {
      {19, {}, "Temperture,Fahr,-"},
      {48, {0x20000}, "Print Enable,OFF,-"},
      {48, {0x30000}, "Print Enable,ON,-"},
      {48, {0x40000}, "Menu Enable,OFF,-"},
      {48, {0x50000}, "Menu Enable,ON,-"},
      {48, {0x10000}, nullptr},
      {274, {}, "Head Replacement,Color,Done"},
      {275, {}, "Temperture,Centi,-"},
      {402, {1, 1}, "Normal Cleaning,All Heads,-"},
      {402, {2, 2}, "Powerful Cleaning,All Color,-"},
      {402, {3, 3}, "Super Cleaning,All White,-"},
      {402, {4, 4}, "Auto Cleaning,K,-"},
      {402, {5, 5}, "White Ink Refilling (Normal),MCY,-"},
      {402, {6, 6}, "White Ink Refilling (Powerful),W1,-"},
      {402, {7, 7}, "Closure Cleaning (Normal),W2W3W4,-"},
      {402, {8, 8}, "Install Ink (Initial),unknown,-"},
      {402, {9, 0}, "White Head Cleaning,unknown,-"},
      {402, {10, 1}, "Install White Ink (Cleaning),All Heads,-"},
      {402, {11, 1}, "Tube Cleaning,All Heads,-"},
      {402, {12, 1}, "Exhaust Cleaning (Small),All Heads,-"},
      {402, {13, 1}, "Exhaust Cleaning (Normal),All Heads,-"},
      {402, {14, 1}, "White Ink Circulation,All Heads,-"},
      {402, {15, 1}, "Install Ink (Replacing Head),All Heads,-"},
      {402, {16, 1}, nullptr},
      {402, {19, 1}, "Closure Cleaning (Cleaning Solution),All Heads,-"},
      {402, {20, 1}, "Install White Ink (Pause),All Heads,-"},
      {1042, {}, "Head Replacement,White,Done"},
      {4128, {}, "Firmware Update (PC),-,-"},
      {4370, {}, "Head Replacement,Color,Cancel"},
      {5138, {}, "Head Replacement,White,Cancel"},
      {8211, {}, "Auto Job Delete,OFF,-"},
      {8467, {}, "Auto Job Delete,ON,-"},
      {12307, {uint32_t(-3)}, "Speaker Volume,-3,-"},
      {12320, {86400 + 3661}, "RTC Date,02/01/2000 01:01:01,-"},
      {13075, {}, "Auto Screen Erase Time,Not,-"},
      {13331, {}, "Auto Screen Erase Time,5,-"},
      {13587, {}, "Auto Screen Erase Time,10,-"},
      {13843, {}, "Auto Screen Erase Time,15,-"},
      {14099, {}, "Auto Screen Erase Time,30,-"},
      {16403, {60}, "AutoCleaning Interval,60,-"},
      {16659, {61}, "Flushing Interval,61,-"},
      {16915, {3}, "Flushing Volume,more,-"},
      {16915, {2}, "Flushing Volume,normal,-"},
      {16915, {1}, "Flushing Volume,less,-"},
      {16915, {7}, "Flushing Volume,unknown,-"},
      {17170, {uint32_t(-5)}, "Print Position X,-5,-"},
      {17426, {6}, "Print Position Y,6,-"},
      {17427, {}, "AutoCleaning Timing,Before,-"},
      {17683, {}, "AutoCleaning Timing,After,-"},
      {21522, {0xDEADBEEF, 0x12}, "Maintenance Part,DEADBEEF,00000012"},
      {21779, {}, "Menu TimeOut,1,-"},
      {22035, {}, "Menu TimeOut,3,-"},
      {22291, {}, "Menu TimeOut,5,-"},
      {24595, {}, "Low Temperture Mode,ON,-"},
      {24596, {0xC0A80102}, "IP Address (Menu),192.168.1.2,-"},
      {24608, {0x01010000, 0xFB000000}, "Firing adjusted,White1200,-5"},
      {24608, {0x00000100, 0}, "Firing adjusted,Color600,Reset"},
      {24608, {0x01000000, 0x07000000}, "Firing adjusted,Color1200,7"},
      {24608, {0x00010000, 0}, "Firing adjusted,White600,0"},
      {24851, {}, "Low Temperture Mode,OFF,-"},
      {24864, {}, "CR Speed adjusted,-,-"},
      {25376, {0x01000000}, nullptr},
      {25376, {0x00010000}, "White/Color Aligned,Reset,-"},
      {25376, {0x0000FE03}, "White/Color Aligned,-2,3"},
      {25888, {0x0A000001}, "IP Address (PC),10.0.0.1,-"},
      {26144, {99, 1, 12}, "V-rating assigned,White,12"},  // the words at 4 and 8
      {26144, {99, 0, 3}, "V-rating assigned,Color,3"},
      {26144, {0, 5, 4}, "V-rating assigned,unknown,4"},
      {28691, {}, "Reciving Print,OFF,-"},
      {28947, {}, "Reciving Print,ON,-"},
      {28948, {7}, "Back Light,7,-"},
      {32788, {}, "Setting info Restore,-,-"},
      {36882, {}, "Print Direction,Auto,-"},
      {36883, {}, "Install Ink (Filter),Black,-"},
      {36896, {5, 6, 7}, "Belt&Head corrented,5,6"},  // the words at 0 and 4
      {37138, {}, "Print Direction,BI-Dir,-"},
      {37139, {}, "Install Ink (Filter),Yellow,-"},
      {37394, {}, "Print Direction,Forward,-"},
      {37395, {}, "Install Ink (Filter),Cyan,-"},
      {37650, {}, "Print Direction,Backward,-"},
      {37651, {}, "Install Ink (Filter),Magenta,-"},
      {37907, {}, "Install Ink (Filter),White1,-"},
      {38163, {}, "Install Ink (Filter),White2,-"},
      {38419, {}, "Install Ink (Filter),White3,-"},
      {38675, {}, "Install Ink (Filter),White4,-"},
      // QVR800's numbers of renumbered lines are no QVRmax codes.
      {0x0035, {0x20000}, nullptr},
      {0x1030, {}, nullptr},
      {0x6630, {0, 1, 2}, nullptr},
      {0x9130, {0, 1, 2}, nullptr},
  };
  LogBuilder log;
  std::string want = kMaintenanceHeader;
  for (const Event& e : events) {
    // Starts empty and grows with each word set, so an event without words gets an entry with no
    // payload.
    LogPayload p(0);
    for (size_t i = 0; i < e.words.size(); ++i) p.Word(4 * i, e.words[i]);
    log.Entry(t, e.code, 4, p);
    // Log and expected text grow in the same pass, so their order agrees. As all clocks are equal,
    // the comparison also shows that entries of the same second are not reordered.
    if (e.line) want += std::string("02/01/2000 00:00:00,") + e.line + "\r\n";
  }
  // 25106 carries a text.
  log.Entry(t, 25106, 4, LogPayload(8).Text(0, "v1.2"));
  want += "02/01/2000 00:00:00,Firmware Update (USB),v1.2,-\r\n";
  ASSERT_EQ(Pick(log), 0);
  EXPECT_EQ(Csv("maintenance.csv"), want);
}

TEST_F(QvrMaxPickLog, FailureCodes) {
  const auto missingLog = P("none.bin");
  const auto h = P("h.csv"), s = P("s.csv"), m = P("m.csv");
  // A log that does not exist and a null log path give the same code.
  EXPECT_EQ(pick_(missingLog.c_str(), h.c_str(), s.c_str(), m.c_str(), 0, 0), -2601);
  EXPECT_EQ(pick_(nullptr, h.c_str(), s.c_str(), m.c_str(), 0, 0), -2601);
  LogBuilder empty;
  // Eight bytes that hold no entry: the file can be read, but there is nothing to convert.
  empty.Junk(8);
  EXPECT_EQ(Pick(empty), -2602);
  LogBuilder log;
  log.Event(10, 8211);
  log.Save(dir_ / "log.bin");
  const auto l = P("log.bin");
  // The folder "no" is never created, so this file cannot be opened for writing. The bad path then
  // takes the place of each list in turn, and the code tells which one failed: -2603 history,
  // -2604 status, -2605 maintenance.
  const std::u16string bad = (dir_ / "no" / "x.csv").u16string();
  EXPECT_EQ(pick_(l.c_str(), bad.c_str(), s.c_str(), m.c_str(), 0, 0), -2603);
  EXPECT_EQ(pick_(l.c_str(), h.c_str(), bad.c_str(), m.c_str(), 0, 0), -2604);
  EXPECT_EQ(pick_(l.c_str(), h.c_str(), s.c_str(), bad.c_str(), 0, 0), -2605);
  // Null and empty paths skip their lists.
  fs::remove(dir_ / "m.csv");
  // The file is removed first so that the text compared below can only come from this call, not
  // from the failing ones above.
  EXPECT_EQ(pick_(l.c_str(), nullptr, u"", m.c_str(), 0, 0), 0);
  EXPECT_EQ(Slurp(dir_ / "m.csv"), std::string(kMaintenanceHeader) + "01/01/2000 00:00:10,Auto Job Delete,OFF,-\r\n");
}

// A payload above 244 bytes is kept to 244 and the rest read past: the entry
// after it is still found.
TEST_F(QvrMaxPickLog, LongPayloadIsReadPast) {
  LogBuilder log;
  LogPayload big(255);
  // No byte is zero, so the text has no terminator and its length in the list shows exactly where
  // the payload was cut.
  for (size_t i = 0; i < 255; ++i) big.Byte(i, 0xAA);
  log.Entry(5, 25106, 4, big);
  log.Event(6, 8467);
  ASSERT_EQ(Pick(log), 0);
  const auto lines = Lines(Csv("maintenance.csv"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "01/01/2000 00:00:05,Firmware Update (USB)," + std::string(244, '\xAA') + ",-");
  // Found only if reading moved on by the full 255 bytes; after 244 the next 11 bytes would be
  // taken for the start of an entry.
  EXPECT_EQ(lines[2], "01/01/2000 00:00:06,Auto Job Delete,ON,-");
}

// The service exports through the library, where no printer is reached.
TEST_F(QvrMaxPickLog, ServiceExportsWithoutAPrinter) {
  // dlsym gives an untyped address, so the parameter list written here has to match the export
  // exactly; the compiler cannot check it.
  const auto control =
      reinterpret_cast<int32_t (*)(const char16_t*, int32_t, int32_t, int32_t)>(dlsym(dl_, "QVRmaxControlPrinter"));
  const auto equipment = reinterpret_cast<int32_t (*)(const char16_t*)>(dlsym(dl_, "QVRmaxGetOptionalEquipment"));
  const auto firing =
      reinterpret_cast<int32_t (*)(const char16_t*, int32_t, int32_t)>(dlsym(dl_, "QVRmaxFiringAdjust"));
  const auto status = reinterpret_cast<int32_t (*)(const char16_t*, const char16_t*, const char16_t*, const char16_t*)>(
      dlsym(dl_, "QVRmaxGetStatus"));
  // All four are checked before the first call, since calling a null pointer would end the whole
  // test program.
  ASSERT_TRUE(control && equipment && firing && status);
  // Each export reports an unknown printer with its own code. Here the code is the same for
  // command values 8 and -1.
  EXPECT_EQ(control(u"no such printer", 8, 0, 0), -2400);
  EXPECT_EQ(control(u"no such printer", -1, 0, 0), -2400);
  EXPECT_EQ(equipment(u"no such printer"), -2);
  EXPECT_EQ(firing(u"no such printer", 0, 1), -5505);
  EXPECT_EQ(status(u"no such printer", nullptr, nullptr, nullptr), -2701);
}

}  // namespace
