// The C entries of the print-head adjustments with index, the head kinds and
// the model variants; each is one update under the guarded-call frame.
// Range checks throw 1000 before anything is sent.
#include <array>
#include <cstring>

#include "c_entries.h"

using qv::bidi::Error;
using namespace qv::bidi::centries;
using Payload = std::vector<uint8_t>;

namespace {

// Turns each C call into one payload of fixed size and hands it, with the item and answer numbers,
// to UpdateEntry, whose lambda argument checks the arguments and fills the bytes. Most exported
// functions only choose a head kind, reset flag, rate limit or answer number for a shared helper;
// the rest fill their payload in place. Updates and resets of one setting share the item number
// and differ in a flag byte. The HeadKind numbers go into the payload as they stand, so they must
// not be renumbered.
enum HeadKind : uint8_t { kColour = 0, kWhite = 1, kSpecial = 2 };

// Throws instead of filling the error object, so it belongs inside the lambda given to UpdateEntry
// and not directly in an extern "C" body, where the exception would leave through a C caller.
void CheckRange(bool ok) {
  if (!ok) throw Error(qv::bidi::kErrorInvalidArgument);
}

// Item 157: resolution, kind, reset flag, value.
void HeadsAlignment(qvbidi_printer_tag* printer, qvbidi_error_tag* error, HeadKind kind, bool reset, int32_t resolution,
                    int8_t value) {
  // The numbers are item, payload size and answer. White heads at resolution 1 with value -3 give
  // 01 01 00 FD; a reset of the special heads at resolution 0 gives 00 02 01 00.
  UpdateEntry(printer, error, 157, 8, 103, [&](Payload& p) {
    CheckRange(Low(resolution) <= 1);
    p[0] = Low(resolution);
    p[1] = kind;
    p[2] = reset ? 1 : 0;
    p[3] = reset ? 0 : static_cast<uint8_t>(value);
  });
}

// Item 48: mode, kind, index, reset flag, the four values in the kind's order.
void FiringWithIndex(qvbidi_printer_tag* printer, qvbidi_error_tag* error, HeadKind kind, bool reset,
                     int32_t print_head_index, int32_t mode, std::array<int8_t, 4> values) {
  UpdateEntry(printer, error, 48, 8, 34, [&](Payload& p) {
    // Mode and index are cut to their low bytes and not range checked. The index takes byte 2,
    // which puts the reset flag and the values one byte later than in
    // Bidi::UpdateFiringAdjustment.
    p[0] = Low(mode);
    p[1] = kind;
    p[2] = Low(print_head_index);
    p[3] = reset ? 1 : 0;
    // Only the colour kind uses the colour order; white and special share the other one. So 10,
    // 20, 30, 40 land in bytes 4-7 as 40, 20, 10, 30 or as 10, 40, 30, 20.
    if (!reset) qv::bidi::PutFiringValues(p.data() + 4, kind == kColour, values.data());
  });
}

// Item 49: type and index checked, the rate below the model's limit.
void VRatingWithIndex(qvbidi_printer_tag* printer, qvbidi_error_tag* error, int32_t v_rating_type,
                      int32_t print_head_index, uint32_t v_rate, uint32_t limit) {
  UpdateEntry(printer, error, 49, 16, 52, [&](Payload& p) {
    // The limit itself is refused: 18 allows rates 0 to 17, and 51 allows 0 to 50. Three types are
    // accepted here, where Bidi::UpdateVRating takes two.
    CheckRange(Low(v_rating_type) <= 2 && Low(print_head_index) <= 1 && v_rate < limit);
    // Type and index each fill the last byte of a four-byte field, the low end of a big-endian
    // word, and the rate follows from byte 8.
    p[3] = Low(v_rating_type);
    p[7] = Low(print_head_index);
    PutBe32(p, 8, v_rate);
  });
}

// The head serial number: a NUL-terminated text of at most 8 bytes.
void PutSerial(Payload& p, size_t at, const char* number) {
  // Must come before strnlen, which may not be given a null pointer.
  Require(number, "number");
  // Looking at 9 bytes is enough to tell a full text from one that is too long: "ABCDEFGH" counts
  // 8 and passes, any longer text counts 9 and is refused. Nothing past the ninth byte is read,
  // and an empty text passes.
  CheckRange(strnlen(number, 9) <= 8);
  PutText(p, at, 8, number);
}

// Item 118: reset flag, then the values from byte 1.
template <size_t N>
void BeltPitch(qvbidi_printer_tag* printer, qvbidi_error_tag* error, uint16_t answer, bool reset,
               std::array<int8_t, N> values) {
  // The flag takes byte 0, so four values end at byte 4 and fit into 8 bytes, while eight values
  // end at byte 8 and need the 16-byte payload.
  UpdateEntry(printer, error, 118, N == 4 ? 8 : 16, answer, [&](Payload& p) {
    p[0] = reset ? 1 : 0;
    if (!reset)
      for (size_t i = 0; i < N; ++i) p[1 + i] = static_cast<uint8_t>(values[i]);
  });
}

}  // namespace

extern "C" {

void qvbidi_update_color_heads_alignment(qvbidi_printer_tag* printer, int32_t resolution, int8_t value,
                                         qvbidi_error_tag* error) {
  HeadsAlignment(printer, error, kColour, false, resolution, value);
}
void qvbidi_update_white_heads_alignment(qvbidi_printer_tag* printer, int32_t resolution, int8_t value,
                                         qvbidi_error_tag* error) {
  HeadsAlignment(printer, error, kWhite, false, resolution, value);
}
void qvbidi_update_special_heads_alignment(qvbidi_printer_tag* printer, int32_t resolution, int8_t value,
                                           qvbidi_error_tag* error) {
  HeadsAlignment(printer, error, kSpecial, false, resolution, value);
}
void qvbidi_reset_color_heads_alignment(qvbidi_printer_tag* printer, int32_t resolution, qvbidi_error_tag* error) {
  // The value is a placeholder; with the reset flag set, HeadsAlignment sends 0 in its place.
  HeadsAlignment(printer, error, kColour, true, resolution, 0);
}
void qvbidi_reset_white_heads_alignment(qvbidi_printer_tag* printer, int32_t resolution, qvbidi_error_tag* error) {
  HeadsAlignment(printer, error, kWhite, true, resolution, 0);
}
void qvbidi_reset_special_heads_alignment(qvbidi_printer_tag* printer, int32_t resolution, qvbidi_error_tag* error) {
  HeadsAlignment(printer, error, kSpecial, true, resolution, 0);
}

void qvbidi_update_color_firing_adjustment_with_index(qvbidi_printer_tag* printer, int32_t print_head_index,
                                                      int32_t mode, int8_t param_1, int8_t param_2, int8_t param_3,
                                                      int8_t param_4, qvbidi_error_tag* error) {
  FiringWithIndex(printer, error, kColour, false, print_head_index, mode, {param_1, param_2, param_3, param_4});
}
void qvbidi_update_white_firing_adjustment_with_index(qvbidi_printer_tag* printer, int32_t print_head_index,
                                                      int32_t mode, int8_t param_1, int8_t param_2, int8_t param_3,
                                                      int8_t param_4, qvbidi_error_tag* error) {
  FiringWithIndex(printer, error, kWhite, false, print_head_index, mode, {param_1, param_2, param_3, param_4});
}
void qvbidi_update_special_firing_adjustment_with_index(qvbidi_printer_tag* printer, int32_t print_head_index,
                                                        int32_t mode, int8_t param_1, int8_t param_2, int8_t param_3,
                                                        int8_t param_4, qvbidi_error_tag* error) {
  FiringWithIndex(printer, error, kSpecial, false, print_head_index, mode, {param_1, param_2, param_3, param_4});
}
void qvbidi_reset_color_firing_adjustment_with_index(qvbidi_printer_tag* printer, int32_t print_head_index,
                                                     int32_t mode, qvbidi_error_tag* error) {
  // The empty braces make four zeros, which FiringWithIndex does not read on a reset.
  FiringWithIndex(printer, error, kColour, true, print_head_index, mode, {});
}
void qvbidi_reset_white_firing_adjustment_with_index(qvbidi_printer_tag* printer, int32_t print_head_index,
                                                     int32_t mode, qvbidi_error_tag* error) {
  FiringWithIndex(printer, error, kWhite, true, print_head_index, mode, {});
}
void qvbidi_reset_special_firing_adjustment_with_index(qvbidi_printer_tag* printer, int32_t print_head_index,
                                                       int32_t mode, qvbidi_error_tag* error) {
  FiringWithIndex(printer, error, kSpecial, true, print_head_index, mode, {});
}

void qvbidi_update_v_rating_with_index(qvbidi_printer_tag* printer, int32_t v_rating_type, int32_t print_head_index,
                                       uint32_t v_rate, qvbidi_error_tag* error) {
  // This variant and the next build the same item and differ only in the exclusive rate limit.
  VRatingWithIndex(printer, error, v_rating_type, print_head_index, v_rate, 18);
}
void qvbidi_update_v_rating_with_index_qvr800(qvbidi_printer_tag* printer, int32_t v_rating_type,
                                              int32_t print_head_index, uint32_t v_rate, qvbidi_error_tag* error) {
  VRatingWithIndex(printer, error, v_rating_type, print_head_index, v_rate, 51);
}

void qvbidi_update_v_rating_adjustment(qvbidi_printer_tag* printer, int32_t print_head_type, int8_t print_head,
                                       int8_t reversal_value, qvbidi_error_tag* error) {
  // Byte 1 is the reset flag of this item and is not set here; qvbidi_reset_v_rating_adjustment
  // sets it. The head type is cut to its low byte and not range checked.
  UpdateEntry(printer, error, 116, 8, 97, [&](Payload& p) {
    p[0] = Low(print_head_type);
    p[2] = static_cast<uint8_t>(print_head);
    p[3] = static_cast<uint8_t>(reversal_value);
  });
}
void qvbidi_reset_v_rating_adjustment(qvbidi_printer_tag* printer, int32_t print_head_type, qvbidi_error_tag* error) {
  // The comma joins two assignments in one statement: the type in byte 0, the reset flag in byte
  // 1. No values are written.
  UpdateEntry(printer, error, 116, 8, 97, [&](Payload& p) { p[0] = Low(print_head_type), p[1] = 1; });
}

void qvbidi_update_white_special_alignment(qvbidi_printer_tag* printer, int32_t resolution, int8_t tate, int8_t yoko,
                                           qvbidi_error_tag* error) {
  UpdateEntry(printer, error, 62, 8, 35, [&](Payload& p) {
    CheckRange(Low(resolution) <= 1);
    // After the check the low byte can only be 0 or 1, so this writes it unchanged.
    p[0] = Low(resolution) == 1 ? 1 : 0;
    p[2] = static_cast<uint8_t>(tate);
    p[3] = static_cast<uint8_t>(yoko);
  });
}
void qvbidi_reset_white_special_alignment(qvbidi_printer_tag* printer, int32_t resolution, qvbidi_error_tag* error) {
  UpdateEntry(printer, error, 62, 8, 35, [&](Payload& p) {
    CheckRange(Low(resolution) <= 1);
    p[0] = Low(resolution) == 1 ? 1 : 0;
    // Same item and answer as the update; the flag in byte 1 marks the reset, and bytes 2 and 3,
    // which carry the update's values, are not written.
    p[1] = 1;
  });
}

void qvbidi_update_belt_pitch_print_head_length_correction_maxroll(qvbidi_printer_tag* printer, int8_t param_1,
                                                                   int8_t param_2, int8_t param_3, int8_t param_4,
                                                                   qvbidi_error_tag* error) {
  // Both belt pitch variants send item 118 but wait for different answers, 62 here and 67 for the
  // eight-value form. Mixing them up would look for the wrong answer item.
  BeltPitch<4>(printer, error, 62, false, {param_1, param_2, param_3, param_4});
}
void qvbidi_reset_belt_pitch_print_head_length_correction_maxroll(qvbidi_printer_tag* printer,
                                                                  qvbidi_error_tag* error) {
  BeltPitch<4>(printer, error, 62, true, {});
}
void qvbidi_update_belt_pitch_print_head_length_correction_qvr800(qvbidi_printer_tag* printer, int8_t param_1,
                                                                  int8_t param_2, int8_t param_3, int8_t param_4,
                                                                  int8_t param_5, int8_t param_6, int8_t param_7,
                                                                  int8_t param_8, qvbidi_error_tag* error) {
  BeltPitch<8>(printer, error, 67, false, {param_1, param_2, param_3, param_4, param_5, param_6, param_7, param_8});
}
void qvbidi_reset_belt_pitch_print_head_length_correction_qvr800(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  BeltPitch<8>(printer, error, 67, true, {});
}

void qvbidi_update_print_head_serial_number(qvbidi_printer_tag* printer, int32_t v_rating_type, const char* number,
                                            qvbidi_error_tag* error) {
  UpdateEntry(printer, error, 136, 12, 88, [&](Payload& p) {
    // The whole number is compared, not just its low byte, because all 32 bits are sent: 256 is
    // refused here, while the form with index would take it as 0.
    CheckRange(v_rating_type == 0 || v_rating_type == 1);
    // The text fills bytes 4-11, up to the end of the 12-byte payload, behind the type word in
    // bytes 0-3.
    PutSerial(p, 4, number);
    PutBe32(p, 0, static_cast<uint32_t>(v_rating_type));
  });
}
void qvbidi_update_print_head_serial_number_with_index(qvbidi_printer_tag* printer, int32_t v_rating_type,
                                                       int32_t print_head_index, const char* number,
                                                       qvbidi_error_tag* error) {
  UpdateEntry(printer, error, 50, 16, 88, [&](Payload& p) {
    // Type 2 is accepted here, unlike in the form without index.
    CheckRange(Low(v_rating_type) <= 2 && Low(print_head_index) <= 1);
    // The index field occupies bytes 4-7, so the text moves to bytes 8-15 and the payload grows to
    // 16. The answer number is 88 in both forms.
    PutSerial(p, 8, number);
    p[3] = Low(v_rating_type);
    p[7] = Low(print_head_index);
  });
}

void qvbidi_execute_carriage_speed_adjustment(qvbidi_printer_tag* printer, bool reset, qvbidi_error_tag* error) {
  // The flag is the only byte set in the 16-byte payload; false starts the same item with a 0
  // there.
  UpdateEntry(printer, error, 53, 16, 40, [&](Payload& p) { p[0] = reset ? 1 : 0; });
}

}  // extern "C"
