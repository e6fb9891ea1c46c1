// Prints the default job settings as JSON together with the estimates the
// settings page shows for them (whiteness, passes, print time) and the
// system-information block a job built from them would carry.
#include <cstdio>
#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "params/job_settings.h"
#include "params/param_records.h"
#include "params/system_info.h"
#include "platform/code_page.h"
#include "platform/program_options.h"

namespace {

// Pads to eight digits, so 258 becomes "0x00000102"; that is ten characters and a terminator,
// within the 16 bytes.
std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

nlohmann::json SystemInformation(const qv::img::SystemInfoBlock& b) {
  // The length is bounded by the field's size, so a name that fills the field without a terminator
  // is not read past its end. It is converted to UTF-8 below because JSON text needs that.
  const std::string cpu(b.pc.cpuName, qv::platform::FieldLength(b.pc.cpuName, sizeof b.pc.cpuName));
  return {
      {"kind", static_cast<int>(b.kind)},
      {"callerVersion", Hex(b.callerVersion)},
      {"uiVersionWanted", Hex(b.uiVersionWanted)},
      {"uiVersion", Hex(b.uiVersion)},
      {"osProductType", static_cast<int>(b.pc.osProductType)},
      {"osVersion", std::to_string(b.pc.osMajor) + "." + std::to_string(b.pc.osMinor)},
      {"cpuName", qv::platform::AnsiToUtf8(cpu)},
      {"totalMemoryMB", static_cast<int>(b.pc.totalMemoryMB)},
      {"freeMemoryMB", static_cast<int>(b.pc.freeMemoryMB)},
      {"freeVirtualMB", static_cast<int>(b.pc.freeVirtualMB)},
  };
}

}  // namespace

// One settings object feeds every section of the output, so the estimates and the system block
// describe exactly the settings printed beside them. Nothing is printed until the whole document
// is built.
int main(int argc, char** argv) {
  qv::platform::ProgramOptions args("print-job-settings",
                                    "Prints the default job settings as JSON with the estimates the settings page "
                                    "shows for them (whiteness, passes, print time) and the system-information "
                                    "block a job built from them would carry.");
  args.Exit(1, "the settings could not be made or printed: the line before says why");
  int status = 0;
  if (!args.Parse(argc, argv, &status)) return status;
  try {
    using namespace qv::img;
    const JobSettings settings = InitJobSettings();
    nlohmann::json out;
    // Parsed back from text so the settings nest as an object instead of one quoted string;
    // malformed text throws and ends in the handler below.
    out["settings"] = nlohmann::json::parse(JobSettingsToJson(settings));
    // The check's result is only reported: the estimates follow whatever it is.
    out["check"] = CheckJobSettings(settings, 0);
    out["estimates"] = {{"whitenessPercent", CalcWhiteness(settings)},
                        {"passes", CalcPassCount(settings)},
                        {"printTime", CalcPrintTime(settings)}};
    out["systemInformation"] = SystemInformation(MakeImgProcessParam(settings, 0).system);
    // With `replace`, bytes that are not valid UTF-8 come out as the replacement character; the
    // default handler would throw and lose the whole output.
    std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "print-job-settings: %s\n", e.what());
    return args.End(1);
  }
}
