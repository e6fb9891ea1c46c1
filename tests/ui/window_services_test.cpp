// Window services of the dialog model a shown window leans on: the mouse
// routed to the capturing window, invalidated rects, the paint records a
// backend replays (only the latest kept), the track bar's thumb length and
// the script file's mouse steps.
#include <gtest/gtest.h>

#include "QvRegisterGalleryResources.h"
#include "platform/ui/gdi.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "platform/ui/window_services.h"

namespace qv::platform {
namespace {

// Checks window services through a top window with one static child, built afresh for each test.
// The tests drive the windows by simulated mouse and key input, a script or direct drawing calls,
// then compare what the message transcript, the invalidated rects or the drawing records hold.
// Input tests must turn message recording on before they send anything, and teardown destroys
// whatever top_ still names.
class WindowServices : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::Reset();
    ClearRecordedDrawing();
    WindowCreate top;
    top.rect = {100, 50, 400, 300};
    top_ = CreateWindow(top);
    WindowCreate c;
    c.kind = WindowKind::kStatic;
    c.parent = top_;
    c.id = 5;
    // Relative to the parent's client area, so top window point (20, 15) is the child's (10, 5).
    c.rect = {10, 10, 110, 30};
    c.style = kWsVisible | kWsChild;
    child_ = CreateWindow(c);
  }
  void TearDown() override {
    DestroyWindow(top_);
    uitest::Reset();
  }
  // The mouse messages the top window and the child saw, as "window:message:x,y".
  std::vector<std::string> Seen() {
    std::vector<std::string> out;
    // The message number is written as its offset from the mouse move: 0 move, 1 button down, 2
    // button up. The position packs x in the low and y in the high 16 bits; the int16_t casts
    // bring back negative values such as -40.
    for (const auto& m : uitest::Transcript())
      if (m.message >= kWmMouseMove && m.message <= kWmLButtonUp)
        out.push_back(std::string(m.window == top_ ? "top" : "child") + ":" + std::to_string(m.message - kWmMouseMove) +
                      ":" + std::to_string(int16_t(m.l & 0xFFFF)) + "," + std::to_string(int16_t(m.l >> 16)));
    return out;
  }
  WindowHandle top_ = nullptr, child_ = nullptr;
};

TEST_F(WindowServices, CaptureTakesTheMouseWhereverItIs) {
  uitest::RecordMessages(true);
  uitest::PressMouse(top_, {20, 15}, true);  // over the child
  uitest::PressMouse(top_, {200, 100}, true);
  // From here to ReleaseCapture, moves and releases aimed at the child arrive at the top window in
  // its own coordinates: the child's (3, 3) becomes (13, 13).
  SetCapture(top_);
  uitest::MoveMouse(child_, {1, 2});    // the top window's (11, 12)
  uitest::MoveMouse(top_, {-40, 500});  // outside it: still the top window, signed
  uitest::PressMouse(child_, {3, 3}, false);
  ReleaseCapture();
  uitest::MoveMouse(top_, {20, 15});
  EXPECT_EQ(Seen(), (std::vector<std::string>{"child:1:10,5", "top:1:200,100", "top:0:11,12", "top:0:-40,500",
                                              "top:2:13,13", "child:0:10,5"}));
}

intptr_t PlainDialog(WindowHandle, uint32_t message, WParam, LParam) { return message == kWmInitDialog; }

TEST_F(WindowServices, ScriptMouseStepsReachTheDialogOrAControl) {
  QvRegisterGalleryResources();
  DestroyWindow(top_);  // nothing else under the points
  // TearDown destroys top_, so it must not keep the handle just destroyed.
  top_ = nullptr;
  uitest::RecordMessages(true);
  // Target 0 is the dialog itself, seen below under its id 100, while 1001 names a control and
  // takes that control's coordinates. The end step's 2 becomes DialogBox's result.
  ASSERT_TRUE(uitest::LoadScript("press 0 200 100\nmouse 0 210 90\nrelease 1001 2 3\nend 2\n"));
  EXPECT_EQ(DialogBox("QvGallery.dll", 100, nullptr, PlainDialog), 2);
  std::vector<std::string> seen;
  for (const auto& m : uitest::Transcript())
    if (m.message >= kWmMouseMove && m.message <= kWmLButtonUp)
      seen.push_back(std::to_string(m.id) + ":" + std::to_string(m.message - kWmMouseMove) + ":" +
                     std::to_string(m.l & 0xFFFF) + "," + std::to_string(m.l >> 16));
  EXPECT_EQ(seen, (std::vector<std::string>{"100:1:200,100", "100:0:210,90", "1001:2:2,3"}));
}

TEST_F(WindowServices, InvalidatedRectsAndUpdateNow) {
  const Rect part{5, 6, 50, 60};
  InvalidateRect(top_, &part, false);
  InvalidateRect(top_, nullptr, true);
  // A null rect stands for the whole client area, 400 - 100 by 300 - 50, and each entry keeps its
  // own erase flag.
  EXPECT_EQ(InvalidatedRects(top_), (std::vector<InvalidatedRect>{{part, false}, {{0, 0, 300, 250}, true}}));
  for (int i = 0; i < 100; ++i) InvalidateRect(top_, &part, false);
  EXPECT_EQ(InvalidatedRects(top_).size(), 64u);  // the latest only
  // Counted as a difference, so redraws from the setup or the invalidations above don't matter.
  const int redraws = RedrawCount(top_);
  EXPECT_TRUE(UpdateWindow(top_));
  EXPECT_EQ(RedrawCount(top_), redraws + 1);
}

TEST_F(WindowServices, OnlyTheLatestPaintsAreKept) {
  DcRecord latest;
  EXPECT_FALSE(LatestPaint(top_, &latest));
  DcHandle other = GetDC(top_);
  FillRect(other, {0, 0, 1, 1}, GetStockObject(kBlackBrush));
  ReleaseDC(top_, other);
  // The right edge numbers the paints 1 to 20, so a record's rect tells which paint it came from.
  for (int i = 0; i < 20; ++i) {
    DcHandle dc = BeginPaint(top_);
    FillRect(dc, {0, 0, i + 1, 1}, GetStockObject(kWhiteBrush));
    EndPaint(top_, dc);
  }
  // The child paints last of all, which shows that records are looked up per window: the top
  // window's latest paint is still its own.
  DcHandle child = BeginPaint(child_);
  EndPaint(child_, child);
  ASSERT_TRUE(LatestPaint(top_, &latest));
  EXPECT_TRUE(latest.paint);
  ASSERT_EQ(latest.calls.size(), 1u);
  EXPECT_EQ(latest.calls[0].rect, (Rect{0, 0, 20, 1}));
  const auto kept = RecordedDrawing(top_);
  ASSERT_EQ(kept.size(), 9u);  // the plain DC and the latest 8 paints
  EXPECT_FALSE(kept[0].paint);
  // Of right edges 1 to 20 the last eight are 13 to 20, so the oldest paint kept has 13. The plain
  // DC before them is older still, yet doesn't count towards the eight.
  EXPECT_EQ(kept[1].calls[0].rect.right, 13);
  EXPECT_EQ(RecordedDrawing(child_).size(), 1u);
}

TEST_F(WindowServices, TrackBarThumbLength) {
  WindowCreate c;
  c.kind = WindowKind::kTrackbar;
  c.parent = top_;
  c.style = kWsChild | kWsVisible | kTbsFixedLength;
  WindowHandle bar = CreateWindow(c);
  // The length reads 0 until one is set.
  EXPECT_EQ(SendMessage(bar, kTbmGetThumbLength), 0);
  SendMessage(bar, kTbmSetThumbLength, 15);
  EXPECT_EQ(SendMessage(bar, kTbmGetThumbLength), 15);
  EXPECT_EQ(uitest::ReadState(bar).thumbLength, 15);
}

}  // namespace
}  // namespace qv::platform

namespace qv::platform {
namespace {

TEST_F(WindowServices, EnterIsTheDefaultButtonsCommand) {
  uitest::RecordMessages(true);
  auto commands = [&] {
    std::vector<int> ids;
    for (const auto& m : uitest::Transcript())
      if (m.message == kWmCommand && m.window == top_) ids.push_back(int(m.w & 0xFFFF));
    // Emptied on each call, so the second check sees only the Enter pressed after the button was
    // added.
    uitest::ClearTranscript();
    return ids;
  };
  // With no default push button in the window, Enter falls back to kIdcOk; once button 7 exists,
  // Enter sends its id instead.
  uitest::PressKey(top_, kVkReturn);
  uitest::PressKey(top_, kVkEscape);
  EXPECT_EQ(commands(), (std::vector<int>{kIdcOk, kIdcCancel}));
  WindowCreate b;
  b.kind = WindowKind::kButton;
  b.parent = top_;
  b.id = 7;
  b.rect = {0, 0, 50, 14};
  b.style = kWsChild | kWsVisible | kBsDefPushButton;
  CreateWindow(b);
  uitest::PressKey(top_, kVkReturn);
  EXPECT_EQ(commands(), (std::vector<int>{7}));
}

}  // namespace
}  // namespace qv::platform
