// Device tree queries and the host controller and hub walk of the USB road.
#include "usb_devices.h"

#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "bidi/error.h"
#include "platform/last_error.h"
#include "bidi/text.h"
#include "bidi/usb.h"
#include "platform/usb/records.h"
#include "platform/usb/usb.h"

namespace qv::bidi::communications::win {

namespace usb = qv::platform::usb;

namespace detail {

// Opens the printer through its UTF-8 name, which Utf16ToUtf8 cuts at the first NUL. A failed open
// throws, so a constructed object starts out with an opened handle that the destructor closes
// unless release() has given it away.
SpoolerPrinter::SpoolerPrinter(std::u16string_view name) {
  if (!qv::platform::Spooler::OpenPrinter(Utf16ToUtf8(name), 0, &handle_))
    throw Error::FromWin32Error(qv::platform::SpoolerLastError());
}

SpoolerPrinter::~SpoolerPrinter() {
  if (handle_) qv::platform::Spooler::ClosePrinter(handle_);
}

// Hands the handle to the caller, who must now close it; clearing handle_ keeps the destructor
// from closing it a second time. UsbStream calls this only once the device is open, so a failure
// before that still closes the printer here. PortName() needs the handle and has to be called
// before.
qv::platform::PrinterHandle SpoolerPrinter::release() {
  auto h = handle_;
  handle_ = nullptr;
  return h;
}

std::u16string SpoolerPrinter::PortName() const {
  qv::platform::PrinterInfo info;
  if (!qv::platform::Spooler::GetPrinter(handle_, &info)) throw Error::FromWin32Error(qv::platform::SpoolerLastError());
  return Utf8ToUtf16(info.port);
}

}  // namespace detail

namespace {

// A property value as read: its type and bytes.
struct Property {
  // Kept so that a caller can check the type before reading the bytes, as IsUsbDevicePresent does
  // for its boolean.
  uint32_t type = 0;
  std::vector<uint8_t> bytes;

  // UTF-16 text up to the first NUL.
  std::u16string Text() const {
    // Whole UTF-16 units only: 7 bytes give 3 units and the odd byte is dropped. With no NUL in
    // the text, find returns npos and substr keeps everything.
    std::u16string out(bytes.size() / 2, u'\0');
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out.substr(0, out.find(u'\0'));
  }
};

// Size first; a property the node lacks (the size request fails with
// anything but 122) is absent. A failure of the second read throws `what`.
template <class Read>
std::optional<Property> ReadProperty(const char* what, Read&& read) {
  Property p;
  uint32_t needed = 0;
  // Only the size is wanted here, so the expected outcome is a failure with "insufficient buffer".
  // A success also goes on to the second read, with whatever size was reported.
  if (!read(&p.type, nullptr, 0, &needed)) {
    if (qv::platform::GetLastError() != qv::platform::kErrorInsufficientBuffer) return std::nullopt;
  }
  p.bytes.assign(needed, 0);
  if (!read(&p.type, p.bytes.data(), needed, &needed)) throw std::runtime_error(what);
  return p;
}

// Owns one device information list and destroys it at the end of its life; copying is disabled
// because two owners would destroy the same list. The DevInfoData and DeviceInterfaceData records
// filled by Device and Interface are passed back together with this set, so keep it alive while
// they are in use.
class DeviceInformationSet {
 public:
  DeviceInformationSet(const qv::platform::Guid* cls, uint32_t flags) : set_(usb::GetClassDevs(cls, flags)) {
    if (!set_) throw std::runtime_error("DeviceInformationSet::DeviceInformationSet");
  }
  ~DeviceInformationSet() { usb::DestroyDeviceInfoList(set_); }
  DeviceInformationSet(const DeviceInformationSet&) = delete;
  DeviceInformationSet& operator=(const DeviceInformationSet&) = delete;

  // False ends an enumeration: callers count the index up from 0 until this or Interface fails.
  bool Device(uint32_t index, usb::DevInfoData* out) const { return usb::EnumDeviceInfo(set_, index, out); }
  bool Interface(const qv::platform::Guid& cls, uint32_t index, usb::DeviceInterfaceData* out) const {
    return usb::EnumDeviceInterfaces(set_, cls, index, out);
  }

  std::optional<Property> GetDeviceProperty(const usb::DevInfoData& dev, const usb::PropertyKey& key) const {
    return ReadProperty("DeviceInformation::GetDeviceProperty", [&](uint32_t* t, void* b, uint32_t s, uint32_t* n) {
      return usb::GetDeviceProperty(set_, dev, key, t, b, s, n);
    });
  }
  std::optional<Property> GetCustomDeviceProperty(const usb::DevInfoData& dev, std::u16string_view name) const {
    return ReadProperty("DeviceInformation::GetCustomDeviceProperty",
                        [&](uint32_t* t, void* b, uint32_t s, uint32_t* n) {
                          return usb::GetCustomDeviceProperty(set_, dev, name, t, b, s, n);
                        });
  }
  std::optional<Property> GetInterfaceProperty(const usb::DeviceInterfaceData& iface,
                                               const usb::PropertyKey& key) const {
    return ReadProperty("DeviceInterface::GetDeviceInterfaceProperty",
                        [&](uint32_t* t, void* b, uint32_t s, uint32_t* n) {
                          return usb::GetDeviceInterfaceProperty(set_, iface, key, t, b, s, n);
                        });
  }
  std::u16string GetDetail(const usb::DeviceInterfaceData& iface) const {
    uint32_t needed = 0;
    // A success passes as well as the expected "insufficient buffer"; other errors throw. Unlike a
    // property, a missing path is not treated as absent.
    if (!usb::GetDeviceInterfaceDetail(set_, iface, nullptr, 0, &needed) &&
        qv::platform::GetLastError() != qv::platform::kErrorInsufficientBuffer)
      throw std::runtime_error("DeviceInterface::GetDetail");
    // `needed` counts bytes, the vector counts UTF-16 units. The added unit covers an odd count:
    // 11 bytes give 11 / 2 + 1 = 6 units, or 12 bytes.
    std::vector<char16_t> path(needed / 2 + 1, u'\0');
    if (!usb::GetDeviceInterfaceDetail(set_, iface, path.data(), static_cast<uint32_t>(path.size() * 2), &needed))
      throw std::runtime_error("DeviceInterface::GetDetail");
    // Built from the pointer, so the path ends at its first NUL and the spare units are left out.
    return std::u16string(path.data());
  }

 private:
  usb::DevInfoSet set_;
};

constexpr const char* kPortNotFound = "GetUSBPrintDeviceInstanceID: USB Port not found.";

// Calls `found` with the set and the first printing interface of the device;
// false when the device has none.
template <class Found>
bool WithPrintInterface(std::u16string_view instanceId, Found&& found) {
  // The set lives only for this call, so `found` must copy out what it needs and keep no reference
  // to the set or the interface.
  DeviceInformationSet set(&usb::kUsbPrintInterfaceClass, usb::kDigcfDeviceInterface);
  usb::DeviceInterfaceData iface;
  for (uint32_t i = 0; set.Interface(usb::kUsbPrintInterfaceClass, i, &iface); ++i) {
    auto id = set.GetInterfaceProperty(iface, usb::kPropertyInstanceId);
    // The comparison is exact, case included. An interface without an instance id is passed over
    // rather than reported as an error.
    if (id && id->Text() == instanceId) {
      found(set, iface);
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- hub walk

class DeviceFileHandle {
 public:
  // Takes ownership of the handle; null stands for a failed open, which callers test through
  // operator bool. The class can be neither copied nor moved, and OpenForWrite can still return it
  // by value because C++17 constructs the result in place.
  explicit DeviceFileHandle(usb::DeviceHandle h) : h_(h) {}
  ~DeviceFileHandle() {
    if (h_) usb::CloseHandle(h_);
  }
  DeviceFileHandle(const DeviceFileHandle&) = delete;
  DeviceFileHandle& operator=(const DeviceFileHandle&) = delete;
  usb::DeviceHandle get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  usb::DeviceHandle h_;
};

DeviceFileHandle OpenForWrite(std::u16string_view path) {
  return DeviceFileHandle(usb::CreateFile(path, usb::kGenericWrite, usb::kFileShareWrite, usb::kOpenExisting, 0));
}

// A name answer: a short request learns the length, a second one reads the name.
std::u16string ReadName(usb::DeviceHandle h, uint32_t code, const char* what, uint32_t connectionIndex,
                        size_t headerSize, size_t lengthOffset) {
  std::vector<uint8_t> buffer(headerSize, 0);
  // A nonzero lengthOffset means the record begins with the connection index, which tells the hub
  // which port is asked about. With offset 0 the length itself comes first and no index is
  // written.
  if (lengthOffset != 0) std::memcpy(buffer.data(), &connectionIndex, 4);
  uint32_t returned = 0;
  if (!usb::DeviceIoControl(h, code, buffer.data(), static_cast<uint32_t>(buffer.size()), buffer.data(),
                            static_cast<uint32_t>(buffer.size()), &returned))
    throw std::runtime_error(what);
  uint32_t actual = 0;
  std::memcpy(&actual, buffer.data() + lengthOffset, 4);
  // A reported length below the header is raised to it, so that the name offset computed below
  // stays inside the buffer.
  if (actual < headerSize) actual = static_cast<uint32_t>(headerSize);
  buffer.assign(actual + sizeof(char16_t), 0);
  // The same buffer is input and output, and assign has just cleared it, so the index must be
  // written again before the second request.
  if (lengthOffset != 0) std::memcpy(buffer.data(), &connectionIndex, 4);
  if (!usb::DeviceIoControl(h, code, buffer.data(), static_cast<uint32_t>(buffer.size()), buffer.data(),
                            static_cast<uint32_t>(buffer.size()), &returned))
    throw std::runtime_error(what);
  // The header size already includes the first unit of the name, so the name starts 2 bytes before
  // the header's end. With a 10-byte header and a reported length of 50, the buffer has 52 bytes,
  // the name starts at 8 and 22 units are copied, then cut at the first NUL.
  const size_t nameAt = headerSize - sizeof(char16_t);
  std::u16string name((buffer.size() - nameAt) / 2, u'\0');
  std::memcpy(name.data(), buffer.data() + nameAt, name.size() * 2);
  return name.substr(0, name.find(u'\0'));
}

// One string descriptor of the device on `port`; its UTF-16 content.
std::vector<char16_t> ReadStringDescriptor(usb::DeviceHandle hub, uint32_t port, uint8_t index, uint16_t language) {
  usb::DescriptorRequest request{};
  request.connectionIndex = port;
  // The setup value carries the descriptor type and the string index together, and the language
  // goes into the index field. String index 0 asks for the list of language ids instead of a text.
  request.value = static_cast<uint16_t>(usb::kStringDescriptorSetupValue + index);
  request.index = language;
  request.length = sizeof request.data;
  uint32_t returned = 0;
  if (!usb::DeviceIoControl(hub, usb::kIoctlGetDescriptorFromNode, &request, sizeof request, &request, sizeof request,
                            &returned))
    throw std::runtime_error("UsbStringDescriptor::UsbStringDescriptor");
  // The content is the descriptor's length byte minus its 2-byte head, bounded
  // by what came back; a descriptor filling the whole buffer ends there.
  const size_t got =
      returned > offsetof(usb::DescriptorRequest, data) ? returned - offsetof(usb::DescriptorRequest, data) : 0;
  // If nothing came back beyond the request header, `got` is 0 and the result is empty, whatever
  // the length byte holds.
  size_t length = std::min<size_t>(request.data[0], got);
  std::vector<char16_t> text;
  // Units are little-endian, low byte first. A length of 6 yields the units at 2 and 4; a length
  // of 5 yields only the one at 2, since half a unit is not taken.
  for (size_t i = 2; i + 1 < length; i += 2)
    text.push_back(static_cast<char16_t>(request.data[i] | request.data[i + 1] << 8));
  return text;
}

// Builds the id in the form the device tree uses, so SearchHub can compare it with the id from
// GetUSBPrintDeviceInstanceID. Vendor 0x1234, product 0xAB and serial X1 give
// USB\VID_1234&PID_00AB\X1. The head is at most 22 characters, as a 16-bit value needs no more
// than four hex digits.
std::u16string FormatInstanceId(uint16_t vid, uint16_t pid, const std::vector<char16_t>& serial) {
  char head[32];
  std::snprintf(head, sizeof head, "USB\\VID_%04X&PID_%04X\\", vid, pid);
  std::u16string id = Utf8ToUtf16(head);
  for (char16_t c : serial) {
    if (c == 0) break;
    id += c;
  }
  return id;
}

// Searches the hub's ports depth first and returns the packet size of the target's first IN
// endpoint, or 0 if the target is not found below this hub. A hub that does not open also counts
// as 0, while a failed control request throws and ends the whole walk.
uint32_t SearchHub(std::u16string_view hubName, std::u16string_view target) {
  DeviceFileHandle hub = OpenForWrite(u"\\\\.\\" + std::u16string(hubName));
  if (!hub) return 0;
  usb::NodeInformation node{};
  uint32_t returned = 0;
  if (!usb::DeviceIoControl(hub.get(), usb::kIoctlGetNodeInformation, &node, sizeof node, &node, sizeof node,
                            &returned))
    throw std::runtime_error("UsbNodeInformation::UsbNodeInformation");
  const uint32_t ports = node.numberOfPorts;
  // USB hub ports are numbered from 1, so the loop includes `ports` itself.
  for (uint32_t port = 1; port <= ports; ++port) {
    usb::NodeConnectionInformation info{};
    info.connectionIndex = port;
    if (!usb::DeviceIoControl(hub.get(), usb::kIoctlGetNodeConnectionInfoEx, &info, sizeof info, &info, sizeof info,
                              &returned))
      throw std::runtime_error("UsbNodeConnectionInformation::UsbNodeConnectionInformation");
    if (info.connectionStatus != usb::kConnectionStatusConnected) continue;
    std::u16string instanceId;
    // Only a device with a serial number gets an id here. Without one instanceId stays empty and
    // the device cannot match the target.
    if (info.device.serialNumberIndex != 0) {
      std::vector<char16_t> languages = ReadStringDescriptor(hub.get(), port, 0, 0);
      // The serial is requested in the first language the device lists, or with language 0 if it
      // lists none.
      const uint16_t language = languages.empty() ? 0 : languages.front();
      std::vector<char16_t> serial = ReadStringDescriptor(hub.get(), port, info.device.serialNumberIndex, language);
      instanceId = FormatInstanceId(info.device.idVendor, info.device.idProduct, serial);
    }
    if (info.deviceIsHub) {
      std::u16string downstream =
          ReadName(hub.get(), usb::kIoctlGetNodeConnectionName, "UsbNodeConnectionName::UsbNodeConnectionName", port,
                   sizeof(usb::NodeConnectionName), offsetof(usb::NodeConnectionName, actualLength));
      // 0 means the target is not below that hub, so the search goes on with the next port here.
      // The hub itself is never compared with the target.
      if (uint32_t size = SearchHub(downstream, target); size != 0) return size;
      continue;
    }
    uint32_t size = 0;
    const uint32_t open = info.numberOfOpenPipes;  // a copy: the record is packed
    const uint32_t pipes = std::min<uint32_t>(open, usb::kMaxPipes);
    for (uint32_t i = 0; i < pipes; ++i)
      if (info.pipes[i].endpoint.endpointAddress & 0x80) {
        size = info.pipes[i].endpoint.maxPacketSize;
        break;
      }
    // A match without an IN pipe does not end the search, because 0 already means "not found" to
    // the callers.
    if (!instanceId.empty() && instanceId == target && size != 0) return size;
  }
  return 0;
}

}  // namespace

namespace detail {

// Stays false when the device has no printing interface, or when the property is missing, empty or
// not a boolean. UsbConnector::IsOnline returns this, and a false makes an exchange fail as
// offline before any stream is opened.
bool IsUsbDevicePresent(std::u16string_view instanceId) {
  bool present = false;
  WithPrintInterface(instanceId, [&](const DeviceInformationSet& set, const usb::DeviceInterfaceData& iface) {
    auto p = set.GetInterfaceProperty(iface, usb::kPropertyIsPresent);
    present = p && p->type == usb::kPropertyTypeBoolean && !p->bytes.empty() && p->bytes[0] != 0;
  });
  return present;
}

}  // namespace detail

std::u16string GetUSBPrintDeviceInstanceID(std::u16string_view portName) {
  // Asks for all classes without the present flag that FindMaxPacketSize uses; whether the device
  // is there now is a separate question for IsUsbDevicePresent.
  DeviceInformationSet set(nullptr, usb::kDigcfAllClasses);
  usb::DevInfoData dev;
  for (uint32_t i = 0; set.Device(i, &dev); ++i) {
    auto port = set.GetCustomDeviceProperty(dev, u"PortName");
    if (!port || port->Text() != portName) continue;
    // The port name belongs to the printing node, but the id wanted is that of its parent. That id
    // is the key for the interface lookup, the lock name and the hub search.
    auto parent = set.GetDeviceProperty(dev, usb::kPropertyParent);
    if (!parent) throw std::runtime_error("GetUSBPrintDeviceInstanceID: Parent not found.");
    return parent->Text();
  }
  throw std::runtime_error(kPortNotFound);
}

std::u16string GetUSBPrintInterfacePath(std::u16string_view instanceId) {
  std::u16string path;
  // The path is copied inside the callback because the set is gone once WithPrintInterface
  // returns.
  if (!WithPrintInterface(instanceId, [&](const DeviceInformationSet& set, const usb::DeviceInterfaceData& iface) {
        path = set.GetDetail(iface);
      }))
    throw std::runtime_error(kPortNotFound);
  return path;
}

std::u16string UsbLockName(std::u16string_view instanceId) {
  std::u16string name = Utf8ToUtf16(kLockPrefix);
  // Windows reserves the backslash in the names of kernel objects for the namespace prefix, so
  // those in the id become underscores: USB\VID_1234&PID_00AB\X1 ends as USB_VID_1234&PID_00AB_X1.
  // The prefix is added before the loop and stays unchanged. Every exchange with one device must
  // arrive at the same name, or the lock would not keep them apart.
  for (char16_t c : instanceId) name += c == u'\\' ? u'_' : c;
  return name;
}

uint32_t FindMaxPacketSize(std::u16string_view instanceId) {
  DeviceInformationSet set(&usb::kUsbHostControllerInterfaceClass, usb::kDigcfPresent | usb::kDigcfDeviceInterface);
  usb::DevInfoData dev;
  usb::DeviceInterfaceData iface;
  // Both enumerations advance on the same index and the first one to run out ends the loop; only
  // the interface is used in the body.
  for (uint32_t i = 0; set.Device(i, &dev) && set.Interface(usb::kUsbHostControllerInterfaceClass, i, &iface); ++i) {
    DeviceFileHandle controller = OpenForWrite(set.GetDetail(iface));
    if (!controller) continue;  // a controller that does not open is skipped
    std::u16string rootHub = ReadName(controller.get(), usb::kIoctlGetRootHubName, "UsbRootHubName::UsbRootHubName", 0,
                                      sizeof(usb::RootHubName), offsetof(usb::RootHubName, actualLength));
    if (uint32_t size = SearchHub(rootHub, instanceId); size != 0) return size;
  }
  // No controller led to the device. Exchange takes 0 as "unknown" and falls back to
  // kDefaultUsbBufferSize.
  return 0;
}

}  // namespace qv::bidi::communications::win
