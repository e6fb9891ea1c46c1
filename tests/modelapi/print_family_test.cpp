// The print-file sends of the five models through their deliverables
// (<Model>PrintData), to a network printer that writes a byte on accepting the
// job connection and reads slowly: the whole job arrives and the call answers
// 0, and a printer that breaks off before taking it all fails the call. A
// plain close after the last byte made the system reset such a connection and
// drop what was still queued, while every model answered 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "QVR2Api.h"
#include "QVR5Api.h"
#include "QVR5SPApi.h"
#include "QVR800Api.h"
#include "QVRmaxApi.h"
#include "model_test_support.h"
#include "platform/code_page.h"
#include "platform/machine.h"
#include "printerlib/transport.h"
#include "printerlib/send_file.h"
#include "qvtest/loopback.h"
#include "qvtest/paced_peer.h"

namespace qv::modelapi::test {
namespace {

namespace fs = std::filesystem;
namespace prn = qv::prn;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One model's print export, called through its header's type.
struct Model {
  const char* name;
  const char* library;
  int32_t (*send)(const qvtest::LoadedLibrary&, const char16_t* printer, const char16_t* path);
};

template <typename F>
int32_t Send(const qvtest::LoadedLibrary& library, const char* name, const char16_t* printer, const char16_t* path) {
  const F f = library.Get<F>(name);
  if (!f) {
    ADD_FAILURE() << "no export " << name;
    return 0;
  }
  return f(printer, path, nullptr);
}

#define QV_PRINT_DATA(prefix, library)                                                                                 \
  Model {                                                                                                              \
#prefix, library,                                                                                                  \
        [](const qvtest::LoadedLibrary& l, const char16_t* printer,                                                    \
           const char16_t* path) { return Send<decltype(&prefix##PrintData)>(l, #prefix "PrintData", printer, path); } \
  }

std::vector<Model> Models() {
  return {QV_PRINT_DATA(QVR800, QV_QVR800_LIBRARY), QV_PRINT_DATA(QVRmax, QV_QVRMAX_LIBRARY),
          QV_PRINT_DATA(QVR5SP, QV_QVR5SP_LIBRARY), QV_PRINT_DATA(QVR5, QV_QVR5_LIBRARY),
          QV_PRINT_DATA(QVR2, QV_QVR2_LIBRARY)};
}

// The machine root's tables, which every deliverable's copy of the platform reads.
void WriteNetTables(const std::string& name, const std::string& address) {
  const fs::path net = qv::platform::Machine::StateDirectory("net");
  fs::create_directories(net);
  std::ofstream hosts(net / "hosts.json");
  hosts << "{\"hosts\": {\"" << name << "\": [\"" << address << "\"]}}";
  std::ofstream echo(net / "echo.json");
  echo << "{\"reachable\": {\"" << address << "\": 0}}";
  hosts.close();
  echo.close();
  ASSERT_TRUE(hosts && echo);
}

// A print file of 2 MiB: a job-name record, then data.
std::vector<uint8_t> PrintFile(const fs::path& path) {
  std::vector<uint8_t> stream = prn::MakeRecord(prn::kRecordJobName, reinterpret_cast<const uint8_t*>("job1"), 4);
  const size_t head = stream.size();
  stream.resize(2 << 20);
  for (size_t i = head; i < stream.size(); ++i) stream[i] = uint8_t(i * 11 + (i >> 12));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
  return stream;
}

TEST(PrintFamily, EverySendEndsOnlyOnceTheGreetingPrinterTookTheWholeJob) {
  const fs::path file = qv::platform::Machine::StateDirectory("net").parent_path() / "family-job.tvx";
  const std::vector<uint8_t> stream = PrintFile(file);
  const std::u16string path = qv::platform::Utf8ToUtf16(file.string());
  int host = 70;
  for (const Model& m : Models()) {
    qvtest::LoadedLibrary library(m.library);
    ASSERT_NE(library.handle(), nullptr) << m.name;
    for (bool breaksOff : {false, true}) {
      SCOPED_TRACE(std::string(m.name) + (breaksOff ? ", printer breaks off" : ", slow printer"));
      const std::string address = qvtest::LoopbackAddress(++host);
      WriteNetTables("family-printer", address);
      qvtest::PacedPeer printer(
          qvtest::LoopbackIpv4(host), prn::kJobPort,
          qvtest::GreetingPrinter(breaksOff ? qvtest::GreetingEnd::kBreaksOff : qvtest::GreetingEnd::kReadsAll));
      ASSERT_TRUE(printer.ok());
      const auto start = Clock::now();
      const int32_t rc = m.send(library, u"family-printer", path.c_str());
      EXPECT_LT(Clock::now() - start, 40s);
      if (breaksOff) {
        EXPECT_LT(rc, 0);
        EXPECT_LT(printer.receivedSize(), stream.size());
        continue;
      }
      EXPECT_EQ(rc, 0);
      const auto deadline = Clock::now() + 10s;
      while (!printer.ended() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
      EXPECT_FALSE(printer.reset());
      // The job header's length, then the file with the model's job records in
      // it: all of it arrived.
      const std::vector<uint8_t> got = printer.Received();
      EXPECT_GE(got.size(), 8u + stream.size()) << got.size() << " bytes arrived";
      if (got.size() < 8u + stream.size()) continue;
      const uint32_t declared = uint32_t(got[4]) << 24 | uint32_t(got[5]) << 16 | uint32_t(got[6]) << 8 | got[7];
      EXPECT_EQ(got.size(), 8u + declared);
      // The file's last bytes are there (the job records may follow them).
      EXPECT_NE(std::search(got.begin(), got.end(), stream.end() - (64 << 10), stream.end()), got.end());
    }
  }
}

}  // namespace
}  // namespace qv::modelapi::test
