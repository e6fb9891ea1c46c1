// Device information sets over a snapshot of the USB tree.
#include <cstring>
#include <memory>

#include "internal.h"
#include "platform/code_page.h"
#include "platform/last_error.h"
#include "platform/usb/usb.h"

namespace qv::platform::usb {

// Lists devices and interfaces the way device information sets do. GetClassDevs copies the
// matching entries of the stored tree into a set, and the enumeration and property calls read that
// copy alone, so a later change of the tree shows only in a new set. A set holds either interfaces
// or device nodes, and the index written by an enumeration call is what the property calls use to
// find the entry again. Values leave through Answer, which reports the needed size even when it
// cannot copy. The caller ends a set with DestroyDeviceInfoList.
struct DeviceInfoSet {
  bool interfaces = false;
  Guid cls{};
  std::vector<DeviceNode> nodes;
  // Interface sets: the path, the instance id and the presence of each entry.
  struct Entry {
    std::string path;
    std::string instanceId;
    bool present = true;
    // Changes only how GetDeviceInterfaceProperty reports presence; GetDeviceProperty answers with
    // a boolean regardless.
    PresenceType presenceType = PresenceType::kBoolean;
  };
  std::vector<Entry> entries;
};

namespace {

bool Fail(uint32_t error) {
  SetLastError(error);
  return false;
}

// Copies a value into the caller's buffer with the size-probe rule.
bool Answer(uint32_t valueType, const void* value, uint32_t valueSize, uint32_t* type, void* buffer, uint32_t size,
            uint32_t* needed) {
  // Type and size are stored before the buffer is checked, so a first call with a null buffer
  // fails with kErrorInsufficientBuffer but tells how much to allocate. Nothing is copied in part.
  if (type) *type = valueType;
  if (needed) *needed = valueSize;
  if (!buffer || size < valueSize) return Fail(kErrorInsufficientBuffer);
  std::memcpy(buffer, value, valueSize);
  return true;
}

bool AnswerText(uint32_t valueType, const std::string& text, uint32_t* type, void* buffer, uint32_t size,
                uint32_t* needed) {
  std::u16string wide = Utf8ToUtf16(text);
  // Sizes are bytes and include the terminator: a text of two characters needs (2 + 1) * 2 = 6.
  return Answer(valueType, wide.c_str(), static_cast<uint32_t>((wide.size() + 1) * sizeof(char16_t)), type, buffer,
                size, needed);
}

bool AnswerBool(bool value, uint32_t* type, void* buffer, uint32_t size, uint32_t* needed) {
  // True is 0xFF and not 1, as in the platform's boolean property, so callers should test for
  // nonzero.
  const uint8_t byte = value ? 0xFF : 0x00;
  return Answer(kPropertyTypeBoolean, &byte, 1, type, buffer, size, needed);
}

}  // namespace

DevInfoSet GetClassDevs(const Guid* cls, uint32_t flags) {
  const bool presentOnly = (flags & kDigcfPresent) != 0;
  auto set = std::make_unique<DeviceInfoSet>();
  detail::Tree tree = detail::LoadTree();
  // This flag wins when kDigcfAllClasses is set as well, and it needs a class; without it the
  // class is ignored.
  if (flags & kDigcfDeviceInterface) {
    if (!cls) return SetLastError(kErrorInvalidParameter), nullptr;
    set->interfaces = true;
    set->cls = *cls;
    // An interface class other than the two known here gives an empty set, not an error; the first
    // enumeration then reports the end.
    if (*cls == kUsbPrintInterfaceClass) {
      for (const PrintInterface& i : tree.interfaces)
        if (!presentOnly || i.present) set->entries.push_back({i.path, i.instanceId, i.present, i.presenceType});
    } else if (*cls == kUsbHostControllerInterfaceClass) {
      // Controllers carry no instance id in the tree, so their entries answer that property with
      // an empty text.
      for (const HostController& c : tree.controllers)
        if (!presentOnly || c.present) set->entries.push_back({c.path, "", c.present, PresenceType::kBoolean});
    }
  } else if (flags & kDigcfAllClasses) {
    for (const DeviceNode& n : tree.nodes)
      if (!presentOnly || n.present) set->nodes.push_back(n);
  } else {
    return SetLastError(kErrorInvalidParameter), nullptr;
  }
  // The caller owns the set from here.
  return set.release();
}

bool DestroyDeviceInfoList(DevInfoSet set) {
  if (!set) return Fail(kErrorInvalidParameter);
  delete set;
  return true;
}

// Callers count up from 0 until kErrorNoMoreItems; a set of three entries accepts 0 to 2. The
// stored index has a meaning only for the same set.
bool EnumDeviceInfo(DevInfoSet set, uint32_t index, DevInfoData* out) {
  if (!set || !out) return Fail(kErrorInvalidParameter);
  const size_t count = set->interfaces ? set->entries.size() : set->nodes.size();
  if (index >= count) return Fail(kErrorNoMoreItems);
  out->index = index;
  return true;
}

bool EnumDeviceInterfaces(DevInfoSet set, const Guid& cls, uint32_t index, DeviceInterfaceData* out) {
  if (!set || !out) return Fail(kErrorInvalidParameter);
  // A set of nodes, or one made for another class, looks like an empty list here and not like a
  // wrong argument.
  if (!set->interfaces || !(cls == set->cls) || index >= set->entries.size()) return Fail(kErrorNoMoreItems);
  out->index = index;
  return true;
}

bool GetDeviceInterfaceDetail(DevInfoSet set, const DeviceInterfaceData& iface, char16_t* path, uint32_t size,
                              uint32_t* needed) {
  if (!set || !set->interfaces || iface.index >= set->entries.size()) return Fail(kErrorInvalidParameter);
  // Passes no place for the type, since a path is always text; a null path buffer serves as the
  // size probe.
  return AnswerText(kPropertyTypeString, set->entries[iface.index].path, nullptr, path, size, needed);
}

bool GetDeviceProperty(DevInfoSet set, const DevInfoData& device, const PropertyKey& key, uint32_t* type, void* buffer,
                       uint32_t size, uint32_t* needed) {
  if (!set) return Fail(kErrorInvalidParameter);
  // The same index selects from entries or nodes depending on the set, so each branch checks it
  // against its own list.
  if (set->interfaces) {
    if (device.index >= set->entries.size()) return Fail(kErrorInvalidParameter);
    const auto& e = set->entries[device.index];
    if (key == kPropertyInstanceId) return AnswerText(kPropertyTypeString, e.instanceId, type, buffer, size, needed);
    if (key == kPropertyIsPresent) return AnswerBool(e.present, type, buffer, size, needed);
    return Fail(kErrorNotFound);
  }
  if (device.index >= set->nodes.size()) return Fail(kErrorInvalidParameter);
  const DeviceNode& n = set->nodes[device.index];
  if (key == kPropertyInstanceId) return AnswerText(kPropertyTypeString, n.instanceId, type, buffer, size, needed);
  if (key == kPropertyParent) {
    // A node without a parent reports the property as missing and not as an empty text.
    if (!n.parent) return Fail(kErrorNotFound);
    return AnswerText(kPropertyTypeString, *n.parent, type, buffer, size, needed);
  }
  if (key == kPropertyIsPresent) return AnswerBool(n.present, type, buffer, size, needed);
  return Fail(kErrorNotFound);
}

bool GetDeviceInterfaceProperty(DevInfoSet set, const DeviceInterfaceData& iface, const PropertyKey& key,
                                uint32_t* type, void* buffer, uint32_t size, uint32_t* needed) {
  if (!set || !set->interfaces || iface.index >= set->entries.size()) return Fail(kErrorInvalidParameter);
  const auto& e = set->entries[iface.index];
  if (key == kPropertyInstanceId) return AnswerText(kPropertyTypeString, e.instanceId, type, buffer, size, needed);
  if (key == kPropertyIsPresent) {
    // The same state can come as a boolean, as the text "true" or "false", or not at all, so
    // callers must look at the returned type before they read the buffer.
    switch (e.presenceType) {
      case PresenceType::kBoolean: return AnswerBool(e.present, type, buffer, size, needed);
      case PresenceType::kString:
        return AnswerText(kPropertyTypeString, e.present ? "true" : "false", type, buffer, size, needed);
      // Reported just like an unknown property, even if the interface is present.
      case PresenceType::kAbsent: return Fail(kErrorNotFound);
    }
  }
  return Fail(kErrorNotFound);
}

bool GetCustomDeviceProperty(DevInfoSet set, const DevInfoData& device, std::u16string_view name, uint32_t* type,
                             void* buffer, uint32_t size, uint32_t* needed) {
  // Works on node sets only; an interface set is refused whatever the index.
  if (!set || set->interfaces || device.index >= set->nodes.size()) return Fail(kErrorInvalidParameter);
  const DeviceNode& n = set->nodes[device.index];
  // PortName is the one name known. Another name and a node without a port give the same error, so
  // a caller cannot tell them apart.
  if (name != u"PortName" || !n.portName) return Fail(kErrorInvalidData);
  return AnswerText(kRegSz, *n.portName, type, buffer, size, needed);
}

}  // namespace qv::platform::usb
