// The device id of a USB printer through the spooler's bidi query: the status
// table, the text conversion, and the caller's COM apartment left as it was.
#include <gtest/gtest.h>

#include <thread>

#include "bidi/device_id.h"
#include "bidi/error.h"
#include "net_fixture.h"
#include "platform/com/apartment.h"
#include "usb_fixture.h"

namespace {

namespace com = qv::platform::com;
using qvtest::TakeText;
using qvtest::UsbMachine;

TEST(BidiDeviceId, StatusesMapToLibraryErrors) {
  UsbMachine m;
  struct Case {
    uint32_t status;
    int32_t code;
  } cases[] = {{50, 1002},  {232, 1003},        {13004, 1003}, {13000, 1006},     {13002, -1},
               {13005, -1}, {0x80070005, 1004}, {1234, 1008},  {0x80004005, 1008}};
  for (const Case& c : cases) {
    m.SetDeviceId(qvtest::kQvr800DeviceId, c.status);
    EXPECT_EQ(TakeText(qvbidi_get_ieee1284_device_id(m.handle, &m.error)), "(null)") << c.status;
    EXPECT_EQ(m.error.code, c.code) << c.status;
    EXPECT_EQ(m.error.detail, nullptr);
  }
  // A bind the spooler refuses goes through the same table.
  qv::platform::BidiDeviceIdSeed refused;
  refused.bindStatus = static_cast<int32_t>(0x80070005u);
  qv::platform::SeedBidiDeviceId(m.name, refused);
  EXPECT_EQ(TakeText(qvbidi_get_ieee1284_device_id(m.handle, &m.error)), "(null)");
  EXPECT_EQ(m.error.code, 1004);
  // A success status other than S_OK is no failure: the device id is read.
  qv::platform::BidiDeviceIdSeed bound;
  bound.bindStatus = 1;  // S_FALSE
  bound.deviceId = std::u16string(u"MFG:Velmora;MDL:QVR800;");
  qv::platform::SeedBidiDeviceId(m.name, bound);
  EXPECT_EQ(TakeText(qvbidi_get_ieee1284_device_id(m.handle, &m.error)), "MFG:Velmora;MDL:QVR800;");
  EXPECT_EQ(m.error.code, 0);
  // An unplugged printer is offline before the spooler is asked.
  m.SetDeviceId(qvtest::kQvr800DeviceId);
  qv::platform::usb::UsbStore::SetPresent(m.device.instanceId, false);
  EXPECT_EQ(TakeText(qvbidi_get_ieee1284_device_id(m.handle, &m.error)), "(null)");
  EXPECT_EQ(m.error.code, 1003);
}

TEST(BidiDeviceId, TextIsUtf8AndNoEntryIsEmpty) {
  UsbMachine m;
  m.SetDeviceId(u"MFG:Velmora;MDL:QVR800;DES:Dr\u00FCcker \u20AC;");
  EXPECT_EQ(TakeText(qvbidi_get_ieee1284_device_id(m.handle, &m.error)),
            "MFG:Velmora;MDL:QVR800;DES:Dr\xC3\xBC"
            "cker \xE2\x82\xAC;");
  qv::platform::SeedBidiDeviceId(m.name, {});  // status 0, no output entry
  EXPECT_EQ(TakeText(qvbidi_get_ieee1284_device_id(m.handle, &m.error)), "");
  EXPECT_EQ(m.error.code, 0);
  char* info = qvbidi_get_device_info(m.handle, &m.error);
  EXPECT_EQ(TakeText(info), "{\"device\":\"unknown\",\"driver\":\"QVR800\"}");
}

TEST(BidiDeviceId, LeavesTheCallersApartmentAsItWas) {
  UsbMachine m;
  const std::u16string name = qv::platform::Utf8ToUtf16(m.name);
  // A thread outside COM: the read enters and leaves a single-threaded apartment.
  std::thread([&] {
    EXPECT_EQ(qv::bidi::ReadIeee1284DeviceId(name), qvtest::kQvr800DeviceId);
    EXPECT_EQ(com::CurrentApartment(), com::Apartment::kNone);
  }).join();
  // A thread already in the multi-threaded apartment keeps it (and its count).
  std::thread([&] {
    com::ScopedMultiThreadedApartment mta;
    EXPECT_EQ(qv::bidi::ReadIeee1284DeviceId(name), qvtest::kQvr800DeviceId);
    EXPECT_EQ(com::CurrentApartment(), com::Apartment::kMultiThreaded);
    EXPECT_EQ(com::ApartmentEntries(), 1);
  }).join();
  // A failing read leaves nothing entered either.
  std::thread([&] {
    m.SetDeviceId("", 13004);
    EXPECT_THROW(qv::bidi::ReadIeee1284DeviceId(name), qv::bidi::Error);
    EXPECT_EQ(com::ApartmentEntries(), 0);
  }).join();
}

}  // namespace
