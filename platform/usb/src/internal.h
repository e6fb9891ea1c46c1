// Shared pieces of the USB stand-in: the tree read from its state file, the
// process's faults and counters, and the device feed.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/usb/store.h"

namespace qv::platform::usb::detail {

struct Tree {
  std::vector<DeviceNode> nodes;
  std::vector<PrintInterface> interfaces;
  std::vector<HostController> controllers;
  std::vector<Hub> hubs;

  const Hub* FindHub(std::string_view name) const;
  const PrintInterface* FindInterface(std::string_view path) const;
  const HostController* FindController(std::string_view path) const;
};

std::filesystem::path StateDir();
// The tree as stored now (empty when nothing was seeded).
Tree LoadTree();

// Faults and counters of this process.
struct LateData {
  std::string path;
  std::chrono::steady_clock::time_point due;
  std::vector<uint8_t> bytes;
};

struct ProcessState {
  std::mutex mutex;
  std::map<std::string, uint32_t, std::less<>> openErrors;
  std::map<std::string, uint32_t, std::less<>> readErrors;
  std::map<std::string, int, std::less<>> zeroReads;
  uint32_t waitResult = 0;
  bool waitResultSet = false;
  std::vector<LateData> late;
  UsbStats stats;
};
ProcessState& Process();

// Appends to `out` what reached the device's feed: the emulator's answers on
// the port and late data that is due. True when anything came.
bool PullFeed(std::string_view path, std::string_view port, std::vector<uint8_t>& out);

// Bytes a closed handle left unread, kept per device path.
std::filesystem::path UnreadFile(std::string_view path);

}  // namespace qv::platform::usb::detail
