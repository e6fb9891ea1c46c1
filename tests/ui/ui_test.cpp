// The dialog and control model on its headless backend: controls, dialogs
// from templates, modal loops, input, timers, common dialogs, the GDI recorder
// and the application/dialog class layer.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "QvRegisterGalleryResources.h"
#include "platform/code_page.h"
#include "platform/machine.h"
#include "platform/ui/app.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/gdi.h"
#include "platform/ui/list_view.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"

namespace qv::platform {
namespace {

// Exercises the model without a screen: a test sends messages, or lets a driver callback or a
// script act inside a modal loop, then reads back control states, the message transcript, recorded
// drawing or recorded requests. The window procedures and hooks that are plain functions report
// through file-level globals, so a test that counts on such a counter or list clears it first. The
// last test runs the scripted program as a separate process and compares what it prints.
constexpr const char* kModule = "QvGallery.dll";

// Resets on both sides of a test, so it neither inherits state nor leaves any behind; TearDown
// runs even when an ASSERT has left the body early. The gallery is registered again for every
// test, so registration has to bear being repeated.
class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QvRegisterGalleryResources();
    uitest::Reset();
  }
  void TearDown() override { uitest::Reset(); }
};

// Every control made here has id 5 and measures 100 by 20 at (10, 10). Expectations further down
// depend on it: the notice MakeWParam(5, ...), the hook line "second:5" and the screen points of
// the mouse test. kWsChild is added only when there is a parent.
WindowHandle Control(WindowKind kind, WindowHandle parent = nullptr, uint32_t style = kWsVisible) {
  WindowCreate c;
  c.kind = kind;
  c.parent = parent;
  c.id = 5;
  c.rect = {10, 10, 110, 30};
  c.style = style | (parent ? kWsChild : 0);
  return CreateWindow(c);
}

TEST_F(UiTest, TrackbarKeepsItsPositionInsideTheRange) {
  WindowHandle tb = Control(WindowKind::kTrackbar);
  // Both ends are signed 16-bit words in one LParam. The mask turns -10 into 0xFFF6; without it
  // the sign bits would fill the high word and overwrite the maximum of 10.
  SendMessage(tb, kTbmSetRange, 1, LParam(-10 & 0xFFFF) | LParam(10) << 16);
  struct Case {
    int set;
    int expect;
  } cases[] = {{5, 5}, {-30, -10}, {11, 10}, {0, 0}};
  for (const auto& c : cases) {
    SendMessage(tb, kTbmSetPos, 1, c.set);
    EXPECT_EQ(SendMessage(tb, kTbmGetPos), c.expect) << c.set;
  }
  SendMessage(tb, kTbmSetPos, 1, 8);
  SendMessage(tb, kTbmSetRangeMax, 1, 4);  // a narrower range pulls the position in
  EXPECT_EQ(SendMessage(tb, kTbmGetPos), 4);
  // The range is -10..4 before this line. Raising the minimum to 6 makes it 6..6, which also
  // carries the position from 4 to 6.
  SendMessage(tb, kTbmSetRangeMin, 1, 6);  // a minimum above the maximum raises it
  EXPECT_EQ(SendMessage(tb, kTbmGetRangeMax), 6);
  EXPECT_EQ(SendMessage(tb, kTbmGetPos), 6);
  SendMessage(tb, kTbmSetTicFreq, 5);
  EXPECT_EQ(uitest::ReadState(tb).ticFrequency, 5);
  SendMessage(tb, kTbmSetTicFreq, 0);  // never zero
  EXPECT_EQ(uitest::ReadState(tb).ticFrequency, 1);
}

TEST_F(UiTest, ComboBoxRowsAndSelection) {
  WindowHandle cb = Control(WindowKind::kComboBox);
  EXPECT_EQ(SendMessage(cb, kCbGetCurSel), -1);
  EXPECT_EQ(SendMessage(cb, kCbAddString, 0, LParam(u"b")), 0);
  EXPECT_EQ(SendMessage(cb, kCbAddString, 0, LParam(u"d")), 1);
  EXPECT_EQ(SendMessage(cb, kCbInsertString, 0, LParam(u"a")), 0);
  // An index of -1 appends: after a, b, d the new row is number 3. An index past the end, such as
  // 9, is refused here, whereas the list view further down appends in that case.
  EXPECT_EQ(SendMessage(cb, kCbInsertString, WParam(-1), LParam(u"e")), 3);
  EXPECT_EQ(SendMessage(cb, kCbInsertString, 9, LParam(u"x")), kCbErr);
  EXPECT_EQ(SendMessage(cb, kCbSetCurSel, 2), 2);                   // "d"
  EXPECT_EQ(SendMessage(cb, kCbInsertString, 1, LParam(u"c")), 1);  // the selection follows its row
  EXPECT_EQ(SendMessage(cb, kCbGetCurSel), 3);
  EXPECT_EQ(uitest::ReadState(cb).items, (std::vector<std::u16string>{u"a", u"c", u"b", u"d", u"e"}));
  // Leaves c, b, d, e. The selection was on row 3, "d", and moves to 2 with it, so the next delete
  // hits the selected row.
  EXPECT_EQ(SendMessage(cb, kCbDeleteString, 0), 4);  // the count left
  EXPECT_EQ(SendMessage(cb, kCbGetCurSel), 2);
  EXPECT_EQ(SendMessage(cb, kCbDeleteString, 2), 3);  // deleting the selected row clears it
  EXPECT_EQ(SendMessage(cb, kCbGetCurSel), -1);
  EXPECT_EQ(SendMessage(cb, kCbDeleteString, 7), kCbErr);
  // The message carries no buffer size, so the array must have room for the row's text and its
  // terminator.
  char16_t text[8];
  EXPECT_EQ(SendMessage(cb, kCbGetLbTextLen, 1), 1);
  EXPECT_EQ(SendMessage(cb, kCbGetLbText, 1, LParam(text)), 1);
  EXPECT_EQ(std::u16string(text), u"b");
  EXPECT_EQ(SendMessage(cb, kCbSetItemData, 1, 77), 0);
  EXPECT_EQ(SendMessage(cb, kCbGetItemData, 1), 77);
  EXPECT_EQ(SendMessage(cb, kCbSetCurSel, 1), 1);
  EXPECT_EQ(SendMessage(cb, kCbSetCurSel, WParam(-1)), kCbErr);  // -1 clears and answers CB_ERR
  EXPECT_EQ(SendMessage(cb, kCbGetCurSel), -1);
  EXPECT_EQ(SendMessage(cb, kCbSetCurSel, 9), kCbErr);
  EXPECT_EQ(SendMessage(cb, kCbGetCurSel), -1);
  // Selects a row first, so that the reset has a selection to clear.
  SendMessage(cb, kCbSetCurSel, 0);
  SendMessage(cb, kCbResetContent);
  EXPECT_EQ(SendMessage(cb, kCbGetCount), 0);
  EXPECT_EQ(SendMessage(cb, kCbGetCurSel), -1);
  EXPECT_EQ(SendMessage(cb, kCbGetLbTextLen, 0), kCbErr);
}

std::vector<WParam> g_commands;
// Keeps the whole wParam, which holds the control's id in the low word and the notification code
// in the high word. Every message still goes on to DefWindowProc, so the window behaves as usual
// otherwise.
LResult CommandRecorder(WindowHandle w, uint32_t message, WParam wp, LParam lp) {
  if (message == kWmCommand) g_commands.push_back(wp);
  return DefWindowProc(w, message, wp, lp);
}

TEST_F(UiTest, ListBoxRowsSelectionAndItsNotice) {
  WindowHandle top = Control(WindowKind::kTopLevel);
  SetWindowProc(top, CommandRecorder);
  g_commands.clear();
  WindowHandle lb = Control(WindowKind::kListBox, top);
  EXPECT_EQ(SendMessage(lb, kLbGetCurSel), kLbErr);
  EXPECT_EQ(SendMessage(lb, kLbAddString, 0, LParam(u"Shop 2")), 0);  // unsorted: in the order given
  EXPECT_EQ(SendMessage(lb, kLbAddString, 0, LParam(u"Shop 1")), 1);
  EXPECT_EQ(SendMessage(lb, kLbInsertString, 0, LParam(u"Front")), 0);
  EXPECT_EQ(SendMessage(lb, kLbGetCount), 3);
  EXPECT_EQ(uitest::ReadState(lb).items, (std::vector<std::u16string>{u"Front", u"Shop 2", u"Shop 1"}));
  char16_t text[8];
  // Lengths leave out the terminator: "Shop 1" is 6 units and needs 7 in the buffer.
  EXPECT_EQ(SendMessage(lb, kLbGetTextLen, 2), 6);
  EXPECT_EQ(SendMessage(lb, kLbGetText, 2, LParam(text)), 6);
  EXPECT_EQ(std::u16string(text), u"Shop 1");
  EXPECT_EQ(SendMessage(lb, kLbGetTextLen, 3), kLbErr);
  EXPECT_EQ(SendMessage(lb, kLbSetItemData, 1, 42), 0);
  EXPECT_EQ(SendMessage(lb, kLbGetItemData, 1), 42);
  // Setting the selection by message tells the parent nothing; the user's does.
  EXPECT_EQ(SendMessage(lb, kLbSetCurSel, 1), 1);
  EXPECT_TRUE(g_commands.empty());
  EXPECT_TRUE(uitest::Select(lb, 2));
  EXPECT_EQ(SendMessage(lb, kLbGetCurSel), 2);
  ASSERT_EQ(g_commands.size(), 1u);
  EXPECT_EQ(g_commands[0], MakeWParam(5, kLbnSelChange));
  // Row 3 is one past the last of the three rows, so the user's selection is refused.
  EXPECT_FALSE(uitest::Select(lb, 3));
  // The 2 expected is the count of rows left, not the index that was deleted; the two just happen
  // to be equal.
  EXPECT_EQ(SendMessage(lb, kLbDeleteString, 2), 2);  // the selected row goes, and the selection
  EXPECT_EQ(SendMessage(lb, kLbGetCurSel), kLbErr);
  SendMessage(lb, kLbResetContent);
  EXPECT_EQ(SendMessage(lb, kLbGetCount), 0);
  DestroyWindow(top);
}

TEST_F(UiTest, ListViewColumnsRowsAndFittedWidth) {
  WindowHandle top = Control(WindowKind::kTopLevel);
  WindowHandle lv = Control(WindowKind::kListView, top);
  EXPECT_TRUE(ListViewSetExtendedStyle(lv, kLvsExGridLines | kLvsExFullRowSelect));
  EXPECT_EQ(ListViewGetExtendedStyle(lv), kLvsExGridLines | kLvsExFullRowSelect);
  EXPECT_EQ(ListViewInsertColumn(lv, 0, u"Item", 50), 0);
  EXPECT_EQ(ListViewInsertColumn(lv, 5, u"Value", 40), 1);  // beyond the end: appended
  EXPECT_EQ(ListViewColumnTitle(lv, 1), u"Value");
  EXPECT_EQ(ListViewInsertRow(lv, 0, u"Job Name :"), 0);
  EXPECT_EQ(ListViewInsertRow(lv, 9, u"Date :"), 1);
  EXPECT_TRUE(ListViewSetText(lv, 0, 1, u"shirt"));
  EXPECT_FALSE(ListViewSetText(lv, 0, 2, u"no column"));  // a sub-item needs its column
  EXPECT_FALSE(ListViewSetText(lv, 2, 1, u"no row"));
  EXPECT_EQ(ListViewGetText(lv, 1, 1), u"");  // never set
  const uitest::ControlState s = uitest::ReadState(lv);
  EXPECT_EQ(s.columns, (std::vector<std::u16string>{u"Item", u"Value"}));
  // A row holds cells only as far as one was set: the first has two, the second only its own text,
  // although ListViewGetText answers an empty string for its missing cell.
  EXPECT_EQ(s.cells, (std::vector<std::vector<std::u16string>>{{u"Job Name :", u"shirt"}, {u"Date :"}}));
  // Fitted to the widest cell of the column (titles do not count).
  EXPECT_TRUE(ListViewSetColumnWidth(lv, 0, kLvscwAutoSize));
  // "Job Name :" has 10 characters and is the longest cell of the column; "Date :" has 6. The
  // padding is added once, whatever the length.
  EXPECT_EQ(ListViewGetColumnWidth(lv, 0), 10 * kListViewCharWidth + kListViewCellPadding);
  // Two columns exist, so index 2 is already outside. Setting its width fails, and asking for it
  // answers -1 rather than 0.
  EXPECT_FALSE(ListViewSetColumnWidth(lv, 2, 10));
  EXPECT_EQ(ListViewGetColumnWidth(lv, 2), -1);
  EXPECT_TRUE(ListViewDeleteAllRows(lv));
  EXPECT_EQ(ListViewRowCount(lv), 0);
  EXPECT_EQ(ListViewColumnCount(lv), 2);  // the columns stay
  // Another kind of window is no list view.
  WindowHandle lb = Control(WindowKind::kListBox, top);
  EXPECT_EQ(ListViewInsertColumn(lb, 0, u"x", 1), -1);
  EXPECT_EQ(ListViewInsertRow(nullptr, 0, u"x"), -1);
  DestroyWindow(top);
}

std::vector<std::string> g_hookCalls;
// Each hook needs its own handle to pass a message on, so the handles are kept where the plain
// functions can reach them.
HookHandle g_first, g_second;
// Writes "first:x,y:hit test:extra info" with the point in screen coordinates, then passes the
// message along.
LResult FirstHook(int code, WParam message, const MouseHookInfo* info) {
  g_hookCalls.push_back("first:" + std::to_string(info->point.x) + "," + std::to_string(info->point.y) + ":" +
                        std::to_string(info->hitTest) + ":" + std::to_string(info->extraInfo));
  return CallNextHook(g_first, code, message, info);
}
// Logs before it calls the next hook, so the log shows the order in which hooks are entered. With
// extra info 99 it answers 1 and calls nobody, which ends the chain and keeps the message from the
// window.
LResult SecondHook(int code, WParam message, const MouseHookInfo* info) {
  g_hookCalls.push_back("second:" + std::to_string(GetDlgCtrlID(info->window)));
  return info->extraInfo == 99 ? 1 : CallNextHook(g_second, code, message, info);
}

TEST_F(UiTest, MouseHookChainRunsNewestFirstAndForgetsRemovedHooks) {
  WindowCreate top;
  top.rect = {100, 50, 400, 300};
  WindowHandle w = CreateWindow(top);
  WindowHandle child = Control(WindowKind::kStatic, w);
  uitest::RecordMessages(true);
  g_hookCalls.clear();
  g_first = SetMouseHook(FirstHook);
  g_second = SetMouseHook(SecondHook);  // installed last, runs first
  ASSERT_TRUE(uitest::MoveMouse(child, {3, 4}, 7));
  // The client point (3, 4) reaches the hook in screen coordinates: 100 + 10 + 3 = 113 and 50 + 10
  // + 4 = 64, from the window's corner, the child's corner and the point. The closing 7 is the
  // extra info given to MoveMouse.
  EXPECT_EQ(g_hookCalls, (std::vector<std::string>{"second:5", "first:113,64:1:7"}));
  auto t = uitest::Transcript();
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.back().message, kWmMouseMove);
  EXPECT_EQ(t.back().window, child);
  // The window itself gets the point in its own client coordinates, x in the low word and y in the
  // high word, unlike the hooks.
  EXPECT_EQ(t.back().l, LParam(3) | LParam(4) << 16);

  g_hookCalls.clear();
  // Without this the first move would still be in the transcript, and the empty check could not
  // show that the second one was swallowed.
  uitest::ClearTranscript();
  uitest::MoveMouse(child, {1, 1}, 99);  // the second hook swallows it
  EXPECT_EQ(g_hookCalls, (std::vector<std::string>{"second:5"}));
  EXPECT_TRUE(uitest::Transcript().empty());

  EXPECT_TRUE(UnhookMouseHook(g_second));
  // A handle is good for one removal; the second attempt reports failure.
  EXPECT_FALSE(UnhookMouseHook(g_second));
  g_hookCalls.clear();
  uitest::MoveMouse(child, {0, 0});
  EXPECT_EQ(g_hookCalls, (std::vector<std::string>{"first:110,60:1:0"}));
  EXPECT_TRUE(UnhookMouseHook(g_first));
  // Another thread has a chain of its own.
  std::thread([] { EXPECT_FALSE(UnhookMouseHook(g_first)); }).join();
}

WindowProc g_previous = nullptr;
int g_subclassed = 0;
// Answers kWmUser itself, counts kWmSetText and forwards all but kWmUser. Forwarding goes through
// the saved procedure, because that is what keeps the text and the check state working.
LResult Subclass(WindowHandle w, uint32_t message, WParam wp, LParam lp) {
  if (message == kWmSetText) ++g_subclassed;
  if (message == kWmUser) return 42;
  return CallWindowProc(g_previous, w, message, wp, lp);
}

TEST_F(UiTest, SubclassedWindowCallsThroughToItsPreviousProcedure) {
  WindowHandle b = Control(WindowKind::kCheckBox);
  g_subclassed = 0;
  // The previous procedure is known only once SetWindowProc returns, and Subclass needs it for
  // nearly every message, so nothing may be sent to the window before this assignment is done.
  g_previous = SetWindowProc(b, Subclass);
  EXPECT_EQ(g_previous, &DefWindowProc);
  EXPECT_TRUE(SetWindowText(b, u"Eco"));
  EXPECT_EQ(g_subclassed, 1);
  EXPECT_EQ(GetWindowText(b), u"Eco");  // the built-in procedure still keeps the text
  EXPECT_EQ(SendMessage(b, kWmUser), 42);
  // Subclass has no case for the click, so the check mark proves that the built-in button
  // behaviour was reached.
  SendMessage(b, kBmClick);
  EXPECT_EQ(SendMessage(b, kBmGetCheck), kBstChecked);
  EXPECT_EQ(GetWindowProc(b), &Subclass);
  // Setting the user data answers the value it replaces, which is 0 on a new window.
  EXPECT_EQ(SetWindowUserData(b, 5), 0);
  EXPECT_EQ(GetWindowUserData(b), 5);
}

TEST_F(UiTest, KeyStateSetByTestsIncludingEitherSide) {
  EXPECT_EQ(GetKeyState(kVkShift), 0);
  uitest::SetKeyDown(kVkLShift, true);
  // A key that is down sets the top bit of the signed 16-bit result, so down means negative rather
  // than one particular value.
  EXPECT_LT(GetKeyState(kVkLShift), 0);
  EXPECT_LT(GetKeyState(kVkShift), 0);
  EXPECT_EQ(GetKeyState(kVkControl), 0);
  uitest::SetKeyDown(kVkRControl, true);
  EXPECT_LT(GetAsyncKeyState(kVkControl), 0);
  // Only the left Shift was down, so letting it go clears the side-neutral Shift as well.
  uitest::SetKeyDown(kVkLShift, false);
  EXPECT_EQ(GetKeyState(kVkShift), 0);
  uitest::ResetKeys();
  EXPECT_EQ(GetKeyState(kVkControl), 0);
  // A key code outside the table reads as not pressed.
  EXPECT_EQ(GetKeyState(1000), 0);
}

// The window under a point is the latest top-level window there, whatever
// memory the windows took: windows made after others were destroyed (their
// memory reused) still lie above the older ones.
TEST_F(UiTest, WindowFromPointTakesTheLatestTopLevelWindow) {
  // All windows share one rectangle, so nothing but the order of creation can decide which one
  // lies on top.
  WindowCreate top;
  top.rect = {100, 100, 300, 300};
  std::vector<WindowHandle> windows;
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 8; ++i) {
      windows.push_back(CreateWindow(top));
      EXPECT_EQ(WindowFromPoint({150, 150}), windows.back()) << round << " " << i;
    }
    // Every other window goes: the next ones may take their memory.
    std::vector<WindowHandle> kept;
    // The odd positions survive, in creation order, so back() remains the newest one alive. The
    // rounds start with 0, 4, 6 and 7 windows. The last round therefore has 15, and its newest, at
    // position 14, is destroyed: the answer must fall back to the one at 13.
    for (size_t i = 0; i < windows.size(); ++i)
      if (i % 2)
        kept.push_back(windows[i]);
      else
        DestroyWindow(windows[i]);
    windows = kept;
    EXPECT_EQ(WindowFromPoint({150, 150}), windows.back());
  }
  EXPECT_EQ(WindowFromPoint({50, 50}), nullptr);
}

TEST_F(UiTest, DialogFromTemplateInPixelsOfItsFont) {
  // Four horizontal units make one average character width and eight vertical units one character
  // height. Font size 8 gives 6 by 13 pixels, so {4, 8, 8, 16} becomes {6, 13, 12, 26}; size 9
  // gives 7 by 15.
  EXPECT_EQ(DialogUnitsToPixels({4, 8, 8, 16}, 8), (Rect{6, 13, 12, 26}));
  EXPECT_EQ(DialogUnitsToPixels({4, 8, 8, 16}, 9), (Rect{7, 15, 14, 30}));
  WindowCreate top;
  top.rect = {200, 100, 800, 600};
  WindowHandle owner = CreateWindow(top);
  WindowHandle d = CreateDialog(kModule, 100, owner, nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(GetWindowText(d), u"Control gallery");
  // The dialog opens at its owner's corner, (200, 100). Its client area has the same size as the
  // window, so client and screen coordinates differ only by that corner.
  EXPECT_EQ(GetWindowRect(d), (Rect{200, 100, 200 + 390, 100 + 318}));
  EXPECT_EQ(GetClientRect(d), (Rect{0, 0, 390, 318}));
  auto states = uitest::ReadAllStates(d);
  // Counts the controls without the dialog itself, which is why 19 destroy messages are expected
  // at the end.
  ASSERT_EQ(states.size(), 18u);
  WindowHandle trackbar = GetDlgItem(d, 1041);
  EXPECT_EQ(GetWindowKind(trackbar), WindowKind::kTrackbar);
  EXPECT_EQ(uitest::ReadState(trackbar).rect, (Rect{90, 165, 379, 191}));
  // The parent's corner, the control's corner and the point add up: 200 + 90 + 1 = 291 and 100 +
  // 165 + 2 = 267.
  EXPECT_EQ(ClientToScreen(trackbar, {1, 2}), (Point{291, 267}));
  EXPECT_EQ(ScreenToClient(trackbar, {291, 267}), (Point{1, 2}));
  EXPECT_EQ(WindowFromPoint({291, 267}), trackbar);
  EXPECT_EQ(WindowFromPoint({205, 104}), d);  // inside the dialog, on no control
  EXPECT_EQ(GetWindowKind(GetDlgItem(d, 1002)), WindowKind::kStatic);
  EXPECT_TRUE(GetWindowStyle(GetDlgItem(d, 1002)) & kSsSunken);
  EXPECT_TRUE(GetWindowStyle(GetDlgItem(d, 1000)) & kSsBitmap);
  EXPECT_TRUE(GetWindowStyle(GetDlgItem(d, 1051)) & kCbsOwnerDrawFixed);
  // An unknown template id and an unknown module both answer null, and no dialog is made.
  EXPECT_EQ(CreateDialog(kModule, 999, nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateDialog("Nothing.dll", 100, nullptr, nullptr), nullptr);

  ShowWindow(GetDlgItem(d, 1010), false);
  EXPECT_FALSE(uitest::ReadState(GetDlgItem(d, 1010)).visible);
  ShowWindow(d, false);
  EXPECT_FALSE(IsWindowVisible(trackbar));  // a hidden parent hides its children
  EXPECT_TRUE(DestroyWindow(owner));
  EXPECT_TRUE(IsWindow(d));  // owned, not a child
  // Recording starts after the owner is gone, so the transcript holds only the destruction of the
  // dialog and its controls.
  uitest::RecordMessages(true);
  EXPECT_TRUE(DestroyWindow(d));
  std::vector<int> destroyed;
  for (const auto& m : uitest::Transcript())
    if (m.message == kWmDestroy) destroyed.push_back(m.id);
  ASSERT_EQ(destroyed.size(), 19u);  // every control, then the dialog
  EXPECT_EQ(destroyed.front(), 1000);
  EXPECT_EQ(destroyed.back(), 100);
  EXPECT_FALSE(IsWindow(trackbar));
  EXPECT_EQ(SendMessage(trackbar, kTbmGetPos), 0);  // a destroyed handle answers nothing
  EXPECT_FALSE(PostMessage(trackbar, kWmUser));
}

TEST_F(UiTest, RadioGroupsAndCheckBoxesNotifyTheirDialog) {
  WindowHandle d = CreateDialog(kModule, 100, nullptr, nullptr);
  uitest::RecordMessages(true);
  ASSERT_TRUE(uitest::Click(GetDlgItem(d, 1012)));
  EXPECT_EQ(IsDlgButtonChecked(d, 1012), 1);
  ASSERT_TRUE(uitest::Click(GetDlgItem(d, 1013)));
  // Checking 1013 unchecks 1012, because both belong to the same radio group.
  EXPECT_EQ(IsDlgButtonChecked(d, 1012), 0);
  EXPECT_EQ(IsDlgButtonChecked(d, 1013), 1);
  ASSERT_TRUE(uitest::Click(GetDlgItem(d, 1020)));
  ASSERT_TRUE(uitest::Click(GetDlgItem(d, 1020)));
  EXPECT_EQ(IsDlgButtonChecked(d, 1020), 0);
  EXPECT_EQ(IsDlgButtonChecked(d, 1013), 1);  // check boxes are not in the radio group
  std::vector<uint16_t> clicked;
  // The dialog is the window that receives the command; the low word names the button and the high
  // word says what happened to it.
  for (const auto& m : uitest::Transcript())
    if (m.window == d && m.message == kWmCommand && HighWord(m.w) == kBnClicked) clicked.push_back(LowWord(m.w));
  // One notice for each click and none for 1012 when it was unchecked by its neighbour. The check
  // box reports both of its clicks, on and off.
  EXPECT_EQ(clicked, (std::vector<uint16_t>{1012, 1013, 1020, 1020}));
  EnableWindow(GetDlgItem(d, 1021), false);
  EXPECT_FALSE(uitest::Click(GetDlgItem(d, 1021)));  // disabled controls take no clicks
  EXPECT_EQ(IsDlgButtonChecked(d, 1021), 0);
  EXPECT_FALSE(uitest::Click(GetDlgItem(d, 1001)));  // a static is no button
  DestroyWindow(d);
}

// A dialog procedure for the modal tests: OK and Cancel end with their ids,
// "Advanced..." ends with 7, WM_USER+1 ends with its wParam, timers are counted.
int g_timers = 0;
// Answers 1 for what it handles and 0 for the rest. The comma expressions end the dialog and then
// answer 1, whatever EndDialog returned.
intptr_t GalleryProc(WindowHandle d, uint32_t message, WParam w, LParam) {
  switch (message) {
    case kWmInitDialog:
      SendMessage(GetDlgItem(d, 1031), kCbAddString, 0, LParam(u"Standard"));
      SendMessage(GetDlgItem(d, 1031), kCbAddString, 0, LParam(u"Large"));
      return 1;
    case kWmCommand:
      if (LowWord(w) == kIdcOk || LowWord(w) == kIdcCancel) return EndDialog(d, LowWord(w)), 1;
      if (LowWord(w) == 1060) return EndDialog(d, 7), 1;
      return 0;
    case kWmUser + 1: return EndDialog(d, intptr_t(w)), 1;
    case kWmTimer: ++g_timers; return 1;
  }
  return 0;
}

TEST_F(UiTest, ModalDialogsEndWithTheirCodes) {
  struct Case {
    int button;
    intptr_t code;
  } cases[] = {{kIdcOk, kIdcOk}, {kIdcCancel, kIdcCancel}, {1060, 7}};
  WindowCreate top;
  WindowHandle owner = CreateWindow(top);
  for (const auto& c : cases) {
    bool ownerDisabled = false;
    // The modal loop calls the driver with the running dialog. That is the only moment when the
    // owner's disabled state can be seen, since it is enabled again by the time DialogBox returns.
    uitest::SetModalDriver([&](WindowHandle d) {
      ownerDisabled = !IsWindowEnabled(owner);
      return uitest::Click(GetDlgItem(d, c.button));
    });
    EXPECT_EQ(DialogBox(kModule, 100, owner, GalleryProc), c.code);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(IsWindowEnabled(owner));
  }
  // The last driver refers to variables of a loop pass that is over, so it must be removed before
  // another dialog runs.
  uitest::SetModalDriver(nullptr);
  EXPECT_EQ(DialogBox(kModule, 100, owner, GalleryProc), kIdcCancel);  // nothing to drive it: cancelled
  // A missing template answers -1, which cannot be mistaken for the cancel code above.
  EXPECT_EQ(DialogBox(kModule, 404, owner, GalleryProc), -1);
  EXPECT_EQ(GetChildren(owner).size(), 0u);
}

TEST_F(UiTest, TimersFireOnTheTestClock) {
  g_timers = 0;
  int step = 0;
  uitest::SetModalDriver([&](WindowHandle d) {
    // Each call of the driver does one step. A step moves the clock and the following step checks
    // the count, because the loop delivers the timer message between two calls. The clock reads
    // 99, 100, 350, 399, 400 and finally 1400.
    switch (step++) {
      case 0:
        SetTimer(d, 3, 100);
        AdvanceTestClock(99);
        return true;
      case 1:
        EXPECT_EQ(g_timers, 0);
        AdvanceTestClock(1);
        return true;
      case 2:
        EXPECT_EQ(g_timers, 1);
        // The clock goes from 100 to 350, past the due times 200 and 300, yet only one message
        // comes of it.
        AdvanceTestClock(250);
        return true;  // two periods missed: one message
      case 3:
        EXPECT_EQ(g_timers, 2);
        AdvanceTestClock(49);
        return true;  // the phase is kept: the next is due at 400, not 450
      case 4:
        EXPECT_EQ(g_timers, 2);
        AdvanceTestClock(1);
        return true;
      case 5:
        EXPECT_EQ(g_timers, 3);
        KillTimer(d, 3);
        Sleep(1000);
        return true;  // Sleep moves the test clock
      case 6:
        EXPECT_EQ(g_timers, 3);
        // The clock stood at 400 when Sleep added 1000. The timer had been removed just before, so
        // the count stays at 3.
        EXPECT_EQ(TickCount(), 1400u);
        return EndDialog(d, 5);
    }
    return false;
  });
  EXPECT_EQ(DialogBox(kModule, 100, nullptr, GalleryProc), 5);
}

// A timer far behind its time (a stall of the thread, a big step of the
// clock) posts one WM_TIMER, and none while one is still queued: a script's
// "advance 2000000000" queued twenty million messages.
TEST_F(UiTest, ATimerThatFellBehindPostsOnce) {
  WindowCreate top;
  WindowHandle w = CreateWindow(top);
  uitest::RecordMessages(true);
  // Counts the timer messages in the transcript, because this window has no procedure of its own
  // that could count them.
  auto timers = [] {
    int n = 0;
    for (const auto& m : uitest::Transcript()) n += m.message == kWmTimer;
    return n;
  };
  SetTimer(w, 7, 100);
  AdvanceTestClock(2'000'000'000);
  AdvanceTestClock(1'000);  // still queued: no second message
  EXPECT_EQ(PumpMessages(), 1);
  EXPECT_EQ(timers(), 1);
  // Once the queued message has been delivered, the next full period posts again.
  AdvanceTestClock(100);
  EXPECT_EQ(PumpMessages(), 1);
  EXPECT_EQ(timers(), 2);

  // The real clock: a thread that stalls for 40 periods hears of it once.
  KillTimer(w, 7);
  uitest::ClearTranscript();
  // The clock is switched before SetTimer, so that the timer's first due time is measured on the
  // clock that will run it.
  UseTestClock(false);
  SetTimer(w, 8, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(PumpMessages(), 1);
  EXPECT_EQ(timers(), 1);
  KillTimer(w, 8);
  // The script below moves time with "advance" steps, so the test clock has to be back first.
  UseTestClock(true);

  // The same through a script, as qv_ui_host runs one: each step's stall
  // reaches the dialog once.
  g_timers = 0;
  // Two stalls and an end: each "advance" passes a huge number of 100 ms periods but adds one to
  // g_timers, giving 2. The second is the largest step that the script accepts.
  ASSERT_TRUE(uitest::LoadScript("advance 2000000000\nadvance 4294967295\nend 9\n"));
  // The plus turns the lambda, which captures nothing, into a plain function pointer. It starts
  // the timer while the dialog is being set up and leaves the counting and the ending to
  // GalleryProc.
  auto proc = +[](WindowHandle d, uint32_t message, WParam w, LParam l) -> intptr_t {
    if (message == kWmInitDialog) SetTimer(d, 3, 100);
    return GalleryProc(d, message, w, l);
  };
  EXPECT_EQ(DialogBox(kModule, 100, nullptr, proc), 9);
  EXPECT_EQ(g_timers, 2);
}

TEST_F(UiTest, MessagePostedFromAnotherThreadReachesTheModalLoop) {
  WindowHandle dialog = nullptr;
  std::thread poster;
  uitest::SetModalDriver([&](WindowHandle d) {
    // The loop may call the driver many times; the thread is started on the first call only.
    if (!dialog) {
      dialog = d;
      poster = std::thread([d] { EXPECT_TRUE(PostMessage(d, kWmUser + 1, 31, 0)); });
    }
    return false;  // wait for posted messages
  });
  uitest::RecordMessages(true);
  EXPECT_EQ(DialogBox(kModule, 100, nullptr, GalleryProc), 31);
  // A std::thread that is still joinable when destroyed ends the program, so the join is needed
  // even though the dialog has already closed.
  poster.join();
  bool posted = false;
  // The posted flag tells a queued message from one sent directly, so this proves that it came
  // through the queue.
  for (const auto& m : uitest::Transcript()) posted = posted || (m.message == kWmUser + 1 && m.posted);
  EXPECT_TRUE(posted);
}

TEST_F(UiTest, CommonDialogsAnswerFromTheScript) {
  // Each dialog takes the next answer of its own kind: one for message boxes, two for colours and
  // four shared by the save and open dialogs. When a kind has run out, its dialog falls back to a
  // default even if answers of other kinds remain.
  ASSERT_TRUE(
      uitest::LoadScript("messagebox 6\ncolor 0x00336699\ncolor cancel\nfile \"out\"\nfile cancel\nfile error "
                         "0x3002\nfile \"a.b/name\"\n"));
  EXPECT_EQ(MessageBox(nullptr, u"Overwrite?", u"QVR800", kMbYesNo), kIdYes);
  EXPECT_EQ(MessageBox(nullptr, u"Done", u"QVR800", kMbOk), kIdOk);  // script used up
  ASSERT_EQ(RecordedMessageBoxes().size(), 2u);
  EXPECT_EQ(RecordedMessageBoxes()[0].text, u"Overwrite?");

  ColorRef chosen = 0;
  EXPECT_TRUE(ChooseColor({nullptr, Rgb(1, 2, 3), kCcRgbInit | kCcFullOpen}, &chosen));
  EXPECT_EQ(chosen, 0x336699u);
  // A recognisable value, to show that a cancelled dialog leaves the caller's colour alone.
  chosen = 5;
  EXPECT_FALSE(ChooseColor({nullptr, Rgb(1, 2, 3)}, &chosen));
  EXPECT_EQ(chosen, 5u);
  EXPECT_FALSE(ChooseColor({}, &chosen));  // nothing scripted: cancelled
  // Cancelled and unscripted calls are recorded like the accepted one.
  ASSERT_EQ(uitest::RecordedColorRequests().size(), 3u);
  EXPECT_EQ(uitest::RecordedColorRequests()[0].initial, Rgb(1, 2, 3));
  std::array<ColorRef, 16> custom{};
  custom[3] = Rgb(9, 9, 9);
  SetCustomColors(custom);
  EXPECT_EQ(CustomColors()[3], Rgb(9, 9, 9));  // kept for the process

  FileDialogRequest save;
  save.filter = u"QVR800 Trans File (*.tvtr)|*.tvtr|All Files (*.*)|*.*|";
  save.defaultExtension = u"tvtr";
  save.flags = kOfnOverwritePrompt | kOfnHideReadOnly | kOfnExplorer | kOfnEnableSizing;
  save.initialName = u"job";
  FileDialogResult r = GetSaveFileName(save);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.name, u"out.tvtr");
  r = GetSaveFileName(save);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(CommDlgExtendedError(), 0u);  // cancelled
  // The open dialog draws on the same list as the save dialog and takes the third answer, the
  // scripted error. A cancel leaves the extended error at 0; a failure sets it, and that is how
  // callers tell the two apart.
  r = GetOpenFileName(save);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(CommDlgExtendedError(), kFnErrInvalidFilename);
  save.capacity = 8;
  r = GetSaveFileName(save);  // "a.b/name.tvtr": the dot of a folder is no extension; too long for 8
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, kFnErrBufferTooSmall);
  auto requests = uitest::RecordedFileRequests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_TRUE(requests[0].save);
  EXPECT_FALSE(requests[2].save);
  EXPECT_EQ(requests[0].initialName, u"job");

  std::string error;
  EXPECT_FALSE(uitest::LoadScript("click 1\nwiggle 3\n", &error));
  EXPECT_EQ(error, "line 2: unknown step \"wiggle\"");
  EXPECT_FALSE(uitest::LoadScript("slide 1\n", &error));
  EXPECT_FALSE(uitest::LoadScript("file \"open\n", &error));
  // Numbers outside what their step sets are refused with their line, never cut.
  const struct {
    const char* script;
    const char* error;
  } outOfRange[] = {
      {"advance 4294967296\n", "line 1: \"4294967296\" is out of range (0..4294967295)"},
      {"advance -1\n", "line 1: \"-1\" is out of range (0..4294967295)"},
      {"click 1\nadvance 99999999999999999999\n", "line 2: expected a number, not \"99999999999999999999\""},
      {"click 65536\n", "line 1: \"65536\" is out of range (0..65535)"},
      {"select 1031 -2\n", "line 1: \"-2\" is out of range (-1..2147483647)"},
      {"slide 1 2147483648\n", "line 1: \"2147483648\" is out of range (-2147483648..2147483647)"},
      {"key 256 down\n", "line 1: \"256\" is out of range (0..255)"},
      {"check 1002 2\n", "line 1: \"2\" is out of range (0..1)"},
      {"color 0x1000000\n", "line 1: \"0x1000000\" is out of range (0..16777215)"},
      {"file error 0x100000000\n", "line 1: \"0x100000000\" is out of range (0..4294967295)"},
      {"messagebox 4294967302\n", "line 1: \"4294967302\" is out of range (-2147483648..2147483647)"},
  };
  for (const auto& c : outOfRange) {
    // Cleared for each case, so a message left by the previous one cannot pass for this one.
    error.clear();
    EXPECT_FALSE(uitest::LoadScript(c.script, &error)) << c.script;
    EXPECT_EQ(error, c.error) << c.script;
  }
  // The ends of the ranges are accepted, among them row -1, which stands for no selection.
  EXPECT_TRUE(uitest::LoadScript("advance 4294967295\nselect 1031 -1\ncheck 1002 1\nkey 255 up\n", &error)) << error;
}

// Draws a row in four recorded calls: fill, background mode, text colour, text. The row test reads
// them by position, 0 for the fill and 3 for the text, so the order matters. A row with the focus
// gets a fifth.
intptr_t OwnerDrawProc(WindowHandle d, uint32_t message, WParam, LParam l) {
  if (message != kWmDrawItem) return 0;
  const auto* di = reinterpret_cast<const DrawItem*>(l);
  bool selected = di->itemState & kOdsSelected;
  GdiHandle brush = CreateSolidBrush(GetSysColor(selected ? kColorHighlight : kColorWindow));
  FillRect(di->dc, di->rect, brush);
  // The brush can go at once, because the recorded fill keeps its colour and not just the handle.
  DeleteObject(brush);
  SetBkMode(di->dc, kTransparent);
  SetTextColor(di->dc, GetSysColor(selected ? kColorHighlightText : kColorWindowText));
  char16_t text[64] = {};
  // The selection field is drawn with item -1 when nothing is selected. The cast makes that
  // visible, and the text then stays empty.
  if (int(di->itemId) >= 0) SendMessage(di->item, kCbGetLbText, di->itemId, LParam(text));
  DrawText(di->dc, text, di->rect, kDtSingleLine | kDtVCenter);
  if (di->itemState & kOdsFocus) DrawFocusRect(di->dc, di->rect);
  (void)d;
  return 1;
}

// A Save As hook that centres its dialog's window, as callers do.
WindowHandle g_hookChild = nullptr;
// The hook is given a child window; the dialog that the user sees is its parent, so that is the
// one to move. The zero size is ignored because of kSwpNoSize. Messages other than the initial one
// are left alone.
intptr_t CentringHook(WindowHandle child, uint32_t message, uintptr_t, intptr_t) {
  if (message != kWmInitDialog) return 0;
  g_hookChild = child;
  WindowHandle window = GetParent(child);
  SetWindowPos(window, kHwndTopMost, 100, 50, 0, 0, kSwpNoSize);
  SetFocus(window);
  return 0;
}

TEST_F(UiTest, AnsiSaveAsWithHook) {
  ScopedMachineRoot root;
  const std::string existing = (root.path() / "old.tvx3").string();
  // The unnamed stream closes at the end of the statement, so the file is complete on disk before
  // any dialog runs.
  std::ofstream(existing) << "x";
  FileDialogResult chosen;
  chosen.ok = true;
  chosen.name = u"caf\u00e9";  // no extension: the default one is added
  FileDialogResult replace;
  replace.ok = true;
  replace.name = Utf8ToUtf16(existing);
  uitest::ScriptFileAnswers({chosen, replace});

  char buffer[32] = "start";
  OpenFileNameA a;
  // Pairs of label and pattern, each ended by a null. The literal's own terminator adds the second
  // null that closes the list. The request shows the same list with bars in place of the nulls.
  a.filter = "Print (*.tvx3)\0*.tvx3\0All\0*.*\0";
  a.file = buffer;
  // The buffer serves both ways: "start" goes in as the suggested name and the chosen name comes
  // back in its place, so its size limits the answer.
  a.maxFile = sizeof buffer;
  a.defaultExtension = "tvx3";
  a.flags = kOfnOverwritePrompt | kOfnEnableHook | kOfnExplorer;
  a.hook = CentringHook;
  ASSERT_TRUE(GetSaveFileNameA(&a));
  // The accented letter is one byte, E9, in the ANSI code page, where UTF-8 would need two.
  EXPECT_STREQ(buffer, "caf\xe9.tvx3");  // ANSI
  auto requests = uitest::RecordedFileRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].filter, u"Print (*.tvx3)|*.tvx3|All|*.*|");
  EXPECT_EQ(requests[0].initialName, u"start");
  EXPECT_EQ(requests[0].capacity, 32u);
  // The hook's SetWindowPos is carried over into the request: its corner (100, 50) with the
  // dialog's own size, and its topmost order as keepAbove.
  EXPECT_EQ(requests[0].placement, (Rect{100, 50, 100 + kFileDialogWidth, 50 + kFileDialogHeight}));
  EXPECT_TRUE(requests[0].keepAbove);
  ASSERT_NE(g_hookChild, nullptr);
  EXPECT_FALSE(IsWindow(g_hookChild)) << "the dialog's windows go with it";
  EXPECT_EQ(uitest::RecordedFileDialogFolders().size(), 1u);

  // A name that does not fit the caller's buffer.
  a.file = buffer;
  // The second answer is a full path. Its file name "old.tvx3" alone takes 8 bytes and a
  // terminator, so it cannot fit.
  a.maxFile = 8;
  EXPECT_FALSE(GetSaveFileNameA(&a));
  EXPECT_EQ(CommDlgExtendedError(), kFnErrBufferTooSmall);
}

TEST_F(UiTest, PlacementTopmostAndForeground) {
  WindowCreate c;
  c.rect = {10, 10, 110, 60};
  WindowHandle a = CreateWindow(c);
  WindowHandle b = CreateWindow(c);
  // Creating windows does not activate any of them.
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  // Activation is part of the call unless kSwpNoActivate is given, so this also brings the window
  // to the foreground. The size of 100 by 50 is kept.
  ASSERT_TRUE(SetWindowPos(a, kHwndTopMost, 300, 200, 0, 0, kSwpNoSize));
  EXPECT_EQ(GetWindowRect(a), (Rect{300, 200, 400, 250}));
  EXPECT_TRUE(IsWindowTopMost(a));
  EXPECT_EQ(GetForegroundWindow(), a);
  // With kSwpNoMove the zeros are not a position: the corner stays at (10, 10) and only the size
  // changes to 20 by 30.
  SetWindowPos(b, kHwndTop, 0, 0, 20, 30, kSwpNoMove | kSwpNoActivate);
  EXPECT_EQ(GetWindowRect(b), (Rect{10, 10, 30, 40}));
  EXPECT_EQ(GetForegroundWindow(), a);
  // Answers the window that was active before, not the new one.
  EXPECT_EQ(SetActiveWindow(b), a);
  EXPECT_EQ(GetForegroundWindow(), b);
  DestroyWindow(b);
  // The foreground is left empty when its window goes; the remaining window is not promoted.
  EXPECT_EQ(GetForegroundWindow(), nullptr);
}

TEST_F(UiTest, OwnerDrawnRowsAreRecordedPerItem) {
  WindowHandle d = CreateDialog(kModule, 100, nullptr, OwnerDrawProc);
  WindowHandle cb = GetDlgItem(d, 1051);
  SendMessage(cb, kCbAddString, 0, LParam(u"Red"));
  SendMessage(cb, kCbAddString, 0, LParam(u"Green"));
  SendMessage(cb, kCbSetCurSel, 1);
  // Two rows and the selection field, each painted 20 pixels high.
  EXPECT_EQ(PaintOwnerDrawnItems(cb, 20), 3);
  DcRecord row;
  ASSERT_TRUE(LatestItemDrawing(cb, 1, &row));
  EXPECT_EQ(row.kind, DcKind::kOwnerDraw);
  ASSERT_EQ(row.calls.size(), 4u);
  EXPECT_EQ(row.calls[0].op, GdiCall::kFillRect);
  EXPECT_EQ(row.calls[0].color, Rgb(0, 120, 215));
  EXPECT_EQ(row.calls[0].rect, (Rect{0, 40, 165, 60}));
  EXPECT_EQ(row.calls[3].op, GdiCall::kDrawText);
  EXPECT_EQ(row.calls[3].text, u"Green");
  EXPECT_EQ(row.calls[3].textColor, Rgb(255, 255, 255));
  EXPECT_EQ(row.calls[3].bkMode, kTransparent);
  ASSERT_TRUE(LatestItemDrawing(cb, 0, &row));
  EXPECT_EQ(row.calls[0].color, Rgb(255, 255, 255));
  ASSERT_TRUE(LatestItemDrawing(cb, -1, &row));  // the selection field shows the selected row
  EXPECT_EQ(row.calls[3].text, u"Green");
  EXPECT_EQ(PaintOwnerDrawnItems(GetDlgItem(d, 1031)), 0);  // not owner-drawn

  DcHandle dc = GetDC(d);
  // Each setter answers the value it replaces, so the first call reveals the default of a new DC:
  // black text, and opaque background further down.
  EXPECT_EQ(SetTextColor(dc, Rgb(1, 2, 3)), 0u);
  EXPECT_EQ(SetTextColor(dc, Rgb(4, 5, 6)), Rgb(1, 2, 3));
  EXPECT_EQ(SetBkMode(dc, kTransparent), kOpaque);
  EXPECT_EQ(FrameRect(dc, {1, 1, 5, 5}, GetStockObject(kBlackBrush)), 1);
  EXPECT_EQ(FillRect(dc, {1, 1, 5, 5}, GetStockObject(kDefaultGuiFont)), 0);  // a font is no brush
  EXPECT_NE(SelectObject(dc, GetStockObject(kDefaultGuiFont)), nullptr);
  EXPECT_FALSE(DeleteObject(GetStockObject(kWhiteBrush)));
  ReleaseDC(d, dc);
  auto drawn = RecordedDrawing(d);
  ASSERT_EQ(drawn.size(), 1u);
  // Two text colours, the background mode, the frame and the font selection. The fill with a font
  // failed and left no record, so index 3 is the frame, drawn in black.
  EXPECT_EQ(drawn[0].calls.size(), 5u);
  EXPECT_EQ(drawn[0].calls[3].color, 0u);
  EXPECT_EQ(GetSysColor(kColorInactiveCaptionText), 0u);
  DestroyWindow(d);
}

// Ties two check boxes to int members and handles the "Advanced..." button and the trackbar with
// lambdas. The lambdas capture this, so the object must outlive its dialog. eco starts at 1 and
// uni at 0, which lets a test see both directions of the exchange.
class GalleryDialog : public DialogClass {
 public:
  GalleryDialog() : DialogClass(kModule, 100) {
    BindCheck(1020, &eco);
    BindCheck(1021, &uni);
    OnCommand(1060, kBnClicked, [this] { ++advanced; });
    OnMessage(kWmHScroll, [this](WParam w, LParam) {
      // The low word says what kind of scroll it was and the high word holds the position. Only
      // tracking updates the member, so it stays at -1 until the thumb is dragged.
      if (LowWord(w) == kTbThumbTrack) lastSlide = HighWord(w);
      return 1;
    });
  }
  int eco = 1, uni = 0, advanced = 0, lastSlide = -1;
  bool initialised = false;

 protected:
  bool OnInitDialog() override {
    initialised = true;
    // The range is 0 to 20, so a later slide to 35 is reported as 20.
    SendMessage(Item(1041), kTbmSetRange, 0, LParam(0) | LParam(20) << 16);
    return DialogClass::OnInitDialog();
  }
};

TEST_F(UiTest, DialogClassExchangesChecksAndRunsHandlers) {
  GalleryDialog dlg;
  std::vector<int> seen;
  uitest::SetModalDriver([&](WindowHandle d) {
    // Read before any click, so it shows the value which the dialog class itself put into the
    // check box.
    seen.push_back(IsDlgButtonChecked(d, 1020));
    uitest::Click(GetDlgItem(d, 1020));
    uitest::Click(GetDlgItem(d, 1021));
    uitest::Click(GetDlgItem(d, 1060));
    uitest::Slide(GetDlgItem(d, 1041), 35);
    uitest::Click(GetDlgItem(d, kIdcOk));
    return true;
  });
  EXPECT_EQ(dlg.DoModal(), kIdcOk);
  EXPECT_TRUE(dlg.initialised);
  EXPECT_EQ(seen, (std::vector<int>{1}));  // written into the controls at start
  EXPECT_EQ(dlg.eco, 0);                   // read back at OK
  EXPECT_EQ(dlg.uni, 1);
  EXPECT_EQ(dlg.advanced, 1);
  EXPECT_EQ(dlg.lastSlide, 20);  // clamped to the range set at start
  EXPECT_EQ(dlg.handle(), nullptr);

  GalleryDialog cancelled;
  // The comma runs both clicks and hands the result of the second to the loop.
  uitest::SetModalDriver(
      [&](WindowHandle d) { return uitest::Click(GetDlgItem(d, 1020)), uitest::Click(GetDlgItem(d, kIdcCancel)); });
  EXPECT_EQ(cancelled.DoModal(), kIdcCancel);
  EXPECT_EQ(cancelled.eco, 1);  // Cancel reads nothing back

  struct App : Application {
    using Application::Application;
    int inits = 0;
    bool InitInstance() override { return ++inits, true; }
    int ExitInstance() override { return 3; }
  } app("QvGallery.dll");
  // Starting twice initialises once. In the same way the first End answers ExitInstance's 3, and a
  // second one answers 0 without running it again.
  EXPECT_TRUE(app.Start());
  EXPECT_TRUE(app.Start());
  EXPECT_EQ(app.inits, 1);
  EXPECT_EQ(app.End(), 3);
  EXPECT_EQ(app.End(), 0);
}

TEST_F(UiTest, PropertySheetSwitchesAppliesAndRefusesThroughItsPages) {
  WindowHandle sheet = CreatePropertySheet(u"Sheet", nullptr);
  EXPECT_EQ(GetWindowExStyle(sheet) & kWsExContextHelp, kWsExContextHelp);
  std::vector<std::string> events;
  LResult refuseKill = 0, refuseApply = 0;
  auto page = [&](const char* name) {
    SheetPageCreate p;
    p.module = kModule;
    p.templateId = 100;
    p.title = u"page";
    // The name is captured by value because it is a parameter of the outer lambda and is gone when
    // that returns. The events and the two refusal flags are captured by reference, so the test
    // can change a page's answer later.
    p.notify = [&, name](WindowHandle, SheetNotify what) -> LResult {
      // Indexed by the notification's value, so the words must stand in the order of SheetNotify.
      static const char* kWhat[] = {"set", "kill", "apply", "reset"};
      events.push_back(std::string(name) + ":" + kWhat[int(what)]);
      if (what == SheetNotify::kKillActive) return refuseKill;
      if (what == SheetNotify::kApply) return refuseApply;
      return 0;
    };
    return p;
  };
  ASSERT_EQ(AddSheetPage(sheet, page("a")), 0);
  ASSERT_EQ(AddSheetPage(sheet, page("b")), 1);
  SheetPageCreate missing = page("x");
  missing.templateId = 999;
  // A page whose template is missing gets -1 and is not added, and its callback hears nothing: the
  // events below hold only "a:set".
  EXPECT_EQ(AddSheetPage(sheet, missing), -1);
  WindowHandle a = SheetPageAt(sheet, 0), b = SheetPageAt(sheet, 1);
  EXPECT_EQ(GetParent(a), sheet);
  EXPECT_TRUE(IsWindowVisible(a));
  EXPECT_FALSE(IsWindowVisible(b));
  // The first page becomes current as it is added. The second is told nothing until it is
  // selected.
  EXPECT_EQ(events, (std::vector<std::string>{"a:set"}));
  EXPECT_EQ(SendMessage(sheet, kPsmHwndToIndex, reinterpret_cast<WParam>(b)), 1);
  EXPECT_EQ(SendMessage(sheet, kPsmHwndToIndex, reinterpret_cast<WParam>(sheet)), -1);
  // Switching: kill-active of the old page, then set-active of the new one.
  events.clear();
  // The message answers 1 when the page was switched and 0 when the current page refused to be
  // left.
  EXPECT_EQ(SendMessage(sheet, kPsmSetCurSel, 1), 1);
  EXPECT_EQ(events, (std::vector<std::string>{"a:kill", "b:set"}));
  EXPECT_TRUE(IsWindowVisible(b));
  EXPECT_FALSE(IsWindowVisible(a));
  // A page that refuses to be left stays current; a page window selects too.
  refuseKill = 1;
  EXPECT_EQ(SendMessage(sheet, kPsmSetCurSel, 0, reinterpret_cast<LParam>(a)), 0);
  EXPECT_EQ(SheetCurrentIndex(sheet), 1);
  refuseKill = 0;
  EXPECT_EQ(SendMessage(sheet, kPsmSetCurSel, 0, reinterpret_cast<LParam>(a)), 1);
  EXPECT_EQ(SheetCurrentIndex(sheet), 0);
  // OK: a refused apply keeps the sheet open; then it applies every page and ends.
  events.clear();
  refuseApply = 1;
  int round = 0;
  // Round 0 clicks OK while apply is refused, and the sheet stays open. Round 1 lifts the refusal
  // and clicks again, which ends it. Any further round does nothing.
  uitest::SetModalDriver([&](WindowHandle d) {
    if (round == 1) refuseApply = 0;
    if (round++ > 1) return false;
    return uitest::Click(GetDlgItem(d, kIdcOk));
  });
  EXPECT_EQ(RunPropertySheet(sheet), kIdcOk);
  // The first three events are the refused attempt: the second page is still asked to apply after
  // the first has refused. Only the current page gets the kill notice, in both attempts.
  EXPECT_EQ(events, (std::vector<std::string>{"a:kill", "a:apply", "b:apply", "a:kill", "a:apply", "b:apply"}));
  EXPECT_FALSE(IsWindow(sheet));
  EXPECT_FALSE(IsWindow(a));
}

TEST_F(UiTest, ScriptFileDrivesAWholeProgram) {
  ScopedMachineRoot root;
  const std::string script = (root.path() / "gallery.script").string();
  std::ofstream(script) << "# choose, slide, check, then OK\n"
                           "select 1031 1\nslide 1041 250\ncheck 1020 1\nclick 1012\n"
                           "messagebox 7\nfile \"saved\"\nclick 1\n";
  // popen hands the line to a shell, so the assignment in front sets the variable for that one
  // program and not for this test.
  const std::string cmd = std::string("QVR_UI_SCRIPT=") + script + " " + QV_SCRIPTED_PROGRAM;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // pclose answers a wait status, not an exit code, so it has to be taken apart with the wait
  // macros.
  int status = pclose(p);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  // "click 1" presses OK, row 1 is "Large", the slide to 250 stops at the program's maximum of
  // 100, and the name "saved" gains the default extension.
  EXPECT_EQ(out, "end 1\nplaten 1\nsaturation 100\neco 1\nradio 1012\nbox 7\nfile saved.tvtr\n");

  // Without a script the program's dialog is cancelled, its boxes answer OK.
  p = popen(QV_SCRIPTED_PROGRAM, "r");
  out.clear();
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  // 2 is the cancel code. The dialog procedure still ran, and it read a combo box without a
  // selection as -1.
  EXPECT_EQ(out, "end 2\nplaten -1\nsaturation 0\neco 0\nradio 0\nbox 1\nfile -\n");

  // A screen asked for that cannot be reached answers nothing for the user,
  // whatever the script holds: the dialog fails (-1), the box fails (0) and
  // no name is chosen.
  const std::string unreachable = "QVR_UI_BACKEND=gtk QVR_UI_GTK_LIBRARY=" + (root.path() / "no-such.so").string() +
                                  " DISPLAY=:150 QVR_UI_SCRIPT=" + script + " " + QV_SCRIPTED_PROGRAM + " 2>/dev/null";
  p = popen(unreachable.c_str(), "r");
  ASSERT_NE(p, nullptr);
  out.clear();
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  // Here the -1, 0, 0 and 0 after the first line are the initial values of the program's record,
  // since no OK or Cancel ever reached its dialog procedure.
  EXPECT_EQ(out, "end -1\nplaten -1\nsaturation 0\neco 0\nradio 0\nbox 0\nfile -\n");
}

}  // namespace
}  // namespace qv::platform
