// The file dialogs on the display (GTK backend under Xvfb) with a path of 276
// bytes, typed into GTK's chooser through the X server (xdotool): the
// viewer's ".tvtr" Save As (CheckQuickFile) saves the transfer-layer file
// there, and an Open dialog asked as the viewer asks (the dialog model's
// capacity) answers that name whole. With a capacity of 260 both answered
// "buffer too small", which the viewer took for a cancel: nothing saved,
// nothing said.
//
//   qv_ui_file_dialog_screenshot <folder for the files>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "QvRegisterViewerTestResources.h"
#include "platform/code_page.h"
#include "platform/ui.h"
#include "platform/ui/common_dialogs.h"
#include "viewer/quick_file.h"
#include "viewer/text.h"
#include "x_session.h"

namespace fs = std::filesystem;
namespace qp = qv::platform;

namespace {

int g_failures = 0;

void Expect(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
  std::fflush(stdout);
  if (!ok) ++g_failures;
}

// A path of exactly `bytes` bytes under `base`, its folders made.
fs::path DeepPath(const fs::path& base, size_t bytes, const std::string& extension) {
  fs::path folder = base / "f";
  while (folder.string().size() + 41 + 16 <= bytes) folder /= std::string(40, 'd');
  fs::create_directories(folder);
  return folder / (std::string(bytes - folder.string().size() - 1 - extension.size(), 'n') + extension);
}

// Types `path` and Return into the chooser window titled `title` once it is
// up (from another thread: the dialog runs in this one); the Open chooser
// takes a typed path in its location entry (Ctrl+L).
std::thread TypeInto(const std::string& title, const fs::path& path) {
  return std::thread([title, path] {
    const std::string location = title == "Open" ? "xdotool key ctrl+l && sleep 0.5 && " : "";
    const std::string command = "id=$(timeout 30 xdotool search --sync --name '^" + title +
                                "$' | head -n 1) && xdotool windowfocus --sync \"$id\" && sleep 0.5 && " + location +
                                "xdotool type --delay 3 '" + path.string() +
                                "' && sleep 0.5 && xdotool key Return && sleep 1 && "
                                // A Return that only closed the entry's completions: once more.
                                "{ ! xdotool search --name '^" +
                                title + "$' >/dev/null || xdotool key Return; }";
    if (std::system(command.c_str()) != 0) std::printf("xdotool could not type into \"%s\"\n", title.c_str());
    // A chooser still up after all that is cancelled, so the check ends (and fails) instead of waiting.
    const std::string still = "sleep 2; ! xdotool search --name '^" + title + "$' >/dev/null || xdotool key Escape";
    if (std::system(still.c_str()) != 0) std::printf("xdotool could not close \"%s\"\n", title.c_str());
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qv_ui_file_dialog_screenshot <folder for the files>\n");
    return 2;
  }
  if (const int rc = qvtest::OpenXSession(&argc, &argv)) return rc;
  QvRegisterViewerTestResources();
  qv::viewer::text::BindModule("ViewerTests.dll");
  qv::viewer::text::ModuleApplication().SetLanguage(1033);
  const fs::path base = fs::path(argv[1]) / "file-dialogs";
  fs::remove_all(base);
  fs::create_directories(base);

  // The viewer's Save As of a transfer-layer file.
  const fs::path layer = base / "layer.bin";
  static const char kLayer[] = {'#', '#', 0, 0, 0, 0, 0, 8, 'l', 'a', 'y', 'e', 'r'};
  std::ofstream(layer, std::ios::binary).write(kLayer, sizeof kLayer);
  const fs::path target = DeepPath(base, 276, ".tvtr");
  std::thread typing = TypeInto("Save As", target);
  const qv::viewer::QuickFileCheck saved = qv::viewer::CheckQuickFile(layer.u16string(), nullptr);
  typing.join();
  Expect(target.string().size() == 276, "the name is 276 bytes");
  Expect(saved == qv::viewer::QuickFileCheck::kRefused, "the layer file was offered and the save done");
  Expect(fs::exists(target) && fs::file_size(target) == fs::file_size(layer), "the layer file was saved there");
  Expect(qp::RecordedMessageBoxes().empty(), "no box");

  // An Open dialog as the viewer asks it.
  const fs::path existing = DeepPath(base / "o", 276, ".tvx3");
  std::ofstream(existing, std::ios::binary) << "x";
  qp::FileDialogRequest open;
  open.filter = u"QVR800 Print File (*.tvx3)|*.tvx3|All Files (*.*)|*.*|";
  typing = TypeInto("Open", existing);
  const qp::FileDialogResult chosen = qp::GetOpenFileName(open);
  typing.join();
  Expect(chosen.ok && qp::Utf16ToUtf8(chosen.name) == existing.string(),
         "Open answered the 276-byte name (error " + std::to_string(chosen.error) + ")");
  fs::remove_all(base);
  if (g_failures) std::printf("FAILED (%d)\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
