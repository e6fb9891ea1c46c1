// Device files: exclusive opens across processes, overlapped reads of one
// packet at a time, time-outs, cancels and the bytes left unread.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "platform/code_page.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/usb/store.h"
#include "platform/usb/usb.h"

namespace {

namespace usb = qv::platform::usb;
using std::chrono::milliseconds;

// Runs each device file test against one seeded printer device under its own machine root, with
// the path kept in UTF-16 as the open call takes it. Bytes are injected per interface path, not
// per handle, so they can be queued before an open and outlive a close. Reads either complete at
// once or stay pending until data, a cancel or a close ends them, and the tests then collect the
// outcome through the Overlapped. Faults are cleared before and after each test so that an unused
// one cannot reach the next.
struct DeviceFileTest : ::testing::Test {
  void SetUp() override {
    usb::UsbStore::ClearFaults();
    usb::UsbStore::ResetStats();
    seeded = usb::UsbStore::SeedPrinterDevice({});
    path = qv::platform::Utf8ToUtf16(seeded.interfacePath);
  }
  void TearDown() override { usb::UsbStore::ClearFaults(); }

  usb::DeviceHandle Open() {
    return usb::CreateFile(path, usb::kGenericRead, 0, usb::kOpenExisting, usb::kFileFlagOverlapped);
  }
  // Byte i holds first + i modulo 256, so the first byte of a read shows where in the stream it
  // began: offset 612 gives 100. The delay of zero makes the bytes available without waiting.
  void Feed(size_t n, uint8_t first = 0) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    usb::UsbStore::InjectLateData(seeded.interfacePath, std::move(bytes), milliseconds(0));
  }

  qv::platform::ScopedMachineRoot root;
  usb::SeededPrinter seeded;
  std::u16string path;
};

// Splits 1300 bytes over reads of 512, 100, 512 and 176, with a close and a new open after the
// first 612, to show that unread bytes belong to the device and not to the handle.
TEST_F(DeviceFileTest, ReadsOnePacketAtOnceAndKeepsTheRestAcrossOpens) {
  Feed(1300);
  usb::DeviceHandle h = Open();
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> buffer(4096);
  usb::Overlapped io;
  uint32_t n = 0;
  ASSERT_TRUE(usb::ReadFile(h, buffer.data(), 4096, &n, &io));  // data already there
  EXPECT_EQ(n, 512u);                                           // one packet of the IN endpoint
  EXPECT_EQ(usb::WaitForIo(io, 0), qv::platform::kWaitObject0);
  ASSERT_TRUE(usb::GetOverlappedResult(h, io, &n, false));
  EXPECT_EQ(n, 512u);
  // A request smaller than a packet takes only what it asked for; the other 412 bytes of that
  // packet are not dropped, as the next read shows.
  ASSERT_TRUE(usb::ReadFile(h, buffer.data(), 100, &n, &io));
  EXPECT_EQ(n, 100u);
  EXPECT_EQ(buffer[0], static_cast<uint8_t>(512));
  ASSERT_TRUE(usb::CloseHandle(h));

  h = Open();
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(usb::ReadFile(h, buffer.data(), 4096, &n, &io));
  EXPECT_EQ(n, 512u);
  // 612 is 512 + 100, the bytes taken through the earlier handle, and wraps to 100 as a byte.
  EXPECT_EQ(buffer[0], static_cast<uint8_t>(612));
  ASSERT_TRUE(usb::ReadFile(h, buffer.data(), 4096, &n, &io));
  EXPECT_EQ(n, 1300u - 612u - 512u);
  // Nothing left: the next read waits.
  EXPECT_FALSE(usb::ReadFile(h, buffer.data(), 4096, &n, &io));
  EXPECT_EQ(qv::platform::GetLastError(), qv::platform::kErrorIoPending);
  // With the last argument false the call does not wait, so a read still pending is reported as
  // incomplete.
  EXPECT_FALSE(usb::GetOverlappedResult(h, io, &n, false));
  EXPECT_EQ(qv::platform::GetLastError(), qv::platform::kErrorIoIncomplete);
  usb::CloseHandle(h);  // ends the pending read as cancelled
  // The statistics record the sizes asked for, not the bytes received, and include the read that
  // never got data: one entry for each of the five calls.
  EXPECT_EQ(usb::UsbStore::Stats().readSizes, (std::vector<uint32_t>{4096, 100, 4096, 4096, 4096}));
  EXPECT_EQ(usb::UsbStore::Stats().openHandles, 0);
}

// Uses two pipes to fix the order between the processes: the child reports its open on ready, then
// holds the handle until the parent writes to done. Without the second pipe the child could exit
// before the parent has tried its own open.
TEST_F(DeviceFileTest, ExclusiveOpenHoldsAcrossProcesses) {
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  if (child == 0) {
    usb::DeviceHandle h = Open();
    char c = h ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    // Leaves without running destructors, so the child does not tear down the fixture and machine
    // root it shares with the parent. The handle is not closed here; the end of the process
    // releases it.
    _exit(h ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  // Open passes a share mode of 0, so a second open is refused while the first handle lives.
  EXPECT_EQ(Open(), nullptr);
  EXPECT_EQ(qv::platform::GetLastError(), qv::platform::kErrorSharingViolation);
  (void)!write(done[1], "x", 1);
  int status = 0;
  // The parent must wait for the child to end before it opens again, since the child's hold lasts
  // as long as its process.
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  usb::DeviceHandle h = Open();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Open(), nullptr);  // and within this process as well
  EXPECT_EQ(qv::platform::GetLastError(), qv::platform::kErrorSharingViolation);
  usb::CloseHandle(h);
}

// Two devices whose paths agree in their first 100 bytes (long serial numbers
// that differ only at their end) are two devices: each opens exclusively while
// the other is open, and the bytes one left unread stay with it.
TEST(DeviceFiles, PathsThatShareALongStartAreTwoDevices) {
  qv::platform::ScopedMachineRoot root;
  // With one digit appended, the serials are 121 characters long and differ only in the last.
  const std::string serial(120, 'S');
  usb::PrinterDeviceSeed a, b;
  a.serial = serial + "1";
  b.port = "USB002";
  b.serial = serial + "2";
  const usb::SeededPrinter first = usb::UsbStore::SeedPrinterDevice(a);
  const usb::SeededPrinter second = usb::UsbStore::SeedPrinterDevice(b);
  // Checks the premise of the test: if the paths were equal, or parted within the first 100 bytes,
  // the rest would prove nothing about long common starts.
  ASSERT_NE(first.interfacePath, second.interfacePath);
  ASSERT_EQ(first.interfacePath.substr(0, 100), second.interfacePath.substr(0, 100));
  auto open = [](const usb::SeededPrinter& d) {
    return usb::CreateFile(qv::platform::Utf8ToUtf16(d.interfacePath), usb::kGenericRead, 0, usb::kOpenExisting,
                           usb::kFileFlagOverlapped);
  };
  // 700 bytes are one full packet of 512 and a rest of 188, so a single read leaves something
  // behind.
  std::vector<uint8_t> bytes(700, 0xA1);
  usb::UsbStore::InjectLateData(first.interfacePath, bytes, milliseconds(0));
  usb::DeviceHandle h1 = open(first);
  ASSERT_NE(h1, nullptr);
  usb::DeviceHandle h2 = open(second);
  ASSERT_NE(h2, nullptr) << "last error " << qv::platform::GetLastError();
  std::vector<uint8_t> buffer(4096);
  usb::Overlapped io;
  uint32_t n = 0;
  ASSERT_TRUE(usb::ReadFile(h1, buffer.data(), 4096, &n, &io));
  EXPECT_EQ(n, 512u);
  usb::CloseHandle(h1);  // 188 bytes stay with the first device
  usb::Overlapped io2;
  EXPECT_FALSE(usb::ReadFile(h2, buffer.data(), 4096, &n, &io2));  // the second has none
  EXPECT_EQ(qv::platform::GetLastError(), qv::platform::kErrorIoPending);
  usb::CloseHandle(h2);
  h1 = open(first);
  ASSERT_NE(h1, nullptr);
  usb::Overlapped io3;
  ASSERT_TRUE(usb::ReadFile(h1, buffer.data(), 4096, &n, &io3));
  EXPECT_EQ(n, 188u);
  usb::CloseHandle(h1);
}

// The read is issued before any data exists, so it has to complete later, while this thread waits.
// The 3000 ms are only an upper limit; the data is due after 30 ms.
TEST_F(DeviceFileTest, LateDataCompletesFromTheStandInsThread) {
  usb::DeviceHandle h = Open();
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> buffer(512);
  usb::Overlapped io;
  uint32_t n = 0;
  ASSERT_FALSE(usb::ReadFile(h, buffer.data(), 512, &n, &io));
  ASSERT_EQ(qv::platform::GetLastError(), qv::platform::kErrorIoPending);
  usb::UsbStore::InjectLateData(seeded.interfacePath, {7, 8, 9}, milliseconds(30));
  EXPECT_EQ(usb::WaitForIo(io, 3000), qv::platform::kWaitObject0);
  // The count comes from here, because the ReadFile call returned before any byte had arrived.
  ASSERT_TRUE(usb::GetOverlappedResult(h, io, &n, false));
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(buffer[2], 9);
  EXPECT_EQ(usb::WaitForIo(io, 0), qv::platform::kWaitTimeout);  // the signal resets when taken
  usb::CloseHandle(h);
}

// Checks that a cancelled read lets go of its buffer and Overlapped. Both live on the heap so that
// they can be freed while the injected data is still due.
TEST_F(DeviceFileTest, CancelledReadIsNeverWrittenAfterwards) {
  usb::DeviceHandle h = Open();
  ASSERT_NE(h, nullptr);
  auto buffer = std::make_unique<uint8_t[]>(512);
  auto io = std::make_unique<usb::Overlapped>();
  uint32_t n = 0;
  ASSERT_FALSE(usb::ReadFile(h, buffer.get(), 512, &n, io.get()));
  // A wait that times out does not end the read; it stays pending until CancelIo.
  EXPECT_EQ(usb::WaitForIo(*io, 40), qv::platform::kWaitTimeout);
  usb::UsbStore::InjectLateData(seeded.interfacePath, {1, 2, 3, 4}, milliseconds(20));
  ASSERT_TRUE(usb::CancelIo(h));
  // Waiting here, with true, is what makes it allowed to free the buffer and the Overlapped below:
  // the read has then ended as aborted.
  EXPECT_FALSE(usb::GetOverlappedResult(h, *io, &n, true));
  EXPECT_EQ(qv::platform::GetLastError(), qv::platform::kErrorOperationAborted);
  buffer.reset();  // under ASan a later write into it would stop the test
  io.reset();
  // 80 ms is well past the 20 ms delay of the data, so a completion that ignored the cancel would
  // have had time to show up.
  std::this_thread::sleep_for(milliseconds(80));
  auto stats = usb::UsbStore::Stats();
  EXPECT_EQ(stats.cancels, 1u);
  EXPECT_EQ(stats.completionsAfterCancel, 0u);
  // The late bytes were not lost: the next read has them.
  std::vector<uint8_t> next(512);
  usb::Overlapped again;
  ASSERT_TRUE(usb::ReadFile(h, next.data(), 512, &n, &again));
  EXPECT_EQ(n, 4u);
  usb::CloseHandle(h);
}

TEST_F(DeviceFileTest, InjectedFaults) {
  usb::UsbStore::InjectOpenError(seeded.interfacePath, 5);
  EXPECT_EQ(Open(), nullptr);
  EXPECT_EQ(qv::platform::GetLastError(), 5u);
  // An injected open error stays until it is replaced; 0 lifts it.
  usb::UsbStore::InjectOpenError(seeded.interfacePath, 0);
  usb::DeviceHandle h = Open();
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> buffer(512);
  usb::Overlapped io;
  uint32_t n = 0;
  // The read error hits one read only: the reads below succeed without it being cleared.
  usb::UsbStore::InjectReadError(seeded.interfacePath, 31);
  EXPECT_FALSE(usb::ReadFile(h, buffer.data(), 512, &n, &io));
  EXPECT_EQ(qv::platform::GetLastError(), 31u);
  usb::UsbStore::InjectZeroRead(seeded.interfacePath);
  Feed(10);
  ASSERT_TRUE(usb::ReadFile(h, buffer.data(), 512, &n, &io));
  EXPECT_EQ(n, 0u);  // the zero-byte completion comes first, the data stays
  // The injected value replaces the result of one wait and is passed through unchanged; the read
  // after it works as usual.
  usb::UsbStore::InjectWaitResult(0x80);
  EXPECT_EQ(usb::WaitForIo(io, 1000), 0x80u);
  ASSERT_TRUE(usb::ReadFile(h, buffer.data(), 512, &n, &io));
  EXPECT_EQ(n, 10u);
  usb::CloseHandle(h);

  // An unplugged device has no device file; unknown paths neither.
  usb::UsbStore::SetPresent(seeded.instanceId, false);
  // An unplugged device and an unknown path both give error 2, so the code alone does not tell
  // them apart.
  EXPECT_EQ(Open(), nullptr);
  EXPECT_EQ(qv::platform::GetLastError(), 2u);
  EXPECT_EQ(usb::CreateFile(u"\\\\?\\nothing", usb::kGenericRead, 0, usb::kOpenExisting, 0), nullptr);
  EXPECT_EQ(qv::platform::GetLastError(), 2u);
}

}  // namespace
