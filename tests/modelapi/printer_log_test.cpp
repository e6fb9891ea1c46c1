// The printer log to CSV: logs built entry by entry, converted with the
// QVR800 log model, compared with golden CSV text (TZ=UTC unless stated).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "qvtest/small_disk.h"
#include "log_builder.h"
#include "model_test_support.h"
#include "modelapi/codes.h"
#include "modelapi/printer_log.h"
#include "modelapi/services.h"
#include "qvr800/qvr800_services.h"
#include "platform/text_file.h"
#include "qvtest/bounded_call.h"

namespace qv::modelapi::test {
namespace {

namespace fs = std::filesystem;
using qvtest::JobSettings;
using qvtest::LogBuilder;
using qvtest::LogPayload;
namespace code = qv::modelapi::code;

// Every line of the three CSVs ends in CR LF, the header included. The texts are compared byte for
// byte, so spelling and spacing count. A converted log with nothing to report still yields the
// header line, which is why several tests compare a whole file with one of these constants.
constexpr const char* kStatusHeader = "#clock,status,parameter\r\n";
constexpr const char* kMaintenanceHeader = "#clock,status,parameter1,parameter2\r\n";
constexpr const char* kHistoryHeader =
    "#clock,name,time,purgeK,purgeMCY,purgeW1,purgeW234,inkCMYK,inkW,inkAll,print method, platen, select "
    "ink,ecomode, resoltion,highlight,mask,whiteenhance,we_nonbleed,blackink,multipass,minwhite,transcolor,choke,"
    "pause,saturation,brightness,constrast,volume,double,uni-direction,temperture,humidity,create\r\n";

using qvtest::Crlf;
using qvtest::SetZone;
using qvtest::Slurp;

// Gives each test an empty directory and UTC as the local zone, because the CSV clocks are printed
// in local time. A test builds a log, Pick saves and converts it, and Csv reads a result back for
// comparison.
class PrinterLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The zone belongs to the whole process, so it is set here and set again in TearDown. Without
    // that, the Central European rule of TimesFollowTheLocalZone would shift the clocks of
    // whatever test runs next.
    SetZone("UTC0");
    dir_ = qvtest::TestDirectory("qv-log-");
    // Leftovers of an interrupted run would spoil the tests that check that a CSV was not created,
    // so the directory is emptied before use.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    SetZone("UTC0");
  }

  // Returns the path by value in UTF-16, the form PickLog takes. The callers keep the string in a
  // named variable, so the pointer from c_str() stays valid for the calls that use it.
  std::u16string P(const char* name) const { return (dir_ / name).u16string(); }

  // PickLog over the built log into the three CSVs.
  int32_t Pick(const LogBuilder& log, int64_t from = 0, int64_t to = 0) {
    // The log is saved again on each call and the CSVs keep their names, so a test may call Pick
    // repeatedly with other bounds; Csv then shows the result of the latest call.
    log.Save(dir_ / "log.bin");
    const auto l = P("log.bin"), h = P("history.csv"), s = P("status.csv"), m = P("events.csv");
    // PickLog takes its paths in the order log, history, status, events. The bounds are printer
    // time, seconds counted from 01/01/2000, and the defaults of 0 and 0 select the whole log.
    return service::PickLog(qvr800::kLogModel, l.c_str(), h.c_str(), s.c_str(), m.c_str(), from, to);
  }
  std::string Csv(const char* name) const { return Slurp(dir_ / name); }

  fs::path dir_;
};

// A complete print: settings, name, layer and method entries, start, three
// cleanings, end 3725 s later.
LogBuilder& AddPrint(LogBuilder& log, uint32_t start, const char* name = "Shirt \"A\"") {
  // The two keys 0x11 and 0x22 file the job. The start event below carries the same pair, and that
  // match is what joins the print with its settings and name.
  LogPayload s = JobSettings(0x11, 0x22);
  // The time is stored little-endian with Le, while Word stores its high byte first. 1700000000 is
  // ordinary Unix time, not printer time, and comes out as 14/11/2023 22:13:20 in the last history
  // column.
  s.Text(52, "16x21").Byte(10, 1).Byte(11, 1).Le(158, 1700000000);
  // Mostly different small values are used so that a swapped column shows up in the golden line: 5
  // lands in saturation, 6 in constrast, 7 in volume, and further down 8 in brightness and 9 in
  // minwhite.
  s.Byte(162, 5).Byte(163, 6).Byte(164, 7).Byte(166, 1).Byte(167, 0).Byte(169, 3).Byte(171, 4);
  s.Byte(172, 1).Byte(173, 0xAB).Byte(174, 0xCD).Byte(175, 0xEF).Byte(177, 2).Byte(184, 8).Byte(185, 9);
  s.Byte(186, 0x02);
  // Four dot totals from offset 60 and four from offset 108 give the ink columns. The golden line
  // expects 1.66 and 1.80 for the two ink groups and their sum, 3.46, as inkAll.
  for (int i = 0; i < 4; ++i) s.Word(60 + 4 * i, 25000000).Word(108 + 4 * i, 19000000);
  // The entries before the print are stamped up to 5 s earlier. The time is unsigned, so a start
  // below 5 would wrap to a huge value and sort behind the print.
  log.Entry(start - 5, log::kJobSettings, 4, s);
  log.Entry(start - 4, log::kJobName, 4, LogPayload(36).Text(4, name));
  LogPayload layer(32);
  // Bytes 16 and 17 hold the resolution high byte first: 0x04B0 is 1200. Word 4 is the layer
  // group; 1 is accepted here, whereas 40 is ignored in LongPayloadsAndBadGroupsAreContained.
  layer.Word(4, 1).Byte(16, 0x04).Byte(17, 0xB0).Byte(20, 1).Byte(21, 30).Byte(22, 50);
  log.Entry(start - 3, log::kLayerSettings, 4, layer);
  // Byte 24 supplies whiteenhance (12) and byte 23 we_nonbleed (11), so the two appear in the CSV
  // in the reverse of their payload order.
  log.Entry(start - 2, log::kPrintMethod, 4, LogPayload(28).Byte(20, 1).Byte(23, 11).Byte(24, 12));
  log.Event(start, log::kPrintStart, {0x11, 0x22});
  // The second word is the head group. Group 1 counts for all four purge columns, giving 1,1,1,1;
  // group 2 adds the colour heads, giving 2,2,1,1; group 7 adds the last white column, giving the
  // 2,2,1,2 of the golden line.
  log.Event(start + 10, log::kPrintCleaning, {4, 1});
  log.Event(start + 20, log::kPrintCleaning, {4, 2});
  log.Event(start + 30, log::kPrintCleaning, {4, 7});
  log.Event(start + 40, log::kPrintCleaning, {3, 1});  // not a counted cleaning
  // The last two words are the temperature and humidity columns, 25 and 40. Returning the builder
  // lets a caller go on chaining entries.
  return log.Event(start + 3725, log::kPrintEnd, {0, 0, 25, 40});
}

TEST_F(PrinterLogTest, HistoryLineHasEveryColumn) {
  LogBuilder log;
  AddPrint(log, 1000);
  ASSERT_EQ(Pick(log), 0);
  // A history line carries the clock of the print's end: 1000 + 3725 = 4725 s, which is 01:18:45.
  // The duration stands in its own column as 01:02:05. Quotes in the job name are doubled and the
  // name is quoted.
  EXPECT_EQ(Csv("history.csv"),
            std::string(kHistoryHeader) +
                "01/01/2000 01:18:45,\"Shirt \"\"A\"\"\",01:02:05,2,2,1,2,1.660000,1.800000,3.460000,DTF-Roll*,"
                "16x21,Color+White,ON,1200,4,3,12,11,ON,ON,9,0xABCDEF,2,ON,5,8,6,7,3,ON,25,40,"
                "14/11/2023 22:13:20\r\n");
  // The same print makes two status lines, one at its start (1000 s is 00:16:40) with the job name
  // and one at its end. Settings, name, layer, method and cleaning entries add none.
  EXPECT_EQ(Csv("status.csv"), std::string(kStatusHeader) + Crlf({"01/01/2000 00:16:40,Print,\"Shirt \"\"A\"\"\"",
                                                                  "01/01/2000 01:18:45,Idle,End"}));
}

TEST_F(PrinterLogTest, HistoryNeedsAFiledJobAndAnEnd) {
  LogBuilder log;
  // Measured ink wins over the dot totals; a second job of the same keys
  // does not replace the first one filed.
  LogPayload s = JobSettings(7, 8);
  // Measured ink is stored in hundredths: 150 at offset 192 becomes 1.500000 for inkCMYK, 1234 at
  // offset 188 becomes 12.340000 for inkW, and inkAll is 13.840000.
  s.Word(192, 150).Word(188, 1234);
  log.Entry(1, log::kJobSettings, 4, s).Entry(2, log::kJobName, 4, LogPayload(36).Text(4, "first"));
  log.Event(3, log::kPrintStart, {7, 8}).Event(4, log::kPrintEnd);
  // Filed under the keys 7 and 8 again, but with another name and no measured ink. The second
  // history line must still show "first" and 13.840000, which proves that the earlier filing is
  // kept whole.
  log.Entry(5, log::kJobSettings, 4, JobSettings(7, 8)).Entry(6, log::kJobName, 4, LogPayload(36).Text(4, "second"));
  log.Event(7, log::kPrintStart, {7, 8}).Event(8, log::kPrintEnd);
  // Stopped, never ended, a key of zero, settings without a start: no lines.
  log.Event(20, log::kPrintStart, {7, 8}).Event(21, log::kPrintStop);
  // Here the first key is zero, so the print has no job to refer to even though it ends normally.
  log.Event(30, log::kPrintStart, {0, 8}).Event(31, log::kPrintEnd);
  // Both keys have to match. The settings are filed under 9, 9 and the print starts with 9, 10, so
  // the equal first key is not enough.
  log.Entry(40, log::kJobSettings, 4, JobSettings(9, 9)).Event(41, log::kPrintStart, {9, 10}).Event(42, log::kPrintEnd);
  log.Event(50, log::kPrintStart, {7, 8});
  ASSERT_EQ(Pick(log), 0);
  const std::string h = Csv("history.csv");
  // What a bare settings entry yields: DTG as the print method, an empty platen, Color Only, zeros
  // and OFF. The creation time of 0 prints as the start of the Unix epoch, not as a dash.
  const std::string tail =
      ",DTG,,Color Only,OFF,0,0,0,0,0,ON,OFF,0,OFF,0,OFF,0,0,0,0,0,OFF,0,0,01/01/1970 00:00:00\r\n";
  EXPECT_EQ(h, std::string(kHistoryHeader) +
                   "01/01/2000 00:00:04,\"first\",00:00:01,0,0,0,0,1.500000,12.340000,"
                   "13.840000" +
                   tail + "01/01/2000 00:00:08,\"first\",00:00:01,0,0,0,0,1.500000,12.340000,13.840000" + tail);
}

// Walks through the entry types that reach the status list. Types 0, 1 and 2 print as Error, type
// 3 as Warning, and type 4 events go by their code.
TEST_F(PrinterLogTest, StatusListHasEveryKind) {
  LogBuilder log;
  log.Event(0, log::kPowerOn);
  // An error code is stored little-endian and printed byte by byte in stored order, so 0x78563412
  // reads 12345678 in the CSV. The same holds for the warning below, where 0xCDAB0000 gives
  // 0000ABCD.
  log.Entry(10, 0x78563412, 1);  // bytes 12 34 56 78
  log.Entry(11, 0x00000001, 0);
  log.Entry(12, 0x00000002, 2);
  log.Entry(20, 0xCDAB0000, 3);  // bytes 00 00 AB CD
  log.Entry(21, 0x5555, 5);      // an event without a status line
  // A start whose keys find no filed job is listed as Test Print with a dash instead of a name. A
  // zero key and a pair of unknown keys end up the same way.
  log.Event(30, log::kPrintStart, {0, 5});
  log.Event(31, log::kPrintStart, {3, 4});  // keys of no filed job
  log.Event(60, log::kPowerOff);
  // Added after the power-off of second 60 but expected before it, so the writer cannot simply
  // follow the order of the file.
  log.Event(50, log::kPrintStop);  // out of order: sorted by time
  log.Event(70, log::kIdleInit);
  log.Event(80, log::kPrintEnd);
  ASSERT_EQ(Pick(log), 0);
  EXPECT_EQ(Csv("status.csv"), std::string(kStatusHeader) + Crlf({
                                                                "01/01/2000 00:00:00,Power ON,-",
                                                                "01/01/2000 00:00:10,Error,12345678",
                                                                "01/01/2000 00:00:11,Error,01000000",
                                                                "01/01/2000 00:00:12,Error,02000000",
                                                                "01/01/2000 00:00:20,Warning,0000ABCD",
                                                                "01/01/2000 00:00:30,Test Print,-",
                                                                "01/01/2000 00:00:31,Test Print,-",
                                                                "01/01/2000 00:00:50,Idle,Stop",
                                                                "01/01/2000 00:01:00,Power OFF,-",
                                                                "01/01/2000 00:01:10,Idle,Init",
                                                                "01/01/2000 00:01:20,Idle,End",
                                                            }));
  // The print end at second 80 follows starts without a filed job, so the history stays empty, and
  // none of the codes used here belongs to the maintenance list.
  EXPECT_EQ(Csv("history.csv"), kHistoryHeader);
  EXPECT_EQ(Csv("events.csv"), kMaintenanceHeader);
}

// One log with one event per code, each a second after the last, so a missing or misplaced line
// shifts the comparison at a recognisable clock.
TEST_F(PrinterLogTest, EveryMaintenanceCode) {
  struct Row {
    uint32_t code;
    std::vector<uint32_t> words;
    const char* tail;
  };
  // Parameters are decoded per code. 0xFFFFFFFB as a print position is signed and gives -5; 0xFE03
  // as an alignment is two signed bytes, -2 and 3; 86400 as an RTC date is one day after the
  // printer's epoch, 02/01/2000. The leading 9 in the rows 0x6630 and 0x9130 is not printed: their
  // text comes from the second and third words.
  const std::vector<Row> rows = {
      {0x0013, {}, "Temperture,Fahr,-"},
      {0x0035, {0x20000}, "Print Enable,OFF,-"},
      {0x0112, {}, "Head Replacement,Color,Done"},
      {0x0113, {}, "Temperture,Centi,-"},
      {0x0192, {1, 1}, "Normal Cleaning,All Heads,-"},
      {0x0412, {}, "Head Replacement,White,Done"},
      {0x1030, {}, "Firmware Update (PC),-,-"},
      {0x1112, {}, "Head Replacement,Color,Cancel"},
      {0x1412, {}, "Head Replacement,White,Cancel"},
      {0x2013, {}, "Auto Job Delete,OFF,-"},
      {0x2113, {}, "Auto Job Delete,ON,-"},
      {0x3013, {3}, "Speaker Volume,3,-"},
      {0x3030, {86400}, "RTC Date,02/01/2000 00:00:00,-"},
      {0x3313, {}, "Auto Screen Erase Time,Not,-"},
      {0x3413, {}, "Auto Screen Erase Time,5,-"},
      {0x3513, {}, "Auto Screen Erase Time,10,-"},
      {0x3613, {}, "Auto Screen Erase Time,15,-"},
      {0x3713, {}, "Auto Screen Erase Time,30,-"},
      {0x4013, {12}, "AutoCleaning Interval,12,-"},
      {0x4113, {0xFFFFFFFF}, "Flushing Interval,-1,-"},
      {0x4213, {2}, "Flushing Volume,normal,-"},
      {0x4312, {0xFFFFFFFB}, "Print Position X,-5,-"},
      {0x4412, {7}, "Print Position Y,7,-"},
      {0x4413, {}, "AutoCleaning Timing,Before,-"},
      {0x4513, {}, "AutoCleaning Timing,After,-"},
      {0x5412, {0x1A2B, 0xFFFFFFFF}, "Maintenance Part,00001A2B,FFFFFFFF"},
      {0x5513, {}, "Menu TimeOut,1,-"},
      {0x5613, {}, "Menu TimeOut,3,-"},
      {0x5713, {}, "Menu TimeOut,5,-"},
      {0x6013, {}, "Low Temperture Mode,ON,-"},
      {0x6014, {0xC0A80102}, "IP Address (Menu),192.168.1.2,-"},
      {0x6030, {0x100}, "Firing adjusted,Color600,Reset"},
      {0x6113, {}, "Low Temperture Mode,OFF,-"},
      {0x6120, {}, "CR Speed adjusted,-,-"},
      {0x6212, {0x56312E30, 0x32000000}, "Firmware Update (USB),V1.02,-"},
      {0x6330, {0xFE03}, "White/Color Aligned,-2,3"},
      {0x6530, {0x0A000001}, "IP Address (PC),10.0.0.1,-"},
      {0x6630, {9, 1, 5}, "V-rating assigned,White,5"},
      {0x7013, {}, "Reciving Print,OFF,-"},
      {0x7113, {}, "Reciving Print,ON,-"},
      {0x7114, {4}, "Back Light,4,-"},
      {0x8014, {}, "Setting info Restore,-,-"},
      {0x9012, {}, "Print Direction,Auto,-"},
      {0x9013, {}, "Install Ink (Filter),Black,-"},
      {0x9112, {}, "Print Direction,BI-Dir,-"},
      {0x9113, {}, "Install Ink (Filter),Yellow,-"},
      {0x9130, {9, 3, 0xFFFFFFFC}, "Belt&Head corrented,3,-4"},
      {0x9212, {}, "Print Direction,Forward,-"},
      {0x9213, {}, "Install Ink (Filter),Cyan,-"},
      {0x9312, {}, "Print Direction,Backward,-"},
      {0x9313, {}, "Install Ink (Filter),Magenta,-"},
      {0x9413, {}, "Install Ink (Filter),White1,-"},
      {0x9513, {}, "Install Ink (Filter),White2,-"},
      {0x9613, {}, "Install Ink (Filter),White3,-"},
      {0x9713, {}, "Install Ink (Filter),White4,-"},
  };
  // The row index doubles as the seconds of the clock, so the table has to stay below 60 rows;
  // with 55 the last clock is 00:00:54. The check also catches a row lost in editing.
  ASSERT_EQ(rows.size(), 55u);
  LogBuilder log;
  std::string want = kMaintenanceHeader;
  for (size_t i = 0; i < rows.size(); ++i) {
    LogPayload p(0);
    // Word writes the high byte first. That is why 0x56312E30 followed by 0x32000000 is the text
    // V1.02 with its terminating zero when code 0x6212 reads the payload as characters.
    for (size_t k = 0; k < rows[i].words.size(); ++k) p.Word(4 * k, rows[i].words[k]);
    log.Entry(uint32_t(i), rows[i].code, 4, p);
    char clock[48];
    std::snprintf(clock, sizeof clock, "01/01/2000 00:00:%02zu,", i);
    want += clock + std::string(rows[i].tail) + "\r\n";
  }
  ASSERT_EQ(Pick(log), 0);
  EXPECT_EQ(Csv("events.csv"), want);
  EXPECT_EQ(Csv("status.csv"), kStatusHeader);  // events of type 4 make no status lines
}

// Checks the two lookups behind code 0x0192: the first word selects the cleaning name and the
// second the head group.
TEST_F(PrinterLogTest, CleaningTableAndHeadGroups) {
  // The list jumps from 15 to 19 because 16, 17 and 18 have no name. Entry i of this array belongs
  // to entry i of the names, so both must be changed together.
  const uint32_t kinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 19, 20};
  const char* names[] = {"Normal Cleaning",
                         "Powerful Cleaning",
                         "Super Cleaning",
                         "Auto Cleaning",
                         "White Ink Refilling (Normal)",
                         "White Ink Refilling (Powerful)",
                         "Closure Cleaning (Normal)",
                         "Install Ink (Initial)",
                         "White Head Cleaning",
                         "Install White Ink (Cleaning)",
                         "Tube Cleaning",
                         "Exhaust Cleaning (Small)",
                         "Exhaust Cleaning (Normal)",
                         "White Ink Circulation",
                         "Install Ink (Replacing Head)",
                         "Closure Cleaning (Cleaning Solution)",
                         "Install White Ink (Pause)"};
  // Groups count from 1, so entry 0 is group 1. The last entry stands for group 8, which has no
  // name and prints as unknown.
  const char* groups[] = {"All Heads", "All Color", "All White", "K", "MCY", "W1", "W2W3W4", "unknown"};
  LogBuilder log;
  std::string want = kMaintenanceHeader;
  for (size_t i = 0; i < std::size(kinds); ++i) {
    // The group cycles through 1 to 8 while the kind advances. For i = 7 that is kind 8 with group
    // 8, expected as "Install Ink (Initial),unknown"; for i = 8 the group is back at 1, All Heads.
    log.Event(uint32_t(i), 0x0192, {kinds[i], uint32_t(i % 8 + 1)});
    char line[128];
    std::snprintf(line, sizeof line, "01/01/2000 00:00:%02zu,%s,%s,-\r\n", i, names[i], groups[i % 8]);
    want += line;
  }
  // An unnamed kind drops the line altogether, unlike an unnamed group. These events share second
  // 40, later than all the expected lines, so a stray one would appear at the end of the file.
  for (uint32_t v : {0u, 16u, 17u, 18u, 21u}) log.Event(40, 0x0192, {v, 1});  // no line
  ASSERT_EQ(Pick(log), 0);
  EXPECT_EQ(Csv("events.csv"), want);
}

// The edge list, one small log each.
TEST_F(PrinterLogTest, EdgeCases) {
  // Each case names the CSV it looks at; the other two files are written as well but not compared.
  // The body leaves out the header, which the loop below adds according to the file name.
  struct Case {
    const char* name;
    std::function<void(LogBuilder&)> build;
    const char* csv;
    std::string body;  // after the header
  };
  // The alignment case has two events but one expected line: 0x6330 with 0x1000000 makes no line,
  // while 0x10000 prints Reset and a dash.
  const std::vector<Case> cases = {
      {"power on at 0", [](LogBuilder& l) { l.Event(0, log::kPowerOn); }, "status.csv",
       "01/01/2000 00:00:00,Power ON,-\r\n"},
      {"error bytes 12 34 56 78", [](LogBuilder& l) { l.Entry(5, 0x78563412, 1); }, "status.csv",
       "01/01/2000 00:00:05,Error,12345678\r\n"},
      {"cleaning 16 and 4 with group 9",
       [](LogBuilder& l) {
         // Kind 16 disappears, but kind 4 with the undefined group 9 stays and shows unknown, so
         // the expected text begins at second 2.
         l.Event(1, 0x0192, {16, 1}).Event(2, 0x0192, {4, 9});
       },
       "events.csv", "01/01/2000 00:00:02,Auto Cleaning,unknown,-\r\n"},
      {"firing White1200 -2",
       [](LogBuilder& l) {
         // Read high byte first, the leading 01 gives 1200, the next 01 gives White, and FE at the
         // top of the second word is the signed byte -2. With the second byte cleared, as in the
         // following case, the head becomes Color.
         l.Event(3, 0x6030, {0x01010000, 0xFE000000});
       },
       "events.csv", "01/01/2000 00:00:03,Firing adjusted,White1200,-2\r\n"},
      {"firing colour 1200 +5",
       [](LogBuilder& l) {
         l.Event(3, 0x6030, {0x01000000, 0x05000000});
       },
       "events.csv", "01/01/2000 00:00:03,Firing adjusted,Color1200,5\r\n"},
      {"alignment skipped and reset",
       [](LogBuilder& l) { l.Event(1, 0x6330, {0x1000000}).Event(2, 0x6330, {0x10000}); }, "events.csv",
       "01/01/2000 00:00:02,White/Color Aligned,Reset,-\r\n"},
      {"enable kinds",
       [](LogBuilder& l) {
         // The upper half of the word selects the text: 2 and 3 are Print Enable OFF and ON, 4 and
         // 5 are Menu Enable OFF and ON. The value 1 makes no line, so nothing is expected for
         // second 1.
         l.Event(1, 0x0035, {0x10000}).Event(2, 0x0035, {0x30000}).Event(3, 0x0035, {0x40000});
         l.Event(4, 0x0035, {0x50000});
       },
       "events.csv",
       Crlf({"01/01/2000 00:00:02,Print Enable,ON,-", "01/01/2000 00:00:03,Menu Enable,OFF,-",
             "01/01/2000 00:00:04,Menu Enable,ON,-"})},
      {"flushing volumes and V-rating heads",
       [](LogBuilder& l) {
         // Volumes 1 and 3 read less and more, and 0 is unknown but still listed. For 0x6630 the
         // second word is the head: 0 is Color and 7 is unknown, with the rating from the third
         // word printed either way.
         l.Event(1, 0x4213, {1}).Event(2, 0x4213, {3}).Event(3, 0x4213, {0});
         l.Event(4, 0x6630, {0, 0, 2}).Event(5, 0x6630, {0, 7, 2});
       },
       "events.csv",
       Crlf({"01/01/2000 00:00:01,Flushing Volume,less,-", "01/01/2000 00:00:02,Flushing Volume,more,-",
             "01/01/2000 00:00:03,Flushing Volume,unknown,-", "01/01/2000 00:00:04,V-rating assigned,Color,2",
             "01/01/2000 00:00:05,V-rating assigned,unknown,2"})},
      {"time 0xFFFFFFFF wraps to 1999", [](LogBuilder& l) { l.Event(0xFFFFFFFF, log::kPowerOff); }, "status.csv",
       "31/12/1999 23:59:59,Power OFF,-\r\n"},
      {"junk words between entries are skipped",
       [](LogBuilder& l) {
         // The raw piece is exactly four bytes, which keeps the following entries on the 4-byte
         // grid. With another length the second event could not be found, as the two-byte shift in
         // ExportCodesAndCutLogs shows.
         l.Junk(3).Event(1, log::kPowerOn).Raw({0x45, 0x64, 0x47, 0x00}).Junk(1).Event(2, log::kPowerOff);
       },
       "status.csv", Crlf({"01/01/2000 00:00:01,Power ON,-", "01/01/2000 00:00:02,Power OFF,-"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogBuilder log;
    c.build(log);
    ASSERT_EQ(Pick(log), 0);
    const std::string header = std::string(c.csv) == "status.csv" ? kStatusHeader : kMaintenanceHeader;
    EXPECT_EQ(Csv(c.csv), header + c.body);
  }
}

TEST_F(PrinterLogTest, RangesIncludeTheirBounds) {
  LogBuilder log;
  // Four moments around the bounds 10 and 20, each with a status event and a maintenance event, so
  // one conversion checks both lists just inside and just outside the range.
  for (uint32_t t : {9u, 10u, 20u, 21u}) log.Event(t, log::kPowerOn).Event(t, 0x2013);
  AddPrint(log, 1000);  // start 1000, end 4725
  log.Event(0xFFFFFFF0, log::kPowerOff);
  ASSERT_EQ(Pick(log, 10, 20), 0);
  EXPECT_EQ(Csv("status.csv"),
            std::string(kStatusHeader) + Crlf({"01/01/2000 00:00:10,Power ON,-", "01/01/2000 00:00:20,Power ON,-"}));
  EXPECT_EQ(Csv("events.csv"), std::string(kMaintenanceHeader) + Crlf({"01/01/2000 00:00:10,Auto Job Delete,OFF,-",
                                                                       "01/01/2000 00:00:20,Auto Job Delete,OFF,-"}));
  EXPECT_EQ(Csv("history.csv"), kHistoryHeader);

  // The print's own times are the bounds of the history.
  ASSERT_EQ(Pick(log, 1000, 4725), 0);
  EXPECT_NE(Csv("history.csv"), kHistoryHeader);
  // One second cut from either side removes the line: 1001 excludes the start and 4724 excludes
  // the end. A print has to lie wholly inside the range to be listed.
  ASSERT_EQ(Pick(log, 1001, 4725), 0);
  EXPECT_EQ(Csv("history.csv"), kHistoryHeader);
  ASSERT_EQ(Pick(log, 1000, 4724), 0);
  EXPECT_EQ(Csv("history.csv"), kHistoryHeader);

  // An end of 0 has no end: the last event (printer time 0xFFFFFFF0) is in.
  ASSERT_EQ(Pick(log, 0, 0), 0);
  EXPECT_NE(Csv("status.csv").find("Power OFF"), std::string::npos);
  // A range that excludes everything: header lines only.
  ASSERT_EQ(Pick(log, 5000, 6000), 0);
  EXPECT_EQ(Csv("status.csv"), kStatusHeader);
  EXPECT_EQ(Csv("events.csv"), kMaintenanceHeader);
  EXPECT_EQ(Csv("history.csv"), kHistoryHeader);
}

TEST_F(PrinterLogTest, LongPayloadsAndBadGroupsAreContained) {
  LogBuilder log;
  // A text of 250 bytes announced with 255: read past, kept up to 240.
  LogPayload text(250);
  // The letters repeat every 26 bytes, so a text cut at the wrong place or read from the wrong
  // offset differs from the expected one.
  for (size_t i = 0; i < 250; ++i) text.Byte(i, uint8_t('a' + i % 26));
  // The last argument overrides the announced length: 255 is stated where 250 bytes follow. The
  // power-on at second 6 checks that the parser still finds its way after this entry.
  log.Entry(1, 0x6212, 4, text, 255);
  // A layer group far outside the payload is ignored (resolution stays 0).
  log.Entry(2, log::kJobSettings, 4, JobSettings(1, 2).Word(60, 1000000));
  LogPayload layer(32);
  layer.Word(4, 40).Byte(16, 0x04).Byte(17, 0xB0);
  log.Entry(3, log::kLayerSettings, 4, layer);
  log.Event(4, log::kPrintStart, {1, 2}).Event(5, log::kPrintEnd);
  // The entry after the long one is still found.
  log.Event(6, log::kPowerOn);
  ASSERT_EQ(Pick(log), 0);
  const std::string events = Csv("events.csv");
  std::string kept;
  for (size_t i = 0; i < 240; ++i) kept += char('a' + i % 26);
  EXPECT_EQ(events, std::string(kMaintenanceHeader) + "01/01/2000 00:00:01,Firmware Update (USB)," + kept + ",-\r\n");
  const std::string history = Csv("history.csv");
  // The search starts at the ink columns and ends with ",OFF,0,", where the 0 is the resolution.
  // Had the layer of group 40 been applied, 1200 would stand there.
  EXPECT_NE(history.find(",0.098000,0.000000,0.098000,DTG,,Color Only,OFF,0,"), std::string::npos) << history;
  EXPECT_NE(Csv("status.csv").find("00:00:06,Power ON"), std::string::npos);
}

// The log's own texts go into the CSVs as fields: a platen or firmware text
// with a quote, a comma or a line end is quoted (quotes doubled), so every
// reader sees the fields that were written; a plain text keeps its bytes.
TEST_F(PrinterLogTest, LogTextsWithCsvSeparatorsAreQuoted) {
  const struct {
    const char* text;
    const char* field;
  } cases[] = {
      {"16x21", "16x21"},       {"\"16x21", "\"\"\"16x21\""}, {"16,21", "\"16,21\""},
      {"16\n21", "\"16\n21\""}, {"a\rb\"c", "\"a\rb\"\"c\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    LogBuilder log;
    LogPayload s = JobSettings(1, 2);
    // One text is used twice, as the platen in the job settings and as the firmware version at
    // second 5, so the history and the event list are held to the same quoting rule.
    s.Text(52, c.text);
    log.Entry(1, log::kJobSettings, 4, s).Entry(2, log::kJobName, 4, LogPayload(36).Text(4, "job"));
    log.Event(3, log::kPrintStart, {1, 2}).Event(4, log::kPrintEnd);
    log.Entry(5, 0x6212, 4, LogPayload(16).Text(0, c.text));
    ASSERT_EQ(Pick(log), 0);
    const std::string history = Csv("history.csv");
    // Text mode: the line end inside a field is written as CR LF too.
    const std::string field = platform::AddCrBeforeLf(c.field);
    // Searching with the neighbouring columns on both sides proves where the field begins and
    // ends; the bare text would also be found inside a wrongly quoted one.
    EXPECT_NE(history.find(",DTG," + field + ",Color Only,"), std::string::npos) << history;
    EXPECT_EQ(Csv("events.csv"),
              std::string(kMaintenanceHeader) + "01/01/2000 00:00:05,Firmware Update (USB)," + field + ",-\r\n");
  }
}

// A log named as a pipe nobody writes is refused at once, as a missing one is.
TEST_F(PrinterLogTest, ALogThatIsAPipeIsRefusedAtOnce) {
  const fs::path pipe = dir_ / "log.pipe";
  ASSERT_TRUE(qvtest::MakeFifo(pipe));
  const auto l = pipe.u16string(), h = P("history.csv"), s = P("status.csv"), m = P("events.csv");
  // Opening a pipe for reading normally blocks until a writer appears, so the call runs under a
  // time limit. An empty result means that the five seconds passed without an answer.
  const auto rc = qvtest::CallWithin(std::chrono::seconds(5), pipe, [&] {
    return service::PickLog(qvr800::kLogModel, l.c_str(), h.c_str(), s.c_str(), m.c_str(), 0, 0);
  });
  ASSERT_TRUE(rc.has_value()) << "PickLog waited on the pipe";
  const auto missing = P("none.bin");
  EXPECT_EQ(*rc, service::PickLog(qvr800::kLogModel, missing.c_str(), h.c_str(), s.c_str(), m.c_str(), 0, 0));
  EXPECT_LT(*rc, 0);
  // Both refused calls named a history file, and neither made it: the log has to be accepted
  // before an output is created.
  EXPECT_FALSE(fs::exists(dir_ / "history.csv"));
}

TEST_F(PrinterLogTest, ExportCodesAndCutLogs) {
  const auto l = P("log.bin"), h = P("history.csv"), s = P("status.csv"), m = P("events.csv");
  const std::u16string missing = (dir_ / "none" / "x.csv").u16string();
  const auto& model = qvr800::kLogModel;
  // The log does not exist yet in the fresh directory. A null path gets the same code on the next
  // line.
  EXPECT_EQ(service::PickLog(model, l.c_str(), h.c_str(), s.c_str(), m.c_str(), 0, 0), code::kPickLogOpen);
  EXPECT_EQ(service::PickLog(model, nullptr, h.c_str(), s.c_str(), m.c_str(), 0, 0), code::kPickLogOpen);

  // A marker off the 4-byte grid is no entry.
  LogBuilder off;
  // Two stray bytes push the event to offset 2, where it is not recognised. The log then has no
  // entry at all, and that is a parse error, not an empty result.
  off.Raw({0, 0}).Event(1, log::kPowerOn);
  off.Save(dir_ / "log.bin");
  EXPECT_EQ(service::PickLog(model, l.c_str(), h.c_str(), s.c_str(), m.c_str(), 0, 0), code::kPickLogParse);

  // An entry cut short at the end ends the parse; the ones before stay.
  LogBuilder cut;
  cut.Event(1, log::kPowerOn);
  cut.Entry(2, log::kPowerOff, 4, LogPayload(16));
  std::vector<uint8_t> bytes = cut.bytes();
  // Three bytes are taken from the 16-byte payload of the last entry, so its header is complete
  // but its data are not. The result still counts as success, with the power-on alone in the
  // status list.
  bytes.erase(bytes.end() - 3, bytes.end());
  std::ofstream(dir_ / "log.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // A null path and an empty one both mean that the CSV is not wanted. The checks for absent files
  // below also cover the failed calls above, which had named all three outputs.
  ASSERT_EQ(service::PickLog(model, l.c_str(), nullptr, s.c_str(), u"", 0, 0), 0);
  EXPECT_EQ(Csv("status.csv"), std::string(kStatusHeader) + "01/01/2000 00:00:01,Power ON,-\r\n");
  EXPECT_FALSE(fs::exists(dir_ / "history.csv"));
  EXPECT_FALSE(fs::exists(dir_ / "events.csv"));

  // The first file that cannot be made stops the export.
  fs::remove(dir_ / "status.csv");
  // The files are made in the order history, status, events. Putting the path in the missing
  // directory at each position in turn shows the code of that file and that the later ones are not
  // started.
  EXPECT_EQ(service::PickLog(model, l.c_str(), missing.c_str(), s.c_str(), m.c_str(), 0, 0), code::kPickLogHistory);
  EXPECT_FALSE(fs::exists(dir_ / "status.csv"));
  EXPECT_EQ(service::PickLog(model, l.c_str(), h.c_str(), missing.c_str(), m.c_str(), 0, 0), code::kPickLogStatus);
  EXPECT_FALSE(fs::exists(dir_ / "events.csv"));
  EXPECT_EQ(service::PickLog(model, l.c_str(), h.c_str(), s.c_str(), missing.c_str(), 0, 0), code::kPickLogEvents);
}

TEST_F(PrinterLogTest, TimesFollowTheLocalZone) {
  // Central European time with daylight saving: +1 in January, +2 in July.
  SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
  LogBuilder log;
  // 2000 is a leap year, so 182 days after 1 January is 1 July. Both events are at midnight UTC,
  // and the expected 01:00 and 02:00 show that the offset is taken for each event's date, not once
  // for the log.
  log.Event(0, log::kPowerOn).Event(182 * 86400, log::kPowerOff);
  ASSERT_EQ(Pick(log), 0);
  EXPECT_EQ(Csv("status.csv"),
            std::string(kStatusHeader) + Crlf({"01/01/2000 01:00:00,Power ON,-", "01/07/2000 02:00:00,Power OFF,-"}));
  // Times outside the supported range, negative or too far ahead, give a dash instead of a date.
  EXPECT_EQ(log::UnixTimeText(-1), "-");
  EXPECT_EQ(log::UnixTimeText(32535244800), "-");
}

// Every writer of the service exports answers its failure code for a file it
// cannot write: a full disk (the data fail at the write or the close), a
// device, and a path under a regular file (the open fails, even for root).
TEST_F(PrinterLogTest, EveryWriterAnswersItsCodeForAFileItCannotWrite) {
  LogBuilder log;
  log.Event(1, log::kPowerOn);
  log.Save(dir_ / "log.bin");
  const std::u16string l = P("log.bin"), good = P("good.csv");
  // The temporary stream closes at the end of the statement. This regular file later serves as the
  // parent in plain/x.csv, a path that cannot be opened whatever the rights of the user.
  std::ofstream(dir_ / "plain") << "x";
  static const service::StatusCsvField kTable[] = {{"Fatal Error", 0, service::StatusCsvFormat::kHex, 2, 2}, {}};
  const uint8_t block[4] = {1, 2, 3, 4};
  // Wraps each writer as a call that takes just the target path, with the codes expected when the
  // data do not fit and when the file cannot be opened. The identifier text tells the two apart,
  // -2 and -1; the others use one code for both.
  struct Writer {
    const char* what;
    std::function<int32_t(const std::u16string&)> write;
    int32_t full, unopenable;
    bool alone = true;  // the only file written (the full-disk case): not after other CSVs, not an append
  } writers[] = {
      {"print history CSV",
       [&](const std::u16string& t) {
         return service::PickLog(qvr800::kLogModel, l.c_str(), t.c_str(), nullptr, nullptr, 0, 0);
       },
       code::kPickLogHistory, code::kPickLogHistory},
      {"status CSV",
       [&](const std::u16string& t) {
         // The history goes to a writable file so that the export gets as far as the status CSV.
         // The next writer sends history and status to the same good.csv, whose content is not
         // examined.
         return service::PickLog(qvr800::kLogModel, l.c_str(), good.c_str(), t.c_str(), nullptr, 0, 0);
       },
       code::kPickLogStatus, code::kPickLogStatus, false},
      {"event CSV",
       [&](const std::u16string& t) {
         return service::PickLog(qvr800::kLogModel, l.c_str(), good.c_str(), good.c_str(), t.c_str(), 0, 0);
       },
       code::kPickLogEvents, code::kPickLogEvents, false},
      {"status table CSV",
       [&](const std::u16string& t) { return service::WriteStatusTableCsv(t, false, block, sizeof block, kTable); },
       service::kCsvNotOpened, service::kCsvNotOpened},
      {"status table CSV appended",
       [&](const std::u16string& t) { return service::WriteStatusTableCsv(t, true, block, sizeof block, kTable); },
       service::kCsvNotOpened, service::kCsvNotOpened, false},
      {"identifier text", [](const std::u16string& t) { return service::WriteTextToFile(t, "QV123"); }, -2, -1},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.what);
    // A device is no output file (an append to it fails at the write).
    EXPECT_EQ(w.write(u"/dev/full"), w.unopenable);
    ASSERT_TRUE(fs::is_character_file("/dev/full"));  // never removed or replaced
    if (w.alone) {
      {
        // The limit of one byte stands in for the full disk. It lasts to the end of this inner
        // block, because the successful write further down would fail under it as well.
        qvtest::ScopedFileSizeLimit disk(1);
        EXPECT_EQ(w.write(P("full.csv")), w.full);
      }
      // A failed write must not leave a partial file behind.
      EXPECT_FALSE(fs::exists(dir_ / "full.csv"));
    }
    EXPECT_EQ(w.write(P("plain/x.csv")), w.unopenable);
    // The same writer succeeds on an ordinary path, so the codes above come from the targets and
    // not from a bad log or table.
    EXPECT_EQ(w.write(P("written.csv")), 0);
    EXPECT_TRUE(fs::is_regular_file(dir_ / "written.csv"));
    // The next writer must start without this file, above all the appending one, which is thereby
    // also shown to create a file that is not there.
    fs::remove(dir_ / "written.csv");
  }
}

// A CSV named as the log it is picked from (by the same name or a "./"
// detour) is refused with that CSV's code and the log keeps its bytes; a
// read-only CSV is refused and kept; a CSV reached through a symbolic link is
// written where the link points and the link stays.
TEST_F(PrinterLogTest, ACsvNeverReplacesTheLogOrAReadOnlyFileAndWritesThroughALink) {
  LogBuilder log;
  AddPrint(log, 1000);
  log.Save(dir_ / "log.bin");
  const std::string bytes = Slurp(dir_ / "log.bin");
  // The detour t/../log.bin resolves only if the directory t exists. Its spelling differs from the
  // log's path, so comparing the two names as text would not detect that they are one file.
  fs::create_directories(dir_ / "t");
  const std::u16string l = P("log.bin"), good = P("good.csv");
  for (const std::u16string& csv : {P("log.bin"), P("t/../log.bin")}) {
    EXPECT_EQ(service::PickLog(qvr800::kLogModel, l.c_str(), csv.c_str(), nullptr, nullptr, 0, 0),
              code::kPickLogHistory);
    // The history goes to good.csv first, so the clash arises at the status file and must be
    // reported with the status code. The events call below does the same one step later.
    EXPECT_EQ(service::PickLog(qvr800::kLogModel, l.c_str(), good.c_str(), csv.c_str(), nullptr, 0, 0),
              code::kPickLogStatus);
    EXPECT_EQ(service::PickLog(qvr800::kLogModel, l.c_str(), good.c_str(), good.c_str(), csv.c_str(), 0, 0),
              code::kPickLogEvents);
    // Checked after all three refusals, since an output opened for writing would have truncated
    // the log before any comparison.
    EXPECT_EQ(Slurp(dir_ / "log.bin"), bytes);
  }
  std::ofstream(dir_ / "kept.csv") << "kept";
  fs::permissions(dir_ / "kept.csv", fs::perms::owner_read);
  const std::u16string kept = P("kept.csv");
  EXPECT_EQ(service::PickLog(qvr800::kLogModel, l.c_str(), kept.c_str(), nullptr, nullptr, 0, 0),
            code::kPickLogHistory);
  EXPECT_EQ(Csv("kept.csv"), "kept");

  std::ofstream(dir_ / "real.csv") << "old";
  // The target is relative and is resolved from the link's own directory, so it means the real.csv
  // beside it.
  fs::create_symlink("real.csv", dir_ / "link.csv");
  const std::u16string link = P("link.csv");
  ASSERT_EQ(service::PickLog(qvr800::kLogModel, l.c_str(), link.c_str(), nullptr, nullptr, 0, 0), 0);
  // Replacing the target by renaming a finished file over it would turn the link into a regular
  // file. The header found in real.csv, in place of "old", shows that the data went through the
  // link.
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.csv"));
  EXPECT_EQ(Csv("real.csv").substr(0, 7), "#clock,");
}

}  // namespace
}  // namespace qv::modelapi::test
