// The result codes of the print-data viewer (QVR800QDlg.so) and of its text
// services (also compiled into the advanced settings dialog), one table: every
// code of theirs is a row here, and code names a code only by its row. The
// print-data reader's codes are rows of the model interfaces' table
// (modelapi/codes.h), the printer library's of its own (printerlib/codes.h).
#pragma once

#include <cstdint>

namespace qv::viewer::code {

inline constexpr int32_t kOk = 0;

// The text services (viewer/text.h).
inline constexpr int32_t kStringMissing = -100;  // the string is not in the module's table
inline constexpr int32_t kNoWindow = -101;

// QVR800Quick in mode 1 (QVR800QDLG_NOT_SAVED of QVR800QDlg.h): the file was
// a transfer-layer file, the user chose to save it and it was not saved (the
// Save As dialog failed, or the copy did): the caller's file is the only copy.
inline constexpr int32_t kQuickNotSaved = -2;

// The display form of a print file's text (viewer/messages.h).
inline constexpr int32_t kDisplayTextNoMemory = -102;      // the wide form
inline constexpr int32_t kDisplayTextNoMemoryAnsi = -103;  // the code-page round trip

// The error categories (viewer_file.h) also name codes that other parts hand
// the viewer, which no reader of the tree answers: memory errors and
// internal errors.
inline constexpr int32_t kPassedMemoryCodes[] = {-90, -91, -602};
inline constexpr int32_t kPassedInternalCodes[] = {-503, -600, -601};

// The detail a failed send shows with its message (MapSendResult).
inline constexpr int32_t kSendDetailFileNotOpened = -1;
inline constexpr int32_t kSendDetailNoPrinter = -3;
inline constexpr int32_t kSendDetailNoDocument = -4;
inline constexpr int32_t kSendDetailNoPage = -5;
inline constexpr int32_t kSendDetailFailed = -6;  // the send failed or was cut short

}  // namespace qv::viewer::code
