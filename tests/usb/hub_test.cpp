// Host controllers and hubs answer the hub control codes in their byte layouts.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/code_page.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/usb/records.h"
#include "platform/usb/store.h"
#include "platform/usb/usb.h"

namespace {

namespace usb = qv::platform::usb;

// Fills a store with one controller and two hubs, opens them by path and checks the bytes that
// each control code writes back. The caller names a port by its number in the first bytes of the
// buffer, which is then overwritten with the answer. Fields are little-endian and can sit at odd
// offsets such as 27 and 31, so they are put together byte by byte.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The top byte is widened to unsigned before the shift, because a value of 0x80 or more would
// otherwise run into the sign bit of int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Ports are numbered from 1 in list order: ROOT has an empty port 1 and the nested hub on port 2,
// and NESTED has the printer on port 1.
struct HubTest : ::testing::Test {
  void SetUp() override {
    usb::UsbStore::AddController({"ctl-0", true, true, "ROOT"});
    usb::HubPort empty;
    empty.status = 0;
    usb::HubPort hub;
    hub.isHub = true;
    hub.downstreamHub = "NESTED";
    usb::HubPort printer;
    printer.vid = 0x04B8;
    printer.pid = 0x0ABC;
    printer.serialIndex = 3;
    printer.languages = {0x0411, 0x0409};
    printer.serial = "SER9";
    printer.pipes = {{0x02, 64}, {0x81, 64}};
    usb::UsbStore::AddHub({"ROOT", {empty, hub}});
    usb::UsbStore::AddHub({"NESTED", {printer}});
  }
  usb::DeviceHandle Open(std::u16string_view path) {
    return usb::CreateFile(path, usb::kGenericWrite, usb::kFileShareWrite, usb::kOpenExisting, 0);
  }
  // As a fixture member it exists before SetUp fills the store and outlives the test body.
  qv::platform::ScopedMachineRoot root;
};

TEST_F(HubTest, NamesComeWithTheirLength) {
  usb::DeviceHandle c = Open(u"ctl-0");
  ASSERT_NE(c, nullptr);
  // Six bytes hold the 4-byte length and one UTF-16 unit. The call still succeeds and reports the
  // full size, 14, which sizes the second buffer.
  uint8_t probe[6] = {};
  uint32_t returned = 0;
  ASSERT_TRUE(usb::DeviceIoControl(c, usb::kIoctlGetRootHubName, nullptr, 0, probe, 6, &returned));
  EXPECT_EQ(Le32(probe), 4u + 5 * 2);  // length, "ROOT" and its NUL
  std::vector<uint8_t> full(Le32(probe));
  ASSERT_TRUE(usb::DeviceIoControl(c, usb::kIoctlGetRootHubName, nullptr, 0, full.data(), full.size(), &returned));
  EXPECT_EQ(returned, full.size());
  EXPECT_EQ(Le16(&full[4]), u'R');
  // The terminator is the fifth unit: 4 + 4 * 2 = 12.
  EXPECT_EQ(Le16(&full[12]), 0);
  usb::CloseHandle(c);

  usb::DeviceHandle h = Open(u"\\\\.\\ROOT");
  ASSERT_NE(h, nullptr);
  uint8_t name[10] = {2};  // port 2 carries the nested hub
  ASSERT_TRUE(usb::DeviceIoControl(h, usb::kIoctlGetNodeConnectionName, name, 10, name, 10, &returned));
  EXPECT_EQ(Le32(name), 2u);
  // The port number comes back first, then the full size: 8 + 7 * 2 = 22 for "NESTED" and its NUL,
  // although only 10 bytes were supplied.
  EXPECT_EQ(Le32(name + 4), 8u + 7 * 2);
  usb::CloseHandle(h);
  EXPECT_EQ(Open(u"\\\\.\\NOWHERE"), nullptr);
}

TEST_F(HubTest, NodeAndConnectionLayouts) {
  usb::DeviceHandle h = Open(u"\\\\.\\NESTED");
  ASSERT_NE(h, nullptr);
  uint8_t node[76] = {};
  uint32_t returned = 0;
  ASSERT_TRUE(usb::DeviceIoControl(h, usb::kIoctlGetNodeInformation, node, 76, node, 76, &returned));
  EXPECT_EQ(returned, 76u);
  EXPECT_EQ(node[6], 1);  // port count
  // One byte less than the record must fail instead of giving a shortened answer.
  EXPECT_FALSE(usb::DeviceIoControl(h, usb::kIoctlGetNodeInformation, node, 75, node, 75, &returned));

  // The pipe list starts at 35 with 11 bytes per pipe, so 365 bytes leave room for 30.
  uint8_t info[365] = {1};
  ASSERT_TRUE(usb::DeviceIoControl(h, usb::kIoctlGetNodeConnectionInfoEx, info, 365, info, 365, &returned));
  EXPECT_EQ(Le16(info + 12), 0x04B8);
  EXPECT_EQ(Le16(info + 14), 0x0ABC);
  EXPECT_EQ(info[20], 3);
  EXPECT_EQ(info[24], 0);
  EXPECT_EQ(Le32(info + 27), 2u);
  EXPECT_EQ(Le32(info + 31), 1u);
  EXPECT_EQ(info[35 + 2], 0x02);  // OUT pipe first
  EXPECT_EQ(info[35 + 11 + 2], 0x81);
  EXPECT_EQ(Le16(info + 35 + 11 + 4), 64);

  // String descriptors: the language list, then the serial in a listed language.
  usb::DescriptorRequest request{};
  request.connectionIndex = 1;
  // The high byte is the descriptor type, 3 for strings, and the low byte is the string index;
  // index 0 asks for the languages. The list is 2 header bytes plus two 2-byte languages, 6 in
  // all.
  request.value = 0x0300;
  request.length = 255;
  ASSERT_TRUE(usb::DeviceIoControl(h, usb::kIoctlGetDescriptorFromNode, &request, sizeof request, &request,
                                   sizeof request, &returned));
  EXPECT_EQ(request.data[0], 6);
  EXPECT_EQ(request.data[1], 3);
  EXPECT_EQ(Le16(request.data + 2), 0x0411);
  // String 3 is the printer's serialIndex. Only value and index are set again, so the port and
  // length must have survived the previous answer in the same buffer.
  request.value = 0x0303;
  request.index = 0x0411;
  ASSERT_TRUE(usb::DeviceIoControl(h, usb::kIoctlGetDescriptorFromNode, &request, sizeof request, &request,
                                   sizeof request, &returned));
  EXPECT_EQ(request.data[0], 2 + 4 * 2);
  // The count covers the 12-byte request header and the 10-byte descriptor, not the whole
  // structure.
  EXPECT_EQ(returned, 12u + 10u);
  EXPECT_EQ(Le16(request.data + 2 + 6), u'9');
  request.index = 0x0407;  // a language the device does not have
  EXPECT_FALSE(usb::DeviceIoControl(h, usb::kIoctlGetDescriptorFromNode, &request, sizeof request, &request,
                                    sizeof request, &returned));
  usb::CloseHandle(h);

  // A port with nothing connected says so and nothing more.
  h = Open(u"\\\\.\\ROOT");
  uint8_t none[365] = {1};
  ASSERT_TRUE(usb::DeviceIoControl(h, usb::kIoctlGetNodeConnectionInfoEx, none, 365, none, 365, &returned));
  EXPECT_EQ(Le32(none + 31), 0u);
  EXPECT_EQ(Le32(none + 27), 0u);
  // Only the low byte changes, so this relies on the other three bytes of the port number still
  // being zero.
  none[0] = 3;  // past the last port
  EXPECT_FALSE(usb::DeviceIoControl(h, usb::kIoctlGetNodeConnectionInfoEx, none, 365, none, 365, &returned));
  usb::CloseHandle(h);
}

}  // namespace
