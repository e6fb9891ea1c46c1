// qvemu-printer --model serves a sister profile to other processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qvrig/client.h"
#include "qvtest/loopback.h"

namespace {

// The port is fixed because the program takes only an address here and announces 48001 as its
// second port.
std::vector<uint8_t> AskStatus(const std::string& address, uint16_t command) {
  return qvrig::SendAndRead(address, 48001,
                            {'@', '@', uint8_t(command >> 8), uint8_t(command), 0, 0, 0, 4, 0, 0, 0, 0});
}

TEST(rig_Program, ModelModeServesTheControlPort) {
  const std::string address = qvtest::LoopbackAddress(44);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  // The child's standard output becomes the pipe, so the parent can read what the program prints.
  // If execl fails, _exit leaves without running the test process's own exit handlers in the copy.
  if (child == 0) {
    dup2(out[1], 1);
    close(out[0]);
    execl(QVEMU_PRINTER, QVEMU_PRINTER, "--model", "qvr5sp", address.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the parent's write end closed, fgets reports end of file if the child dies early, instead
  // of waiting forever.
  close(out[1]);
  FILE* lines = fdopen(out[0], "r");
  char line[512] = {};
  // Reading the announcement first holds the status request back until the program says it is
  // serving.
  ASSERT_NE(fgets(line, sizeof line, lines), nullptr);
  EXPECT_EQ(std::string(line), "serving qvr5sp at " + address + ":48000 and " + address + ":48001\n");
  const std::vector<uint8_t> answer = AskStatus(address, 0x0013);
  ASSERT_EQ(answer.size(), 728u);
  EXPECT_EQ(std::vector<uint8_t>(answer.begin(), answer.begin() + 8),
            (std::vector<uint8_t>{0x40, 0x40, 0x01, 0x13, 0x00, 0x00, 0x02, 0xD4}));
  ASSERT_NE(fgets(line, sizeof line, lines), nullptr);
  EXPECT_EQ(std::string(line), "control 0: command 0013 length 4\n");
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  // WIFEXITED is false for a process killed by the signal, so the program has to catch SIGTERM and
  // exit with 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  fclose(lines);

  // An unknown model is refused.
  const pid_t bad = fork();
  if (bad == 0) {
    execl(QVEMU_PRINTER, QVEMU_PRINTER, "--model", "qvr800", address.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  waitpid(bad, &status, 0);
  // Status 2 is the program's own refusal; a failed execl would show as 127.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
}

}  // namespace
