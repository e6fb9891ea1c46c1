// qvlib's export layer: the eleven C functions of qvlib.h over the printer
// library's C layer and the job settings' driver-path and tools-key routines.
// It converts nothing and keeps nothing between calls.
#define QVLIB_API __attribute__((visibility("default")))
#include "qvlib/qvlib.h"

#include <dlfcn.h>
#include <link.h>

#include "params/system_info.h"
#include "platform/c_boundary.h"
#include "platform/resources.h"
#include "printerlib/c_layer.h"

namespace layer = qv::prn::c_layer;
using qv::platform::GuardedCall;

namespace {

// The calling program's resource module, through the hook its executable
// exports (qvlib.h). qvlib carries its own copy of the platform layer, whose
// resource tables are empty; the program's record is registered there before
// each lookup (a registration of the same module replaces the earlier one).
// A hook found anywhere but in the executable is ignored.
void UseProgramResources() {
  void* program = dlopen(nullptr, RTLD_NOW);
  if (!program) return;
  void* hook = dlsym(program, QVLIB_PROGRAM_RESOURCES_SYMBOL);
  link_map* programMap = nullptr;
  link_map* hookMap = nullptr;
  Dl_info info{};
  const bool inProgram = hook && dlinfo(program, RTLD_DI_LINKMAP, &programMap) == 0 &&
                         dladdr1(hook, &info, reinterpret_cast<void**>(&hookMap), RTLD_DL_LINKMAP) != 0 &&
                         hookMap == programMap;
  dlclose(program);
  if (!inProgram) return;
  const void* record = reinterpret_cast<qvlib_program_resources_fn>(hook)();
  if (record) qv::platform::RegisterResourceModule(*static_cast<const qv::platform::ResourceModuleData*>(record));
}

}  // namespace

extern "C" {

int QVR_EnumPrinter(uint32_t mask, QVR_EnumPrinterCallback callback, void* context) {
  return layer::EnumPrinter(mask, callback, context);
}

uint32_t QVR_GetPrinterType(const char16_t* printerName) { return layer::GetPrinterType(printerName); }

int QVR_GetPrinterAddress(char16_t* address, const char16_t* printerName) {
  return layer::GetPrinterAddress(address, printerName);
}

int QVR_IsOnlineAddress(const char16_t* printerNameOrHost) { return layer::IsOnlineAddress(printerNameOrHost) ? 1 : 0; }

void QVR_GetDriverPathA(char* path) {
  GuardedCall(0, [&] {
    if (path) qv::img::QVR_GetDriverPathA(path, 260);
    return 0;
  });
}

void QVR_GetDriverPathW(char16_t* path) {
  GuardedCall(0, [&] {
    if (path) qv::img::QVR_GetDriverPathW(path, 260);
    return 0;
  });
}

uint32_t QVR_GetCustomMode(int modelBit) {
  return GuardedCall(uint32_t{0}, [&] { return qv::img::QVR_GetCustomMode(modelBit); });
}

int QVR_GetLanguageMode(int modelBit) {
  return GuardedCall(int32_t{1033}, [&] { return qv::img::QVR_GetLanguageMode(modelBit); });
}

int QVR_SendFileWithName(const char16_t* printerName, const char16_t* filePath, const char16_t* documentName) {
  return layer::SendFileWithName(printerName, filePath, documentName);
}

int QVR_SendFileModified(const char16_t* printerName, const char16_t* filePath, uint8_t parameter, int) {
  return layer::SendFileModified(printerName, filePath, parameter);
}

int QVR_SendResource(const char16_t* printerName, const char16_t* resourceName) {
  GuardedCall(0, [] {
    UseProgramResources();
    return 0;
  });
  return layer::SendResource(printerName, resourceName);
}

}  // extern "C"
