// Byte layouts of the USB hub queries answered by DeviceIoControl on host
// controller and hub handles. Multi-byte fields are little-endian, as the
// host writes them; the hub walk reads only these bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::platform::usb {

// Control codes.
inline constexpr uint32_t kIoctlGetRootHubName = 0x220408;      // to a host controller
inline constexpr uint32_t kIoctlGetNodeInformation = 0x220408;  // to a hub
inline constexpr uint32_t kIoctlGetNodeConnectionInfoEx = 0x220448;
inline constexpr uint32_t kIoctlGetDescriptorFromNode = 0x220410;
inline constexpr uint32_t kIoctlGetNodeConnectionName = 0x220414;

inline constexpr uint32_t kConnectionStatusNoDevice = 0;
inline constexpr uint32_t kConnectionStatusConnected = 1;

inline constexpr uint8_t kStringDescriptorType = 3;
inline constexpr uint16_t kStringDescriptorSetupValue = 0x0300;  // plus the string index

#pragma pack(push, 1)

// Answer to kIoctlGetRootHubName: the size the whole answer needs, then the
// hub name (UTF-16, NUL-terminated when the buffer has room).
struct RootHubName {
  uint32_t actualLength;
  char16_t name[1];
};
static_assert(sizeof(RootHubName) == 6);

// Answer to kIoctlGetNodeInformation: node type (0 hub), the hub descriptor,
// whether the hub is bus-powered.
struct NodeInformation {
  uint32_t nodeType;
  uint8_t descriptorLength;
  uint8_t descriptorType;
  uint8_t numberOfPorts;
  uint16_t hubCharacteristics;
  uint8_t powerOnToPowerGood;
  uint8_t hubControlCurrent;
  uint8_t removeAndPowerMask[64];
  uint8_t hubIsBusPowered;
};
static_assert(sizeof(NodeInformation) == 76);
static_assert(offsetof(NodeInformation, numberOfPorts) == 6);

struct DeviceDescriptor {
  uint8_t length;
  uint8_t descriptorType;
  uint16_t bcdUsb;
  uint8_t deviceClass;
  uint8_t deviceSubClass;
  uint8_t deviceProtocol;
  uint8_t maxPacketSize0;
  uint16_t idVendor;
  uint16_t idProduct;
  uint16_t bcdDevice;
  uint8_t manufacturerIndex;
  uint8_t productIndex;
  uint8_t serialNumberIndex;
  uint8_t numConfigurations;
};
static_assert(sizeof(DeviceDescriptor) == 18);

struct EndpointDescriptor {
  uint8_t length;
  uint8_t descriptorType;
  uint8_t endpointAddress;  // bit 7: IN
  uint8_t attributes;
  uint16_t maxPacketSize;
  uint8_t interval;
};
static_assert(sizeof(EndpointDescriptor) == 7);

struct PipeInfo {
  EndpointDescriptor endpoint;
  uint32_t scheduleOffset;
};
static_assert(sizeof(PipeInfo) == 11);

inline constexpr size_t kMaxPipes = 30;

// Answer to kIoctlGetNodeConnectionInfoEx; the caller puts the 1-based port
// number in connectionIndex.
struct NodeConnectionInformation {
  uint32_t connectionIndex;
  DeviceDescriptor device;
  uint8_t currentConfigurationValue;
  uint8_t speed;
  uint8_t deviceIsHub;
  uint16_t deviceAddress;
  uint32_t numberOfOpenPipes;
  uint32_t connectionStatus;
  PipeInfo pipes[kMaxPipes];
};
static_assert(sizeof(NodeConnectionInformation) == 365);
static_assert(offsetof(NodeConnectionInformation, device) + offsetof(DeviceDescriptor, idVendor) == 12);
static_assert(offsetof(NodeConnectionInformation, device) + offsetof(DeviceDescriptor, idProduct) == 14);
static_assert(offsetof(NodeConnectionInformation, device) + offsetof(DeviceDescriptor, serialNumberIndex) == 20);
static_assert(offsetof(NodeConnectionInformation, deviceIsHub) == 24);
static_assert(offsetof(NodeConnectionInformation, numberOfOpenPipes) == 27);
static_assert(offsetof(NodeConnectionInformation, connectionStatus) == 31);
static_assert(offsetof(NodeConnectionInformation, pipes) == 35);

// Request (and answer) of kIoctlGetDescriptorFromNode: the port, the setup
// packet, then the descriptor bytes.
struct DescriptorRequest {
  uint32_t connectionIndex;
  uint8_t requestType;
  uint8_t request;
  uint16_t value;   // descriptor type << 8 | index
  uint16_t index;   // language id for strings
  uint16_t length;  // bytes wanted
  uint8_t data[255];
};
static_assert(sizeof(DescriptorRequest) == 267);
static_assert(offsetof(DescriptorRequest, data) == 12);

// Answer to kIoctlGetNodeConnectionName: the downstream hub's name.
struct NodeConnectionName {
  uint32_t connectionIndex;
  uint32_t actualLength;
  char16_t name[1];
};
static_assert(sizeof(NodeConnectionName) == 10);

#pragma pack(pop)

}  // namespace qv::platform::usb
