// The frame of the printer-service tests against the emulator: TZ=UTC, short
// transport time-outs (echo 200 ms, connect 1000 ms, receive 400 ms) and a
// fresh folder of the running test for the CSVs, all undone afterwards.
// Base is ::testing::Test or a ::testing::TestWithParam<>.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "model_test_support.h"
#include "printerlib/discovery.h"

namespace qvtest {

template <typename Base = ::testing::Test>
class ServicesTest : public Base {
 protected:
  // `prefix` starts the folder's name: each program its own.
  explicit ServicesTest(const char* prefix) : prefix_(prefix) {}

  void SetUp() override {
    SetZone("UTC0");
    qv::prn::TransportTimeouts t;
    t.echo = std::chrono::milliseconds(200);
    t.connect = std::chrono::milliseconds(1000);
    t.receive = std::chrono::milliseconds(400);
    qv::prn::SetTransportTimeouts(t);
    dir_ = TestDirectory(prefix_);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    qv::prn::SetTransportTimeouts({});
    std::filesystem::remove_all(dir_);
  }
  // A file of the folder as a path for the exports, and its bytes.
  std::u16string P(const char* name) const { return (dir_ / name).u16string(); }
  std::string F(const char* name) const { return Slurp(dir_ / name); }

  std::filesystem::path dir_;

 private:
  std::string prefix_;
};

}  // namespace qvtest
