// Test fixture: a private machine root whose spool driver directory holds a
// generated set of model files, plus helpers for plane lines and file crafting.
#pragma once

#include <gtest/gtest.h>

#include <array>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "color/color_files.h"
#include "modelfiles/model_files.h"
#include "platform/machine.h"
#include "records/plane_line.h"

namespace qv::img::testing {

class ModelFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(modelfiles::WriteModelFilesToDriverDirectory().empty());
    dir_ = platform::Machine::SpoolDriverDirectory();
  }
  std::filesystem::path File(const std::string& name) const { return dir_ / name; }
  void Write(const std::string& name, const modelfiles::Bytes& bytes) const {
    ASSERT_EQ(modelfiles::WriteFile(dir_ / name, bytes), 0);
  }
  void Write(const std::string& name, const std::string& text) const {
    ASSERT_EQ(modelfiles::WriteFile(dir_ / name, text), 0);
  }

  platform::ScopedMachineRoot root_;
  std::filesystem::path dir_;
};

// One line of 16-bit planes owning its storage.
struct Line {
  Line(int32_t planes, int32_t width) : band(1, width, planes, 1) {}
  PlaneLine* get() { return &band[0]; }
  uint16_t at(int plane, int i) { return band[0].wordPlanes[plane][i]; }
  void set(int plane, int i, uint16_t v) { band[0].wordPlanes[plane][i] = v; }
  PlaneBandHolder band;
};

// Appends `curves` curves of 256 little-endian values value(i) to a crafted file.
template <typename F>
void PutCurves(modelfiles::Bytes& bytes, int curves, F value) {
  for (int c = 0; c < curves; ++c)
    for (int i = 0; i < 256; ++i) {
      const auto v = static_cast<uint16_t>(value(i));
      bytes.push_back(static_cast<uint8_t>(v & 0xFF));
      bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
}

inline std::vector<uint8_t> Pixels(std::initializer_list<std::array<int, 3>> px) {
  std::vector<uint8_t> out;
  for (const auto& p : px)
    for (int c : p) out.push_back(static_cast<uint8_t>(c));
  return out;
}

}  // namespace qv::img::testing
