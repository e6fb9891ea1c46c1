// Decoders of the service, memory-block, firmware, settings and schedule
// answers. Option byte 0: the decoder (see the switch); the answer item
// follows. Failures are qv::bidi::Error; a JSON document must be valid.
#include <nlohmann/json.hpp>

#include "bidi/eeprom.h"
#include "bidi/error.h"
#include "bidi/firmware.h"
#include "bidi/service.h"
#include "bidi/printer_settings.h"
#include "fuzz_support.h"

// Feeds one answer item to the decoder its first byte picks and checks the result. Decoders that
// return text leave it in json, which is parsed after the switch; the others are run for their
// memory behaviour, and the block decoder's result is also checked against the item's bounds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::bidi;
  qvfuzz::Input in(data, size);
  // The remainder is 0..14, so a byte of 16 picks case 1, and 14 falls to default.
  const uint8_t which = in.Byte() % 15;
  const auto item = in.Rest();
  std::string json;
  try {
    switch (which) {
      case 0: (void)DecodeBlockList(item); break;
      case 1: {
        const LoadedBlock block = DecodeBlock(item);
        // The decoded block is a view into item, so both its ends must lie within item's bytes.
        if (block.data.data() < item.data() || block.data.data() + block.data.size() > item.data() + item.size())
          __builtin_trap();
        break;
      }
      case 2: json = FirmwareVersionsJson(FirmwareForm::kGeneric, DecodeComponentVersions(item)); break;
      case 3: json = FirmwareVersionsJson(FirmwareForm::kQvr5, DecodeComponentVersions(item)); break;
      case 4: json = FirmwareVersionsJson(FirmwareForm::kQvr800, DecodeComponentVersions(item)); break;
      case 5: json = InputCheckJson(item); break;
      case 6: json = InputCheckQvr800Json(item); break;
      case 7: json = LocalTimeJson(item); break;
      case 8: json = PolyesterJson(item); break;
      case 9: (void)HostNameText(item); break;
      case 10: (void)IpConfiguration(item); break;
      case 11: json = HumidifyScheduleJson(item); break;
      case 12: (void)HumidifyExtension(item); break;
      case 13: json = CirculationScheduleJson(item); break;
      default: (void)BlockChecksum(item); break;
    }
  } catch (const Error&) {
    // An exception not derived from Error passes this handler and ends the run as a finding.
    return 0;
  }
  // An empty json is skipped because the cases that discard their result never set it.
  if (!json.empty() && !nlohmann::json::accept(json)) __builtin_trap();
  return 0;
}
