// FirmwareVersion: the versions of a printer's firmware components (three
// fetches, each a list of fixed length), and the firmware package: readZelData
// compares a package file with the installed versions and keeps it in the
// process-wide package store; updateFirmware and updateFirmwareQvr800 send the
// stored package's newer components to a printer that accepts maintenance mode.
#include <array>
#include <span>
#include <string>
#include <vector>

#include "node/bidi/classes.h"
#include "node/bidi/firmware_package.h"
#include "node/bidi/frame/log_format.h"
#include "node/bidi/json_text.h"
#include "node/logger/logger.h"

namespace qv::node_bidi {

// Reads arguments on the JavaScript side, then does the printer or file work in a lambda given to
// Start, whose result settles a promise. The version fetches share one template that picks members
// out of the library's JSON by a table of names. Package reading and updating are linked only by
// the package store, so a package has to be read before an update has something to send. An update
// first asks the printer whether it accepts maintenance mode and sends on a second connection.
const ClassInfo kFirmwareVersionClass = {"FirmwareVersion", {0x5176'6269'6469'0006ULL, 0x4669'726d'7761'7265ULL}};

namespace {

using results::Code;
using results::CodeTextList;
using results::CodeTwoTextLists;

// The JSON member read for each position of a method's list.
constexpr const char* kGeneralColumn[] = {
    "main_pcb_firmware",
    "maintenance_pcb_firmware_color",
    "maintenance_pcb_firmware_white",
    "message_data",
    "test_print_data",
    "head_firmware_color",
    "head_firmware_white",
    "lcd_firmware",
    "bottle_firmware",
};
// A name's position is its index in the returned list, counted along the rows: "test_print_data"
// is 3 and "bottle_fpga" is 7. Reordering names changes what JavaScript callers read.
constexpr const char* kQvr800Column[] = {
    "main_pcb_firmware",   "maintenance_pcb_fpga", "message_data",    "test_print_data",
    "head_firmware_color", "head_firmware_white",  "lcd_firmware",    "bottle_fpga",
    "carriage_firmware",   "platen_firmware",      "ink_supply_fpga",
};
// Positions differ between the tables: "lcd_firmware" is at 12 here, at 6 in the table above and
// at 7 in the general one.
constexpr const char* kQvr5Column[] = {
    "main_pcb_firmware",     "actuator_pcb_firmware_1", "actuator_pcb_firmware_2", "actuator_pcb_firmware_3",
    "message_data",          "test_print_data",         "head_firmware_color_a",   "head_firmware_color_b",
    "head_firmware_white_a", "head_firmware_white_b",   "head_firmware_special_a", "head_firmware_special_b",
    "lcd_firmware",
};
// Catches a name added or dropped, which would change the length of the returned list, but not two
// names swapped.
static_assert(std::size(kGeneralColumn) == 9 && std::size(kQvr800Column) == 11 && std::size(kQvr5Column) == 13);

// The function is a template parameter so that Need<F> gives a pointer of that function's own
// type.
template <Fn F>
napi_value FetchVersions(napi_env env, napi_callback_info info, const char* operation,
                         std::span<const char* const> column) {
  return MethodEntry(env, [&] {
    MethodCall call(env, info, 1, kFirmwareVersionClass);
    std::string printer = node::ReadText(env, call.arg(0));
    bool logging = call.instance().logging;
    // The lambda can outlive this call, so the printer name is moved in. The operation and column
    // captures are only pointers, which must refer to string literals and static tables.
    return call.Start<CodeTextList>([printer = std::move(printer), logging, operation, column] {
      CodeTextList result;
      // Filling the list first keeps its length fixed even when the fetch fails. If a general
      // answer holds only "main_pcb_firmware", the result is that version followed by eight "0"
      // entries.
      result.texts.assign(column.size(), "0");
      {
        PrinterConnection connection(printer);
        if (connection.ok()) {
          auto fetch = connection.Need<F>();
          // TakeText copies the text and gives the library's string back, also after an error.
          // Text that is not UTF-8 throws and so rejects the promise.
          std::string answer = connection.TakeText(fetch(connection.handle(), connection.error()));
          // After a library error, or when the text does not parse, the "0" entries stay; a parse
          // failure leaves the error code as it was.
          if (auto value = connection.ok() ? ParseJson(answer) : std::nullopt) {
            node::LogDebug(logging, QV_NODE_HERE,
                           [&] { return std::string(operation) + " json=" + CompactJson(*value); });
            for (size_t i = 0; i < column.size(); ++i) {
              if (const std::string* version = StringMember(*value, column[i])) result.texts[i] = *version;
            }
          }
        }
        // Closes the printer and releases its locks before the code is returned, so the log line
        // below is written without holding them.
        result.code = connection.Finish();
      }
      node::LogDebug(logging, QV_NODE_HERE, [&] {
        return std::string(operation) + " printer_name=" + printer + " error=" + std::to_string(result.code) +
               " firmware_versions=" + DebugValue(result.texts);
      });
      return result;
    });
  });
}

napi_value FetchFirmwareVersion(napi_env env, napi_callback_info info) {
  return FetchVersions<Fn::qvbidi_fetch_firmware_version>(env, info, "fetch_firmware_version", kGeneralColumn);
}
napi_value FetchFirmwareVersionForQvr800(napi_env env, napi_callback_info info) {
  return FetchVersions<Fn::qvbidi_fetch_firmware_version_for_qvr800>(env, info, "fetch_firmware_version_for_qvr800",
                                                                     kQvr800Column);
}
napi_value FetchFirmwareVersionForQvr5(napi_env env, napi_callback_info info) {
  return FetchVersions<Fn::qvbidi_fetch_firmware_version_for_qvr5>(env, info, "fetch_firmware_version_for_qvr5",
                                                                   kQvr5Column);
}

// Touches no printer and writes no log line.
napi_value ReadZelData(napi_env env, napi_callback_info info) {
  return MethodEntry(env, [&] {
    MethodCall call(env, info, 3, kFirmwareVersionClass);
    int32_t printerType = node::ReadInt32(env, call.arg(0));
    std::string path = node::ReadText(env, call.arg(1));
    // JavaScript values can only be read on their own thread, so the list is copied out before
    // Start.
    std::vector<std::string> installed = node::ReadTextList(env, call.arg(2));
    // The first argument is not a printer name here, and Lane() returns an empty name for anything
    // but a string.
    return call.Start<CodeTwoTextLists>([printerType, path = std::move(path), installed = std::move(installed)] {
      firmware::Comparison comparison = firmware::ReadPackage(printerType, path, installed);
      CodeTwoTextLists result;
      result.code = comparison.code;
      result.first = std::move(comparison.packageVersions);
      result.second = std::move(comparison.resultingVersions);
      return result;
    });
  });
}

template <Fn F>
napi_value Update(napi_env env, napi_callback_info info) {
  return MethodEntry(env, [&] {
    MethodCall call(env, info, 2, kFirmwareVersionClass);
    std::string printer = node::ReadText(env, call.arg(0));
    int32_t printerType = node::ReadInt32(env, call.arg(1));
    bool logging = call.instance().logging;
    return call.Start<Code>([printer = std::move(printer), printerType, logging] {
      Code result;
      {
        // This connection only asks; its Finish closes the printer and releases the locks before
        // the second connection takes them.
        PrinterConnection check(printer);
        if (check.ok()) {
          auto acceptable = check.Need<Fn::qvbidi_is_maintenance_mode_acceptable>();
          (void)acceptable(check.handle(), check.error());  // the error record decides
        }
        result.code = check.Finish();
      }
      // A refusal or a failed open ends the update here: its code becomes the result and nothing
      // is sent.
      if (result.code == 0) {
        PrinterConnection connection(printer);
        if (connection.ok()) {
          auto update = connection.Need<F>();
          // The outcome of the send is read from the connection's error record through Finish, not
          // from a return value.
          firmware::SendNewerComponents(printerType, [&](std::span<const qvbidi_firmware_update_record_tag> records) {
            update(connection.handle(), records.data(), records.size(), connection.error());
          });
        }
        result.code = connection.Finish();
        // Runs only after a send that finished with code 0; on failure this method does not empty
        // the store.
        if (result.code == 0) firmware::EmptyStore();
      }
      // Both update methods log under this same operation name.
      node::LogDebug(logging, QV_NODE_HERE, [&] {
        return "update_firmware printer_name=" + printer + " error=" + std::to_string(result.code);
      });
      return result;
    });
  });
}

constexpr MethodRow kMethods[] = {
    {"fetchFirmwareVersion", FetchFirmwareVersion},
    {"fetchFirmwareVersionForQvr800", FetchFirmwareVersionForQvr800},
    {"fetchFirmwareVersionForQvr5", FetchFirmwareVersionForQvr5},
    {"readZelData", ReadZelData},
    {"updateFirmware", Update<Fn::qvbidi_update_firmware>},
    {"updateFirmwareQvr800", Update<Fn::qvbidi_update_firmware_qvr800>},
};

}  // namespace

Napi::Function DefineFirmwareVersion(Napi::Env env) {
  // The frame puts the methods on the prototype, and each call checks the class's type tag on its
  // receiver.
  return Napi::Function(env, DefineFrameClass(env, kFirmwareVersionClass, kMethods));
}

}  // namespace qv::node_bidi
