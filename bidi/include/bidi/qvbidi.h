/* C interface of the printer communication library. Every entry that takes a
 * printer handle takes an error record last (NULL allowed), clears it on entry,
 * fills it on failure and never lets an exception out. Texts are NUL-terminated
 * UTF-8; returned texts and byte arrays are released with qvbidi_free_string /
 * qvbidi_free_bytes (one function). */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qvbidi_printer_tag qvbidi_printer_tag;

typedef struct qvbidi_error_tag {
  int32_t code;       /* 0 = success */
  const char* detail; /* static text of the library, or NULL; never freed */
} qvbidi_error_tag;

typedef struct qvbidi_bytes_tag {
  uint64_t size;
  uint8_t* data; /* released with qvbidi_free_bytes */
} qvbidi_bytes_tag;

/* Returns true to receive more log data, false for nothing further. */
typedef bool (*qvbidi_log_callback)(void* user, const uint8_t* data, uint64_t size);

QV_EXPORT qvbidi_printer_tag* qvbidi_open_printer(const char* printer_name, qvbidi_error_tag* error);
QV_EXPORT qvbidi_printer_tag* qvbidi_open_network_printer(const char* printer_name, qvbidi_error_tag* error);
QV_EXPORT void qvbidi_close_printer(qvbidi_printer_tag* printer);
QV_EXPORT void qvbidi_free_string(void* text);
QV_EXPORT void qvbidi_free_bytes(void* data);

QV_EXPORT char* qvbidi_get_ieee1284_device_id(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT int32_t qvbidi_get_connection_interface(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT char* qvbidi_get_device_info(qvbidi_printer_tag* printer, qvbidi_error_tag* error);

QV_EXPORT char* qvbidi_fetch_printer_status(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT char* qvbidi_fetch_identifiers(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT qvbidi_bytes_tag qvbidi_fetch_ink_versions_raw(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
QV_EXPORT qvbidi_bytes_tag qvbidi_fetch_realtime_status_qvr800_ex_raw(qvbidi_printer_tag* printer,
                                                                      qvbidi_error_tag* error);
QV_EXPORT void qvbidi_fetch_log(qvbidi_printer_tag* printer, qvbidi_log_callback callback, void* user,
                                qvbidi_error_tag* error);
QV_EXPORT uint32_t qvbidi_start_print(qvbidi_printer_tag* printer, const uint8_t* data, uint64_t size,
                                      qvbidi_error_tag* error);

QV_EXPORT void qvbidi_update_v_rating(qvbidi_printer_tag* printer, int32_t v_rating_type, uint32_t v_rate,
                                      qvbidi_error_tag* error);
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
QV_EXPORT void qvbidi_update_belt_pitch_print_head_length_correction(qvbidi_printer_tag* printer, int8_t param_1,
                                                                     int8_t param_2, int8_t param_3, int8_t param_4,
                                                                     qvbidi_error_tag* error);

#ifdef __cplusplus
}
#endif
