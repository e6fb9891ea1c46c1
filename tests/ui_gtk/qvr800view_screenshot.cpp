// The viewer's main dialog in a real window: qvr800view runs as a child
// process on the main job's print file under the GTK backend. Once it is on
// screen, the screenshot from the X server must not be blank; the job fields,
// buttons, layer and colour controls, zoom bar, scroll bars and scale labels
// must hold drawn pixels in the screen rects the backend reports; the
// preview's pixels, off the centre lines, must equal the resampler's output
// for the same picture, source rect and size. A click on Close sent to the X
// server (xdotool) must end the program with 2.
// Then a colour and white job of every platen of the family: every control
// the viewer shows must lie inside its client area (a screenshot of each,
// beside <shot.png>, named by the platen).
// With a language id the viewer runs in that language.
//
//   qv_ui_qvr800view_screenshot <qvr800view> <sample-page> <shot.png> [language]
#include <gtk/gtk.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "modelapi/text.h"
#include "platform/machine.h"
#include "platform/registry.h"

#include "child_process.h"
#include "x_session.h"
#include "platform/code_page.h"
#include "platform/ui/gdi.h"
#include "qvtest/record_fixture.h"
#include "platform/ui/window.h"
#include "viewer/view_geometry.h"
#include "viewer/viewer_file.h"

namespace fs = std::filesystem;
namespace qp = qv::platform;
using nlohmann::json;
using qvtest::messenger::Spawn;
using qvtest::messenger::WaitExit;

namespace {

json FindShown(const fs::path& transcript, int ms) {
  for (int i = 0; i < ms / 50; ++i) {
    std::ifstream f(transcript);
    for (std::string line; std::getline(f, line);) {
      json j = json::parse(line, nullptr, false);
      if (!j.is_discarded() && j["event"] == "dialog-shown" && j["id"] == 102) return j;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

struct Shot {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB
  uint32_t at(int x, int y) const { return rgb[size_t(y) * width + x]; }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

bool TakeShot(const char* png, Shot* shot) {
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* p = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (!p) return false;
  gdk_pixbuf_save(p, png, "png", nullptr, nullptr);
  shot->width = gdk_pixbuf_get_width(p);
  shot->height = gdk_pixbuf_get_height(p);
  const int stride = gdk_pixbuf_get_rowstride(p), n = gdk_pixbuf_get_n_channels(p);
  const guchar* px = gdk_pixbuf_get_pixels(p);
  shot->rgb.resize(size_t(shot->width) * shot->height);
  for (int y = 0; y < shot->height; ++y)
    for (int x = 0; x < shot->width; ++x) {
      const guchar* q = px + y * stride + x * n;
      shot->rgb[size_t(y) * shot->width + x] = uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2];
    }
  g_object_unref(p);
  return true;
}

qp::Rect RectOf(const json& r) { return {int(r[0]), int(r[1]), int(r[2]), int(r[3])}; }

// What the dialog's paint blits into P at 100 %, from positions 0: the file
// rendered as the dialog renders it on load, through the same resampler.
bool ExpectedPreview(const std::string& job, const qp::Rect& p, std::vector<uint32_t>* out, int* cx, int* cy) {
  qv::viewer::ViewerFile file(qp::Utf8ToUtf16(job));
  char16_t message[qv::viewer::ViewerFile::kMessageUnits] = {};
  uint32_t background = 0;
  if (file.Load(message, 0, &background, true) < 0 || !file.Picture()) return false;
  const bool whiteImage = file.reader().inkSet() < 0x10;
  const int layers = file.CountPrintLayers();
  const int entry = whiteImage && layers == 1 ? 0 : layers;  // the list's last entry
  file.RenderLayerByIndex(entry, whiteImage, background);
  const qv::viewer::quick::Picture pic{file.width(), file.height(), file.reader().platenWidth(),
                                       file.reader().platenHeight()};
  const auto src = qv::viewer::quick::BlitSource(pic, 0, 0, 100, p.Width());
  qp::WindowCreate top;
  top.rect = {0, 0, p.right + 10, p.bottom + 10};
  qp::WindowHandle w = qp::CreateWindow(top);
  qp::DcHandle dc = qp::GetDC(w);
  const int drawn =
      qp::StretchDIBits(dc, p, src.x, src.y, src.width, src.height, file.Picture(), pic.width, pic.height,
                        size_t(pic.width) * 3, src.halftone ? qp::gdi::kHalftone : qp::gdi::kBlackOnWhite);
  qp::ReleaseDC(w, dc);
  const auto records = qp::RecordedDrawing(w);
  qp::DestroyWindow(w);
  if (!drawn || records.empty()) return false;
  for (const qp::GdiCall& c : records.back().calls)
    if (c.op == qp::GdiCall::kStretchBlt) {
      out->clear();
      for (size_t i = 0; i + 3 < c.pixels.size(); i += 4)
        out->push_back(uint32_t(c.pixels[i + 2]) << 16 | uint32_t(c.pixels[i + 1]) << 8 | c.pixels[i]);
    }
  *cx = qv::viewer::quick::PlatenCentre(p.left, p.Width(), 100, pic.width, 0);
  *cy = qv::viewer::quick::PlatenCentre(p.top, p.Height(), 100, pic.height, 0);
  return out->size() == size_t(p.Width()) * p.Height();
}

// Clicks the dialog's Close through the X server; the viewer's exit code.
int CloseViewer(const json& shown, pid_t view) {
  for (const json& c : shown["controls"])
    if (c["id"] == 2) {
      const qp::Rect r = RectOf(c["rect"]);
      const std::string x = std::to_string((r.left + r.right) / 2), y = std::to_string((r.top + r.bottom) / 2);
      // From the screen's corner first: a button takes a click only after the
      // pointer entered it, and the last run's Close may have been right there.
      if (WaitExit(Spawn({"xdotool", "mousemove", "--sync", "0", "0", "mousemove", "--sync", x, y, "click", "1"}),
                   5000) != 0)
        std::printf("xdotool could not click Close\n");
    }
  const int code = WaitExit(view, 10000);
  if (code == -1) {
    kill(view, SIGKILL);
    WaitExit(view, 2000);
  }
  return code;
}

// The family's platens (1/600 inch) as the print files give them.
struct Platen {
  const char* name;
  uint16_t width, height;
};
constexpr Platen kPlatens[] = {{"16x21", 9600, 12600},  {"16x18", 9600, 10800}, {"14x16", 8400, 9600},
                               {"10x12", 6000, 7200},   {"7x8", 4200, 4800},    {"24x24", 14400, 14400},
                               {"18x22", 10800, 13200}, {"14x16.5", 8400, 9924}};

// One colour and white job of the platen in the viewer: the failures (a
// control shown outside the client area, no window, a wrong exit).
int CheckPlaten(const char* viewer, const fs::path& dir, const Platen& platen, const std::string& png) {
  qvtest::FixtureJob j = qvtest::WhiteThenColourJob();
  j.platenWidth = platen.width;
  j.platenHeight = platen.height;
  const std::vector<uint8_t> bytes = qvtest::BuildFixtureJob(j);
  const fs::path job = dir / (std::string("platen-") + platen.name + ".tvx3");
  std::ofstream(job, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  const fs::path transcript = dir / (std::string("ui-") + platen.name + ".jsonl");
  ::setenv("QVR_UI_BACKEND", "gtk", 1);
  ::setenv("QVR_UI_TRANSCRIPT", transcript.c_str(), 1);
  const pid_t view = Spawn({viewer, job.string()});
  ::unsetenv("QVR_UI_BACKEND");
  ::unsetenv("QVR_UI_TRANSCRIPT");
  const json shown = FindShown(transcript, 20000);
  if (shown.is_null()) {
    std::printf("platen %s: the viewer never came up\n", platen.name);
    kill(view, SIGKILL);
    WaitExit(view, 2000);
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Shot shot;
  TakeShot(png.c_str(), &shot);
  int failures = 0;
  const qp::Rect client = RectOf(shown["client"]);
  for (const json& c : shown["controls"]) {
    if (c["visible"] != true) continue;
    const qp::Rect r = RectOf(c["rect"]);
    if (r.Width() <= 0 || r.Height() <= 0) continue;
    if (r.left < client.left || r.top < client.top || r.right > client.right || r.bottom > client.bottom) {
      std::printf("platen %s: control %d \"%s\" at %s lies outside the client %s\n", platen.name, int(c["id"]),
                  std::string(c["text"]).c_str(), c["rect"].dump().c_str(), shown["client"].dump().c_str());
      ++failures;
    }
  }
  const int code = CloseViewer(shown, view);
  if (code != 2) std::printf("platen %s: qvr800view ended with %d\n", platen.name, code), ++failures;
  std::printf("platen %s: %s\n", platen.name, failures ? "FAILED" : "every control inside");
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: qv_ui_qvr800view_screenshot <qvr800view> <sample-page> <shot.png> [language]\n");
    return 2;
  }
  if (const int skip = qvtest::OpenXSession(&argc, &argv)) return skip;
  const fs::path dir = fs::temp_directory_path() / ("qv-view-shot-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path transcript = dir / "ui.jsonl";
  int failures = 0;
  if (WaitExit(Spawn({argv[2], "--out", dir.string()}), 60000) != 0) {
    std::printf("sample-page failed\n");
    return 1;
  }
  const std::string job = (dir / "sample-page.tvx3").string();
  ::setenv("QVR_UI_TRANSCRIPT", transcript.c_str(), 1);
  // Another language than English: the viewer's tools key names it (the
  // machine root reaches the viewer through the environment).
  std::unique_ptr<qp::ScopedMachineRoot> root;
  if (argc == 5) {
    root = std::make_unique<qp::ScopedMachineRoot>();
    for (const auto& p : qv::modelapi::text::kUiLanguages)
      if (p.language == std::atoi(argv[4]))
        qp::Registry().SetDword(qp::RegistryView::k32, qv::modelapi::text::kQvr800ToolsKey, "SetupLangID", p.value);
  }
  const pid_t view = Spawn({argv[1], job});
  // This process computes the expected preview headless.
  ::unsetenv("QVR_UI_BACKEND");
  ::unsetenv("QVR_UI_TRANSCRIPT");
  const json shown = FindShown(transcript, 20000);
  if (shown.is_null()) {
    std::printf("the viewer never came up\n");
    kill(view, SIGKILL);
    WaitExit(view, 2000);
    fs::remove_all(dir);
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Shot shot;
  if (!TakeShot(argv[3], &shot)) {
    std::printf("no screenshot\n");
    ++failures;
  } else {
    std::set<uint32_t> colours(shot.rgb.begin(), shot.rgb.end());
    std::printf("screen %dx%d, %zu colours\n", shot.width, shot.height, colours.size());
    failures += colours.size() < 8;
    // The dialog's face: the commonest colour of its client area.
    const qp::Rect client = RectOf(shown["client"]);
    std::map<uint32_t, int> counts;
    for (int y = client.top; y < client.bottom; ++y)
      for (int x = client.left; x < client.right; ++x)
        if (shot.inside(x, y)) ++counts[shot.at(x, y)];
    uint32_t face = 0;
    int most = 0;
    for (auto [c, n] : counts)
      if (n > most) most = n, face = c;
    std::printf("dialog at %s, face #%06x\n", shown["client"].dump().c_str(), face);
    const std::set<int> named = {4004, 4006, 4011, 4074, 4016, 4022, 4035, 4044, 4045, 2,    4062,
                                 4063, 4066, 4058, 4050, 4051, 4052, 4053, 4054, 4055, 4056, 4057};
    std::set<int> seen;
    for (const json& c : shown["controls"]) {
      const int id = c["id"];
      if (!named.count(id)) continue;
      seen.insert(id);
      const qp::Rect r = RectOf(c["rect"]);
      int drawn = 0, total = 0;
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
          if (shot.inside(x, y)) ++total, drawn += shot.at(x, y) != face;
      const bool ok = c["visible"] == true && total > 0 && drawn >= 4;
      std::printf("control %d %s \"%s\" at %s: %d of %d pixels drawn%s\n", id, std::string(c["kind"]).c_str(),
                  std::string(c["text"]).c_str(), c["rect"].dump().c_str(), drawn, total, ok ? "" : "  <-- not drawn");
      failures += !ok;
    }
    for (int id : named)
      if (!seen.count(id)) std::printf("control %d is missing\n", id), ++failures;
    // The preview: the paint's one blit, pixel for pixel.
    if (shown["blits"].size() != 1) {
      std::printf("%zu preview blits\n", shown["blits"].size());
      ++failures;
    } else {
      const qp::Rect screenP = RectOf(shown["blits"][0]);
      const qp::Rect p{screenP.left - client.left, screenP.top - client.top, screenP.right - client.left,
                       screenP.bottom - client.top};
      std::vector<uint32_t> expected;
      int cx = 0, cy = 0;
      if (!ExpectedPreview(job, p, &expected, &cx, &cy)) {
        std::printf("no expected preview\n");
        ++failures;
      } else {
        int compared = 0, different = 0;
        std::set<uint32_t> previewColours;
        for (int y = p.top; y < p.bottom; ++y)
          for (int x = p.left; x < p.right; ++x) {
            if (x == cx || y == cy || !shot.inside(x + client.left, y + client.top)) continue;
            const uint32_t got = shot.at(x + client.left, y + client.top);
            const uint32_t want = expected[size_t(y - p.top) * p.Width() + (x - p.left)];
            ++compared;
            previewColours.insert(got);
            if (got != want && different++ < 5)
              std::printf("preview (%d, %d): #%06x, resampler #%06x\n", x, y, got, want);
          }
        std::printf("preview %dx%d at (%d, %d): %d pixels compared, %d differ, %zu colours\n", p.Width(), p.Height(),
                    p.left, p.top, compared, different, previewColours.size());
        failures += compared == 0 || different != 0 || previewColours.size() < 3;
      }
    }
  }
  // Close, clicked through the X server.
  const int code = CloseViewer(shown, view);
  std::printf("qvr800view ended with %d\n", code);
  failures += code != 2;
  // One job per platen of the family.
  const std::string stem = fs::path(argv[3]).replace_extension().string();
  for (const Platen& platen : kPlatens)
    failures += CheckPlaten(argv[1], dir, platen, stem + "-platen-" + platen.name + ".png");
  fs::remove_all(dir);
  std::printf("%s\n", failures ? "FAILED" : "viewer window ok");
  return failures ? 1 : 0;
}
