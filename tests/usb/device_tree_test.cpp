// Device nodes, interfaces and their properties as the setup calls show them.
#include <gtest/gtest.h>

#include "platform/code_page.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/usb/store.h"
#include "platform/usb/usb.h"

namespace {

namespace usb = qv::platform::usb;

// Gives each test its own machine root, in which it seeds devices and then looks at them through
// the setup calls. Those calls share one pattern: list by index until the call fails, probe a
// property with no buffer to learn its size in bytes, then fetch it. A failed probe is not yet an
// answer, since the last error tells a value that needs room from one that is absent.
struct TreeTest : ::testing::Test {
  qv::platform::ScopedMachineRoot root;
};

// Lists a seeded printer beside a node that has neither port name nor parent, and sorts the nodes
// by the error their size probe leaves.
TEST_F(TreeTest, PropertiesProbeSizeAndTellAbsentApart) {
  usb::UsbStore::SeedPrinterDevice({});
  usb::UsbStore::AddDeviceNode({"ROOT\\ORPHAN\\0000", true, std::nullopt, std::nullopt});
  usb::DevInfoSet set = usb::GetClassDevs(nullptr, usb::kDigcfAllClasses);
  ASSERT_NE(set, nullptr);
  usb::DevInfoData dev;
  std::vector<std::u16string> ports, parents;
  for (uint32_t i = 0; usb::EnumDeviceInfo(set, i, &dev); ++i) {
    uint32_t type = 0, needed = 0;
    // The size probe fails with 122 and says how much is needed.
    if (usb::GetCustomDeviceProperty(set, dev, u"PortName", &type, nullptr, 0, &needed)) FAIL();
    if (qv::platform::GetLastError() == qv::platform::kErrorInsufficientBuffer) {
      // The size is in bytes and a char16_t takes two, hence the halving.
      std::u16string text(needed / 2, u'\0');
      ASSERT_TRUE(usb::GetCustomDeviceProperty(set, dev, u"PortName", &type, text.data(), needed, &needed));
      EXPECT_EQ(type, qv::platform::kRegSz);
      // Going through c_str() cuts the text at its first zero, so a terminator counted in the size
      // does not end up in the string and spoil the comparison below.
      ports.push_back(text.c_str());
      ASSERT_FALSE(usb::GetDeviceProperty(set, dev, usb::kPropertyParent, &type, nullptr, 0, &needed));
      EXPECT_EQ(qv::platform::GetLastError(), qv::platform::kErrorInsufficientBuffer);
      std::u16string parent(needed / 2, u'\0');
      ASSERT_TRUE(usb::GetDeviceProperty(set, dev, usb::kPropertyParent, &type, parent.data(), needed, &needed));
      parents.push_back(parent.c_str());
    } else {
      EXPECT_EQ(qv::platform::GetLastError(), qv::platform::kErrorInvalidData);  // absent, not a size answer
    }
  }
  // Must directly follow the loop: it reads the error of the last EnumDeviceInfo call, which tells
  // the end of the list from a real failure.
  EXPECT_EQ(qv::platform::GetLastError(), qv::platform::kErrorNoMoreItems);
  EXPECT_EQ(ports, std::vector<std::u16string>{u"USB001"});
  EXPECT_EQ(parents, std::vector<std::u16string>{u"USB\\VID_1234&PID_5678\\A1B2C3"});
  // A node without a parent: the parent property is absent (1168).
  uint32_t type = 0, needed = 0;
  bool sawAbsentParent = false;
  // The probe has no buffer, so it fails for nodes with a parent too; only the not-found code
  // counts as absent. The missing port name above is reported with a different code,
  // kErrorInvalidData.
  for (uint32_t i = 0; usb::EnumDeviceInfo(set, i, &dev); ++i)
    if (!usb::GetDeviceProperty(set, dev, usb::kPropertyParent, &type, nullptr, 0, &needed))
      sawAbsentParent |= qv::platform::GetLastError() == qv::platform::kErrorNotFound;
  EXPECT_TRUE(sawAbsentParent);
  usb::DestroyDeviceInfoList(set);
}

TEST_F(TreeTest, InterfacesFollowPresenceAndItsType) {
  auto seeded = usb::UsbStore::SeedPrinterDevice({});
  // Returns how many interfaces were listed and what the last one said about its presence: the
  // property's type, 0 if the property is absent, or 0xF for a boolean that is false. The one-byte
  // buffer is enough for a boolean, while a longer value fails but still reports its type.
  auto presence = [&](uint32_t flags) -> std::pair<int, uint32_t> {
    usb::DevInfoSet set = usb::GetClassDevs(&usb::kUsbPrintInterfaceClass, flags | usb::kDigcfDeviceInterface);
    usb::DeviceInterfaceData iface;
    int count = 0;
    uint32_t type = 0;
    for (uint32_t i = 0; usb::EnumDeviceInterfaces(set, usb::kUsbPrintInterfaceClass, i, &iface); ++i) {
      ++count;
      uint8_t value = 0;
      uint32_t needed = 0;
      if (!usb::GetDeviceInterfaceProperty(set, iface, usb::kPropertyIsPresent, &type, &value, 1, &needed))
        type = qv::platform::GetLastError() == qv::platform::kErrorNotFound ? 0 : type;  // 122 still tells the type
      else if (type == usb::kPropertyTypeBoolean && value == 0)
        type = 0xF;  // a boolean saying "not present"
    }
    usb::DestroyDeviceInfoList(set);
    return {count, type};
  };
  EXPECT_EQ(presence(0), std::make_pair(1, usb::kPropertyTypeBoolean));
  usb::UsbStore::SetPresent(seeded.instanceId, false);
  // Without kDigcfPresent an unplugged interface is still listed, so a caller has to look at the
  // property to notice.
  EXPECT_EQ(presence(0), std::make_pair(1, 0xFu));
  // Only the count is compared, because with nothing listed the type keeps its initial 0, which
  // would read as an absent property.
  EXPECT_EQ(presence(usb::kDigcfPresent).first, 0);
  // Plugged in again first, so that the cases below differ only in the type of the property.
  usb::UsbStore::SetPresent(seeded.instanceId, true);
  usb::UsbStore::SetPresenceType(seeded.interfacePath, usb::PresenceType::kString);
  EXPECT_EQ(presence(0), std::make_pair(1, usb::kPropertyTypeString));
  usb::UsbStore::SetPresenceType(seeded.interfacePath, usb::PresenceType::kAbsent);
  EXPECT_EQ(presence(0), std::make_pair(1, 0u));

  // The detail gives the device path, with the same size probe.
  usb::DevInfoSet set = usb::GetClassDevs(&usb::kUsbPrintInterfaceClass, usb::kDigcfDeviceInterface);
  usb::DeviceInterfaceData iface;
  ASSERT_TRUE(usb::EnumDeviceInterfaces(set, usb::kUsbPrintInterfaceClass, 0, &iface));
  uint32_t needed = 0;
  ASSERT_FALSE(usb::GetDeviceInterfaceDetail(set, iface, nullptr, 0, &needed));
  std::u16string path(needed / 2, u'\0');
  ASSERT_TRUE(usb::GetDeviceInterfaceDetail(set, iface, path.data(), needed, &needed));
  // The setup calls give the path in UTF-16 and the store keeps it in UTF-8, so it is converted
  // before comparing, again only up to the first zero.
  EXPECT_EQ(qv::platform::Utf16ToUtf8(path.c_str()), seeded.interfacePath);
  usb::DestroyDeviceInfoList(set);
}

}  // namespace
