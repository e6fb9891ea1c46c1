// How statics paint through the GDI recorder: the face brush their parent
// answers, alignment and font, and nothing of what is hidden.
#include <gtest/gtest.h>

#include "platform/ui/gdi.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"

namespace qv::platform {
namespace {

// Paints a parent with a plain, a tinted and a hidden static, and compares the drawing calls
// recorded for each. ParentProc answers the colour message for g_tinted alone, so both globals
// must be set before PaintVisible runs.
GdiHandle g_face = nullptr;
WindowHandle g_tinted = nullptr;

// wp is the DC and lp the control. The text colour set here stays on the DC for the static's own
// text, and the returned brush fills its face.
LResult ParentProc(WindowHandle w, uint32_t message, WParam wp, LParam lp) {
  if (message == kWmCtlColorStatic && reinterpret_cast<WindowHandle>(lp) == g_tinted) {
    SetTextColor(reinterpret_cast<DcHandle>(wp), Rgb(200, 0, 0));
    return LResult(g_face);
  }
  return DefWindowProc(w, message, wp, lp);
}

// Joins the calls of all the window's DC records in order, so the test can index them as one list.
std::vector<GdiCall> Calls(WindowHandle w) {
  std::vector<GdiCall> out;
  for (const DcRecord& r : RecordedDrawing(w)) out.insert(out.end(), r.calls.begin(), r.calls.end());
  return out;
}

TEST(StaticPaint, FaceTextAndFontAsTheControlAsks) {
  uitest::Reset();
  ClearRecordedDrawing();
  g_face = CreateSolidBrush(Rgb(1, 2, 3));
  WindowCreate top;
  top.rect = {0, 0, 300, 200};
  WindowHandle parent = CreateWindow(top);
  SetWindowProc(parent, ParentProc);
  auto child = [&](std::u16string text, uint32_t style, Rect rect) {
    WindowCreate c;
    c.kind = WindowKind::kStatic;
    c.parent = parent;
    c.text = std::move(text);
    c.style = kWsChild | style;
    c.rect = rect;
    return CreateWindow(c);
  };
  WindowHandle plain = child(u"plain", kWsVisible, {10, 10, 110, 30});
  g_tinted = child(u"centred", kWsVisible | kSsCenter, {10, 40, 110, 60});
  WindowHandle hidden = child(u"hidden", 0, {10, 70, 110, 90});
  // Only this static gets a font, hence its extra SelectObject call.
  SendMessage(g_tinted, kWmSetFont, WParam(GetStockObject(kDefaultGuiFont)));
  EXPECT_EQ(SendMessage(g_tinted, kWmGetFont), LResult(GetStockObject(kDefaultGuiFont)));

  uitest::PaintVisible(parent);
  EXPECT_TRUE(Calls(hidden).empty());

  const std::vector<GdiCall> p = Calls(plain);
  ASSERT_EQ(p.size(), 3u);  // face, background mode, text: no font of its own
  EXPECT_EQ(p[0].op, GdiCall::kFillRect);
  EXPECT_EQ(p[0].color, GetSysColor(kColorBtnFace));
  // Client coordinates: {10, 10, 110, 30} in the parent becomes 100 by 20 at the origin.
  EXPECT_EQ(p[0].rect, (Rect{0, 0, 100, 20}));
  EXPECT_EQ(p[2].op, GdiCall::kDrawText);
  EXPECT_EQ(p[2].text, u"plain");
  EXPECT_EQ(p[2].format, kDtLeft | kDtWordBreak);
  EXPECT_EQ(p[2].bkMode, kTransparent);

  const std::vector<GdiCall> t = Calls(g_tinted);
  ASSERT_EQ(t.size(), 5u);  // the parent's colour, face, font, mode, text
  // Index 0 is the SetTextColor call ParentProc makes before the face is filled.
  EXPECT_EQ(t[1].op, GdiCall::kFillRect);
  EXPECT_EQ(t[1].color, Rgb(1, 2, 3));
  EXPECT_EQ(t[2].op, GdiCall::kSelectObject);
  EXPECT_EQ(t[2].object, GetStockObject(kDefaultGuiFont));
  EXPECT_EQ(t[4].op, GdiCall::kDrawText);
  EXPECT_EQ(t[4].format, kDtCenter | kDtWordBreak);
  EXPECT_EQ(t[4].textColor, Rgb(200, 0, 0));

  // Shown again, it paints like the others.
  ShowWindow(hidden, true);
  ClearRecordedDrawing();
  uitest::PaintVisible(parent);
  ASSERT_EQ(Calls(hidden).size(), 3u);
  EXPECT_EQ(Calls(hidden)[2].text, u"hidden");
  // The parent goes before the brush, because ParentProc hands out g_face while it lives.
  DestroyWindow(parent);
  DeleteObject(g_face);
  uitest::Reset();
}

}  // namespace
}  // namespace qv::platform
