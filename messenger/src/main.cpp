// qvr800msg: the messenger of the user's session. No arguments (--help prints
// the usage); it serves the rendering plug-in's requests until its terminal
// event is set (or another copy already runs) and ends with exit code 0. Given a screen it cannot
// reach, it serves nothing and ends at once with exit code 1.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "RegisterQvr800msgResources.h"
#include "messenger/messenger.h"
#include "platform/program_options.h"
#include "platform/ui/backend.h"

int main(int argc, char** argv) {
  qv::platform::ProgramOptions args(
      "qvr800msg",
      "The messenger of the user's session: shows the printer driver's messages (and offers a print file the "
      "driver names for saving) until its terminal event Global\\QVR800_TerminalEvent is set. It takes no "
      "arguments; a person starts it at log-in (the autostart entry qvr800msg.desktop) or once in the session. "
      "A second copy ends at once.");
  args.Exit(0, "it served until its terminal event was set, or another copy already runs")
      .Exit(1, "the display named by DISPLAY or WAYLAND_DISPLAY cannot be reached: it served nothing");
  int status = 0;
  if (!args.Parse(argc, argv, &status)) return status;
  // A copy past a file-size limit fails (string 4, Save As again) instead of
  // ending the messenger while the sender waits for its answer.
  std::signal(SIGXFSZ, SIG_IGN);
  // Started for a person (a display in the session, no backend named), its
  // boxes go on that person's screen: the headless backend would answer each
  // one at once and tell the driver the user saw it. QVR_UI_BACKEND chooses
  // otherwise (tests run it with "headless").
  const char* backend = std::getenv("QVR_UI_BACKEND");
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!backend || !*backend) && ((x11 && *x11) || (wayland && *wayland))) ::setenv("QVR_UI_BACKEND", "gtk", 1);
  // A display nobody serves (a stale session variable, a display not yet or
  // no longer there): no box could be seen, so none is answered. It ends
  // before it makes its objects, so the driver sees no messenger and keeps
  // its print file.
  if (qv::platform::UiScreenUnreachable()) {
    std::fprintf(stderr, "qvr800msg: the display (DISPLAY=%s, WAYLAND_DISPLAY=%s) cannot be reached; not serving\n",
                 x11 ? x11 : "", wayland ? wayland : "");
    return args.End(1);
  }
  RegisterQvr800msgResources();
  qv::messenger::CQVMsgApp app;
  app.Start();
  app.End();
  return 0;
}
