// The registry's state file: the input is the store, then the queries of the
// Tools keys read it in both views and one seeding call changes it. Option
// byte 0: bit 0 seed a value, bit 1 create a key, bit 2 delete a value and a key. A damaged store must be
// reported (never thrown) by the queries and kept as it is by the seeding.
#include <stdexcept>
#include <string>

#include "fuzz_support.h"
#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace qp = qv::platform;
  qvfuzz::Input in(data, size);
  const uint8_t options = in.Byte();
  const auto file = qvfuzz::MachineRoot() / "Temp" / "hklm.json";
  if (!qvfuzz::WriteFile(file, in.Rest())) return 0;
  qp::Registry reg(file);
  bool damaged = false;
  for (auto view : {qp::RegistryView::k32, qp::RegistryView::k64})
    for (const char* key : {"SOFTWARE\\Velmora\\QVR800 Tools", "software/velmora", "a"}) {
      qp::RegistryValue value;
      if (reg.Query(view, key, "SetupMode", &value) == qp::RegistryStatus::kStoreDamaged) damaged = true;
      reg.KeyExists(view, key);
    }
  try {
    if (options & 1) reg.SetDword(qp::RegistryView::k32, "SOFTWARE\\Velmora\\QVR800 Tools", "SetupMode", 1);
    if (options & 2) reg.CreateKey(qp::RegistryView::k64, "software\\fuzz");
    if (options & 4) {
      reg.DeleteValue(qp::RegistryView::k64, "software\\fuzz", "SetupMode");
      reg.DeleteKey(qp::RegistryView::k32, "software\\velmora");
    }
  } catch (const std::runtime_error&) {
    // The seeding calls report a damaged or unwritable store this way.
  }
  if (damaged && !qvfuzz::FileHolds(file, in.Rest())) __builtin_trap();
  return 0;
}
