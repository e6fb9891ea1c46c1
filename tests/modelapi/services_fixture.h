// The frame of the printer-service tests against the emulator: TZ=UTC, short
// transport time-outs (echo 200 ms, connect 1000 ms, receive 400 ms or the
// program's own) and a fresh folder of the running test for the CSVs, all
// undone afterwards.
// Base is ::testing::Test or a ::testing::TestWithParam<>. Also the payloads a
// printer emulator received, call by call.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "model_test_support.h"
#include "printerlib/discovery.h"
#include "qvemu/bidi_printer.h"

namespace qvtest {

template <typename Base = ::testing::Test>
class ServicesTest : public Base {
 protected:
  // `prefix` starts the folder's name: each program its own.
  explicit ServicesTest(const char* prefix, std::chrono::milliseconds receive = std::chrono::milliseconds(400))
      : prefix_(prefix), receive_(receive) {}

  void SetUp() override {
    SetZone("UTC0");
    qv::prn::TransportTimeouts t;
    t.echo = std::chrono::milliseconds(200);
    t.connect = std::chrono::milliseconds(1000);
    t.receive = receive_;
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
  std::chrono::milliseconds receive_;
};

// The item payloads of every request a printer emulator received since the
// last call, without the items of id `skip`.
class PayloadsSince {
 public:
  PayloadsSince(const qvemu::bidi::BidiPrinter& printer, uint16_t skip) : printer_(printer), skip_(skip) {}
  std::vector<std::vector<uint8_t>> operator()() {
    std::vector<std::vector<uint8_t>> out;
    const auto all = printer_.Requests();
    for (size_t i = seen_; i < all.size(); ++i)
      for (const auto& item : all[i].items)
        if (item.id != skip_) out.push_back(item.payload);
    seen_ = all.size();
    return out;
  }

 private:
  const qvemu::bidi::BidiPrinter& printer_;
  uint16_t skip_;
  size_t seen_ = 0;
};

// Small numbers as bytes.
inline std::vector<uint8_t> ByteList(std::initializer_list<int> v) {
  std::vector<uint8_t> b;
  for (int x : v) b.push_back(uint8_t(x));
  return b;
}

}  // namespace qvtest
