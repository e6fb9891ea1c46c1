// The C entries of the printer settings, the maintenance schedules and the
// device operations, each under the guarded-call frame.
#include <cstring>

#include "bidi/printer_settings.h"
#include "c_entries.h"

using qv::bidi::Bidi;
using qv::bidi::Command;
using qv::bidi::Error;
using qv::bidi::RequestItem;
using qv::bidi::cframe::Guard;
using qv::bidi::cframe::NewText;
using namespace qv::bidi::centries;
using Payload = std::vector<uint8_t>;

namespace {

// Unix seconds of 2000-01-01T00:00:00Z, the zero of printer time. PolyesterTime subtracts it, so
// 946684860 goes out as 60.
constexpr int64_t kPrinterEpoch = 946684800;
constexpr int64_t kLastSignedPrinterTime = kPrinterEpoch + 0x7FFFFFFF;  // 2068-01-19T03:14:07Z

// Item 22 and a fetch item of 8 zero bytes; the first answer item `answer`.
Command Fetch(qvbidi_printer_tag* printer, uint16_t item, uint16_t answer) {
  // Dereferences the handle and lets errors out as exceptions, so it may only be called from
  // inside a lambda passed to Guard, as the entries here do. The request items are built in the
  // lambda given to Run, with the prologue ahead of the item being asked for.
  return Bidi(*printer->printer)
      .Run(
          [&] {
            return std::vector<RequestItem>{RequestItem(qv::bidi::items::kPrologue, {}), RequestItem(item, {})};
          },
          answer);
}

// Joins one fetch to one decoder: `decode` gets the data of the answer item and returns the text
// that NewText turns into the C result. A new text entry needs only its item number, its answer
// number and a decoder.
template <class Decode>
char* TextEntry(qvbidi_printer_tag* printer, qvbidi_error_tag* error, uint16_t item, uint16_t answer, Decode&& decode) {
  // The fetched Command is a temporary that lives until the whole return expression is done, so a
  // decoder may read its data without copying it first. The cast is needed because a bare nullptr
  // would be passed as nullptr_t and not as a char*.
  return Guard(printer, kPrinter, error, static_cast<char*>(nullptr),
               [&] { return NewText(decode(Fetch(printer, item, answer).data)); });
}

// A polyester argument as a printer time the printer reads as signed 32-bit.
uint32_t PolyesterTime(int64_t time) {
  // Both bounds are tested before the subtraction. One second before the epoch would wrap to
  // 0xFFFFFFFF, and one second past the upper bound would give 0x80000000, which a signed reader
  // takes as negative. The accepted ends map to 0 and 0x7FFFFFFF.
  if (time < kPrinterEpoch || time > kLastSignedPrinterTime) throw Error(qv::bidi::kErrorInvalidArgument);
  return static_cast<uint32_t>(time - kPrinterEpoch);
}

}  // namespace

extern "C" {

// ------------------------------------------------------------------ settings

int32_t qvbidi_fetch_ip_address_configuration(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  return Guard(printer, kPrinter, error, int32_t{0},
               [&] { return qv::bidi::IpConfiguration(Fetch(printer, 77, 66).data); });
}

void qvbidi_update_ip_address_configuration(qvbidi_printer_tag* printer, int32_t ip_assign, qvbidi_error_tag* error) {
  UpdateEntry(
      printer, error, 76, 8, 65,
      [&](Payload& p) {
        // The check sits in the payload callback so that the throw happens under the guarded call
        // and not in the bare extern "C" function. The other argument checks in the update entries
        // follow the same pattern.
        if (ip_assign != 0 && ip_assign != 1) throw Error(qv::bidi::kErrorInvalidArgument);
        PutBe32(p, 0, static_cast<uint32_t>(ip_assign));
      },
      true, 8);
}

// Not implemented by the printers: the handle is not looked at.
qvbidi_ipv4_address_tag qvbidi_fetch_ipv4_address(qvbidi_printer_tag*, qvbidi_error_tag* error) {
  // Reports straight into `error` without a Guard, as there is no work here that needs one. The
  // returned address is all zeros and is no reading, so a caller has to look at the error.
  qv::bidi::cframe::Set(error, qv::bidi::kErrorUnexpected, "not implemented");
  return qvbidi_ipv4_address_tag{};
}

void qvbidi_update_ipv4_address(qvbidi_printer_tag* printer, const qvbidi_ipv4_address_tag* address,
                                qvbidi_error_tag* error) {
  UpdateEntry(
      printer, error, 65, 12, 45,
      [&](Payload& p) {
        // Has to come before the copies below, which read through the pointer.
        Require(address, "address");
        // Three groups of 4 bytes fill the 12-byte payload exactly: address at 0, subnet mask at
        // 4, gateway at 8. They are copied in the order the caller stored them, with no byte
        // swapping.
        std::memcpy(p.data(), address->ip_address, 4);
        std::memcpy(p.data() + 4, address->subnet_mask, 4);
        std::memcpy(p.data() + 8, address->default_gateway, 4);
      },
      true, 8);
}

char* qvbidi_fetch_hostname(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  return TextEntry(printer, error, 75, 64, qv::bidi::HostNameText);
}

void qvbidi_update_hostname(qvbidi_printer_tag* printer, const char* host_name, qvbidi_error_tag* error) {
  UpdateEntry(
      printer, error, 74, 32, 63,
      [&](Payload& p) {
        Require(host_name, "host_name");
        PutText(p, 0, 32, host_name);  // cut at 32 bytes, also inside a character
      },
      true, 8);
}

char* qvbidi_fetch_local_time(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  return TextEntry(printer, error, 129, 81, qv::bidi::LocalTimeJson);
}

void qvbidi_update_local_time(qvbidi_printer_tag* printer, int64_t utc_time, qvbidi_error_tag* error) {
  // The caller passes UTC and the shift to the printer's local time is made here, so a caller must
  // not shift the value beforehand.
  UpdateEntry(printer, error, 128, 8, 80, [&](Payload& p) { PutBe32(p, 0, qv::bidi::LocalPrinterTime(utc_time)); });
}

char* qvbidi_fetch_polyester_printing_expiration_time(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  return TextEntry(printer, error, 146, 96, qv::bidi::PolyesterJson);
}

void qvbidi_update_polyester_printing_expiration_time(qvbidi_printer_tag* printer, int64_t expiration_time,
                                                      int64_t printer_time, qvbidi_error_tag* error) {
  UpdateEntry(printer, error, 145, 8, 95, [&](Payload& p) {
    // The expiration takes bytes 0 to 3 and the printer time bytes 4 to 7. Each is range-checked
    // by itself, and one value out of range fails the entire call.
    PutBe32(p, 0, PolyesterTime(expiration_time));
    PutBe32(p, 4, PolyesterTime(printer_time));
  });
}

// ------------------------------------------------------------------ schedules

void qvbidi_update_humidify_schedule(qvbidi_printer_tag* printer,
                                     const qvbidi_humidify_schedules_tag* humidify_schedules, qvbidi_error_tag* error) {
  // Spells out the guarded update in place of UpdateEntry, because HumidifyPayload returns a
  // complete payload where the UpdateEntry callbacks fill in a buffer they are given.
  // ThrowIfRefused stays inside the lambda so that a refusal also ends up in `error`.
  qv::bidi::cframe::GuardVoid(printer, kPrinter, error, [&] {
    ThrowIfRefused(Bidi(*printer->printer)
                       .Update(
                           153,
                           [&] {
                             Require(humidify_schedules, "humidify_schedules");
                             qv::bidi::HumidifyPeriod periods[8];
                             // The loop is bound to the 8 slots of the arrays and not to `count`,
                             // so a negative or oversized count cannot move it out of range.
                             // Records past `count` are read as well, and `count` is handed to
                             // HumidifyPayload beside them.
                             for (int k = 0; k < 8; ++k) {
                               const qvbidi_humidify_schedule_record_tag& r = humidify_schedules->schedules[k];
                               periods[k] = {r.weekday, r.start_hours, r.start_minutes, r.stop_hours, r.stop_minutes};
                             }
                             return qv::bidi::HumidifyPayload(periods, humidify_schedules->count);
                           },
                           99, true, 8));
  });
}

char* qvbidi_fetch_humidify_schedule(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  return TextEntry(printer, error, 154, 100, qv::bidi::HumidifyScheduleJson);
}

void qvbidi_update_humidify_extension(qvbidi_printer_tag* printer, int32_t param, qvbidi_error_tag* error) {
  UpdateEntry(
      printer, error, 155, 8, 101,
      [&](Payload& p) {
        // Tested on the full 32-bit value, before it is reduced to one byte: 257 would otherwise
        // be sent as 1.
        if (param < 1 || param > 3) throw Error(qv::bidi::kErrorInvalidArgument);
        p[0] = Low(param);
      },
      true, 8);
}

int32_t qvbidi_fetch_humidify_extension(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  // The 0 given to Guard lies outside the 1 to 3 that the update entry accepts, so it cannot be
  // mistaken for a value set through that entry.
  return Guard(printer, kPrinter, error, int32_t{0},
               [&] { return qv::bidi::HumidifyExtension(Fetch(printer, 156, 102).data); });
}

void qvbidi_update_circulation_schedule(qvbidi_printer_tag* printer,
                                        const qvbidi_circulation_schedules_tag* schedule_map, qvbidi_error_tag* error) {
  qv::bidi::cframe::GuardVoid(printer, kPrinter, error, [&] {
    ThrowIfRefused(Bidi(*printer->printer)
                       .Update(
                           130,
                           [&] {
                             // Must precede the loop, which reads the records through this
                             // pointer.
                             Require(schedule_map, "schedule_map");
                             qv::bidi::CirculationEntry entries[8];
                             // Copies all 8 records field by field into the library's own type,
                             // which keeps the C struct out of CirculationPayload. As with the
                             // humidify schedule, `count` does not steer the loop.
                             for (int k = 0; k < 8; ++k) {
                               const qvbidi_circulation_schedule_record_tag& r = schedule_map->schedules[k];
                               entries[k] = {r.hours, r.minutes, r.type};
                             }
                             return qv::bidi::CirculationPayload(entries, schedule_map->count);
                           },
                           82, true, 8));
  });
}

char* qvbidi_fetch_circulation_schedule(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  return TextEntry(printer, error, 131, 83, qv::bidi::CirculationScheduleJson);
}

// ------------------------------------------------------------------ device operations

void qvbidi_emulate_pressing_push_button(qvbidi_printer_tag* printer, int32_t param_1, qvbidi_error_tag* error) {
  // One byte of the argument reaches the payload, so 256 and 0 send the same request.
  UpdateEntry(printer, error, 162, 8, 108, [&](Payload& p) { p[0] = Low(param_1); });
}

void qvbidi_adjust_platen_height(qvbidi_printer_tag* printer, int32_t param_1, int32_t param_2,
                                 qvbidi_error_tag* error) {
  // The comma joins two assignments into one statement: the first argument goes to byte 0 and the
  // second to byte 1 of the 16-byte payload.
  UpdateEntry(printer, error, 160, 16, 106, [&](Payload& p) { p[0] = Low(param_1), p[1] = Low(param_2); });
}

void qvbidi_drive_platen_unit(qvbidi_printer_tag* printer, int32_t param_1, qvbidi_error_tag* error) {
  UpdateEntry(printer, error, 161, 16, 107, [&](Payload& p) { p[0] = Low(param_1); });
}

}  // extern "C"
