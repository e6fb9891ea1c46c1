// The screenshot check of the messenger: qvr800msg runs as a child process
// under the GTK backend, the rendering plug-in's own sender (another process)
// hands it "Platen Size Error(-422)". Once the box is up, its caption, text
// and OK button must hold drawn pixels in the rects the backend reports, its
// icon the stop sign's red, the
// sender must still wait; Return sent to the X server (xdotool) closes the
// box, and the sender then returns. Then two senders at once: their boxes come
// one after the other and each sender returns after its own box.
//
// With an autostart entry the messenger is started as a person's session
// starts it: the entry's Exec line with the messenger's folder on the PATH and
// no backend named in the environment, so the program must find the screen
// itself.
//
//   qv_ui_messenger_screenshot <box.png> [<qvr800msg.desktop>]
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver/messenger_request.h"
#include "platform/machine.h"
#include "platform/sync.h"
#include "child_process.h"
#include "x_session.h"

namespace fs = std::filesystem;
namespace qp = qv::platform;
using nlohmann::json;

namespace {

using qvtest::messenger::Spawn;
using qvtest::messenger::WaitExit;

// The index-th box that came up (from 0), or null once the time is over.
json FindShown(const fs::path& transcript, int ms, int index = 0) {
  for (int i = 0; i < ms / 50; ++i) {
    std::ifstream f(transcript);
    int seen = 0;
    for (std::string line; std::getline(f, line);) {
      json j = json::parse(line, nullptr, false);
      if (!j.is_discarded() && j["event"] == "messagebox-shown" && seen++ == index) return j;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

// Focuses the box through the X server and presses Return there.
bool PressReturn(const json& shown) {
  const std::string xid = std::to_string(uint64_t(shown["xid"]));
  if (WaitExit(Spawn({"xdotool", "windowfocus", "--sync", xid}), 5000) != 0) return false;
  return WaitExit(Spawn({"xdotool", "key", "Return"}), 5000) == 0;
}

// Distinct colours inside a screen rect, and the rect's size.
size_t ColoursIn(GdkPixbuf* shot, const json& r, int* area) {
  const int w = gdk_pixbuf_get_width(shot), h = gdk_pixbuf_get_height(shot);
  const int stride = gdk_pixbuf_get_rowstride(shot), n = gdk_pixbuf_get_n_channels(shot);
  const guchar* px = gdk_pixbuf_get_pixels(shot);
  std::set<uint32_t> colours;
  *area = 0;
  for (int y = std::max(0, int(r[1])); y < std::min(h, int(r[3])); ++y)
    for (int x = std::max(0, int(r[0])); x < std::min(w, int(r[2])); ++x) {
      const guchar* p = px + y * stride + x * n;
      colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
      ++*area;
    }
  return colours.size();
}

// Pixels of the stop sign's red inside a screen rect.
int RedPixels(GdkPixbuf* shot, const json& r) {
  const int w = gdk_pixbuf_get_width(shot), h = gdk_pixbuf_get_height(shot);
  const int stride = gdk_pixbuf_get_rowstride(shot), n = gdk_pixbuf_get_n_channels(shot);
  const guchar* px = gdk_pixbuf_get_pixels(shot);
  int red = 0;
  for (int y = std::max(0, int(r[1])); y < std::min(h, int(r[3])); ++y)
    for (int x = std::max(0, int(r[0])); x < std::min(w, int(r[2])); ++x) {
      const guchar* p = px + y * stride + x * n;
      red += p[0] > 160 && p[1] < 90 && p[2] < 90;
    }
  return red;
}

// The words of a desktop entry's Exec line, field codes (%f, %U...) dropped.
std::vector<std::string> ExecLine(const fs::path& entry) {
  std::ifstream in(entry);
  std::vector<std::string> words;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Exec=", 0) != 0) continue;
    std::istringstream split(line.substr(5));
    for (std::string word; split >> word;)
      if (word[0] != '%') words.push_back(word);
    break;
  }
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: qv_ui_messenger_screenshot <box.png> [<qvr800msg.desktop>]\n");
    return 2;
  }
  std::vector<std::string> start = {QV_MESSENGER};
  if (argc == 3) {
    start = ExecLine(argv[2]);
    if (start.empty()) {
      std::printf("%s has no Exec line\n", argv[2]);
      return 1;
    }
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (fs::path(QV_MESSENGER).parent_path().string() + ":" + (path ? path : "")).c_str(), 1);
    ::unsetenv("QVR_UI_BACKEND");
  }
  if (const int skip = qvtest::OpenXSession(&argc, &argv)) return skip;
  qp::ScopedMachineRoot root;
  const fs::path transcript = root.path() / "ui.jsonl";
  ::setenv("QVR_UI_TRANSCRIPT", transcript.c_str(), 1);
  ::setenv("QVR_UI_DESKTOP", "0,0,1024,640", 0);  // the Xvfb screen of xvfb_run.sh

  int failures = 0;
  pid_t messenger = Spawn(start);
  bool waiting = false;
  for (int i = 0; i < 1000 && !waiting; ++i) {
    qp::ScopedSyncHandle message(qp::OpenEvent(qv::driver::kMessengerMessageEvent));
    waiting = message && qp::SyncWaiterCount(message.get()) > 0;
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!waiting) {
    std::printf("the messenger never waited for requests\n");
    kill(messenger, SIGKILL);
    return 1;
  }
  pid_t sender = Spawn({QV_SENDER, "202", "1033", "-422"});
  const json shown = FindShown(transcript, 15000);
  if (shown.is_null()) {
    std::printf("no box on screen\n");
    ++failures;
  } else {
    std::printf("box \"%s\" at %s, keep above %d\n", std::string(shown["caption"]).c_str(),
                shown["window"].dump().c_str(), bool(shown["keepAbove"]));
    failures += shown["caption"] != "QV Printer Driver";
    failures += shown["keepAbove"] != true;
    GdkWindow* rootWindow = gdk_get_default_root_window();
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(rootWindow, 0, 0, gdk_window_get_width(rootWindow),
                                                 gdk_window_get_height(rootWindow));
    if (!shot) {
      std::printf("no screenshot\n");
      ++failures;
    } else {
      gdk_pixbuf_save(shot, argv[1], "png", nullptr, nullptr);
      for (const char* part : {"title", "text", "ok"}) {
        int area = 0;
        const size_t colours = ColoursIn(shot, shown[part], &area);
        const bool drawn = area > 0 && colours >= 2;
        std::printf("%-5s %s: %zu colours over %d pixels%s\n", part, shown[part].dump().c_str(), colours, area,
                    drawn ? "" : "  (nothing drawn)");
        failures += !drawn;
      }
      // The box's error (stop) icon beside its text.
      const json icon = shown.value("icon", json::array({0, 0, 0, 0}));
      const int red = RedPixels(shot, icon);
      const bool stop = int(icon[2]) > int(icon[0]) && red >= 100;
      std::printf("icon  %s: %d red pixels%s\n", icon.dump().c_str(), red, stop ? "" : "  (no stop icon)");
      failures += !stop;
      g_object_unref(shot);
    }
    if (WaitExit(sender, 200) != -1) {
      std::printf("the sender returned before the box was closed\n");
      ++failures;
    }
    if (!PressReturn(shown)) {
      std::printf("xdotool could not press Return in the box\n");
      ++failures;
    }
  }
  const int senderCode = WaitExit(sender, 10000);
  std::printf("sender %s\n", senderCode == 0 ? "returned" : "did not return");
  failures += senderCode != 0;
  if (senderCode == -1) {
    kill(sender, SIGKILL);
    WaitExit(sender, 1000);
  }

  // Two senders at once: one box at a time, and each sender returns only
  // once its own box is closed.
  std::vector<pid_t> senders = {Spawn({QV_SENDER, "203", "1033", "-423"}), Spawn({QV_SENDER, "205", "1033", "-425"})};
  std::vector<bool> done(2, false);
  for (int box = 1; box <= 2; ++box) {
    const json next = FindShown(transcript, 15000, box);
    if (next.is_null()) {
      std::printf("box %d of the two senders never came up\n", box);
      ++failures;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int returned = 0;
    for (size_t i = 0; i < senders.size(); ++i) {
      if (!done[i] && WaitExit(senders[i], 10) != -1) done[i] = true;
      returned += done[i];
    }
    std::printf("box %d up: %d of 2 senders returned\n", box, returned);
    failures += returned != box - 1;
    if (!PressReturn(next)) ++failures;
    bool one = false;
    for (int t = 0; t < 500 && !one; ++t) {
      for (size_t i = 0; i < senders.size(); ++i)
        if (!done[i] && WaitExit(senders[i], 10) == 0) done[i] = one = true;
    }
    if (!one) {
      std::printf("no sender returned after box %d closed\n", box);
      ++failures;
    }
  }
  for (size_t i = 0; i < senders.size(); ++i)
    if (!done[i]) kill(senders[i], SIGKILL), WaitExit(senders[i], 1000);

  {
    qp::ScopedSyncHandle terminal(qp::OpenEvent(qv::driver::kMessengerTerminalEvent));
    if (terminal) qp::SetEvent(terminal.get());
  }
  const int messengerCode = WaitExit(messenger, 10000);
  if (messengerCode != 0) {
    std::printf("the messenger did not end (%d)\n", messengerCode);
    kill(messenger, SIGKILL);
    WaitExit(messenger, 1000);
    ++failures;
  }
  std::printf("%s\n", failures ? "FAILED" : "ok");
  return failures ? 1 : 0;
}
