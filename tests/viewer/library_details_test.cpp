// Print files the image library made through its exported C interface, one
// per kind of job, as the viewer shows them: the details rows (English,
// TZ=UTC) and the pictures of their layers. Single values the library never
// writes (the roll values) are set in its file afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <map>

#include "detail_texts.h"
#include "imgprcs_pages.h"
#include "modelfiles/model_files.h"
#include "platform/machine.h"
#include "record_test_support.h"
#include "tvp_stream.h"
#include "viewer/job_details.h"
#include "viewer/viewer_file.h"
#include "viewer/text.h"

namespace qv::viewer::test {
namespace {

std::string Narrow(const std::u16string& s) { return qvtest::Narrow((s + u'\0').c_str()); }

class LibraryDetails : public ::testing::Test {
 protected:
  void SetUp() override {
    UseEnglishUtcTexts();
    ASSERT_FALSE(modelfiles::WriteModelFilesToDriverDirectory().empty());
    ASSERT_TRUE(pages_.loaded()) << pages_.error();
  }
  // The file of one page; `patch` sets single bytes of sharp records (id, payload offset, value).
  std::unique_ptr<CTvpFile> Page(const std::string& json, std::vector<std::array<int, 3>> patch = {}) {
    int32_t rc = 0;
    std::vector<uint8_t> bytes = pages_.Print(json, 240, 160, &rc);
    EXPECT_EQ(rc, 0) << json;
    EXPECT_TRUE(qvtest::JobFaults(bytes).empty()) << json;
    qv::test::Stream s;
    std::string error;
    EXPECT_TRUE(qv::test::ParseStream(bytes.data(), bytes.size(), &s, &error)) << error;
    for (auto [id, at, value] : patch)
      for (const qv::test::Record& r : s.records)
        if (r.kind == qv::test::Kind::Sharp && r.id == id) bytes[r.offset + 8 + size_t(at)] = uint8_t(value);
    auto f = std::make_unique<CTvpFile>(modelapi::qvr800::kReaderModel, dir_.Write("page.tvx3", bytes));
    EXPECT_EQ(qvtest::LoadBytes(*f).code, 0) << json;
    return f;
  }
  static std::map<std::string, std::string> Rows(const CTvpFile& f) {
    std::map<std::string, std::string> m;
    // A label listed twice (the two intervals) shows both values.
    for (const DetailRow& r : DetailRows(&f)) {
      std::string& v = m[Narrow(r.label)];
      v += (v.empty() ? "" : " | ") + Narrow(r.value);
    }
    return m;
  }

  platform::ScopedMachineRoot root_;
  qvtest::ImgPrcsPages pages_{QV_IMGPRCS_LIBRARY};
  qvtest::RecordFolder dir_;
};

// One page per kind of job: the rows its kind lists and leaves out, and the
// values its settings give.
TEST_F(LibraryDetails, RowsPerKindOfJob) {
  struct Case {
    const char* kind;
    std::string json;
    std::vector<std::array<int, 3>> patch;
    std::vector<int> layers;                                  // the list entries' types
    std::vector<std::pair<const char*, const char*>> values;  // "(no row)": not listed
  };
  const Case cases[] = {
      {"colour only",
       R"({"byInk":0,"szJobName":"Tee","uiCopies":3})",
       {},
       {1},
       {{"Job Name :", "Tee"},
        {"Select Ink :", "Color Ink Only"},
        {"Printing Method :", "DTG"},
        {"Platen Size :", "14x16.5"},
        {"Print :", "3 pieces"},
        {"    Color Ink Volume :", "10"},
        {"Mode :", "(no row)"},
        {"    White Ink Ver. :", "(no row)"},
        {"Transparent Color :", "(no row)"},
        {"White Ink :", "(no row)"},
        {"Cyan balance :", "0"}}},
      {"black only",
       R"({"byInk":3})",
       {},
       {1},
       {{"Select Ink :", "Black Ink Only"},
        {"Cyan balance :", "(no row)"},
        {"Yellow balance :", "(no row)"},
        {"Black balance :", "0"},
        {"    Double Printing :", "1"}}},
      {"white only",
       R"({"byInk":1})",
       {},
       {2},
       {{"Select Ink :", "White Ink Only"},
        {"Mode :", "(no row)"},
        {"Black balance :", "(no row)"},
        {"Color Ink :", "-"},
        {"    Whiteness :", "400 %"},
        {"Transparent Color :", "Off"}}},
      {"colour and white",
       R"({"byInk":2,"bEcoMode":1,"bTransColor":1,"colorTrans":33023,"byTolerance":30,"iCyanBalance":-3,"uiCopies":1})",
       {},
       {3},
       {{"Select Ink :", "Color+White Ink"},
        {"Mode :", "Eco-Mode"},
        {"Transparent Color :", "R=255, G=128, B=0"},
        {"Tolerance :", "30"},
        {"Cyan balance :", "-3"},
        {"Print :", "1 piece"},
        {"Fast White Print Mode :", "Off"},
        {"    Color Ink Volume :", "(no row)"}}},
      {"DTF cut sheet",
       R"({"byPrintMethod":2,"byInk":2})",
       {},
       {3},
       {{"Printing Method :", "DTF Cut Sheet"},
        {"    Print Time :", "x 1.5"},
        {"    Whiteness :", "150 %"},
        {"Bleeding Reduction :", "On"},
        {"Print Quality :", "(no row)"}}},
      {"two layers",
       R"({"byInk":2,"bDivide":1,"byDivideSpan":5})",
       {},
       {2, 3},
       {{"2 Layer White :", "On"}, {"    Interval (sec.) :", "5 | -"}}},
      {"pause",
       R"({"byInk":2,"bPause":1,"byPauseSpan":7})",
       {},
       {2, 1},
       {{"White/Color Pause :", "On"}, {"    Interval (sec.) :", "- | 7"}}},
      // The library makes no roll jobs: the roll value is set in its cut-sheet file.
      {"roll 2",
       R"({"byPrintMethod":2,"byInk":2})",
       {{0x2C, 14, 254}, {0x2C, 16, 2}, {0x2C, 17, 1}},
       {3},
       {{"Printing Method :", "DTF-Roll"},
        {"Print Quality :", "High Speed"},
        {"Fast White Print Mode :", "(no row)"},
        {"Color Multiple Pass Printing :", "(no row)"}}},
      {"roll 1",
       R"({"byPrintMethod":2,"byInk":2})",
       {{0x2C, 14, 254}, {0x2C, 16, 1}},
       {3},
       {{"Printing Method :", "DTF-Roll*"}, {"Print Quality :", "Standard"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    auto f = Page(c.json, c.patch);
    std::vector<int> types;
    for (int i = 0; i < f->CountPrintLayers(); ++i) types.push_back(f->GetLayerType(i));
    EXPECT_EQ(types, c.layers);
    const auto rows = Rows(*f);
    for (auto [label, value] : c.values) {
      auto it = rows.find(label);
      EXPECT_EQ(it == rows.end() ? "(no row)" : it->second, value) << label;
    }
    EXPECT_EQ(rows.count("Date :"), 1u);
  }
}

// Every layer entry of a library page renders: the picture's corner (the
// page's white margin, no ink) is the background (grey here), and the page's
// ink shows elsewhere. Colour-only jobs lie over white whatever the
// background; the white-only view of a colour and white job differs from its
// full view.
TEST_F(LibraryDetails, PicturesOfEachKind) {
  struct Case {
    const char* kind;
    std::string json;
    uint32_t background;  // after the load
  };
  const Case cases[] = {
      {"colour only", R"({"byInk":0})", 0xFFFFFF},
      {"white only", R"({"byInk":1})", 0x000000},
      {"colour and white", R"({"byInk":2})", 0x000000},
      {"two layers", R"({"byInk":2,"bPause":1,"byPauseSpan":3})", 0x000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    int32_t rc = 0;
    const std::vector<uint8_t> bytes = pages_.Print(c.json, 240, 160, &rc);
    ASSERT_EQ(rc, 0);
    ViewerFile f(dir_.Write("page.tvx3", bytes));
    char16_t message[ViewerFile::kMessageUnits] = {};
    uint32_t background = 0x123456;
    ASSERT_EQ(f.Load(message, 0, &background, true), 0);
    EXPECT_EQ(background, c.background);
    // Rendered over grey (colour over black shows only where white lies under it).
    const uint32_t grey = 0x808080, shown = c.background == 0xFFFFFF ? 0xFFFFFF : grey;
    const std::vector<uint8_t> bg = {uint8_t(shown >> 16), uint8_t(shown >> 8), uint8_t(shown)};
    const int32_t w = f.width(), h = f.height();
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    auto inked = [&] {
      size_t n = 0;
      for (size_t i = 0; i < size_t(w) * h; ++i) n += !std::equal(bg.begin(), bg.end(), f.Picture() + 3 * i);
      return n;
    };
    for (int32_t entry = 0; entry < f.CountPrintLayers(); ++entry) {
      ASSERT_EQ(f.RenderLayerByIndex(entry, false, grey), 1) << entry;
      const uint8_t* lineZero = f.Picture() + size_t(h - 1) * w * 3;  // the last row holds line 0
      EXPECT_EQ(std::vector<uint8_t>(lineZero, lineZero + 3), bg) << entry;
      EXPECT_GT(inked(), 0u) << entry;
    }
    if (std::string(c.kind) == "colour and white") {
      ASSERT_EQ(f.RenderLayerByIndex(0, false, grey), 1);
      const std::vector<uint8_t> full(f.Picture(), f.Picture() + size_t(w) * h * 3);
      ASSERT_EQ(f.RenderLayerByIndex(0, true, grey), 1);
      EXPECT_NE(std::vector<uint8_t>(f.Picture(), f.Picture() + size_t(w) * h * 3), full);
    }
  }
}

}  // namespace
}  // namespace qv::viewer::test
