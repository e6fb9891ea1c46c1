// qv_msg_poster: posts raw requests to the messenger in the sender's order:
// create or open the communication mutex, the message event (reset) and the
// return event (reset), then open the residency mutex; only when it exists,
// take the communication mutex, put the request file in place, release it,
// set the message event, wait for the return event and reset it.
//
//   qv_msg_poster bytes <file>   the request file gets the file's bytes (any length)
//   qv_msg_poster missing        no request file
//   qv_msg_poster link <target>  the request file is a link to target
//   qv_msg_poster terminal       sets the terminal event only
//   qv_msg_poster both <file>    as bytes, with the terminal event set too
// Exit code 0 once answered (or the terminal event set), 3 when no messenger runs.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "driver/messenger_request.h"
#include "platform/host_constants.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/sync.h"

namespace fs = std::filesystem;
using namespace qv::platform;
namespace qd = qv::driver;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qv_msg_poster bytes <file> | missing | link <target> | terminal | both <file>\n");
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "terminal") {
    ScopedSyncHandle terminal(OpenEvent(qd::kMessengerTerminalEvent));
    if (!terminal) return 3;
    SetEvent(terminal.get());
    return 0;
  }
  ScopedSyncHandle communication(CreateMutex(qd::kMessengerCommunicationMutex));
  ScopedSyncHandle message(CreateEvent(qd::kMessengerMessageEvent));
  ResetEvent(message.get());
  ScopedSyncHandle answer(CreateEvent(qd::kMessengerAnswerEvent));
  ResetEvent(answer.get());
  ScopedSyncHandle residency(OpenMutex(qd::kMessengerPresenceMutex));
  if (!residency) return 3;
  const fs::path file = Machine::WindowsDirectory() / qd::kMessengerRequestFile;
  WaitForSingleObject(communication.get(), kInfinite);
  std::error_code ec;
  fs::remove(file, ec);
  if ((mode == "bytes" || mode == "both") && argc > 2) fs::copy_file(argv[2], file, ec);
  if (mode == "link" && argc > 2) fs::create_symlink(argv[2], file, ec);
  ReleaseMutex(communication.get());
  if (ec) {
    std::fprintf(stderr, "qv_msg_poster: %s\n", ec.message().c_str());
    return 1;
  }
  SetEvent(message.get());
  if (mode == "both") {
    ScopedSyncHandle terminal(OpenEvent(qd::kMessengerTerminalEvent));
    SetEvent(terminal.get());
  }
  WaitForSingleObject(answer.get(), kInfinite);
  ResetEvent(answer.get());
  return 0;
}
