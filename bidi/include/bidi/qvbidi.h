/* C interface of the printer communication library. Every entry that takes a
 * printer handle takes an error record last (NULL allowed), clears it on entry,
 * fills it on failure and never lets an exception out. Texts are NUL-terminated
 * UTF-8; returned texts and byte arrays are released with qvbidi_free_string /
 * qvbidi_free_bytes (one function). */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The struct is declared but not defined in this header, so a caller can hold and pass pointers
   but can't read, copy or size a handle. Its contents can therefore change without breaking
   compiled callers. Both open calls return this type, so later calls take a handle of either
   origin. */
typedef struct qvbidi_printer_tag qvbidi_printer_tag;

/* Sixteen bytes: the code at 0, four bytes of padding, then the pointer at 8. A caller in another
   language has to reproduce that gap, or it reads the padding as part of the pointer. */
typedef struct qvbidi_error_tag {
  /* This member decides whether a call worked, because many entries return void or a plain number.
     The headers use 1000 and above for the library's own failures, such as 1000 for a bad
     argument, 1003 offline and 1006 for a short or wrong answer, and -1 for C++ exceptions like
     std::invalid_argument. A status byte reported here lies within 1-255, so it can't be mistaken
     for one of the 1000 codes. */
  int32_t code;       /* 0 = success */
  /* For a 1000 it can carry the name of the refused argument, such as "block" or "utc_time". NULL
     here doesn't mean success; test the code. Static text lives in the library's image, so copy it
     if it must outlast an unload of the library. */
  const char* detail; /* static text of the library, or NULL; never freed */
} qvbidi_error_tag;

/* Returned by value, so there is no record to release, just the array it points to. A 16-byte
   struct comes back in two registers under the System V x86-64 convention but through a hidden
   pointer under the Windows one, so a foreign binding must declare it as a struct return rather
   than as a pointer. */
typedef struct qvbidi_bytes_tag {
  /* Raw answers can contain zero bytes, so the length must be taken from here and not from a
     search for a terminator. */
  uint64_t size;
  /* Pass this pointer to the release function, not the address of the record around it. */
  uint8_t* data; /* released with qvbidi_free_bytes */
} qvbidi_bytes_tag;

/* One loaded printer memory block (returned by qvbidi_load_eeprom_block_data and
 * released with qvbidi_free_eeprom_block_data). Only these four fields are public:
 * a block made by the library owns its data in storage that follows them. */
typedef struct qvbidi_eeprom_block_data_tag {
  /* Names the block within the printer: the same kind of id that the block list reports and that
     qvbidi_load_eeprom_block_data takes. */
  uint32_t id;
  uint32_t attribute;
  /* Falls on offset 8 with no padding, since the two 32-bit members before it fill exactly eight
     bytes. */
  uint64_t size; /* number of data bytes */
  /* In a library-made block this memory belongs to the block's own allocation, so it must not be
     released by itself. Copying the four fields into another record doesn't copy the bytes, and
     such a copy is not a pointer the block release function can take. */
  uint8_t* data;
} qvbidi_eeprom_block_data_tag;

/* One entry of the memory block list. */
typedef struct qvbidi_eeprom_block_info_tag {
  /* Pass this to qvbidi_load_eeprom_block_data to read the block itself; the list carries sizes
     and attributes but no contents. */
  uint32_t id;
  uint32_t attribute;
  /* With two 32-bit members before it the entry is 16 bytes long, so entry i of the list starts at
     16 * i; entry 3 is at byte 48. */
  uint64_t size; /* the block's byte count */
} qvbidi_eeprom_block_info_tag;

/* The block list, by value: `blocks` is released with
 * qvbidi_free_eeprom_block_info (an empty array when count is 0, NULL on failure). */
typedef struct qvbidi_eeprom_block_list_tag {
  /* Zero occurs both for an empty list and for a failure, so the error code, or a NULL array, has
     to tell the two apart. */
  uint64_t count;
  /* An empty list still comes with an array to release, so the release must not be skipped just
     because the count is 0. */
  qvbidi_eeprom_block_info_tag* blocks;
} qvbidi_eeprom_block_list_tag;

/* One firmware component image for an update; caller-owned, read during the call. */
typedef struct qvbidi_firmware_component_tag {
  /* The upper bound depends on the entry that receives the record, not on the record: id 9 belongs
     to qvbidi_update_firmware_qvr800. */
  uint32_t id;      /* 1-8, or 1-9 for the QVR800 form */
  /* One byte at offset 4; three bytes of padding follow it, because the version word needs a
     multiple of 4. Zeroing the whole record before filling it satisfies the rule for this member. */
  uint8_t reserved; /* must be 0 */
  uint32_t version; /* version word of the image */
  /* 32 bits wide, unlike the 64-bit sizes in the other records, so a length held in a 64-bit
     variable must be checked before it is stored here: 4294967296 would become 0. */
  uint32_t size;    /* image bytes, at least 1 */
  /* The library reads through this pointer while the call runs, so the image must stay in place
     and unchanged until the call returns. Ownership does not move. */
  const uint8_t* data;
} qvbidi_firmware_component_tag;
/* A second name for the same type, so an array declared under either name can be passed without a
   cast. */
typedef qvbidi_firmware_component_tag qvbidi_firmware_update_record_tag;

/* Three IPv4 addresses, each in network byte order (first octet first). */
typedef struct qvbidi_ipv4_address_tag {
  /* Stored octet by octet, so the host's byte order plays no part. A 32-bit integer address must
     not be copied in on a little-endian machine without swapping its bytes first. */
  uint8_t ip_address[4];
  /* Same order as the address: the mask of a /24 network is stored as 255, 255, 255, 0. */
  uint8_t subnet_mask[4];
  uint8_t default_gateway[4];
} qvbidi_ipv4_address_tag;

/* Humidify schedule: weekday 0-6 (255 none), hours 0-23 and minutes 0-59 (255 none). */
typedef struct qvbidi_humidify_schedule_record_tag {
  /* A 32-bit number at offset 0, so the mark for no day is the value 255 and not -1, which would
     be a different bit pattern in this width. */
  int32_t weekday;
  /* The four time bytes sit at offsets 4 to 7 and bring the record to 8 bytes without padding. A
     period from 08:30 to 17:00 is 8, 30, 17, 0. */
  uint8_t start_hours;
  uint8_t start_minutes;
  uint8_t stop_hours;
  uint8_t stop_minutes;
} qvbidi_humidify_schedule_record_tag;

/* The one-byte count is followed by three bytes of padding, because the records begin with a
   32-bit weekday and need a multiple of 4. */
typedef struct qvbidi_humidify_schedules_tag {
  /* The type can express up to 255 while the array has room for 8 records, so the caller must keep
     the count within the array. */
  uint8_t count; /* records in use, counted from the first */
  qvbidi_humidify_schedule_record_tag schedules[8];
} qvbidi_humidify_schedules_tag;

/* Circulation start: hours 0-23, minutes 0-59, type 1 normal or 2 long. */
typedef struct qvbidi_circulation_schedule_record_tag {
  /* Hours and minutes take offsets 0 and 1; two bytes of padding then bring the type to offset 4.
     A long start at 09:30 is 9, 30, 2. Unlike the humidify record, the stated ranges leave no
     value for "none", so an unused record is left out through the count. */
  uint8_t hours;
  uint8_t minutes;
  int32_t type;
} qvbidi_circulation_schedule_record_tag;

typedef struct qvbidi_circulation_schedules_tag {
  /* Same shape as the humidify form: one byte, three of padding, then eight records, and the count
     must stay within those eight. */
  uint8_t count; /* records in use, counted from the first */
  qvbidi_circulation_schedule_record_tag schedules[8];
} qvbidi_circulation_schedules_tag;

/* The records keep the natural x86-64 C layout; callers in other languages rely on it. */
#ifdef __cplusplus
#define QVBIDI_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
/* Plain C gets the C11 keyword, so a C caller needs a compiler that knows it. Either form is
   evaluated at compile time: a target or packing option that moves a member stops the build
   instead of letting both sides read different bytes at run time. */
#define QVBIDI_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
/* 4 for the code, 4 of padding and 8 for the pointer. With 32-bit pointers the record would be 8
   bytes, so this check also keeps the header from building for a 32-bit target. */
QVBIDI_STATIC_ASSERT(sizeof(qvbidi_error_tag) == 16, "error record size");
QVBIDI_STATIC_ASSERT(offsetof(qvbidi_error_tag, detail) == 8, "error detail offset");
/* Two 8-byte members with nothing between them. */
QVBIDI_STATIC_ASSERT(sizeof(qvbidi_bytes_tag) == 16, "byte array size");
QVBIDI_STATIC_ASSERT(offsetof(qvbidi_bytes_tag, data) == 8, "byte array data offset");
/* 4 + 4 + 8 + 8 = 24, which covers the public fields alone. The storage behind a library-made
   block is not counted, so sizeof does not give the size of its allocation. */
QVBIDI_STATIC_ASSERT(sizeof(qvbidi_eeprom_block_data_tag) == 24, "block record size");
QVBIDI_STATIC_ASSERT(offsetof(qvbidi_eeprom_block_data_tag, size) == 8, "block size offset");
QVBIDI_STATIC_ASSERT(offsetof(qvbidi_eeprom_block_data_tag, data) == 16, "block data offset");
/* This is also the stride of the array in the block list; a change would shift the entries after
   the first for callers built with the old size. */
QVBIDI_STATIC_ASSERT(sizeof(qvbidi_eeprom_block_info_tag) == 16, "block info size");
QVBIDI_STATIC_ASSERT(offsetof(qvbidi_eeprom_block_info_tag, size) == 8, "block info size offset");
QVBIDI_STATIC_ASSERT(sizeof(qvbidi_eeprom_block_list_tag) == 16, "block list size");
QVBIDI_STATIC_ASSERT(offsetof(qvbidi_eeprom_block_list_tag, blocks) == 8, "block list array offset");
/* 4 for the id, 1 reserved, 3 of padding, 4 for the version, 4 for the size and 8 for the pointer
   make 24. The update entries take an array of these, so the total matters as much as the offsets. */
QVBIDI_STATIC_ASSERT(sizeof(qvbidi_firmware_component_tag) == 24, "firmware record size");
QVBIDI_STATIC_ASSERT(offsetof(qvbidi_firmware_component_tag, reserved) == 4, "firmware reserved offset");
/* Guards the gap after the reserved byte: under byte packing the version would move to 5. */
QVBIDI_STATIC_ASSERT(offsetof(qvbidi_firmware_component_tag, version) == 8, "firmware version offset");
QVBIDI_STATIC_ASSERT(offsetof(qvbidi_firmware_component_tag, size) == 12, "firmware length offset");
QVBIDI_STATIC_ASSERT(offsetof(qvbidi_firmware_component_tag, data) == 16, "firmware data offset");
/* Three arrays of four bytes have an alignment of 1, so no padding can arise. */
QVBIDI_STATIC_ASSERT(sizeof(qvbidi_ipv4_address_tag) == 12, "IPv4 record size");
/* 4 for the weekday plus four single bytes. */
QVBIDI_STATIC_ASSERT(sizeof(qvbidi_humidify_schedule_record_tag) == 8, "humidify record size");
QVBIDI_STATIC_ASSERT(offsetof(qvbidi_humidify_schedules_tag, schedules) == 4, "humidify records offset");
/* 4 bytes up to the records, then 8 * 8 for the records themselves: 4 + 64 = 68. */
QVBIDI_STATIC_ASSERT(sizeof(qvbidi_humidify_schedules_tag) == 68, "humidify schedules size");
/* 1 + 1 + 2 of padding + 4 = 8. */
QVBIDI_STATIC_ASSERT(sizeof(qvbidi_circulation_schedule_record_tag) == 8, "circulation record size");
QVBIDI_STATIC_ASSERT(offsetof(qvbidi_circulation_schedule_record_tag, type) == 4, "circulation type offset");
QVBIDI_STATIC_ASSERT(offsetof(qvbidi_circulation_schedules_tag, schedules) == 4, "circulation records offset");
/* Equal to the humidify total, 4 + 8 * 8 = 68, yet the records differ inside, so one form must not
   be cast to the other. */
QVBIDI_STATIC_ASSERT(sizeof(qvbidi_circulation_schedules_tag) == 68, "circulation schedules size");

/* Log data in arrival order, on the calling thread. Returns true to receive more
 * log data, false for nothing further. */
typedef bool (*qvbidi_log_callback)(void* user, const uint8_t* data, uint64_t size);

/* The name is UTF-8, so a Windows caller that holds a wide-character name has to convert it first.
   Test the error record before using the handle. */
QV_EXPORT qvbidi_printer_tag* qvbidi_open_printer(const char* printer_name, qvbidi_error_tag* error);
/* The same parameter name as above, but the text is a host name or address, as
   SystemPrinter::FromNetworkAddress takes it. The control port entries need a printer reached over
   the network, otherwise they fail with 1002. */
QV_EXPORT qvbidi_printer_tag* qvbidi_open_network_printer(const char* printer_name, qvbidi_error_tag* error);
/* Has no error record and so cannot report a failure. The handle must not be used after this call. */
QV_EXPORT void qvbidi_close_printer(qvbidi_printer_tag* printer);
/* Memory from the library has to go back through the library: on Windows the caller may use
   another C runtime with its own heap, and its free() would not know the block. */
QV_EXPORT void qvbidi_free_string(void* text);
/* Other names of the same functions. */
QV_EXPORT qvbidi_printer_tag* qvbidiprv_open_printer(const char* printer_name, qvbidi_error_tag* error);
/* Since both names reach the same function, a handle may be opened under one name and closed under
   the other. */
QV_EXPORT void qvbidiprv_close_printer(qvbidi_printer_tag* printer);
/* Takes void*, so the compiler accepts the address of a qvbidi_bytes_tag as well. What belongs
   here is the record's data member. */
QV_EXPORT void qvbidi_free_bytes(void* data);
/* Takes the blocks member of the list, not the address of the list; the void* parameter won't flag
   the mix-up. */
QV_EXPORT void qvbidi_free_eeprom_block_info(void* info);
QV_EXPORT void qvbidiprv_free_string(void* text);

/* The text holds fields closed by ";", and ExtractModelName finds the model in it after "MDL:".
   For a network printer the id is read by SNMP, where the default settings allow one attempt and
   three retries of 100 ms each. */
QV_EXPORT char* qvbidi_get_ieee1284_device_id(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
/* The result is a plain number, so read the error code before trusting it. */
QV_EXPORT int32_t qvbidi_get_connection_interface(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT char* qvbidi_get_device_info(qvbidi_printer_tag* printer, qvbidi_error_tag* error);

QV_EXPORT char* qvbidi_fetch_printer_status(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT char* qvbidi_fetch_identifiers(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
/* InkVersionsJson expects the status in byte 0 and the versions from byte 4 on, with at least 6
   bytes in total. */
QV_EXPORT qvbidi_bytes_tag qvbidi_fetch_ink_versions_raw(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT qvbidi_bytes_tag qvbidi_fetch_realtime_status_qvr800_ex_raw(qvbidi_printer_tag* printer,
                                                                      qvbidi_error_tag* error);
/* The callback runs on the calling thread while this call is still active, so `user` can point to
   a local variable of the caller and needs no lock on that account. The callback should copy what
   it wants to keep, as nothing promises that `data` stays valid after it returns. */
QV_EXPORT void qvbidi_fetch_log(qvbidi_printer_tag* printer, qvbidi_log_callback callback, void* user,
                                qvbidi_error_tag* error);
/* The size is 64-bit, while NetworkStream::Send takes an int32_t, so a single send can carry at
   most 2147483647 bytes. */
QV_EXPORT uint32_t qvbidi_start_print(qvbidi_printer_tag* printer, const uint8_t* data, uint64_t size,
                                      qvbidi_error_tag* error);

QV_EXPORT void qvbidi_update_v_rating(qvbidi_printer_tag* printer, int32_t v_rating_type, uint32_t v_rate,
                                      qvbidi_error_tag* error);
/* The values are signed bytes from -128 to 127. C converts a wider argument silently, so an int of
   200 arrives as -56; check the range before the call. */
QV_EXPORT void qvbidi_update_color_firing_adjustment(qvbidi_printer_tag* printer, int32_t mode, int8_t value_1,
                                                     int8_t value_2, int8_t value_3, int8_t value_4,
                                                     qvbidi_error_tag* error);
QV_EXPORT void qvbidi_reset_color_firing_adjustment(qvbidi_printer_tag* printer, int32_t mode, qvbidi_error_tag* error);
QV_EXPORT void qvbidi_update_white_firing_adjustment(qvbidi_printer_tag* printer, int32_t mode, int8_t value_1,
                                                     int8_t value_2, int8_t value_3, int8_t value_4,
                                                     qvbidi_error_tag* error);
QV_EXPORT void qvbidi_reset_white_firing_adjustment(qvbidi_printer_tag* printer, int32_t mode, qvbidi_error_tag* error);
QV_EXPORT void qvbidi_update_white_color_alignment(qvbidi_printer_tag* printer, int32_t resolution, int8_t tate,
                                                   int8_t yoko, qvbidi_error_tag* error);
QV_EXPORT void qvbidi_reset_white_color_alignment(qvbidi_printer_tag* printer, int32_t resolution,
                                                  qvbidi_error_tag* error);
QV_EXPORT void qvbidi_update_carriage_round_trip_misalignment_correction(qvbidi_printer_tag* printer, int8_t rvs,
                                                                         int8_t fwd, qvbidi_error_tag* error);
QV_EXPORT void qvbidi_reset_carriage_round_trip_misalignment_correction(qvbidi_printer_tag* printer,
                                                                        qvbidi_error_tag* error);
/* Four values here and in the roll model form, but eight in the QVR800 form, so the calls are not
   interchangeable. */
QV_EXPORT void qvbidi_update_belt_pitch_print_head_length_correction(qvbidi_printer_tag* printer, int8_t param_1,
                                                                     int8_t param_2, int8_t param_3, int8_t param_4,
                                                                     qvbidi_error_tag* error);

/* Firmware. */
QV_EXPORT char* qvbidi_fetch_firmware_version(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT char* qvbidi_fetch_firmware_version_for_qvr5(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT char* qvbidi_fetch_firmware_version_for_qvr800(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
/* A bool leaves no spare value for failure. A caller that passes NULL for the error record can't
   tell an answer from a failed call. */
QV_EXPORT bool qvbidi_is_maintenance_mode_acceptable(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
/* `count` is the number of records, not of bytes. The ids run from 1 to 8 here; a record with id 9
   needs the QVR800 form. */
QV_EXPORT void qvbidi_update_firmware(qvbidi_printer_tag* printer, const qvbidi_firmware_component_tag* components,
                                      uint64_t count, qvbidi_error_tag* error);
QV_EXPORT void qvbidi_update_firmware_qvr800(qvbidi_printer_tag* printer,
                                             const qvbidi_firmware_component_tag* components, uint64_t count,
                                             qvbidi_error_tag* error);

/* Printer settings. */
QV_EXPORT int32_t qvbidi_fetch_ip_address_configuration(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT void qvbidi_update_ip_address_configuration(qvbidi_printer_tag* printer, int32_t ip_assign,
                                                      qvbidi_error_tag* error);
/* Keep the values that were sent: qvbidi_fetch_ipv4_address does not read them back but reports
   -1. */
QV_EXPORT void qvbidi_update_ipv4_address(qvbidi_printer_tag* printer, const qvbidi_ipv4_address_tag* address,
                                          qvbidi_error_tag* error);
/* HostNameText decodes this from answer item 64, which must have at least 36 bytes. */
QV_EXPORT char* qvbidi_fetch_hostname(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT void qvbidi_update_hostname(qvbidi_printer_tag* printer, const char* host_name, qvbidi_error_tag* error);
QV_EXPORT char* qvbidi_fetch_local_time(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
/* LocalPrinterTime turns the instant into seconds of local wall-clock time since 2000, so the
   process's time zone affects what the printer gets. For 946684800, which is 2000-01-01T00:00:00Z,
   a zone one hour ahead of UTC gives 3600. Instants before 2000 wrap modulo 2^32: 0 in a UTC
   process gives 3348282496. Below 0 or past the year 3000 the call fails with 1000 "utc_time". */
QV_EXPORT void qvbidi_update_local_time(qvbidi_printer_tag* printer, int64_t utc_time, qvbidi_error_tag* error);

/* Printer memory blocks. */
QV_EXPORT qvbidi_eeprom_block_data_tag* qvbidi_load_eeprom_block_data(qvbidi_printer_tag* printer, uint32_t id,
                                                                      qvbidi_error_tag* error);
/* Releases the record and its bytes together. It is for blocks that came from
   qvbidi_load_eeprom_block_data; a record built by the caller has no library storage behind it. */
QV_EXPORT void qvbidi_free_eeprom_block_data(qvbidi_eeprom_block_data_tag* block);

/* Live status: one JSON object with a string member "serial_number". The
 * qvbidictrl_ forms ask over the network control port. */
QV_EXPORT char* qvbidi_fetch_live_status(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
/* The layout is fixed by the entry chosen, as StatusJson is told which document to decode and is
   not given the model. The caller has to pick the form that matches the printer. */
QV_EXPORT char* qvbidi_fetch_live_status_qvr5(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT char* qvbidi_fetch_live_status_qvr5sp(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
/* The enhanced block is a layout of its own, not a longer reading of the plain QVR5SP one. */
QV_EXPORT char* qvbidi_fetch_live_status_qvr5sp_enhance(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT char* qvbidi_fetch_live_status_qvr800(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
/* Opens a fresh TCP connection for the call. Silence until the receive time-out, 10 seconds by
   default, is 1005; an answer that starts and then breaks off is 1006. */
QV_EXPORT char* qvbidictrl_fetch_live_status(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT char* qvbidictrl_fetch_live_status_qvr5(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT char* qvbidictrl_fetch_live_status_qvr5sp(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT char* qvbidictrl_fetch_live_status_qvr5sp_enhance(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT char* qvbidictrl_fetch_live_status_qvr800(qvbidi_printer_tag* printer, qvbidi_error_tag* error);

/* Parts logs: the log bytes go to the callback; the result is a JSON summary. */
QV_EXPORT char* qvbidi_fetch_parts_log(qvbidi_printer_tag* printer, int64_t specified_time, uint32_t size,
                                       qvbidi_log_callback callback, void* user, qvbidi_error_tag* error);
/* Differs from the form above in its answer item, 112 instead of 97. PartsLogReader takes a
   36-byte header off the front of the answer, passes the rest on piece by piece and builds the
   summary with the 18-digit code, log size and serial number. It does not use the callback's
   return value, so returning false does not end the transfer. */
QV_EXPORT char* qvbidi_fetch_parts_log_common(qvbidi_printer_tag* printer, int64_t specified_time, uint32_t size,
                                              qvbidi_log_callback callback, void* user, qvbidi_error_tag* error);
/* Sends command 0x000B and expects 0x010B. The request holds the printer time and then the size,
   both big-endian: specified_time 946684801, one second into 2000, with size 1024 gives 00 00 00
   01 00 00 04 00. A time the 32-bit printer clock can't hold is refused with 1000. */
QV_EXPORT char* qvbidictrl_fetch_parts_log(qvbidi_printer_tag* printer, int64_t specified_time, uint32_t size,
                                           qvbidi_log_callback callback, void* user, qvbidi_error_tag* error);

/* Maintenance schedules. */
QV_EXPORT void qvbidi_update_humidify_schedule(qvbidi_printer_tag* printer,
                                               const qvbidi_humidify_schedules_tag* humidify_schedules,
                                               qvbidi_error_tag* error);
/* HumidifyScheduleJson reads seven slots from item 100 and needs at least 64 bytes, whereas the
   update record has room for eight. */
QV_EXPORT char* qvbidi_fetch_humidify_schedule(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT void qvbidi_update_humidify_extension(qvbidi_printer_tag* printer, int32_t param, qvbidi_error_tag* error);
/* HumidifyExtension takes the value from byte 4 of item 102, where 1 to 3 are the accepted values. */
QV_EXPORT int32_t qvbidi_fetch_humidify_extension(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT void qvbidi_update_circulation_schedule(qvbidi_printer_tag* printer,
                                                  const qvbidi_circulation_schedules_tag* schedule_map,
                                                  qvbidi_error_tag* error);
/* The answer has 8 bytes followed by 4 for each entry, so three entries make 20 bytes. */
QV_EXPORT char* qvbidi_fetch_circulation_schedule(qvbidi_printer_tag* printer, qvbidi_error_tag* error);

/* Head and platen adjustments. */
QV_EXPORT void qvbidi_update_color_heads_alignment(qvbidi_printer_tag* printer, int32_t resolution, int8_t value,
                                                   qvbidi_error_tag* error);
/* The colour, white and special forms share one signature, so the compiler can't notice when the
   wrong one is called. */
QV_EXPORT void qvbidi_update_white_heads_alignment(qvbidi_printer_tag* printer, int32_t resolution, int8_t value,
                                                   qvbidi_error_tag* error);
QV_EXPORT void qvbidi_update_special_heads_alignment(qvbidi_printer_tag* printer, int32_t resolution, int8_t value,
                                                     qvbidi_error_tag* error);
QV_EXPORT void qvbidi_reset_color_heads_alignment(qvbidi_printer_tag* printer, int32_t resolution,
                                                  qvbidi_error_tag* error);
QV_EXPORT void qvbidi_reset_white_heads_alignment(qvbidi_printer_tag* printer, int32_t resolution,
                                                  qvbidi_error_tag* error);
QV_EXPORT void qvbidi_reset_special_heads_alignment(qvbidi_printer_tag* printer, int32_t resolution,
                                                    qvbidi_error_tag* error);
/* The head index comes before the mode, and both are int32_t. Swapping them compiles without a
   warning. */
QV_EXPORT void qvbidi_update_color_firing_adjustment_with_index(qvbidi_printer_tag* printer, int32_t print_head_index,
                                                                int32_t mode, int8_t param_1, int8_t param_2,
                                                                int8_t param_3, int8_t param_4,
                                                                qvbidi_error_tag* error);
QV_EXPORT void qvbidi_update_white_firing_adjustment_with_index(qvbidi_printer_tag* printer, int32_t print_head_index,
                                                                int32_t mode, int8_t param_1, int8_t param_2,
                                                                int8_t param_3, int8_t param_4,
                                                                qvbidi_error_tag* error);
QV_EXPORT void qvbidi_update_special_firing_adjustment_with_index(qvbidi_printer_tag* printer, int32_t print_head_index,
                                                                  int32_t mode, int8_t param_1, int8_t param_2,
                                                                  int8_t param_3, int8_t param_4,
                                                                  qvbidi_error_tag* error);
QV_EXPORT void qvbidi_reset_color_firing_adjustment_with_index(qvbidi_printer_tag* printer, int32_t print_head_index,
                                                               int32_t mode, qvbidi_error_tag* error);
QV_EXPORT void qvbidi_reset_white_firing_adjustment_with_index(qvbidi_printer_tag* printer, int32_t print_head_index,
                                                               int32_t mode, qvbidi_error_tag* error);
QV_EXPORT void qvbidi_reset_special_firing_adjustment_with_index(qvbidi_printer_tag* printer, int32_t print_head_index,
                                                                 int32_t mode, qvbidi_error_tag* error);
/* The index stands between the type and the rate here, while qvbidi_update_v_rating has no index
   at all. */
QV_EXPORT void qvbidi_update_v_rating_with_index(qvbidi_printer_tag* printer, int32_t v_rating_type,
                                                 int32_t print_head_index, uint32_t v_rate, qvbidi_error_tag* error);
QV_EXPORT void qvbidi_update_v_rating_with_index_qvr800(qvbidi_printer_tag* printer, int32_t v_rating_type,
                                                        int32_t print_head_index, uint32_t v_rate,
                                                        qvbidi_error_tag* error);
QV_EXPORT void qvbidi_update_v_rating_adjustment(qvbidi_printer_tag* printer, int32_t print_head_type,
                                                 int8_t print_head, int8_t reversal_value, qvbidi_error_tag* error);
QV_EXPORT void qvbidi_reset_v_rating_adjustment(qvbidi_printer_tag* printer, int32_t print_head_type,
                                                qvbidi_error_tag* error);
QV_EXPORT void qvbidi_update_white_special_alignment(qvbidi_printer_tag* printer, int32_t resolution, int8_t tate,
                                                     int8_t yoko, qvbidi_error_tag* error);
QV_EXPORT void qvbidi_reset_white_special_alignment(qvbidi_printer_tag* printer, int32_t resolution,
                                                    qvbidi_error_tag* error);
/* Eight consecutive int8_t arguments: a swapped pair goes unnoticed by the compiler, so keep them
   in the declared order. */
QV_EXPORT void qvbidi_update_belt_pitch_print_head_length_correction_qvr800(qvbidi_printer_tag* printer, int8_t param_1,
                                                                            int8_t param_2, int8_t param_3,
                                                                            int8_t param_4, int8_t param_5,
                                                                            int8_t param_6, int8_t param_7,
                                                                            int8_t param_8, qvbidi_error_tag* error);
QV_EXPORT void qvbidi_reset_belt_pitch_print_head_length_correction_qvr800(qvbidi_printer_tag* printer,
                                                                           qvbidi_error_tag* error);
QV_EXPORT void qvbidi_update_print_head_serial_number(qvbidi_printer_tag* printer, int32_t v_rating_type,
                                                      const char* number, qvbidi_error_tag* error);
QV_EXPORT void qvbidi_update_print_head_serial_number_with_index(qvbidi_printer_tag* printer, int32_t v_rating_type,
                                                                 int32_t print_head_index, const char* number,
                                                                 qvbidi_error_tag* error);
/* One entry with a flag, where the neighbouring adjustments have separate update and reset
   entries. */
QV_EXPORT void qvbidi_execute_carriage_speed_adjustment(qvbidi_printer_tag* printer, bool reset,
                                                        qvbidi_error_tag* error);

/* Does nothing; whatever a caller passes is ignored. */
QV_EXPORT void qvbidi_setup_logger(void);

/* Realtime and live status as compact JSON (released with qvbidi_free_string)
 * or as the whole answer item (released with qvbidi_free_bytes). A non-zero
 * status byte (byte 0 of the block) fails the call with that value. */
QV_EXPORT char* qvbidi_fetch_realtime_status(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
/* The extended document goes on after the base part. The base needs its whole block; the later
   fields are read one by one, and a block that ends before one of them starts fails with 1006. */
QV_EXPORT char* qvbidi_fetch_realtime_status_ex(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT char* qvbidi_fetch_realtime_status_qvr5(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT char* qvbidi_fetch_realtime_status_qvr5sp(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT char* qvbidi_fetch_realtime_status_qvr5sp_enhance(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT char* qvbidi_fetch_realtime_status_qvr800(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT char* qvbidi_fetch_realtime_status_qvr800_ex(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
/* Since a non-zero status byte fails the call, byte 0 of a block returned without an error is 0.
   The bytes are not JSON and may contain zeros. */
QV_EXPORT qvbidi_bytes_tag qvbidi_fetch_realtime_status_raw(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT qvbidi_bytes_tag qvbidi_fetch_realtime_status_ex_raw(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT qvbidi_bytes_tag qvbidi_fetch_realtime_status_qvr5_raw(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT qvbidi_bytes_tag qvbidi_fetch_realtime_status_qvr5sp_raw(qvbidi_printer_tag* printer,
                                                                   qvbidi_error_tag* error);
QV_EXPORT qvbidi_bytes_tag qvbidi_fetch_realtime_status_qvr5sp_enhance_raw(qvbidi_printer_tag* printer,
                                                                           qvbidi_error_tag* error);
QV_EXPORT qvbidi_bytes_tag qvbidi_fetch_realtime_status_qvr800_raw(qvbidi_printer_tag* printer,
                                                                   qvbidi_error_tag* error);
/* Byte 0 is the status byte here too, so the block's own fields have to be read with that offset
   in mind. */
QV_EXPORT qvbidi_bytes_tag qvbidi_fetch_live_status_raw(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT qvbidi_bytes_tag qvbidi_fetch_live_status_qvr5_raw(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT qvbidi_bytes_tag qvbidi_fetch_live_status_qvr5sp_raw(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT qvbidi_bytes_tag qvbidi_fetch_live_status_qvr5sp_enhance_raw(qvbidi_printer_tag* printer,
                                                                       qvbidi_error_tag* error);
QV_EXPORT qvbidi_bytes_tag qvbidi_fetch_live_status_qvr800_raw(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
/* {"realtime_status": standard realtime JSON, "serial_number": text}. */
QV_EXPORT char* qvbidi_fetch_status(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
/* The serial number as plain text (no JSON quoting). */
QV_EXPORT char* qvbidi_fetch_serial_number(qvbidi_printer_tag* printer, qvbidi_error_tag* error);

/* Inks: a JSON array of the version bytes; the six cartridge entries. */
QV_EXPORT char* qvbidi_fetch_ink_versions(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
/* The answer needs at least 124 bytes: 4 in front, then six entries of 20 bytes, 4 + 6 * 20. */
QV_EXPORT char* qvbidi_fetch_ink_cartridge_status(qvbidi_printer_tag* printer, qvbidi_error_tag* error);

/* The network control port (TCP 48001) forms: the same documents from one
 * packet exchange; raw forms return the answer payload. The status byte is
 * not tested on this port. A USB printer gives 1002, an offline one 1003. */
QV_EXPORT char* qvbidictrl_fetch_realtime_status(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
/* A caller moving here from the bidirectional form loses the status test: a payload with a
   non-zero byte 0 is still decoded and does not become an error code. */
QV_EXPORT char* qvbidictrl_fetch_realtime_status_ex(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT char* qvbidictrl_fetch_realtime_status_qvr5(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT char* qvbidictrl_fetch_realtime_status_qvr5sp(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT char* qvbidictrl_fetch_realtime_status_qvr5sp_enhance_ex(qvbidi_printer_tag* printer,
                                                                   qvbidi_error_tag* error);
QV_EXPORT char* qvbidictrl_fetch_realtime_status_qvr800(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT char* qvbidictrl_fetch_realtime_status_qvr800_ex(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
/* Unlike the bidirectional raw forms, success doesn't mean that byte 0 is 0. A caller that cares
   about the printer's status must look at that byte itself. */
QV_EXPORT qvbidi_bytes_tag qvbidictrl_fetch_realtime_status_raw(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT qvbidi_bytes_tag qvbidictrl_fetch_realtime_status_ex_raw(qvbidi_printer_tag* printer,
                                                                   qvbidi_error_tag* error);
QV_EXPORT qvbidi_bytes_tag qvbidictrl_fetch_realtime_status_qvr5_raw(qvbidi_printer_tag* printer,
                                                                     qvbidi_error_tag* error);
QV_EXPORT qvbidi_bytes_tag qvbidictrl_fetch_realtime_status_qvr5sp_raw(qvbidi_printer_tag* printer,
                                                                       qvbidi_error_tag* error);
QV_EXPORT qvbidi_bytes_tag qvbidictrl_fetch_realtime_status_qvr5sp_enhance_ex_raw(qvbidi_printer_tag* printer,
                                                                                  qvbidi_error_tag* error);
QV_EXPORT qvbidi_bytes_tag qvbidictrl_fetch_realtime_status_qvr800_raw(qvbidi_printer_tag* printer,
                                                                       qvbidi_error_tag* error);
QV_EXPORT qvbidi_bytes_tag qvbidictrl_fetch_realtime_status_qvr800_ex_raw(qvbidi_printer_tag* printer,
                                                                          qvbidi_error_tag* error);
/* The payload alone is returned; the "@@" mark, the command and the length of the packet are not
   part of it. */
QV_EXPORT qvbidi_bytes_tag qvbidictrl_fetch_live_status_raw(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT qvbidi_bytes_tag qvbidictrl_fetch_live_status_qvr5_raw(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT qvbidi_bytes_tag qvbidictrl_fetch_live_status_qvr5sp_raw(qvbidi_printer_tag* printer,
                                                                   qvbidi_error_tag* error);
QV_EXPORT qvbidi_bytes_tag qvbidictrl_fetch_live_status_qvr5sp_enhance_raw(qvbidi_printer_tag* printer,
                                                                           qvbidi_error_tag* error);
QV_EXPORT qvbidi_bytes_tag qvbidictrl_fetch_live_status_qvr800_raw(qvbidi_printer_tag* printer,
                                                                   qvbidi_error_tag* error);
QV_EXPORT char* qvbidictrl_fetch_ink_versions(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
/* The versions start at byte 4 of the payload, behind the status byte and the rest of the leading
   four bytes; qvbidictrl_fetch_ink_versions is the form that gives them as a JSON array. */
QV_EXPORT qvbidi_bytes_tag qvbidictrl_fetch_ink_versions_raw(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT char* qvbidictrl_fetch_ink_cartridge_status(qvbidi_printer_tag* printer, qvbidi_error_tag* error);

/* Printer memory blocks: the list, and a store of a block (loaded or made by
 * the caller; a NULL block, or NULL data with a size, is 1000 "block"). */
QV_EXPORT qvbidi_eeprom_block_list_tag qvbidi_list_eeprom_blocks(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
/* The block is const and stays the caller's, so one from qvbidi_load_eeprom_block_data still has
   to be released afterwards. The usual order is load, change the bytes, store, release. */
QV_EXPORT void qvbidi_store_eeprom_block_data(qvbidi_printer_tag* printer, const qvbidi_eeprom_block_data_tag* block,
                                              qvbidi_error_tag* error);

/* Belt pitch and head length of the roll model. */
QV_EXPORT void qvbidi_update_belt_pitch_print_head_length_correction_maxroll(qvbidi_printer_tag* printer,
                                                                             int8_t param_1, int8_t param_2,
                                                                             int8_t param_3, int8_t param_4,
                                                                             qvbidi_error_tag* error);
QV_EXPORT void qvbidi_reset_belt_pitch_print_head_length_correction_maxroll(qvbidi_printer_tag* printer,
                                                                            qvbidi_error_tag* error);

/* Service operations. Arguments typed int send their low byte; texts fill
 * an 18-byte field (cut, or zero-filled); NULL pointers are 1000 with the
 * argument's name. */
QV_EXPORT void qvbidiprv_update_realtime_clock(qvbidi_printer_tag* printer, int64_t clock, qvbidi_error_tag* error);
QV_EXPORT void qvbidiprv_backup_eeprom(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT void qvbidiprv_restore_eeprom(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT void qvbidiprv_update_temperature_sensor_correction(qvbidi_printer_tag* printer, uint16_t correction,
                                                              qvbidi_error_tag* error);
/* Of each int32_t just the low byte goes out, without a range error: 258 is sent as 2 and -1 as
   255. */
QV_EXPORT void qvbidiprv_execute_cap_operation_qvr2(qvbidi_printer_tag* printer, int32_t param_1, int32_t param_2,
                                                    qvbidi_error_tag* error);
QV_EXPORT void qvbidiprv_execute_cap_operation_qvr5(qvbidi_printer_tag* printer, int32_t param_1, int32_t param_2,
                                                    qvbidi_error_tag* error);
QV_EXPORT void qvbidiprv_move_carriage_unit(qvbidi_printer_tag* printer, int32_t param_1, int32_t param_2, bool param_3,
                                            qvbidi_error_tag* error);
QV_EXPORT void qvbidiprv_reset_history_information(qvbidi_printer_tag* printer, int32_t param_1,
                                                   qvbidi_error_tag* error);
QV_EXPORT void qvbidiprv_update_assembly_flag(qvbidi_printer_tag* printer, uint8_t flag, qvbidi_error_tag* error);
QV_EXPORT void qvbidiprv_update_white_ink_pause_flags(qvbidi_printer_tag* printer, uint8_t flags,
                                                      qvbidi_error_tag* error);
QV_EXPORT void qvbidiprv_update_initial_ink_installation_flags(qvbidi_printer_tag* printer, uint8_t flag_1,
                                                               uint8_t flag_2, uint8_t flag_3, uint8_t flag_4,
                                                               qvbidi_error_tag* error);
/* A text of exactly 18 bytes fills the field and leaves no terminator in it; one of 20 bytes loses
   its last two. The limit counts bytes, so a multi-byte UTF-8 character can be cut in the middle. */
QV_EXPORT void qvbidiprv_update_18digit_code(qvbidi_printer_tag* printer, const char* digits_18_code,
                                             qvbidi_error_tag* error);
/* Uses the same 18-byte field: a serial number of 15 characters is followed by three zero bytes. */
QV_EXPORT void qvbidiprv_update_serial_number(qvbidi_printer_tag* printer, const char* serial_number,
                                              qvbidi_error_tag* error);
/* The pointer comes without a length, and a MAC address has six bytes, so the caller must provide
   at least six readable bytes. This is binary data, not text with separators. */
QV_EXPORT void qvbidiprv_update_mac_address(qvbidi_printer_tag* printer, const uint8_t* mac_address,
                                            qvbidi_error_tag* error);
QV_EXPORT void qvbidiprv_activate_preventive_maintenance(qvbidi_printer_tag* printer, int32_t param_1, bool param_2,
                                                         qvbidi_error_tag* error);
QV_EXPORT void qvbidiprv_show_preventive_maintenance_menu(qvbidi_printer_tag* printer, int32_t param_1,
                                                          qvbidi_error_tag* error);
QV_EXPORT void qvbidiprv_reset_preventive_maintenance(qvbidi_printer_tag* printer, int32_t param_1,
                                                      qvbidi_error_tag* error);
QV_EXPORT void qvbidiprv_reset_cleaning_replacement_parts(qvbidi_printer_tag* printer, int32_t param_1, int32_t param_2,
                                                          qvbidi_error_tag* error);
QV_EXPORT void qvbidiprv_update_printer_model_qvr5(qvbidi_printer_tag* printer, int32_t model, qvbidi_error_tag* error);
QV_EXPORT void qvbidiprv_move_platen_unit(qvbidi_printer_tag* printer, int32_t param_1, qvbidi_error_tag* error);
/* The low-byte rule covers param_1 and param_2, which are typed int; param_3 and param_5 are 16
   bits wide and param_4 is one byte. */
QV_EXPORT void qvbidiprv_execute_flushing_qvr5(qvbidi_printer_tag* printer, int32_t param_1, int32_t param_2,
                                               uint16_t param_3, uint8_t param_4, uint16_t param_5,
                                               qvbidi_error_tag* error);
QV_EXPORT void qvbidiprv_update_head_voltage(qvbidi_printer_tag* printer, uint32_t param_1, uint16_t param_2,
                                             qvbidi_error_tag* error);
/* The input/output check (no leading item 22). */
QV_EXPORT void qvbidiprv_update_input_output_check_mode(qvbidi_printer_tag* printer, int32_t mode,
                                                        qvbidi_error_tag* error);
/* The result is a text to release with qvbidi_free_string, although the entry carries the
   qvbidiprv_ prefix; qvbidiprv_free_string is the same function. */
QV_EXPORT char* qvbidiprv_fetch_input_check(qvbidi_printer_tag* printer, int32_t selector, qvbidi_error_tag* error);
QV_EXPORT void qvbidiprv_update_output_check(qvbidi_printer_tag* printer, int32_t param_1, int32_t param_2,
                                             qvbidi_error_tag* error);
QV_EXPORT void qvbidiprv_execute_cap_operation_output_check(qvbidi_printer_tag* printer, int32_t param_1,
                                                            qvbidi_error_tag* error);
QV_EXPORT void qvbidiprv_update_input_output_check_mode_qvr800(qvbidi_printer_tag* printer, int32_t mode,
                                                               qvbidi_error_tag* error);
QV_EXPORT char* qvbidiprv_fetch_input_check_qvr800(qvbidi_printer_tag* printer, int32_t selector,
                                                   qvbidi_error_tag* error);
QV_EXPORT void qvbidiprv_update_output_check_qvr800(qvbidi_printer_tag* printer, int32_t param_1, int32_t param_2,
                                                    qvbidi_error_tag* error);

/* Printer settings. The IPv4 address fetch is not implemented by the printers:
 * it gives -1 "not implemented" and the all-zero record, whatever the handle. */
QV_EXPORT qvbidi_ipv4_address_tag qvbidi_fetch_ipv4_address(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
/* PolyesterJson decodes answer item 96, which must have at least 16 bytes. */
QV_EXPORT char* qvbidi_fetch_polyester_printing_expiration_time(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
/* Both times in seconds since 1970 (UTC), from 2000-01-01 to 2068-01-19T03:14:07Z. */
QV_EXPORT void qvbidi_update_polyester_printing_expiration_time(qvbidi_printer_tag* printer, int64_t expiration_time,
                                                                int64_t printer_time, qvbidi_error_tag* error);

/* Device operations: the low byte of each argument is sent unchanged. */
QV_EXPORT void qvbidi_emulate_pressing_push_button(qvbidi_printer_tag* printer, int32_t param_1,
                                                   qvbidi_error_tag* error);
/* Sending the low byte means that 300 arrives as 44 without an error, so the caller has to check
   the range. */
QV_EXPORT void qvbidi_adjust_platen_height(qvbidi_printer_tag* printer, int32_t param_1, int32_t param_2,
                                           qvbidi_error_tag* error);
QV_EXPORT void qvbidi_drive_platen_unit(qvbidi_printer_tag* printer, int32_t param_1, qvbidi_error_tag* error);

#ifdef __cplusplus
}
#endif
