// The screenshot check of a model's options dialog (QVR800 by default, or
// QVRmax, QVR5SP, QVR5): shows dialog 1001 over a record with colour+white
// ink on DTG (most controls visible), takes a screenshot from the display
// server and checks it like the gallery's; in English unless a language id
// of the module's table is given.
//
//   qv_ui_options_screenshot <output.png> [qvr800|qvrmax|qvr5sp|qvr5] [language]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "modelapi/module.h"
#include "modelapi/options.h"
#include "modelapi/options_dialog.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "qvr5sp/qvr5_dialog.h"
#include "qvr5/qvr5_model.h"
#include "qvr5sp/qvr5sp_model.h"
#include "qvr800/qvr800_model.h"
#include "qvrmax/qvrmax_dialog.h"
#include "qvrmax/qvrmax_model.h"
#include "screenshot_check.h"

namespace qp = qv::platform;
namespace ma = qv::modelapi;

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: qv_ui_options_screenshot <output.png> [qvr800|qvrmax|qvr5sp|qvr5] [language]\n");
    return 2;
  }
  const std::string png = argv[1];
  const std::string model = argc >= 3 ? argv[2] : "qvr800";
  const int32_t language = argc == 4 ? std::atoi(argv[3]) : 1033;
  const bool qvrmax = model == "qvrmax", qvr5sp = model == "qvr5sp", qvr5 = model == "qvr5";
  const ma::ModelDescription& description = qvrmax   ? ma::qvrmax::kDescription
                                            : qvr5sp ? ma::qvr5sp::kDescription
                                            : qvr5   ? ma::qvr5::kDescription
                                                     : ma::qvr800::kDescription;
  const ma::dialog::OptionsDialogTables& tables = qvrmax   ? ma::qvrmax::kDialogTables
                                                  : qvr5sp ? ma::dtg5::kQvr5SpDialog
                                                  : qvr5   ? ma::dtg5::kQvr5Dialog
                                                           : ma::qvr800::kDialogTables;
  if (qvrmax)
    ma::qvrmax::RegisterStrings();
  else if (qvr5sp)
    ma::qvr5sp::RegisterStrings();
  else if (qvr5)
    ma::qvr5::RegisterStrings();
  else
    ma::qvr800::RegisterStrings();
  // The dialog's language: the tools key's value for it.
  qp::ScopedMachineRoot root;
  for (const auto& p : description.languages)
    if (p.language == language)
      qp::Registry().SetDword(qp::RegistryView::k32, description.toolsKey, "SetupLangID", p.value);
  ma::ModelModule module(description);
  module.Attach(nullptr);
  qp::WindowCreate c;
  c.rect = {0, 0, 40, 40};
  c.style = 0;  // an owner that stays off screen
  qp::WindowHandle owner = qp::CreateWindow(c);
  // The records share the names of the fields set here; the dialog's
  // bindings name the rest by key.
  const uint32_t colour = 0x0040A0E0;
  const auto prepare = [&](auto& o, const ma::ModelDescription& d) {
    ma::DefaultOptions(d, reinterpret_cast<uint8_t*>(&o));
    o.byInk = 2;
    o.bDivide = 1;
    o.bTransColor = 1;
    o.colorTrans = colour;
    return reinterpret_cast<uint8_t*>(&o);
  };
  QVR800Options o800;
  QVRmaxOptions omax;
  QVR5SPOptions osp;
  QVR5Options o5;
  uint8_t* record = qvrmax   ? prepare(omax, ma::qvrmax::kDescription)
                    : qvr5sp ? prepare(osp, ma::qvr5sp::kDescription)
                    : qvr5   ? prepare(o5, ma::qvr5::kDescription)
                             : prepare(o800, ma::qvr800::kDescription);
  osp.byExtraColors = 1;  // colour mode, bleeding reduction and the extra balances shown
  int failures = -1;
  const auto start = std::chrono::steady_clock::now();
  qp::uitest::SetModalDriver([&](qp::WindowHandle d) {
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500)) return false;
    qp::Bitmap shot;
    qp::Point origin;
    failures = qv::uitest::CaptureAndCheck(d, png, &shot, &origin);
    if (shot.width > 0) {
      // The swatch shows the chosen transparent colour (the brush the dialog
      // answers to WM_CTLCOLORSTATIC): most of its inside is that colour.
      const qp::Rect r = qp::uitest::ReadState(qp::GetDlgItem(d, 1103)).rect;
      const uint32_t want = 0xFF000000u | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
      int same = 0, total = 0;
      for (int y = r.top + 3; y < r.bottom - 3; ++y)
        for (int x = r.left + 3; x < r.right - 3; ++x) {
          const int sx = origin.x + x, sy = origin.y + y;
          if (sx < 0 || sy < 0 || sx >= shot.width || sy >= shot.height) continue;
          ++total;
          same += (shot.pixels[size_t(sy) * shot.width + sx] | 0xFF000000u) == want;
        }
      std::printf("swatch: %d of %d pixels in the chosen colour\n", same, total);
      if (total == 0 || same * 2 < total) ++failures;
    }
    qp::EndDialog(d, 0);
    return true;
  });
  const int32_t rc = ma::dialog::RunOptionsDialog(module, description, tables, 1001, owner, record);
  if (rc != 0) {
    std::printf("dialog answered %d\n", rc);
    failures = failures < 0 ? 1 : failures + 1;
  }
  if (failures != 0) std::printf("FAILED (%d)\n", failures);
  return failures == 0 ? 0 : 1;
}
