// QVR5SPPickLog and QVR5PickLog through their libraries: logs built entry by
// entry (wide and standard details, counted ends and stops, the QVR-5
// maintenance codes), converted into the three CSV lists and compared with
// golden text (TZ=UTC unless a case sets a zone, CR LF).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "log_builder.h"
#include "model_test_support.h"

namespace {

namespace fs = std::filesystem;
using qvtest::Crlf;
using qvtest::LogBuilder;
using qvtest::LogPayload;
using qvtest::SetZone;
using qvtest::Slurp;

// Entry codes as they stand in the log. AddTo writes the four settings and name entries ahead of
// kStart. kEnd and kStop are the older end and stop, while the counted forms come from qvtest.
constexpr uint32_t kDetail = 4496, kLayers = 4752, kMethod = 5264, kName = 2192, kStart = 145, kPurge = 146, kEnd = 401,
                   kStop = 657;
constexpr const char* kStatusHeader = "#clock,status,parameter\r\n";
constexpr const char* kMaintenanceHeader = "#clock,status,parameter1,parameter2\r\n";

using qvtest::PickLogFn;

// One library under test. Each test of the fixture runs once per entry of kModels, and orgr picks
// the expectation where the two models differ.
struct Model {
  const char* name;
  const char* library;
  const char* symbol;
  bool orgr;  // the history shows the orange and green inks
  // Compared byte for byte and also the source of the column lookup in SetUp, so its spelling
  // (resoltion, temperture) has to stay as the library writes it. The QVR5 header has no
  // purgeORGR, subink, colormode or nonbleed.
  const char* header;
};

const Model kModels[] = {
    {"QVR5SP", QV_QVR5SP_LIBRARY, "QVR5SPPickLog", true,
     "#clock,name,time,purgeColor,purgeWhite,purgeORGR,inkColor,inkWhite,inkAll,machine,print method,platen,"
     "select ink,subink,resoltion,highlight,mask,blackink,multipass,minwhite,transcolor,choke,pause,saturation,"
     "brightness,constrast,volume,double,colormode,ecomode,nonbleed,uni-direction,temperture,humidity,create\r\n"},
    {"QVR5", QV_QVR5_LIBRARY, "QVR5PickLog", false,
     "#clock,name,time,purgeColor,purgeWhite,inkColor,inkWhite,inkAll,machine,print method,platen,select ink,"
     "resoltion,highlight,mask,blackink,multipass,minwhite,transcolor,choke,pause,saturation,brightness,constrast,"
     "volume,double,ecomode,uni-direction,temperture,humidity,create\r\n"},
};

// Cuts text at each separator. With "," the last piece is kept even when empty, so "a," gives two
// fields and a row keeps its column count. With a line end, text after the last one counts only if
// there is some, so "x\r\n" gives one line and "" gives none. Quotes are not understood: a name
// with a comma would shift the columns after it.
std::vector<std::string> Split(const std::string& text, const std::string& by) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t end; (end = text.find(by, at)) != std::string::npos; at = end + by.size())
    out.push_back(text.substr(at, end - at));
  if (by == "," || at < text.size()) out.push_back(text.substr(at));
  return out;
}

// One print, each part changeable before the log is built. Detail bytes are
// given at their 4496 offsets; a wide detail (5776) holds those from 158 on
// 24 bytes later.
struct Print {
  // Chooses the entry code and the layout together: the wide detail, or the 4496 form when false.
  bool wide = true;
  std::map<size_t, uint8_t> bytes;
  // At does not move these. A case for the wide detail has to give the shifted offset itself, such
  // as 216 where the 4496 form has 192.
  std::map<size_t, uint32_t> words;  // at the offsets as given
  // Length handed to Entry along with the detail. The 195-byte case sets it to end the entry
  // inside the word at 192.
  int detailLength = -1;
  LogPayload layers{32};
  int layersLength = -1;
  LogPayload method{28};
  bool withMethod = true;
  // The same pair goes into the detail and into the start event, and this is how a print finds its
  // settings. A first key of 0 opens no print.
  std::pair<uint32_t, uint32_t> keys{0x11, 0x22};
  // Words 0 and 1 of each purge event. Word 1 of 1 counts for Color, White and ORGR, 2 for Color,
  // 3 for White and 20 for ORGR, so these four give Color 3, White 1 and ORGR 2.
  std::vector<std::pair<uint32_t, uint32_t>> purges{{4, 1}, {4, 2}, {4, 2}, {4, 20}};
  uint32_t endCode = qvtest::kCountedPrintEnd;  // 0: none
  uint32_t subInk = 2;
  // Seconds since 01/01/2000, so 1000 is 00:16:40 on that day. The creation time below counts from
  // 1970 instead.
  uint32_t start = 1000;
  uint32_t created = 1700000000;

  Print() {
    bytes = {{10, 1},  {11, 1},     {162, 5},    {163, 6},    {164, 7}, {166, 1}, {167, 0}, {169, 3}, {171, 4},
             {172, 1}, {173, 0xAB}, {174, 0xCD}, {175, 0xEF}, {177, 2}, {178, 2}, {184, 8}, {185, 9}, {186, 0x02}};
    // Colour dots sum to 100,000,000 (1200 dpi: 1.66), white to 76,000,000 (1.8).
    for (size_t i = 0; i < 4; ++i) words[60 + 4 * i] = 25000000, words[108 + 4 * i] = 19000000;
    // Word 4 names the layer entry to read, and entry n starts at byte 16 x n. Entry 1 therefore
    // starts at 16, where 0x04 and 0xB0 make 0x04B0, the resolution 1200.
    layers.Word(4, 1).Byte(16, 0x04).Byte(17, 0xB0).Byte(20, 1).Byte(21, 30).Byte(22, 50);
    method.Byte(18, 1).Byte(19, 1).Byte(20, 2);  // cut sheet 1, colour mode 1; the roll byte is not read
  }
  // In the wide layout 157 stays 157 and 158 becomes 182. The dot words from 60 to 120 lie below
  // the gap and are the same in both forms.
  size_t At(size_t offset) const { return wide && offset >= 158 ? offset + 24 : offset; }
  LogPayload Detail() const {
    LogPayload d =
        wide ? qvtest::WideJobSettings(keys.first, keys.second) : qvtest::JobSettings(keys.first, keys.second);
    // The creation time is stored low byte first. The maps are applied after the fixed parts, so a
    // case can overwrite what is written here.
    d.Text(52, "16x21").Le(At(158), created);
    for (const auto& [at, v] : bytes) d.Byte(At(at), v);
    for (const auto& [at, v] : words) d.Word(at, v);
    return d;
  }
  void AddTo(LogBuilder& log) const {
    // The settings entries are dated 5 to 2 seconds before the start, so they are already filed
    // when the start event looks them up by its keys.
    log.Entry(start - 5, wide ? qvtest::kWideJobSettings : kDetail, 4, Detail(), detailLength);
    log.Entry(start - 4, kLayers, 4, layers, layersLength);
    if (withMethod) log.Entry(start - 3, kMethod, 4, method);
    log.Entry(start - 2, kName, 4, LogPayload(36).Text(4, "Shirt \"A\""));
    log.Event(start, kStart, {keys.first, keys.second});
    // Each purge gets its own second after the start, from start + 1 on, well before the end.
    uint32_t t = start;
    for (const auto& [w0, w1] : purges) log.Event(++t, kPurge, {w0, w1});
    // 3725 seconds are 01:02:05, the time column of the golden row. With the default start the end
    // falls at 4725, which is 01:18:45.
    const uint32_t end = start + 3725;
    // Temperature 25 and humidity 40 are passed in both end forms, but the sub-ink code goes into
    // the counted end alone. Any other code is written without words, and 0 leaves the print open.
    if (endCode == qvtest::kCountedPrintEnd)
      log.Entry(end, endCode, 4, qvtest::CountedPrintEnd(25, 40, subInk, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    else if (endCode == kEnd)
      log.Event(end, kEnd, {0, 0, 25, 40});
    else if (endCode)
      log.Event(end, endCode);
  }
};

class Qvr5PickLog : public ::testing::TestWithParam<Model> {
 protected:
  // An ASSERT that fails here keeps the test body from running, so the tests can call pick_
  // without checking it again.
  void SetUp() override {
    ASSERT_NE(lib_.handle(), nullptr) << dlerror();
    pick_ = lib_.Get<PickLogFn>(GetParam().symbol);
    ASSERT_NE(pick_, nullptr);
    SetZone("UTC0");
    const std::string header = GetParam().header;
    const auto columns = Split(header.substr(1, header.size() - 3), ",");  // no '#', no line end
    // Maps a header name to its field index, which lets a case name its columns although the same
    // name sits at another index in each model.
    for (size_t i = 0; i < columns.size(); ++i) column_[columns[i]] = i;
  }
  void TearDown() override { SetZone("UTC0"); }

  std::u16string P(const char* name) const { return (dir_ / name).u16string(); }
  // Converts the log into the three lists in dir_, where Csv reads them. The next call replaces
  // them. A limit of 0 leaves that side of the range open.
  int32_t Pick(const LogBuilder& log, int64_t from = 0, int64_t to = 0) {
    return qvtest::PickLogIn(pick_, dir_, log, from, to);
  }
  std::string Csv(const char* name) const { return Slurp(dir_ / name); }
  std::vector<std::string> Rows() const {
    const std::string text = Csv("history.csv");
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. The
    // rest of the text after the header is split into rows, so a list with the header alone gives
    // none.
    EXPECT_EQ(text.rfind(GetParam().header, 0), 0u);
    return Split(text.substr(std::string(GetParam().header).size()), "\r\n");
  }
  // The row of one print.
  std::vector<std::string> RowOf(const Print& p) {
    // Gives an empty vector unless the log yields exactly one row. A caller should check for that
    // before comparing two results.
    LogBuilder log;
    p.AddTo(log);
    EXPECT_EQ(Pick(log), 0);
    const auto rows = Rows();
    if (rows.size() != 1) return {};
    return Split(rows[0], ",");
  }

  qvtest::LoadedLibrary lib_{GetParam().library};
  PickLogFn pick_ = nullptr;
  // Has to stand before dir_, which is bound to this folder's path; members are initialised in the
  // order they are declared.
  qvtest::TestFolder folder_{"qv-qvr5log-"};
  const fs::path& dir_ = folder_.path();
  std::map<std::string, size_t> column_;
};

TEST_P(Qvr5PickLog, GoldenLists) {
  LogBuilder log;
  log.Event(0, 0x0100);  // power on
  Print().AddTo(log);
  // A print whose keys name no filed detail, stopped; one stopped the old way.
  log.Event(5000, kStart, {0x33, 0x44}).Event(5100, qvtest::kCountedPrintStop);
  log.Event(5200, kStart, {0, 0x44}).Event(5300, kStop);
  log.Entry(5400, 0x0391, 1);  // the code with an error's flags is the print end all the same
  ASSERT_EQ(Pick(log), 0);
  // The clock is the end of the print, not its start: 1000 + 3725 = 4725 seconds, or 01:18:45.
  // Quotes in the name are doubled as CSV asks, and 3.46 is the sum of the two ink values.
  const std::string row =
      GetParam().orgr
          ? "01/01/2000 01:18:45,\"Shirt \"\"A\"\"\",01:02:05,3,1,2,1.660000,1.800000,3.460000,QVR-548,"
            "DTF Cut Sheet*,16x21,Color+White,ORGR,1200,4,3,ON,ON,9,0xABCDEF,2,ON,5,8,6,7,3,Natural,ON,OFF,ON,25,40,"
            "14/11/2023 22:13:20\r\n"
          : "01/01/2000 01:18:45,\"Shirt \"\"A\"\"\",01:02:05,3,1,1.660000,1.800000,3.460000,QVR-548,"
            "DTF Cut Sheet*,16x21,Color+White,1200,4,3,ON,ON,9,0xABCDEF,2,ON,5,8,6,7,3,ON,ON,25,40,"
            "14/11/2023 22:13:20\r\n";
  EXPECT_EQ(Csv("history.csv"), GetParam().header + row);
  // Starts and ends each give a line, including those of prints without a history row. The last
  // entry at 5400 gives "Idle,End" although no print is open then.
  EXPECT_EQ(Csv("status.csv"),
            kStatusHeader + Crlf({"01/01/2000 00:00:00,Power ON,-", "01/01/2000 00:16:40,Print,\"Shirt \"\"A\"\"\"",
                                  "01/01/2000 01:18:45,Idle,End", "01/01/2000 01:23:20,Test Print,-",
                                  "01/01/2000 01:25:00,Idle,Stop", "01/01/2000 01:26:40,Test Print,-",
                                  "01/01/2000 01:28:20,Idle,Stop", "01/01/2000 01:30:00,Idle,End"}));
  // Neither the power-on nor the purges inside a print count as maintenance, so the header stands
  // alone.
  EXPECT_EQ(Csv("maintenance.csv"), kMaintenanceHeader);
}

TEST_P(Qvr5PickLog, HistoryEdgeCases) {
  struct Case {
    const char* name;
    std::function<void(Print&)> change;
    std::vector<std::pair<const char*, const char*>> fields;  // columns the model lacks are skipped
    // 0 stands for a print that must not reach the history; its fields are then not looked at.
    size_t rows = 1;
  };
  const std::vector<Case> cases = {
      {"wide detail and 913 with sub-ink 2", [](Print&) {}, {{"subink", "ORGR"}, {"machine", "QVR-548"}}},
      {"sub-ink 5", [](Print& p) { p.subInk = 5; }, {{"subink", "unknown"}}},
      {"401 ends: no sub-ink",
       [](Print& p) { p.endCode = kEnd; },
       {{"subink", "-"}, {"temperture", "25"}, {"humidity", "40"}}},
      {"no 5264", [](Print& p) { p.withMethod = false; }, {{"colormode", "Vibrant"}, {"print method", "DTG"}}},
      {"colour mode 254", [](Print& p) { p.method.Byte(19, 254); }, {{"colormode", "-"}}},
      {"colour mode 0", [](Print& p) { p.method.Byte(19, 0); }, {{"colormode", "Vibrant"}}},
      {"cut sheet 2", [](Print& p) { p.method.Byte(18, 2); }, {{"print method", "DTF Cut Sheet"}}},
      {"a roll is no print method here", [](Print& p) { p.method.Byte(18, 0).Byte(20, 1); }, {{"print method", "DTG"}}},
      {"146 with 20: ORGR only",
       [](Print& p) {
         p.purges = {{4, 20}};
       },
       {{"purgeColor", "0"}, {"purgeWhite", "0"}, {"purgeORGR", "1"}}},
      {"146 with 1: all three",
       [](Print& p) {
         p.purges = {{4, 1}};
       },
       {{"purgeColor", "1"}, {"purgeWhite", "1"}, {"purgeORGR", "1"}}},
      {"146 with 3: White",
       [](Print& p) {
         p.purges = {{4, 3}};
       },
       {{"purgeColor", "0"}, {"purgeWhite", "1"}}},
      {"146 with 4..7 or word 0 not 4: nothing",
       [](Print& p) {
         // The pair {3, 1} would add one to all three counts if word 1 were judged without word 0.
         p.purges = {{4, 4}, {4, 7}, {3, 1}};
       },
       {{"purgeColor", "0"}, {"purgeWhite", "0"}, {"purgeORGR", "0"}}},
      {"ink flags bit 2 only", [](Print& p) { p.bytes[186] = 0x04; }, {{"ecomode", "OFF"}, {"nonbleed", "ON"}}},
      {"machine 1", [](Print& p) { p.bytes[178] = 1; }, {{"machine", "QVR-537"}}},
      {"machine 3", [](Print& p) { p.bytes[178] = 3; }, {{"machine", "unknown"}}},
      {"4496 detail: the fields 24 bytes earlier",
       [](Print& p) { p.wide = false; },
       {{"machine", "QVR-548"},
        {"saturation", "5"},
        {"transcolor", "0xABCDEF"},
        {"create", "14/11/2023 22:13:20"},
        {"inkColor", "1.660000"}}},
      {"4496 of 195 bytes still reads its measured ink",
       [](Print& p) {
         p.wide = false;
         // 65536 hundredths are 655.36. The byte at 195, which the shorter length cuts off, is
         // zero in this value. The white word at 188 is not set, so white still comes from the
         // dots.
         p.words[192] = 0x00010000;
         p.detailLength = 195;
       },
       {{"inkColor", "655.360000"}, {"inkWhite", "1.800000"}}},
      {"wide detail: measured ink at 216 and 212",
       [](Print& p) { p.words[216] = 150, p.words[212] = 1234; },
       {{"inkColor", "1.500000"}, {"inkWhite", "12.340000"}}},
      {"a wide detail's words at 192/188 are no ink values",
       [](Print& p) { p.words[192] = 150; },
       {{"inkColor", "1.660000"}}},
      // The layer entry n (word 4) is read only when its bytes lie inside the payload.
      {"layer entry 2 of 39 bytes",
       [](Print& p) { p.layers.Word(4, 2).Byte(32, 0x02).Byte(33, 0x58).Byte(38, 80); },
       {{"resoltion", "600"}, {"pause", "OFF"}}},
      {"layer entry 2 of 38 bytes is outside",
       [](Print& p) {
         // Entry 2 starts at byte 32, and its last byte read is 38, so it needs 39 bytes. With 38
         // the whole entry is dropped: the resolution becomes 0 although its two bytes, 0x0258 =
         // 600, are present.
         p.layers.Word(4, 2).Byte(32, 0x02).Byte(33, 0x58);
         p.layersLength = 38;
       },
       {{"resoltion", "0"}, {"multipass", "OFF"}}},
      {"layer entry 0 is none", [](Print& p) { p.layers.Word(4, 0); }, {{"resoltion", "0"}, {"double", "0"}}},
      {"1169 drops the print", [](Print& p) { p.endCode = qvtest::kCountedPrintStop; }, {}, 0},
      {"657 drops the print", [](Print& p) { p.endCode = kStop; }, {}, 0},
      {"no end: no row", [](Print& p) { p.endCode = 0; }, {}, 0},
      {"a start with key 1 zero opens nothing", [](Print& p) { p.keys.first = 0; }, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh print for each case, so that no change carries over into the next.
    Print p;
    c.change(p);
    LogBuilder log;
    p.AddTo(log);
    ASSERT_EQ(Pick(log), 0);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), c.rows);
    if (rows.empty()) continue;
    const auto f = Split(rows[0], ",");
    // Checked before the lookup, since a missing or extra separator would make each index point at
    // the wrong field.
    ASSERT_EQ(f.size(), column_.size()) << rows[0];
    for (const auto& [name, text] : c.fields) {
      const auto it = column_.find(name);
      if (it == column_.end()) {
        EXPECT_FALSE(GetParam().orgr) << name;  // only QVR5 lacks columns
        continue;
      }
      EXPECT_EQ(f[it->second], text) << name;
    }
  }
}

// QVR5 reads the ORGR purges and the sub-ink code but writes neither: its row
// is the same without them.
TEST_P(Qvr5PickLog, OrgrPurgesShowOnlyWhereTheModelHasTheInks) {
  const Print with;  // purges 1, 2, 2, 20 (Color 3, White 1, ORGR 2), sub-ink 2
  // Both prints must agree in whatever QVR5 shows. Three purges of 2 and one of 3 give Color 3 and
  // White 1, the same counts as above with no ORGR purge.
  Print without;
  without.purges = {{4, 2}, {4, 2}, {4, 2}, {4, 3}};  // Color 3, White 1
  without.subInk = 0;
  const auto a = RowOf(with), b = RowOf(without);
  // Two failed conversions would both give an empty row and pass as equal.
  ASSERT_FALSE(a.empty());
  if (GetParam().orgr)
    EXPECT_NE(a, b);
  else
    EXPECT_EQ(a, b);
}

TEST_P(Qvr5PickLog, MaintenanceCodes) {
  const uint32_t t = 86400;  // every line at 02/01/2000 00:00:00, kept in log order
  struct Event {
    uint32_t code;
    std::vector<uint32_t> words;
    const char* line;  // after the clock; null: no line
  };
  // Words are split into bytes with the highest first. In 25392 the low half 0xFE03 is read as the
  // signed bytes -2 and 3, and in 24624 the top byte 0xFB of word 1 is -5. The 12336 word is a
  // time in seconds since 2000: 86400 + 3661 is one day, one hour, one minute and one second.
  const std::vector<Event> events = {
      {48, {0x20000}, "Print Enable,OFF,-"},
      {48, {0x50000}, "Menu Enable,ON,-"},
      {274, {}, "Head Replacement,Color All,Done"},
      {1042, {}, "Head Replacement,White All,Done"},
      {4370, {}, "Head Replacement,Color All,Cancel"},
      {5138, {}, "Head Replacement,White All,Cancel"},
      {530, {}, "Head Replacement,Color A,Done"},
      {786, {}, "Head Replacement,Color B,Done"},
      {1298, {}, "Head Replacement,White A,Done"},
      {1554, {}, "Head Replacement,White B,Done"},
      {1810, {}, "Head Replacement,ORGR All,Done"},
      {2066, {}, "Head Replacement,ORGR A,Done"},
      {2322, {}, "Head Replacement,ORGR B,Done"},
      {4626, {}, "Head Replacement,Color A,Cancel"},
      {4882, {}, "Head Replacement,Color B,Cancel"},
      {5394, {}, "Head Replacement,White A,Cancel"},
      {5650, {}, "Head Replacement,White B,Cancel"},
      {5906, {}, "Head Replacement,ORGR All,Cancel"},
      {6162, {}, "Head Replacement,ORGR A,Cancel"},
      {6418, {}, "Head Replacement,ORGR B,Cancel"},
      {402, {1, 1}, "Normal Cleaning,All Heads,-"},
      {402, {2, 2}, "Powerful Cleaning,All Color,-"},
      {402, {3, 3}, "Super Cleaning,All White,-"},
      {402, {4, 20}, "Auto Cleaning,ORGR,-"},
      {402, {20, 21}, "Install White Ink (Pause),All Color+ORGR,-"},
      {402, {1, 4}, "Normal Cleaning,unknown,-"},
      {402, {1, 19}, "Normal Cleaning,unknown,-"},
      {402, {1, 22}, "Normal Cleaning,unknown,-"},
      {402, {16, 1}, nullptr},
      {4144, {}, "Firmware Update (PC),-,-"},
      {12336, {86400 + 3661}, "RTC Date,02/01/2000 01:01:01,-"},
      {24624, {0x01010000, 0xFB000000}, "Firing adjusted,White1200,-5"},
      {24624, {0x00000100, 0}, "Firing adjusted,Color600,Reset"},
      {24880, {}, "CR Speed adjusted,-,-"},
      {25392, {0x0000FE03}, "White/Color Aligned,-2,3"},
      {25392, {0x01000000}, nullptr},
      {25904, {0x0A000001}, "IP Address (PC),10.0.0.1,-"},
      {26160, {99, 1, 12}, "V-rating assigned,White,12"},  // the words at 4 and 8
      {36912, {5, 6, 7}, "Belt&Head corrented,5,6"},       // the words at 0 and 4
      {19, {}, "Temperture,Fahr,-"},
      {21522, {0xDEADBEEF, 0x12}, "Maintenance Part,DEADBEEF,00000012"},
      {24596, {0xC0A80102}, "IP Address (Menu),192.168.1.2,-"},
      {38675, {}, "Install Ink (Filter),White4,-"},
      // The other models' numbers of these lines are none here.
      {0x0035, {0x20000}, nullptr},
      {4128, {}, nullptr},
      {12320, {1}, nullptr},
      {24608, {0x100}, nullptr},
      {24864, {}, nullptr},
      {25376, {0x10000}, nullptr},
      {25888, {1}, nullptr},
      {26144, {0, 1, 2}, nullptr},
      {36896, {1, 2}, nullptr},
      {0x9130, {1, 2}, nullptr},
  };
  LogBuilder log;
  std::string want = kMaintenanceHeader;
  for (const Event& e : events) {
    // Starts empty and grows with each word, so an event without words is logged with no payload
    // at all.
    LogPayload p(0);
    for (size_t i = 0; i < e.words.size(); ++i) p.Word(4 * i, e.words[i]);
    log.Entry(t, e.code, 4, p);
    // Events with a null line add nothing here. A line the library wrote for one of them would
    // break the comparison of the whole text.
    if (e.line) want += std::string("02/01/2000 00:00:00,") + e.line + "\r\n";
  }
  // 25106 keeps its text: a whole 255-byte payload lies inside the 500-byte area.
  LogPayload text(255);
  for (size_t i = 0; i < 255; ++i) text.Byte(i, 'v');
  log.Entry(t, 25106, 4, text);
  want += "02/01/2000 00:00:00,Firmware Update (USB)," + std::string(255, 'v') + ",-\r\n";
  ASSERT_EQ(Pick(log), 0);
  EXPECT_EQ(Csv("maintenance.csv"), want);
}

// Every code the QVR-5 maintenance list keeps gives a line (the values chosen
// so that each has one).
TEST_P(Qvr5PickLog, EveryKeptMaintenanceCodeHasALine) {
  const uint32_t kept[] = {19,    48,    274,   275,   402,   1042,  4144,  4370,  5138,  8211,  8467,
                           12307, 12336, 13075, 13331, 13587, 13843, 14099, 16403, 16659, 16915, 17170,
                           17426, 17427, 17683, 21522, 21779, 22035, 22291, 24595, 24596, 24624, 24851,
                           24880, 25106, 25392, 25904, 26160, 28691, 28947, 28948, 32788, 36882, 36883,
                           36912, 37138, 37139, 37394, 37395, 37650, 37651, 37907, 38163, 38419, 38675};
  static_assert(std::size(kept) == 55);
  LogBuilder log;
  // Code 48 needs a value it knows in word 0, and 0x20000 is the one used for "Print Enable,OFF"
  // above. The others get 1 in both words.
  for (uint32_t code : kept) log.Entry(7, code, 4, LogPayload(8).Word(0, code == 48 ? 0x20000 : 1).Word(4, 1));
  ASSERT_EQ(Pick(log), 0);
  // The header is a line too, so 55 codes make 56 lines.
  EXPECT_EQ(Split(Csv("maintenance.csv"), "\r\n").size(), 1 + std::size(kept));
}

TEST_P(Qvr5PickLog, TimesFollowTheLocalZone) {
  // Central European time with daylight saving: +1 in January and November,
  // +2 in July.
  SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
  LogBuilder log;
  log.Event(0, 8211);
  Print p;
  // 2000 is a leap year, so January to June have 182 days.
  p.start = 182 * 86400;  // 01/07/2000 00:00:00 UTC
  p.AddTo(log);
  ASSERT_EQ(Pick(log), 0);
  const auto f = Split(Rows().at(0), ",");
  // The print ends at 01:02:05 UTC on 1 July, two hours earlier than shown. The creation time is
  // in November and moves by one hour: the offset follows each date, not the time of the run.
  EXPECT_EQ(f[column_["clock"]], "01/07/2000 03:02:05");
  EXPECT_EQ(f[column_["create"]], "14/11/2023 23:13:20");
  EXPECT_EQ(Csv("maintenance.csv"), kMaintenanceHeader + Crlf({"01/01/2000 01:00:00,Auto Job Delete,OFF,-"}));
  EXPECT_EQ(Split(Csv("status.csv"), "\r\n").at(1), "01/07/2000 02:00:00,Print,\"Shirt \"\"A\"\"\"");
}

TEST_P(Qvr5PickLog, FailureCodesAndRanges) {
  const auto missing = P("none.bin"), h = P("h.csv"), s = P("s.csv"), m = P("m.csv");
  EXPECT_EQ(pick_(missing.c_str(), h.c_str(), s.c_str(), m.c_str(), 0, 0), -2601);
  LogBuilder empty;
  empty.Junk(8);
  EXPECT_EQ(Pick(empty), -2602);
  LogBuilder log;
  Print().AddTo(log);  // start 1000, end 4725
  log.Save(dir_ / "log.bin");
  // The folder "no" is not created, so a list placed there cannot be opened. Each of the three
  // calls below moves this path to the next list and expects that list's own code.
  const auto l = P("log.bin"), bad = (dir_ / "no" / "x.csv").u16string();
  EXPECT_EQ(pick_(l.c_str(), bad.c_str(), s.c_str(), m.c_str(), 0, 0), -2603);
  EXPECT_EQ(pick_(l.c_str(), h.c_str(), bad.c_str(), m.c_str(), 0, 0), -2604);
  EXPECT_EQ(pick_(l.c_str(), h.c_str(), s.c_str(), bad.c_str(), 0, 0), -2605);
  // Both limits are inclusive: the start lies on the first and the end on the second. The settings
  // at 995 to 998 lie before the range, yet the print must still give its row.
  ASSERT_EQ(Pick(log, 1000, 4725), 0);
  EXPECT_EQ(Rows().size(), 1u);
  // One second later the start is out of range, and an end without its start gives no row.
  ASSERT_EQ(Pick(log, 1001, 0), 0);
  EXPECT_TRUE(Rows().empty());
  // A range whose start lies after its end is no error; the lists are written with their headers
  // alone.
  ASSERT_EQ(Pick(log, 4726, 4725), 0);
  EXPECT_EQ(Csv("status.csv"), kStatusHeader);
}

// The model name becomes part of the test name, where GoogleTest accepts letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(EachModel, Qvr5PickLog, ::testing::ValuesIn(kModels),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
