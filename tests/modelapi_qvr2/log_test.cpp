// QVR2PickLog through QVR2Api.so over logs made by the log builder: golden
// CSVs (TZ=UTC, CR LF), the record rules as one table of cases, and QVR2's
// maintenance lines compared with the list the printer documents.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "QVR2Api.h"
#include "log_builder.h"
#include "model_test_support.h"
#include "modelapi/codes.h"
#include "qvr2/qvr2_services.h"

namespace {

namespace fs = std::filesystem;
namespace code = qv::modelapi::code;
using qvtest::LogBuilder;
using qvtest::LogPayload;
using qvtest::Slurp;

// These three codes are written as payload records at level 4, in the order settings, mode table,
// name. The four codes below them are written as events that carry plain words.
constexpr uint32_t kJobSettings = 4496, kModeTable = 4752, kJobName = 2192;
constexpr uint32_t kStart = 145, kPurge = 146, kEnd = 401, kStop = 657;

// Puts a CR before each LF, so expected text must be written with bare LF; text that already holds
// CR LF would end up with two CRs.
std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Splits on LF and drops one trailing CR from each line. A final line end adds no empty entry, and
// an empty file gives an empty list.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// Splits at every comma without regard to quotes, so it suits only rows whose job name holds no
// comma. An empty last field is dropped too, which the check for 31 columns would reveal.
std::vector<std::string> Columns(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string c; std::getline(in, c, ',');) out.push_back(c);
  return out;
}

// Compared byte for byte in the golden test, so its spellings must match what the export writes.
// It has 31 columns, and historyColumn counts them from 0: 7 is inkCMYK, 8 inkW, 13 the resolution
// and 26 double.
const char kHistoryHeader[] =
    "#clock,name,time,purgeK,purgeMCY,purgeW1,purgeW234,inkCMYK,inkW,inkAll,machine,platen,select ink,resoltion,"
    "highlight,mask,blackink,multipass,minwhite,transcolor,choke,pause,saturation,brightness,constrast,volume,double,"
    "uni-direction,temperture,humidity,create";

// Job settings of one job: keys, and the fields of the history row.
LogPayload JobSettings(uint32_t key1, uint32_t key2, size_t length = 196) {
  LogPayload p(length);
  // The start event has to carry this same key pair for the job to be recognised; a job whose
  // first key is 0 gets no history row.
  p.Word(0, key1).Word(4, key2);
  p.Byte(10, 1).Byte(11, 1);  // Color+White
  p.Text(52, "16x21");
  // With the colour ink word left at 0, these dots supply the volume: 1000000 dots come out as
  // 0.076000 in the golden row.
  p.Word(60, 1000000);    // colour dots
  // This date counts seconds from 1970 and prints as 13/09/2020 12:26:40, whereas the clocks of
  // the log records count from the start of 2000.
  p.Le(158, 1600000000);  // create
  // Byte order and column order differ, so the values are chosen to tell fields apart: 3, 4 and 5
  // here and the 7 at byte 184 appear in the golden row as saturation 3, brightness 7, contrast 4
  // and volume 5.
  p.Byte(162, 3).Byte(163, 4).Byte(164, 5).Byte(166, 1).Byte(167, 0).Byte(169, 2).Byte(171, 6);
  p.Byte(172, 1).Byte(173, 0x12).Byte(174, 0x34).Byte(175, 0x56);
  p.Byte(177, 2).Byte(178, 2).Byte(184, 7).Byte(185, 8);
  if (length >= 196) p.Word(188, 250);  // white ink in hundredths; colour ink 0
  // Brings the record to exactly the requested length whatever the setters wrote, so that a test
  // can pass 195 or 255 and get just that.
  p.bytes.resize(length);
  return p;
}

// A mode-table record selecting entry n (resolution 1200, multipass, pause, 30).
LogPayload ModeTable(uint32_t n, size_t length = 244) {
  LogPayload p(length);
  // Bytes 4 to 7 name the selected entry, and entry n occupies the 16 bytes from 16 * n. Entry 14
  // therefore covers 224 to 239 and fits the default 244 bytes, while entry 15 begins at 240.
  p.Word(4, n);
  // The entry is written as far as the payload goes.
  const size_t at = 16 * size_t(n);
  // Entry 0's bytes 4 to 7 are n itself.
  p.Byte(at, 0x04).Byte(at + 1, 0xB0);
  // Entry 0 starts at byte 0, so these offsets would overwrite the selector stored in bytes 4 to 7
  // and the record would no longer select entry 0.
  if (n != 0) p.Byte(at + 4, 1).Byte(at + 5, 1).Byte(at + 6, 30);
  // Cuts the entry where the payload ends. At length 230 entry 14 keeps its two resolution bytes
  // but loses the rest, and the test expects resolution 0: a partly present entry is not used.
  p.bytes.resize(length);
  return p;
}

LogPayload JobName(const char* name) { return LogPayload(36).Text(4, name); }

// Appends a complete job: settings at t, mode table at t + 1, optional name at t + 2, start at t +
// 10, two purges, and the end `seconds` after the start. The end is written last, so with a short
// duration its clock lies before those of the purges.
LogBuilder& Job(LogBuilder& b, uint32_t t, uint32_t k1, uint32_t k2, const char* name, uint32_t seconds) {
  b.Entry(t, kJobSettings, 4, JobSettings(k1, k2)).Entry(t + 1, kModeTable, 4, ModeTable(2));
  // A null name leaves the record out altogether, which turns the job into a test print without a
  // history row.
  if (name) b.Entry(t + 2, kJobName, 4, JobName(name));
  b.Event(t + 10, kStart, {k1, k2}).Event(t + 20, kPurge, {4, 1}).Event(t + 30, kPurge, {4, 5});
  return b.Event(t + 10 + seconds, kEnd, {0, 0, 25, 40});
}

class Qvr2PickLog : public ::testing::Test {
 protected:
  // The expected clocks are literal UTC text, so the zone is fixed before each test rather than
  // taken from the machine.
  void SetUp() override { qvtest::SetZone("UTC0"); }

  // Picks the three CSVs of a log; each is empty when the export fails.
  int32_t Pick(const LogBuilder& log, int64_t from = 0, int64_t to = 0) {
    // With both bounds 0 the tests expect records of any time to be picked; otherwise both bounds
    // are inclusive.
    return qvtest::PickLogIn(&QVR2PickLog, dir_, log, from, to, "h.csv", "s.csv", "m.csv");
  }
  // A missing or empty file and one with nothing but a header all give an empty list, so check the
  // result of Pick before relying on an empty result.
  std::vector<std::string> Csv(const char* name) const {
    std::vector<std::string> lines = Lines(Slurp(dir_ / name));
    if (!lines.empty()) lines.erase(lines.begin());  // the header
    return lines;
  }

  // Must stay declared before dir_, which is a reference initialised from this member; members are
  // initialised in declaration order.
  qvtest::TestFolder folder_{"qv-qvr2log-"};
  const fs::path& dir_ = folder_.path();
};

TEST_F(Qvr2PickLog, GoldenCsvs) {
  LogBuilder log;
  // The start falls at 1010 and the end at 1010 + 3725 = 4735, which is 01:18:55 on the clock and
  // 01:02:05 as duration. The quotes in the name check that CSV quoting doubles them.
  Job(log, 1000, 0x11, 0x22, "say \"hi\"", 3725);
  Job(log, 5000, 0x33, 0x44, nullptr, 5);  // no job name: no history line
  // Junk between records must not stop the reading: the records added after it still appear in the
  // expected files.
  log.Junk(3);
  LogPayload error(0);
  // These clocks are earlier than those of the jobs already in the log, yet their rows come first
  // in the status CSV, so the output follows the clock and not the log order. The code prints
  // lowest byte first, 0x12345678 as 78563412, and levels 2 and 3 become Error and Warning.
  log.Entry(100, 0x12345678, 2, error).Entry(101, 0x0A0B0C0D, 3, error).Event(102, 256).Event(103, 512);
  log.Event(104, 5120).Event(105, kStop).Entry(106, 0x1111, 5, error);  // level 5: no status entry
  // For 26144 the second word picks the side, 1 being White, and the third is the value, 9.
  log.Event(200, 402, {1, 2}).Event(201, 48, {0x30000}).Event(202, 26144, {0, 1, 9});
  log.Entry(203, 25106, 4, LogPayload(0).Text(0, "fw-2.1"));
  ASSERT_EQ(Pick(log), 0);

  // The row carries the clock of the job's end, not its start. The total ink is the sum of the two
  // volumes before it, 0.076 + 2.5 = 2.576.
  EXPECT_EQ(Slurp(dir_ / "h.csv"),
            Crlf(std::string(kHistoryHeader) +
                 "\n01/01/2000 01:18:55,\"say \"\"hi\"\"\",01:02:05,1,2,1,1,0.076000,2.500000,2.576000,QVR-268,16x21,"
                 "Color+White,1200,6,2,ON,ON,8,0x123456,2,ON,3,7,4,5,2,ON,25,40,13/09/2020 12:26:40\n"));
  EXPECT_EQ(Slurp(dir_ / "s.csv"), Crlf("#clock,status,parameter\n"
                                        "01/01/2000 00:01:40,Error,78563412\n"
                                        "01/01/2000 00:01:41,Warning,0D0C0B0A\n"
                                        "01/01/2000 00:01:42,Power ON,-\n"
                                        "01/01/2000 00:01:43,Power OFF,-\n"
                                        "01/01/2000 00:01:44,Idle,Init\n"
                                        "01/01/2000 00:01:45,Idle,Stop\n"
                                        "01/01/2000 00:16:50,Print,\"say \"\"hi\"\"\"\n"
                                        "01/01/2000 01:18:55,Idle,End\n"
                                        "01/01/2000 01:23:30,Test Print,-\n"
                                        "01/01/2000 01:23:35,Idle,End\n"));
  EXPECT_EQ(Slurp(dir_ / "m.csv"), Crlf("#clock,status,parameter1,parameter2\n"
                                        "01/01/2000 00:03:20,Normal Cleaning,All Color,-\n"
                                        "01/01/2000 00:03:21,Print Enable,ON,-\n"
                                        "01/01/2000 00:03:22,V-rating assigned,White,9\n"
                                        "01/01/2000 00:03:23,Firmware Update (USB),fw-2.1,-\n"));
}

TEST_F(Qvr2PickLog, RecordRules) {
  struct Case {
    const char* name;
    std::function<void(LogBuilder&)> log;
    const char* csv;
    std::function<void(const std::vector<std::string>&)> check;
    int64_t from = 0, to = 0;
  };
  // Builds a checker for one field of a history that must have exactly one row. The ASSERTs leave
  // just the checker, which is enough to keep the indexing below them in range.
  const auto historyColumn = [](size_t column, const char* value) {
    return [=](const std::vector<std::string>& lines) {
      ASSERT_EQ(lines.size(), 1u);
      const auto c = Columns(lines[0]);
      ASSERT_EQ(c.size(), 31u);
      EXPECT_EQ(c[column], value);
    };
  };
  const auto lines = [](std::vector<std::string> expected) {
    return [=](const std::vector<std::string>& got) { EXPECT_EQ(got, expected); };
  };
  // Builds a log with one short job. The mode argument may be omitted; the fold then writes no
  // mode table. When given, it goes before the name record, because one that comes after the name
  // has no effect.
  const auto job = [](uint32_t seconds, auto&& settings, auto&&... mode) {
    return [=](LogBuilder& b) {
      b.Entry(10, kJobSettings, 4, settings);
      (b.Entry(11, kModeTable, 4, mode), ...);
      b.Entry(12, kJobName, 4, JobName("j")).Event(20, kStart, {1, 2}).Event(20 + seconds, kEnd);
    };
  };
  // Each case names the CSV it inspects and may set time bounds. Among the values, alignment word
  // 0xFE03 is read as two signed bytes, giving -2 and 3.
  const std::vector<Case> cases = {
      {"jobs without a name record: no history, a test print", [](LogBuilder& b) { Job(b, 10, 1, 2, nullptr, 5); },
       "h.csv", lines({})},
      {"a zero key never opens a summary",
       [](LogBuilder& b) {
         // Name, start, purge and end are all present, so the zero first key is the one reason for
         // the missing history row.
         b.Entry(10, kJobSettings, 4, JobSettings(0, 2)).Entry(11, kJobName, 4, JobName("j"));
         b.Event(20, kStart, {0, 2}).Event(21, kPurge, {4, 1}).Event(22, kEnd);
       },
       "h.csv", lines({})},
      {"its start is a test print",
       [](LogBuilder& b) {
         b.Event(20, kStart, {0, 2});
       },
       "s.csv", lines({"01/01/2000 00:00:20,Test Print,-"})},
      {"bounds included", [](LogBuilder& b) { b.Event(10, 256).Event(20, 512).Event(21, 5120); }, "s.csv",
       lines({"01/01/2000 00:00:10,Power ON,-", "01/01/2000 00:00:20,Power OFF,-"}), 10, 20},
      {"the whole range", [](LogBuilder& b) { b.Event(0, 256).Event(0x7FFFFFFF, 512); }, "s.csv",
       lines({"01/01/2000 00:00:00,Power ON,-", "19/01/2068 03:14:07,Power OFF,-"}), 0, 32535244799},
      {"cleaning 16 and enable 0x10000 write nothing",
       [](LogBuilder& b) {
         // Cleaning kind 16 and word 0x10000 leave no row, while the third record shows that
         // reading goes on and that an unlisted second word, 9, prints as unknown.
         b.Event(1, 402, {16, 1}).Event(2, 48, {0x10000}).Event(3, 402, {19, 9});
       },
       "m.csv", lines({"01/01/2000 00:00:03,Closure Cleaning (Cleaning Solution),unknown,-"})},
      {"alignment: bit 24 nothing, bit 16 reset",
       [](LogBuilder& b) { b.Event(1, 25376, {0x1000000}).Event(2, 25376, {0x10000}).Event(3, 25376, {0xFE03}); },
       "m.csv",
       lines({"01/01/2000 00:00:02,White/Color Aligned,Reset,-", "01/01/2000 00:00:03,White/Color Aligned,-2,3"})},
      {"firing: White1200 and Color600",
       [](LogBuilder& b) {
         // The adjustment is a signed byte at the top of the second word: 0xFE000000 gives -2, and
         // 0 gives 0.
         b.Event(1, 24608, {0x01010000, 0}).Event(2, 24608, {0, 0xFE000000});
       },
       "m.csv",
       lines({"01/01/2000 00:00:01,Firing adjusted,White1200,0", "01/01/2000 00:00:02,Firing adjusted,Color600,-2"})},
      {"no colour ink and no dots", job(5, LogPayload(196).Word(0, 1).Word(4, 2)), "h.csv",
       historyColumn(7, "0.000000")},
      {"white ink 250", job(5, JobSettings(1, 2)), "h.csv", historyColumn(8, "2.500000")},
      {"a 195-byte payload has no ink volumes", job(5, JobSettings(1, 2, 195)), "h.csv", historyColumn(8, "0.000000")},
      {"entry 0 of the mode table", job(5, JobSettings(1, 2), ModeTable(0).Byte(0, 0x02).Byte(1, 0x58)), "h.csv",
       historyColumn(13, "600")},
      {"entry 14 fits the area", job(5, JobSettings(1, 2), ModeTable(14)), "h.csv", historyColumn(26, "2")},
      {"entry 15 lies past the area", job(5, JobSettings(1, 2), ModeTable(15, 255)), "h.csv", historyColumn(13, "0")},
      {"entry 14 of a shorter payload", job(5, JobSettings(1, 2), ModeTable(14, 230)), "h.csv", historyColumn(13, "0")},
      {"a mode table after the name changes nothing",
       [](LogBuilder& b) {
         b.Entry(10, kJobSettings, 4, JobSettings(1, 2)).Entry(11, kJobName, 4, JobName("j"));
         b.Entry(12, kModeTable, 4, ModeTable(2)).Event(20, kStart, {1, 2}).Event(25, kEnd);
       },
       "h.csv", historyColumn(13, "0")},
      {"a 255-byte payload is read past; the next record counts",
       [](LogBuilder& b) {
         LogPayload p = JobSettings(1, 2, 255);
         // Ink words are in hundredths, so 150 prints as 1.500000. The settings still hold 1000000
         // dots, so this also shows that a colour ink word takes the place of the volume worked
         // out from dots.
         p.Word(192, 150).Byte(250, 0xFF);  // colour ink; a byte beyond the area
         b.Entry(10, kJobSettings, 4, p).Entry(12, kJobName, 4, JobName("j")).Event(20, kStart, {1, 2});
         b.Event(30, kEnd);
       },
       "h.csv", historyColumn(7, "1.500000")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogBuilder b;
    c.log(b);
    // Stops the whole test on a failed export; otherwise the cases that expect no lines would pass
    // on an empty file.
    ASSERT_EQ(Pick(b, c.from, c.to), 0);
    c.check(Csv(c.csv));
  }
}

TEST_F(Qvr2PickLog, ResultCodes) {
  const std::u16string missing = (dir_ / "none.bin").u16string(), out = (dir_ / "x.csv").u16string();
  EXPECT_EQ(QVR2PickLog(missing.c_str(), out.c_str(), nullptr, nullptr, 0, 0), code::kPickLogOpen);
  LogBuilder junk;
  // Junk alone holds no record, so the file opens but gives the parse code rather than the open
  // code.
  junk.Junk(8);
  junk.Save(dir_ / "junk.bin");
  const std::u16string j = (dir_ / "junk.bin").u16string();
  EXPECT_EQ(QVR2PickLog(j.c_str(), out.c_str(), nullptr, nullptr, 0, 0), code::kPickLogParse);
  LogBuilder log;
  log.Event(1, 256);
  log.Save(dir_ / "log.bin");
  // The folder "no" is never created, so a CSV at this path cannot be opened for writing.
  const std::u16string l = (dir_ / "log.bin").u16string(), bad = (dir_ / "no" / "x.csv").u16string();
  EXPECT_EQ(QVR2PickLog(l.c_str(), bad.c_str(), nullptr, nullptr, 0, 0), code::kPickLogHistory);
  EXPECT_EQ(QVR2PickLog(l.c_str(), u"", bad.c_str(), nullptr, 0, 0), code::kPickLogStatus);
  // A null path skips that CSV. The status CSV is written before the maintenance one fails, and
  // the check below expects it to remain.
  EXPECT_EQ(QVR2PickLog(l.c_str(), nullptr, out.c_str(), bad.c_str(), 0, 0), code::kPickLogEvents);
  EXPECT_TRUE(fs::exists(dir_ / "x.csv"));
}

// Every maintenance line the printer documents, code by code.
TEST_F(Qvr2PickLog, MaintenanceTableAsDocumented) {
  // The 60 rows cover 54 codes, since 48, 402, 16915 and 26144 appear more than once. Code 25106,
  // tested in GoldenCsvs, makes up the 55 that the size check at the end expects; a new code needs
  // a row here and a new count there.
  const struct {
    uint32_t code;
    std::vector<uint32_t> words;
    const char* line;  // after the clock
  } rows[] = {
      {19, {}, "Temperture,Fahr,-"},
      {48, {0x20000}, "Print Enable,OFF,-"},
      {48, {0x30000}, "Print Enable,ON,-"},
      {48, {0x40000}, "Menu Enable,OFF,-"},
      {48, {0x50000}, "Menu Enable,ON,-"},
      {274, {}, "Head Replacement,Color,Done"},
      {275, {}, "Temperture,Centi,-"},
      {402, {2, 3}, "Powerful Cleaning,All White,-"},
      {402, {20, 7}, "Install White Ink (Pause),W2W3W4,-"},
      {1042, {}, "Head Replacement,White,Done"},
      {4128, {}, "Firmware Update (PC),-,-"},
      {4370, {}, "Head Replacement,Color,Cancel"},
      {5138, {}, "Head Replacement,White,Cancel"},
      {8211, {}, "Auto Job Delete,OFF,-"},
      {8467, {}, "Auto Job Delete,ON,-"},
      {12307, {7}, "Speaker Volume,7,-"},
      {12320, {86400}, "RTC Date,02/01/2000 00:00:00,-"},
      {13075, {}, "Auto Screen Erase Time,Not,-"},
      {13331, {}, "Auto Screen Erase Time,5,-"},
      {13587, {}, "Auto Screen Erase Time,10,-"},
      {13843, {}, "Auto Screen Erase Time,15,-"},
      {14099, {}, "Auto Screen Erase Time,30,-"},
      {16403, {3}, "AutoCleaning Interval,3,-"},
      {16659, {4}, "Flushing Interval,4,-"},
      {16915, {2}, "Flushing Volume,normal,-"},
      {16915, {9}, "Flushing Volume,unknown,-"},
      {17170, {5}, "Print Position X,5,-"},
      {17426, {6}, "Print Position Y,6,-"},
      {17427, {}, "AutoCleaning Timing,Before,-"},
      {17683, {}, "AutoCleaning Timing,After,-"},
      {21522, {0xA, 0xB}, "Maintenance Part,0000000A,0000000B"},
      {21779, {}, "Menu TimeOut,1,-"},
      {22035, {}, "Menu TimeOut,3,-"},
      {22291, {}, "Menu TimeOut,5,-"},
      {24595, {}, "Low Temperture Mode,ON,-"},
      {24851, {}, "Low Temperture Mode,OFF,-"},
      {24596, {0xC0A80102}, "IP Address (Menu),192.168.1.2,-"},
      {25888, {0x0A000001}, "IP Address (PC),10.0.0.1,-"},
      {24608, {0x100}, "Firing adjusted,Color600,Reset"},
      {24864, {}, "CR Speed adjusted,-,-"},
      {25376, {0x0102}, "White/Color Aligned,1,2"},
      {26144, {0, 0, 4}, "V-rating assigned,Color,4"},
      {26144, {0, 2, 4}, "V-rating assigned,unknown,4"},
      {28691, {}, "Reciving Print,OFF,-"},
      {28947, {}, "Reciving Print,ON,-"},
      {28948, {8}, "Back Light,8,-"},
      {32788, {}, "Setting info Restore,-,-"},
      {36882, {}, "Print Direction,Auto,-"},
      {37138, {}, "Print Direction,BI-Dir,-"},
      {37394, {}, "Print Direction,Forward,-"},
      {37650, {}, "Print Direction,Backward,-"},
      {36883, {}, "Install Ink (Filter),Black,-"},
      {37139, {}, "Install Ink (Filter),Yellow,-"},
      {37395, {}, "Install Ink (Filter),Cyan,-"},
      {37651, {}, "Install Ink (Filter),Magenta,-"},
      {37907, {}, "Install Ink (Filter),White1,-"},
      {38163, {}, "Install Ink (Filter),White2,-"},
      {38419, {}, "Install Ink (Filter),White3,-"},
      {38675, {}, "Install Ink (Filter),White4,-"},
      {36896, {3, 4}, "Belt&Head corrented,3,4"},
  };
  LogBuilder log;
  uint32_t t = 0;
  for (const auto& r : rows) {
    LogPayload p(0);
    for (size_t i = 0; i < r.words.size(); ++i) p.Word(4 * i, r.words[i]);
    // One record per second, so the row index is also the expected clock and the output keeps the
    // order of the table.
    log.Entry(t++, r.code, 4, p);
  }
  ASSERT_EQ(Pick(log), 0);
  const auto got = Csv("m.csv");
  // Must be an ASSERT, because the loop indexes rows by the position of each output line.
  ASSERT_EQ(got.size(), std::size(rows));
  // The expected clock is built from seconds 0 to 59 alone, just enough for the 60 rows; a further
  // row would need the minute worked out as well.
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(got[i], "01/01/2000 00:00:" + std::string(i < 10 ? "0" : "") + (i < 60 ? std::to_string(i) : "") + "," +
                          rows[i].line)
        << rows[i].code;
  // The codes the table lists, and no more, write lines.
  EXPECT_EQ(qv::modelapi::qvr2::LogModel().maintenance.size(), 55u);
}

}  // namespace
