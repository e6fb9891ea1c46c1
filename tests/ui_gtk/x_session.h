// What the screenshot checks that talk to the X server need: xdotool on the
// PATH and a display GDK can open. 0 when both are there, else 77 (skipped)
// with the reason printed.
#pragma once

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

namespace qvtest {

inline int OpenXSession(int* argc, char*** argv) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) {
    std::printf("xdotool is not installed\n");
    return 77;
  }
  if (!gdk_init_check(argc, argv)) {
    std::printf("no display\n");
    return 77;
  }
  return 0;
}

}  // namespace qvtest
