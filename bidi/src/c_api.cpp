// The C entries: handles, releases, connection queries, fetches and the
// adjustment commands, each under the guarded-call frame.
#include <array>
#include <span>

#include "bidi/bidi.h"
#include "bidi/internal/c_frame.h"
#include "bidi/model.h"
#include "bidi/status.h"
#include "c_entries.h"

using qv::bidi::Bidi;
using qv::bidi::Error;
using qv::bidi::cframe::Guard;
using qv::bidi::cframe::GuardVoid;
using qv::bidi::cframe::NewBytes;
using qv::bidi::cframe::NewText;

using qv::bidi::centries::kPrinter;
using qv::bidi::centries::ThrowIfRefused;

namespace {

// Turns plain C calls into operations on a printer object, with a heap handle standing between the
// two. Opening builds a handle, the entries in between borrow it and closing deletes it, so a
// handle must outlive each call that uses it. An entry puts its work in a lambda run by Guard or
// GuardVoid, so errors are thrown inside the frame, which also gets the caller's error argument.
// Fetches convert an answer and copy it into a new array the caller releases; adjustments pass the
// printer's result word to ThrowIfRefused.
constexpr const char* kPrinterName = "printer_name";

// The four firing-adjustment entries: item 46 for one head kind, update or reset.
void FiringEntry(qvbidi_printer_tag* printer, qvbidi_error_tag* error, int32_t mode, qv::bidi::FiringKind kind,
                 bool reset, std::array<int8_t, 4> values) {
  // values is a by-value parameter, so the pointer from data() stays valid until GuardVoid
  // returns. The temporary Bidi lives for this one exchange.
  GuardVoid(printer, kPrinter, error,
            [&] { ThrowIfRefused(Bidi(*printer->printer).UpdateFiringAdjustment(mode, kind, reset, values.data())); });
}

// The handle is allocated before the move: if new throws, the parameter still owns the printer and
// frees it. On success the raw handle owns it, and the caller gives that back through
// qvbidi_close_printer.
qvbidi_printer_tag* NewHandle(std::unique_ptr<qv::bidi::Printer> printer) {
  auto* handle = new qvbidi_printer_tag;
  handle->printer = std::move(printer);
  return handle;
}

}  // namespace

extern "C" {

qvbidi_printer_tag* qvbidi_open_printer(const char* printer_name, qvbidi_error_tag* error) {
  // The guarded pointer is the name here, since there is no handle yet. The handle is made after
  // FromName has returned, so a throw there leaves no handle behind.
  return Guard(printer_name, kPrinterName, error, static_cast<qvbidi_printer_tag*>(nullptr),
               [&] { return NewHandle(qv::bidi::SystemPrinter::FromName(printer_name)); });
}

qvbidi_printer_tag* qvbidi_open_network_printer(const char* printer_name, qvbidi_error_tag* error) {
  // Differs from qvbidi_open_printer in the factory it calls; the handle has the same type and is
  // closed the same way.
  return Guard(printer_name, kPrinterName, error, static_cast<qvbidi_printer_tag*>(nullptr),
               [&] { return NewHandle(qv::bidi::SystemPrinter::FromNetworkAddress(printer_name)); });
}

// Deleting NULL does nothing, so closing NULL needs no test. Closing a handle twice, or using it
// after this call, is undefined.
void qvbidi_close_printer(qvbidi_printer_tag* printer) { delete printer; }

// Every array handed to a caller is a uint8_t array, so one release serves all.
void qvbidi_free_string(void* text) { delete[] static_cast<uint8_t*>(text); }

// Other names of the same functions (one address each).
qvbidi_printer_tag* qvbidiprv_open_printer(const char* printer_name, qvbidi_error_tag* error)
    __attribute__((alias("qvbidi_open_printer")));
// An alias needs its target defined in the same translation unit under exactly that symbol name,
// which holds because these functions are extern "C" and not mangled. Moving a target to another
// file breaks the build.
void qvbidiprv_close_printer(qvbidi_printer_tag* printer) __attribute__((alias("qvbidi_close_printer")));
void qvbidi_free_bytes(void* data) __attribute__((alias("qvbidi_free_string")));
// qvbidi_list_eeprom_blocks allocates its entries as a uint8_t array, so delete[] on bytes matches
// it. Block data has its own release, qvbidi_free_eeprom_block_data.
void qvbidi_free_eeprom_block_info(void* info) __attribute__((alias("qvbidi_free_string")));
void qvbidiprv_free_string(void* text) __attribute__((alias("qvbidi_free_string")));

char* qvbidi_get_ieee1284_device_id(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  // The connector is a temporary that lives to the end of the full expression, so NewText is done
  // with the id before the connector goes.
  return Guard(printer, kPrinter, error, static_cast<char*>(nullptr),
               [&] { return NewText(printer->printer->CreateConnector()->GetDeviceId()); });
}

int32_t qvbidi_get_connection_interface(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  return Guard(printer, kPrinter, error, int32_t{0}, [&] {
    // The internal interface constants are mapped to fixed public numbers, 1 for USB and 2 for
    // network, so they can change without touching callers.
    int kind = printer->printer->CreateConnector()->GetConnectionInterface();
    if (kind == qv::bidi::communications::kInterfaceUsb) return int32_t{1};
    if (kind == qv::bidi::communications::kInterfaceNetwork) return int32_t{2};
    // Another kind is an error and not a number: 0 is the value given to the frame and stands for
    // no interface.
    throw Error(qv::bidi::kErrorNotSupported, "Unknown interface");
  });
}

char* qvbidi_get_device_info(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  return Guard(printer, kPrinter, error, static_cast<char*>(nullptr), [&] {
    // Both ids start as unknown and stay so when the printer has no name; the connector is then
    // created but not queried.
    qv::bidi::ModelId device = qv::bidi::kModelUnknown;
    qv::bidi::ModelId driver = qv::bidi::kModelUnknown;
    auto connector = printer->printer->CreateConnector();
    if (printer->printer->GetName().has_value()) {
      driver = qv::bidi::ModelIdFromDriverName(*connector);
      // Just the model query is inside the try. An error while finding the driver id leaves the
      // lambda, while a driver id already found survives a failed model query.
      try {
        device = qv::bidi::ModelIdFromDeviceModel(connector->GetModelName());
      } catch (const Error& e) {
        // The five listed codes are rethrown, so the caller gets an error in place of a document.
        // With another code, kErrorNotSupported for instance, the device becomes unknown and the
        // JSON still carries the driver.
        switch (e.code) {
          case qv::bidi::kErrorInvalidPrinterName:
          case qv::bidi::kErrorOffline:
          case qv::bidi::kErrorTimeout:
          case qv::bidi::kErrorUsbPortBusy:
          case qv::bidi::kErrorCommunication: throw;
          default: device = qv::bidi::kModelUnknown;
        }
      }
    }
    // The text below needs just the two ids, so the connector is let go before it is built.
    connector.reset();
    // Two fixed keys in byte order; model texts are ASCII.
    std::string json = "{\"device\":\"" + std::string(qv::bidi::ModelText(device)) + "\",\"driver\":\"" +
                       std::string(qv::bidi::ModelText(driver)) + "\"}";
    return NewText(json);
  });
}

char* qvbidi_fetch_printer_status(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  // Read from the inside out: a temporary Bidi runs the exchange, the data of its answer becomes
  // JSON, and NewText takes that before the temporaries are destroyed.
  return Guard(printer, kPrinter, error, static_cast<char*>(nullptr),
               [&] { return NewText(qv::bidi::PrinterStatusJson(Bidi(*printer->printer).FetchPrinterStatus().data)); });
}

char* qvbidi_fetch_identifiers(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  return Guard(printer, kPrinter, error, static_cast<char*>(nullptr),
               [&] { return NewText(qv::bidi::IdentifiersJson(Bidi(*printer->printer).FetchIdentifiers().data)); });
}

qvbidi_bytes_tag qvbidi_fetch_ink_versions_raw(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  // {0, nullptr} is the empty result given to the frame, size first. Fetched bytes are released
  // with qvbidi_free_bytes.
  return Guard(printer, kPrinter, error, qvbidi_bytes_tag{0, nullptr},
               [&] { return NewBytes(qv::bidi::InkVersionsRaw(Bidi(*printer->printer).FetchInkVersions().data)); });
}

qvbidi_bytes_tag qvbidi_fetch_realtime_status_qvr800_ex_raw(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  return Guard(printer, kPrinter, error, qvbidi_bytes_tag{0, nullptr}, [&] {
    // Asks through Bidi; qvbidictrl_fetch_realtime_status_qvr800_ex_raw gets its bytes from the
    // network control port instead.
    return NewBytes(qv::bidi::RealtimeStatusQvr800ExRaw(Bidi(*printer->printer).FetchRealtimeStatusQvr800Ex().data));
  });
}

void qvbidi_fetch_log(qvbidi_printer_tag* printer, qvbidi_log_callback callback, void* user, qvbidi_error_tag* error) {
  GuardVoid(printer, kPrinter, error, [&] {
    // A NULL callback is refused before anything is sent: the log would be
    // asked for and then called through nothing.
    if (callback == nullptr) throw Error(qv::bidi::kErrorInvalidArgument, "callback");
    // The wrapper holds callback and user by reference, so it must not be kept beyond this call.
    // What callback returns is passed on to FetchLog.
    Bidi(*printer->printer).FetchLog([&](const uint8_t* data, size_t size) { return callback(user, data, size); });
  });
}

uint32_t qvbidi_start_print(qvbidi_printer_tag* printer, const uint8_t* data, uint64_t size, qvbidi_error_tag* error) {
  // NULL data with size 0 passes and becomes an empty span. The upper bound is 4294967295 / 2 =
  // 2147483647, so a size of 2147483648 is refused, and the cast to size_t loses nothing even
  // where size_t has 32 bits.
  return Guard(printer, kPrinter, error, uint32_t{0}, [&] {
    // Refused before anything is sent: bytes read through NULL would end the process.
    if (data == nullptr && size != 0) throw Error(qv::bidi::kErrorInvalidArgument, "data");
    // The item length field is 32 bits and the whole request must fit one send.
    if (size > UINT32_MAX / 2) throw Error(qv::bidi::kErrorInvalidArgument, "size");
    // The span borrows the caller's buffer, which must stay valid and unchanged until the return.
    // Unlike in the adjustment entries, the number that comes back is returned as it is and not
    // tested as a result word.
    return Bidi(*printer->printer).StartPrint(std::span<const uint8_t>(data, static_cast<size_t>(size)));
  });
}

void qvbidi_update_v_rating(qvbidi_printer_tag* printer, int32_t v_rating_type, uint32_t v_rate,
                            qvbidi_error_tag* error) {
  // A result word of 0 returns normally; another value is thrown as an Error with that word as its
  // code, so 5 gives code 5.
  GuardVoid(printer, kPrinter, error,
            [&] { ThrowIfRefused(Bidi(*printer->printer).UpdateVRating(v_rating_type, v_rate)); });
}

void qvbidi_update_color_firing_adjustment(qvbidi_printer_tag* printer, int32_t mode, int8_t value_1, int8_t value_2,
                                           int8_t value_3, int8_t value_4, qvbidi_error_tag* error) {
  // The false asks for an update, so four zeros sent here are ordinary values and not a reset.
  FiringEntry(printer, error, mode, qv::bidi::FiringKind::kColour, false, {value_1, value_2, value_3, value_4});
}

void qvbidi_reset_color_firing_adjustment(qvbidi_printer_tag* printer, int32_t mode, qvbidi_error_tag* error) {
  // The true marks the reset; the zeros fill the array that FiringEntry requires.
  FiringEntry(printer, error, mode, qv::bidi::FiringKind::kColour, true, {0, 0, 0, 0});
}

void qvbidi_update_white_firing_adjustment(qvbidi_printer_tag* printer, int32_t mode, int8_t value_1, int8_t value_2,
                                           int8_t value_3, int8_t value_4, qvbidi_error_tag* error) {
  FiringEntry(printer, error, mode, qv::bidi::FiringKind::kWhite, false, {value_1, value_2, value_3, value_4});
}

void qvbidi_reset_white_firing_adjustment(qvbidi_printer_tag* printer, int32_t mode, qvbidi_error_tag* error) {
  FiringEntry(printer, error, mode, qv::bidi::FiringKind::kWhite, true, {0, 0, 0, 0});
}

void qvbidi_update_white_color_alignment(qvbidi_printer_tag* printer, int32_t resolution, int8_t tate, int8_t yoko,
                                         qvbidi_error_tag* error) {
  GuardVoid(printer, kPrinter, error,
            [&] { ThrowIfRefused(Bidi(*printer->printer).UpdateWhiteColorAlignment(resolution, false, tate, yoko)); });
}

void qvbidi_reset_white_color_alignment(qvbidi_printer_tag* printer, int32_t resolution, qvbidi_error_tag* error) {
  GuardVoid(printer, kPrinter, error,
            [&] { ThrowIfRefused(Bidi(*printer->printer).UpdateWhiteColorAlignment(resolution, true, 0, 0)); });
}

void qvbidi_update_carriage_round_trip_misalignment_correction(qvbidi_printer_tag* printer, int8_t rvs, int8_t fwd,
                                                               qvbidi_error_tag* error) {
  GuardVoid(printer, kPrinter, error, [&] {
    // rvs goes before fwd. Both are int8_t, so swapping them would compile without complaint.
    ThrowIfRefused(Bidi(*printer->printer).UpdateCarriageRoundTripMisalignmentCorrection(false, rvs, fwd));
  });
}

void qvbidi_reset_carriage_round_trip_misalignment_correction(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  GuardVoid(printer, kPrinter, error,
            [&] { ThrowIfRefused(Bidi(*printer->printer).UpdateCarriageRoundTripMisalignmentCorrection(true, 0, 0)); });
}

void qvbidi_update_belt_pitch_print_head_length_correction(qvbidi_printer_tag* printer, int8_t param_1, int8_t param_2,
                                                           int8_t param_3, int8_t param_4, qvbidi_error_tag* error) {
  GuardVoid(printer, kPrinter, error, [&] {
    // This call takes no reset flag, unlike the carriage correction, so the four values are the
    // whole request.
    ThrowIfRefused(
        Bidi(*printer->printer).UpdateBeltPitchPrintHeadLengthCorrection(param_1, param_2, param_3, param_4));
  });
}

}  // extern "C"
