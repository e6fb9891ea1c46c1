// Headless message boxes: recorded in order and answered from the script.
#include <gtest/gtest.h>

#include "platform/ui.h"

namespace qv::platform {
namespace {

// Scripts two answers, shows three boxes and reads back what was recorded. Answers are used up in
// order, so the third box finds none left and gets kIdOk. Clearing first keeps boxes from earlier
// tests out of the count.
TEST(MessageBox, BoxesAreRecordedAndAnsweredFromTheScriptThenOk) {
  ClearMessageBoxes();
  ScriptMessageBoxAnswers({kIdCancel, kIdNo});
  auto* owner = reinterpret_cast<WindowHandle>(0x10);
  EXPECT_EQ(MessageBox(owner, u"first", u"Cap", kMbOkCancel), kIdCancel);
  EXPECT_EQ(MessageBox(nullptr, u"second", u"Cap", kMbYesNo), kIdNo);
  EXPECT_EQ(MessageBox(nullptr, u"third", u"", kMbIconError | kMbSystemModal), kIdOk);
  auto boxes = RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].owner, owner);
  EXPECT_EQ(boxes[0].text, u"first");
  EXPECT_EQ(boxes[1].answer, kIdNo);
  // Both flags survive in the recorded style: 0x10 | 0x1000 = 0x1010.
  EXPECT_EQ(boxes[2].style, 0x1010u);
  EXPECT_EQ(boxes[2].answer, kIdOk);
  ClearMessageBoxes();
  EXPECT_TRUE(RecordedMessageBoxes().empty());
}

}  // namespace
}  // namespace qv::platform
