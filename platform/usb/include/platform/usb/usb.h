// The USB side of the stand-in machine: the device tree as the setup
// interface shows it (device nodes, device interfaces, properties), device
// files of USB printing interfaces (exclusive open, overlapped reads) and the
// host controllers and hubs that answer the hub control codes. The state
// lives in Machine::StateDirectory("usb") and is shared by every process on
// the machine root (see store.h for seeding and inspection). Calls keep the
// host's shapes: false or an invalid handle on failure, the error number in
// qv::platform::GetLastError(), numbers of platform/host_constants.h (2 not found, 5 access denied, 32 sharing
// violation, 122 buffer too small, 259 no more items, 997 I/O pending, 995
// cancelled, 1168 property absent).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/com.h"
#include "platform/host_constants.h"

namespace qv::platform::usb {

// ---------------------------------------------------------------- device tree

inline constexpr Guid kUsbPrintInterfaceClass{
    0x28D78FAD, 0x5A12, 0x11D1, {0xAE, 0x5B, 0x00, 0x00, 0xF8, 0x03, 0xA8, 0xC2}};
inline constexpr Guid kUsbHostControllerInterfaceClass{
    0x3ABF6F2D, 0x71C4, 0x462A, {0x8A, 0x92, 0x1E, 0x68, 0x61, 0xE6, 0xAF, 0x27}};

struct PropertyKey {
  Guid fmtid;
  uint32_t pid;
};
inline bool operator==(const PropertyKey& a, const PropertyKey& b) { return a.fmtid == b.fmtid && a.pid == b.pid; }

inline constexpr PropertyKey kPropertyInstanceId{
    {0x78C34FC8, 0x104A, 0x4ACA, {0x9E, 0xA4, 0x52, 0x4D, 0x52, 0x99, 0x6E, 0x57}}, 256};
inline constexpr PropertyKey kPropertyParent{
    {0x4340A6C5, 0x93FA, 0x4706, {0x97, 0x2C, 0x7B, 0x64, 0x80, 0x08, 0xA5, 0xA7}}, 8};
inline constexpr PropertyKey kPropertyIsPresent{
    {0x540B947E, 0x8B40, 0x45BC, {0xA8, 0xA2, 0x6A, 0x0B, 0x89, 0x4C, 0xBD, 0xA2}}, 5};

// Property value types.
inline constexpr uint32_t kPropertyTypeBoolean = 0x11;  // one byte, 0xFF true, 0 false
inline constexpr uint32_t kPropertyTypeString = 0x12;   // UTF-16, NUL-terminated

// Flags of GetClassDevs.
inline constexpr uint32_t kDigcfPresent = 0x2;
inline constexpr uint32_t kDigcfAllClasses = 0x4;
inline constexpr uint32_t kDigcfDeviceInterface = 0x10;

struct DeviceInfoSet;
using DevInfoSet = DeviceInfoSet*;

struct DevInfoData {
  uint32_t index = 0;
};
struct DeviceInterfaceData {
  uint32_t index = 0;
};

// With kDigcfAllClasses: every device node (cls ignored). With
// kDigcfDeviceInterface: the interfaces of class *cls. kDigcfPresent keeps
// present ones only. The set is a snapshot of the store taken now.
DevInfoSet GetClassDevs(const Guid* cls, uint32_t flags);
bool DestroyDeviceInfoList(DevInfoSet set);
// 259 past the last one.
bool EnumDeviceInfo(DevInfoSet set, uint32_t index, DevInfoData* out);
bool EnumDeviceInterfaces(DevInfoSet set, const Guid& cls, uint32_t index, DeviceInterfaceData* out);
// The interface's device path (UTF-16 with its NUL) into `path`; sizes in
// bytes. A null or short buffer fails with 122 and *needed set.
bool GetDeviceInterfaceDetail(DevInfoSet set, const DeviceInterfaceData& iface, char16_t* path, uint32_t size,
                              uint32_t* needed);
// Property reads: a short buffer fails with 122 and *needed; a property the
// node does not have fails with 1168 (custom properties with 13).
bool GetDeviceProperty(DevInfoSet set, const DevInfoData& device, const PropertyKey& key, uint32_t* type, void* buffer,
                       uint32_t size, uint32_t* needed);
bool GetDeviceInterfaceProperty(DevInfoSet set, const DeviceInterfaceData& iface, const PropertyKey& key,
                                uint32_t* type, void* buffer, uint32_t size, uint32_t* needed);
bool GetCustomDeviceProperty(DevInfoSet set, const DevInfoData& device, std::u16string_view name, uint32_t* type,
                             void* buffer, uint32_t size, uint32_t* needed);

// ---------------------------------------------------------------- files

inline constexpr uint32_t kGenericRead = 0x80000000;
inline constexpr uint32_t kGenericWrite = 0x40000000;
inline constexpr uint32_t kFileShareRead = 0x1;
inline constexpr uint32_t kFileShareWrite = 0x2;
inline constexpr uint32_t kOpenExisting = 3;
inline constexpr uint32_t kFileAttributeReadOnly = 0x1;
inline constexpr uint32_t kFileFlagOverlapped = 0x40000000;

struct DeviceFile;
using DeviceHandle = DeviceFile*;

// The state of one overlapped read, owned by the caller from ReadFile until
// the read has completed (also after a cancel: wait for the completion, then
// free). Completion sets it like an auto-reset event: a wait takes the signal.
class Overlapped {
 public:
  Overlapped() = default;
  Overlapped(const Overlapped&) = delete;
  Overlapped& operator=(const Overlapped&) = delete;

 private:
  friend struct OverlappedAccess;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
  bool pending_ = false;
  uint32_t status_ = 0;
  uint32_t transferred_ = 0;
};

// Paths: a printing interface's device path (a device file), a host
// controller's interface path, or "\\.\" and a hub name. A device file opened
// with no sharing is exclusive across threads and processes (32 while open
// elsewhere); 2 for an unknown path.
DeviceHandle CreateFile(std::u16string_view path, uint32_t access, uint32_t share, uint32_t disposition,
                        uint32_t flags);
bool CloseHandle(DeviceHandle handle);

// Reads at most `size` bytes, and never more than one packet of the device's
// IN endpoint. Data already there completes at once (true, *read set, the
// overlapped signalled); otherwise false with 997 and the completion comes
// later from the stand-in's own thread. The buffer must stay valid until the
// read has completed.
bool ReadFile(DeviceHandle handle, void* buffer, uint32_t size, uint32_t* read, Overlapped* io);
// Waits for the completion signal: 0 signalled, 258 time-out.
uint32_t WaitForIo(Overlapped& io, uint32_t milliseconds);
// The completed read's count; false with its error (995 cancelled). Not yet
// complete: false with 996, or with `wait` until it completes.
bool GetOverlappedResult(DeviceHandle handle, Overlapped& io, uint32_t* transferred, bool wait);
// Completes every pending read of the handle with 995 before it returns;
// their buffers are never touched again.
bool CancelIo(DeviceHandle handle);

bool DeviceIoControl(DeviceHandle handle, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                     uint32_t* returned);

}  // namespace qv::platform::usb
