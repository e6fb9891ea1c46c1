// qvr800msg: the messenger of the user's session. No arguments; it serves the
// rendering plug-in's requests until its terminal event is set (or another
// copy already runs) and ends with exit code 0. Given a screen it cannot
// reach, it serves nothing and ends at once with exit code 1.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "RegisterQvr800msgResources.h"
#include "messenger/messenger.h"
#include "platform/ui/backend.h"

int main() {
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
    return 1;
  }
  RegisterQvr800msgResources();
  qv::messenger::CQVMsgApp app;
  app.Start();
  app.End();
  return 0;
}
