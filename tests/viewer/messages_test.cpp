// The viewer's message boxes (compositions, caption, no box for a missing
// string, the language of the lookup), display texts and the argument block.
#include <gtest/gtest.h>

#include "QVR800QDlg.h"
#include "QvRegisterViewerTestResources.h"
#include "platform/ui.h"
#include "viewer/messages.h"
#include "viewer/text.h"

// Both are defined in quick_args_check.c, which is compiled as C, so they need C linkage here.
// They report the layout as the C compiler sees it.
extern "C" int QvQuickArgsSize(void);
extern "C" int QvQuickArgsPathOffset(void);

namespace qv::viewer::test {
namespace {

class Messages : public ::testing::Test {
 protected:
  void SetUp() override {
    QvRegisterViewerTestResources();
    text::BindModule("ViewerTests.dll");
    // The language is set again for each test because AMissingStringShowsNoBox switches it to
    // 3082.
    text::ModuleApplication().SetLanguage(1033);
    platform::ClearMessageBoxes();
  }
};

TEST_F(Messages, Compositions) {
  struct Case {
    int32_t code;
    std::u16string detail;
    std::u16string shown;
  };
  // A code of 0 leaves out the "(n)" part, and an empty detail leaves out the second line, so 0
  // with no detail gives the bare text.
  const Case cases[] = {
      {-21, u"illegal command 41", u"Tvx3 Data Error (-21)\n(illegal command 41)"},
      {-96, u"", u"Tvx3 Data Error (-96)"},
      {0, u"nothing job end command", u"Tvx3 Data Error\n(nothing job end command)"},
      {0, u"", u"Tvx3 Data Error"},
  };
  for (const Case& c : cases) {
    platform::ClearMessageBoxes();
    EXPECT_EQ(ShowLangErrorBox(nullptr, 574, c.code, c.detail), 0);
    const auto boxes = platform::RecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.shown);
    EXPECT_EQ(boxes[0].caption, u"QVR800 File Viewer");
    EXPECT_EQ(boxes[0].style, platform::kMbOk | platform::kMbIconError);
  }
  platform::ClearMessageBoxes();
  EXPECT_EQ(ShowLangCodeBox(nullptr, 570, 0), 0);
  EXPECT_EQ(ShowLangCodeBox(nullptr, 570, -3), 0);
  const auto boxes = platform::RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, u"Open file error");
  EXPECT_EQ(boxes[1].text, u"Open file error (-3)");
}

TEST_F(Messages, AMissingStringShowsNoBox) {
  // String 599 is not found even in 1033, so the result is -100. In 3082 string 570 is missing but
  // 574 exists, so the last call alone adds a box.
  EXPECT_EQ(ShowLangCodeBox(nullptr, 599, 1), -100);
  text::ModuleApplication().SetLanguage(3082);
  EXPECT_EQ(ShowLangErrorBox(nullptr, 570, 1, u"x"), -100);  // no fall-back to English
  EXPECT_EQ(ShowLangErrorBox(nullptr, 574, 0, u""), 0);
  const auto boxes = platform::RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Error de datos Tvx3");
}

TEST(DisplayText, ThroughTheCodePage) {
  struct Case {
    const char* utf8;
    std::u16string shown;
  };
  // The literal "a\xFF" "b" is split because a hex escape would otherwise take the b as another
  // digit.
  const Case cases[] = {
      {"shirt", u"shirt"},
      {"caf\xC3\xA9", u"caf\u00E9"},  // in the code page
      {"\xE4\xB8\xAD", u"?"},         // not in it: its default character
      {"a\xFF"
       "b",
       u"a?b"},  // an invalid byte
      {"", u""},
  };
  for (const Case& c : cases) {
    // The old content shows that the result replaces it, even for empty input.
    std::u16string out = u"old";
    EXPECT_EQ(Utf8ToDisplayText(c.utf8, &out), 0);
    EXPECT_EQ(out, c.shown) << c.utf8;
  }
}

TEST(QuickArgsBlock, LayoutInCAndCpp) {
  // With szPath at offset 8, 520 of the 528 bytes are left from there to the end of the block.
  EXPECT_EQ(QvQuickArgsSize(), 528);
  EXPECT_EQ(QvQuickArgsPathOffset(), 8);
  EXPECT_EQ(sizeof(QuickArgs), 528u);
}

}  // namespace
}  // namespace qv::viewer::test
