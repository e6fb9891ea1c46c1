// Job property texts and the details rows (English, TZ=UTC) per job kind, and
// the edge values of the formatters.
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <stdlib.h>

#include "detail_texts.h"
#include "qvtest/record_fixture.h"
#include "tvp_stream.h"
#include "platform/ui/list_view.h"
#include "platform/ui/testing.h"
#include "platform/ui/window_services.h"
#include "viewer/detail_list.h"
#include "viewer/dialogs.h"
#include "viewer/job_details.h"
#include "viewer/text.h"

namespace qv::viewer::test {
namespace {

using qvtest::TvpStream;

// Describes a print file by how it departs from a plain colour job. Load turns it into a stream of
// records, writes that to the test's folder and reads it back through CTvpFile; the tests then
// compare the rows or single property texts made from that reader. The list view and dialog tests
// pass the same reader on to the headless windows and check the cells, column widths and
// placement.
struct Job {
  uint8_t inkSet = 0x10;
  // Pairs of payload offset and byte value, for record 0x2D (settings) and record 0x2C
  // (settings2). Both payloads are 32 bytes and are indexed without a check, so offsets must stay
  // within 0 to 31.
  std::vector<std::pair<int, uint8_t>> settings, settings2;
  // Without settings the 0x2D record is left out entirely, which is how a job without a date is
  // made; withRoll adds a 0x2B record.
  bool withSettings = true, withRoll = false;
  uint16_t copies = 1;
};

// Each test gets its own folder and builds its files through Load; Labels and Value turn the rows
// into narrow strings for comparison.
class Details : public ::testing::Test {
 protected:
  void SetUp() override { UseEnglishUtcTexts(); }
  // Defaults go in first and the job's own bytes are laid over them, so a test names just the
  // bytes it cares about. The file has already been loaded when it is returned.
  std::unique_ptr<CTvpFile> Load(const Job& j) {
    TvpStream s;
    s.Start(j.inkSet).Platen().Sharp(0x22, {'S', 'h', 'i', 'r', 't'}).Sharp(0x34, {'1', '6', 'x', '2', '1'});
    // The job's pairs follow the default one, so a pair for offset 6 replaces it.
    std::vector<std::pair<int, uint8_t>> s2 = {{6, 1}};
    s2.insert(s2.end(), j.settings2.begin(), j.settings2.end());
    std::vector<uint8_t> p2(32, 0);
    for (auto [i, v] : s2) p2[size_t(i)] = v;
    s.Sharp(0x2C, p2);
    if (j.withSettings) {
      std::vector<uint8_t> p(32, 0);
      // 14 November 2023, 22:13:20 UTC. It is stored low byte first at offsets 2 to 5, as 00 F1 53
      // 65.
      const uint32_t t = 1700000000;
      p[2] = uint8_t(t);
      p[3] = uint8_t(t >> 8);
      p[4] = uint8_t(t >> 16);
      p[5] = uint8_t(t >> 24);
      p[8] = 10;
      // High byte first, unlike the date: 0x0190 is 400, shown as "400 %" whiteness.
      p[23] = 0x01;
      p[24] = 0x90;
      p[14] = 20;
      // This has to follow the defaults above, or they would overwrite the job's values.
      for (auto [i, v] : j.settings) p[size_t(i)] = v;
      s.Sharp(0x2D, p);
    }
    // The copy count is stored high byte first, so 3 copies give 0, 3.
    s.Sharp(0x05, {uint8_t(j.copies >> 8), uint8_t(j.copies), 0, 0, 0, 0, 0, 0});
    if (j.withRoll) s.Sharp(0x2B, {1, 0, 0, 0, 0, 0, 0, 0});
    std::vector<uint8_t> dots(136, 0);
    // The ink amounts are in hundredths: 120 here reads as 1.20 cc of white ink and 80 at offset
    // 135 as 0.80 cc of colour ink.
    dots[131] = 120;
    dots[135] = 80;
    s.Sharp(0x53, dots).End();
    auto f = std::make_unique<CTvpFile>(modelapi::qvr800::kReaderModel, dir_.Write("job.tvx3", s.bytes));
    // EXPECT is used because a gtest ASSERT can't return from a function that has a result.
    EXPECT_EQ(qvtest::LoadBytes(*f).code, 0);
    return f;
  }
  static std::vector<std::string> Labels(const std::vector<DetailRow>& rows) {
    std::vector<std::string> out;
    for (const DetailRow& r : rows) out.push_back(qvtest::Narrow((r.label + u'\0').c_str()));
    return out;
  }
  // Returns the first row with the label, so a label listed twice shows just its first value. The
  // "(no row)" result keeps a missing row apart from one whose value is empty.
  static std::string Value(const std::vector<DetailRow>& rows, const char* label) {
    for (const DetailRow& r : rows)
      if (qvtest::Narrow((r.label + u'\0').c_str()) == label) return qvtest::Narrow((r.value + u'\0').c_str());
    return "(no row)";
  }
  qvtest::RecordFolder dir_;
};

TEST_F(Details, ColourOnlyJob) {
  auto f = Load(Job{});
  const auto rows = DetailRows(f.get());
  // The whole list is compared, so order counts as well as presence. The empty labels are the
  // blank rows between groups.
  EXPECT_EQ(Labels(rows), (std::vector<std::string>{"Job Name :",
                                                    "Date :",
                                                    "Platen Size :",
                                                    "Printing Method :",
                                                    "Resolution :",
                                                    "Select Ink :",
                                                    "    Color Ink Volume :",
                                                    "    Double Printing :",
                                                    "Color Multiple Pass Printing :",
                                                    "",
                                                    "Bleeding Reduction :",
                                                    "Saturation :",
                                                    "Brightness :",
                                                    "Contrast :",
                                                    "Cyan balance :",
                                                    "Magenta balance :",
                                                    "Yellow balance :",
                                                    "Black balance :",
                                                    "Uni-Directional Printing :",
                                                    "",
                                                    "Color Ink :",
                                                    "Print :"}));
  EXPECT_EQ(Value(rows, "Job Name :"), "Shirt");
  EXPECT_EQ(Value(rows, "Date :"), "14/11/2023 22:13");
  EXPECT_EQ(Value(rows, "Platen Size :"), "16x21");
  EXPECT_EQ(Value(rows, "Printing Method :"), "DTG");
  EXPECT_EQ(Value(rows, "Resolution :"), "1200dpi x 1200dpi");
  EXPECT_EQ(Value(rows, "Select Ink :"), "Color Ink Only");
  EXPECT_EQ(Value(rows, "    Color Ink Volume :"), "10");
  EXPECT_EQ(Value(rows, "Color Multiple Pass Printing :"), "Off");
  // A dash marks a setting that doesn't apply to this job, as opposed to "Off"; the white-only job
  // below shows "Off" for the same row.
  EXPECT_EQ(Value(rows, "Bleeding Reduction :"), "-");
  EXPECT_EQ(Value(rows, "Color Ink :"), "0.80 cc");
  EXPECT_EQ(Value(rows, "Print :"), "1 piece");
  EXPECT_EQ(Value(rows, "Uni-Directional Printing :"), "Off");
}

TEST_F(Details, BlackWhiteColourAndWhiteAndRollJobs) {
  Job black;
  // The ink set stays at the colour value; byte 12 alone turns the job into black only, which
  // drops the cyan row and keeps the black one.
  black.settings = {{12, 2}};
  // The reader is a temporary that is gone after this statement, so the rows must not refer back
  // to it.
  auto b = DetailRows(Load(black).get());
  EXPECT_EQ(Value(b, "Select Ink :"), "Black Ink Only");
  EXPECT_EQ(Value(b, "Cyan balance :"), "(no row)");
  EXPECT_EQ(Value(b, "Black balance :"), "0");

  Job white;
  white.inkSet = 0x01;
  white.withRoll = true;  // ink kind 3
  auto w = DetailRows(Load(white).get());
  EXPECT_EQ(Value(w, "Select Ink :"), "White Ink Only");
  EXPECT_EQ(Value(w, "Mode :"), "(no row)");
  EXPECT_EQ(Value(w, "Black balance :"), "(no row)");
  // The record still carries 80 for colour ink, but a white-only job shows a dash.
  EXPECT_EQ(Value(w, "Color Ink :"), "-");
  EXPECT_EQ(Value(w, "White Ink :"), "1.20 cc");
  EXPECT_EQ(Value(w, "White Multiple Pass Printing :"), "Off");
  EXPECT_EQ(Value(w, "    Whiteness :"), "400 %");
  EXPECT_EQ(Value(w, "Bleeding Reduction :"), "Off");

  Job both;
  both.inkSet = 0x14;
  both.settings = {{30, 2}, {11, 1}, {29, 7}};
  auto c = DetailRows(Load(both).get());
  EXPECT_EQ(Value(c, "Select Ink :"), "Color+White Ink");
  EXPECT_EQ(Value(c, "Mode :"), "Eco-Mode");
  EXPECT_EQ(Value(c, "Use background black color :"), "Off");
  EXPECT_EQ(Value(c, "Minimum Whiteness :"), "7");
  EXPECT_EQ(Value(c, "Fast White Print Mode :"), "Off");
  EXPECT_EQ(Value(c, "White/Color Pause :"), "Off");

  // Byte 16 of record 0x2C selects the roll method: 2 gives the plain name and 1 the one with the
  // asterisk. Both leave out the rows for fast white and colour multiple pass printing.
  for (auto [roll, method] : {std::pair<uint8_t, const char*>{2, "DTF-Roll"}, {1, "DTF-Roll*"}}) {
    Job r;
    r.inkSet = 0x14;
    r.settings2 = {{16, roll}, {17, 1}};
    auto rows = DetailRows(Load(r).get());
    EXPECT_EQ(Value(rows, "Printing Method :"), method);
    EXPECT_EQ(Value(rows, "Print Quality :"), "High Speed");
    EXPECT_EQ(Value(rows, "Fast White Print Mode :"), "(no row)");
    EXPECT_EQ(Value(rows, "Color Multiple Pass Printing :"), "(no row)");
  }
  Job cut;
  cut.settings2 = {{14, 2}};
  EXPECT_EQ(Value(DetailRows(Load(cut).get()), "Printing Method :"), "DTF Cut Sheet");
}

// Calls PropertyText directly, one property per freshly loaded file, so a case doesn't depend on
// whether the row is listed.
TEST_F(Details, EdgeValues) {
  struct Case {
    Job job;
    Property property;
    const char* text;
  };
  // Starts from a colour and white job (ink set 0x14), so that settings of both inks apply.
  auto both = [](std::vector<std::pair<int, uint8_t>> s, std::vector<std::pair<int, uint8_t>> s2 = {}) {
    Job j;
    j.inkSet = 0x14;
    j.settings = std::move(s);
    j.settings2 = std::move(s2);
    return j;
  };
  Job noSettings;
  noSettings.withSettings = false;
  Job none, three;
  none.copies = 0;
  three.copies = 3;
  // White enhancement counts in halves (3 is 1.5) and print time in quarters (5 is x 1.25).
  // Balances are signed bytes, so 0xFD is -3. Bytes 17 to 19 hold red, green and blue and count
  // only while byte 16 is set; otherwise the colour reads "Off" and the tolerance "-". Just one
  // copy or none takes the singular "piece".
  const Case cases[] = {
      {both({}, {{20, 3}}), Property::kWhiteEnhance, "1.5"},
      {both({}, {{20, 4}}), Property::kWhiteEnhance, "2"},
      {both({}, {{20, 0xFE}}), Property::kWhiteEnhance, "0"},
      {both({}, {{20, 0}}), Property::kNonBleed, "-"},
      {both({{14, 6}}), Property::kPrintTime, "x 1.5"},
      {both({{14, 5}}), Property::kPrintTime, "x 1.25"},
      {both({{14, 8}}), Property::kPrintTime, "x 2"},
      {none, Property::kPrintCount, "0 piece"},
      {Job{}, Property::kPrintCount, "1 piece"},
      {three, Property::kPrintCount, "3 pieces"},
      {both({{16, 1}, {17, 255}, {18, 128}, {19, 0}, {20, 30}}), Property::kTransparentColour, "R=255, G=128, B=0"},
      {both({{16, 1}, {20, 30}}), Property::kTolerance, "30"},
      {both({{20, 30}}), Property::kTransparentColour, "Off"},
      {both({{20, 30}}), Property::kTolerance, "-"},
      {both({{25, 0xFD}}), Property::kCyanBalance, "-3"},
      {noSettings, Property::kDate, ""},
      {both({}, {{23, 0xFE}}), Property::kBleedingReduction, "-"},
  };
  for (const Case& c : cases) {
    auto f = Load(c.job);
    EXPECT_EQ(qvtest::Narrow((PropertyText(c.property, *f) + u'\0').c_str()), c.text) << int(c.property);
  }
}

TEST_F(Details, WithoutAFileOnlyTheColumns) {
  EXPECT_TRUE(DetailRows(nullptr).empty());
  EXPECT_EQ(DetailColumns(), (std::vector<std::u16string>{u"Item", u"Value"}));
}

// The details list view: styles, the two titled columns, one row per setting
// and the item column fitted to the widest label; without a reader the
// column titles only.
TEST_F(Details, FillDetailListIntoAListView) {
  namespace ui = qv::platform;
  // The headless backend keeps its state between tests, so it is reset before and after use.
  ui::uitest::Reset();
  ui::WindowCreate c;
  c.kind = ui::WindowKind::kListView;
  c.rect = {0, 0, 380, 300};
  ui::WindowHandle list = ui::CreateWindow(c);
  FillDetailList(list, nullptr);
  ui::uitest::ControlState s = ui::uitest::ReadState(list);
  EXPECT_EQ(s.columns, (std::vector<std::u16string>{u"Item", u"Value"}));
  // With no labels to measure, both columns keep a width of 100.
  EXPECT_EQ(s.columnWidths, (std::vector<int>{100, 100}));
  EXPECT_TRUE(s.cells.empty());
  EXPECT_EQ(s.listExStyle, ui::kLvsExGridLines | ui::kLvsExFullRowSelect);
  ui::DestroyWindow(list);

  list = ui::CreateWindow(c);
  auto f = Load(Job{});
  FillDetailList(list, f.get());
  s = ui::uitest::ReadState(list);
  const std::vector<DetailRow> rows = DetailRows(f.get());
  // Stops the test on a mismatch, since the loop below indexes the list's cells by row.
  ASSERT_EQ(s.cells.size(), rows.size());
  int widest = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(ui::ListViewGetText(list, int(i), 0), rows[i].label) << i;
    EXPECT_EQ(ui::ListViewGetText(list, int(i), 1), rows[i].value) << i;
    widest = std::max(widest, ui::ListViewTextWidth(rows[i].label));
  }
  EXPECT_EQ(s.columnWidths[0], widest + ui::kListViewCellPadding);
  // Filling the list fits just the item column; stretching the value column is left to the dialog,
  // as the next test shows.
  EXPECT_EQ(s.columnWidths[1], 100);
  ui::DestroyWindow(list);
  ui::uitest::Reset();
}

// The details dialog over an owner window: texts, the owner's icons, its place
// and layout by the screen's dpi, the value column filling the list, the
// layout following a resize but not a minimize, and every way out.
TEST_F(Details, DetailDialogPlacementLayoutAndEnd) {
  namespace ui = qv::platform;
  auto f = Load(Job{});
  // A snapshot of the dialog taken while it is open, because the expectations run after DoModal
  // has returned.
  struct Seen {
    std::u16string caption, close;
    uint16_t large = 0, small = 0;
    ui::Rect window, list, button, listClient;
    std::vector<int> widths;
    size_t rows = 0;
  };
  auto seen = [](ui::WindowHandle d) {
    Seen s;
    s.caption = ui::GetWindowText(d);
    s.close = ui::GetWindowText(ui::GetDlgItem(d, ui::kIdcCancel));
    s.large = ui::GetWindowIcon(d, true);
    s.small = ui::GetWindowIcon(d, false);
    s.window = ui::GetWindowRect(d);
    const ui::uitest::ControlState list = ui::uitest::ReadState(ui::GetDlgItem(d, kDetailList));
    s.list = list.rect;
    s.widths = list.columnWidths;
    s.rows = list.cells.size();
    // The client width is kept beside the outer rectangle because the columns have to fill the
    // inside of the list.
    s.listClient = ui::GetClientRect(ui::GetDlgItem(d, kDetailList));
    s.button = ui::uitest::ReadState(ui::GetDlgItem(d, ui::kIdcCancel)).rect;
    return s;
  };
  // Ways out: the Close button, Escape, Enter, the close box.
  const std::function<void(ui::WindowHandle)> ends[] = {
      [](ui::WindowHandle d) { ui::uitest::Click(ui::GetDlgItem(d, ui::kIdcCancel)); },
      [](ui::WindowHandle d) { ui::uitest::PressKey(d, ui::kVkEscape); },
      [](ui::WindowHandle d) { ui::uitest::PressKey(d, ui::kVkReturn); },
      [](ui::WindowHandle d) { ui::SendMessage(d, ui::kWmClose); },
  };
  for (int dpi : {96, 144}) {
    ui::uitest::Reset();
    ui::uitest::SetScreenDpi(dpi);
    // s is 2 at 96 dpi and 3 at 144, so a length of n pixels at 96 dpi is n * s / 2. The 12-pixel
    // margin is written 6 * s: 12 or 18 pixels.
    const int s = dpi / 48;  // 2 s: whole pixels at both settings
    ui::WindowCreate oc;
    oc.kind = ui::WindowKind::kDialog;
    oc.rect = {100, 50, 100 + 900, 50 + 600};
    ui::WindowHandle owner = ui::CreateWindow(oc);
    ui::SetWindowIcon(owner, true, 100);
    ui::SetWindowIcon(owner, false, 101);
    for (const auto& end : ends) {
      Seen first, resized, minimized;
      bool ran = false;
      // The driver can be called more than once; ran lets the first call alone act. Each snapshot
      // has to be taken before end closes the dialog.
      ui::uitest::SetModalDriver([&](ui::WindowHandle d) {
        if (ran) return false;
        ran = true;
        first = seen(d);
        ui::uitest::Resize(d, 500, 400);
        resized = seen(d);
        ui::uitest::SetIconic(d, true);
        minimized = seen(d);
        end(d);
        return true;
      });
      CDetailDlg dialog(owner, f.get());
      dialog.DoModal();
      EXPECT_TRUE(ran);
      EXPECT_EQ(first.caption, u"Details");
      EXPECT_EQ(first.close, u"Close");
      EXPECT_EQ(first.large, 100);
      EXPECT_EQ(first.small, 101);
      // At the owner's corner, 400 s wide, as high as the owner.
      EXPECT_EQ(first.window, (ui::Rect{100, 50, 100 + 200 * s, 650})) << dpi;
      // At 96 dpi this is {12, 564, 107, 588}. At 144 dpi the width of 95 becomes 142, since 142.5
      // is cut to a whole pixel.
      EXPECT_EQ(first.button, (ui::Rect{6 * s, 600 - 18 * s, 6 * s + 95 * s / 2, 600 - 6 * s})) << dpi;
      EXPECT_EQ(first.list, (ui::Rect{6 * s, 6 * s, 200 * s - 6 * s, 600 - 24 * s})) << dpi;
      EXPECT_EQ(first.rows, DetailRows(f.get()).size());
      ASSERT_EQ(first.widths.size(), 2u);
      // The item column keeps its fitted width and the value column takes the rest of the client
      // area.
      EXPECT_EQ(first.widths[0] + first.widths[1], first.listClient.Width()) << dpi;
      EXPECT_LT(first.listClient.Width(), first.list.Width());  // border and scroll bar
      // The new size is 500 x 400 at both settings, so the dialog grows from 400 wide at 96 dpi
      // and shrinks from 600 at 144. The list's bottom edge is 352 or 328.
      EXPECT_EQ(resized.list, (ui::Rect{6 * s, 6 * s, 500 - 6 * s, 400 - 24 * s})) << dpi;
      EXPECT_EQ(resized.button.top, 400 - 18 * s);
      EXPECT_EQ(resized.widths[0], first.widths[0]);
      EXPECT_EQ(resized.widths[0] + resized.widths[1], resized.listClient.Width()) << dpi;
      // Minimizing must leave the list and its columns as the resize left them.
      EXPECT_EQ(minimized.list, resized.list);
      EXPECT_EQ(minimized.widths, resized.widths);
    }
    ui::DestroyWindow(owner);
  }
  // Without a reader and without an owner: the column titles only.
  ui::uitest::SetScreenDpi(96);
  std::vector<std::u16string> columns;
  // Starts at 1 so that the 0 expected below proves the list was really read.
  size_t rows = 1;
  ui::uitest::SetModalDriver([&](ui::WindowHandle d) {
    // The titles double as the sign that the driver has already run.
    if (!columns.empty()) return false;
    const ui::uitest::ControlState list = ui::uitest::ReadState(ui::GetDlgItem(d, kDetailList));
    columns = list.columns;
    rows = list.cells.size();
    ui::uitest::Click(ui::GetDlgItem(d, ui::kIdcCancel));
    return true;
  });
  CDetailDlg empty(nullptr, nullptr);
  empty.DoModal();
  EXPECT_EQ(columns, (std::vector<std::u16string>{u"Item", u"Value"}));
  EXPECT_EQ(rows, 0u);
  // The driver refers to this test's local variables, so it is removed before they go out of
  // scope.
  ui::uitest::SetModalDriver(nullptr);
  ui::uitest::Reset();
}

}  // namespace
}  // namespace qv::viewer::test
