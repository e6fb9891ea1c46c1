// qv_msg_sender: the rendering plug-in's own sender in a process of its own.
//   qv_msg_sender <string id> <language> <code>
// shows the driver's message as the plug-in does (through the messenger from
// Windows 6 on) and returns once it has been answered.
#include <cstdio>
#include <cstdlib>

#include "driver/messages.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: qv_msg_sender <string id> <language> <code>\n");
    return 2;
  }
  return qv::driver::ShowErrorMessage(nullptr, uint32_t(std::atoi(argv[1])), uint16_t(std::atoi(argv[2])),
                                      std::atoi(argv[3])) == 0
             ? 0
             : 1;
}
