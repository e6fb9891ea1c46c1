// The result codes of the driver plug-ins, one table: every code their
// functions answer is a row here, and the headers of those functions take
// their names from it.
#pragma once

#include <cstdint>

namespace qv::driver::code {

inline constexpr int32_t kOk = 0;

// ShowErrorMessage (the rendering plug-in's messages).
inline constexpr int32_t kMessageStringMissing = -100;  // the message's string is not in the table

// The rendering plug-in's job road (render_job.h), its messages through TVLog.
inline constexpr int32_t kRenderCopiesBelowOne = -2;
inline constexpr int32_t kRenderNoMemory = -3;
inline constexpr int32_t kRenderTempCreate = -4;  // a layer stream's file cannot be made
inline constexpr int32_t kRenderSpoolWrite = -401;
inline constexpr int32_t kRenderSettingsCheck = -422;  // settings refused, or a band wider than the platen
inline constexpr int32_t kRenderFinishStream1NotOpen = -490;
inline constexpr int32_t kRenderFinishStreamNotOpen = -491;
inline constexpr int32_t kRenderTempReopen = -492;
inline constexpr int32_t kRenderTempCopy = -493;
inline constexpr int32_t kRenderTempWrite = -494;
inline constexpr int32_t kRenderFinishStreamUnknown = -495;
inline constexpr int32_t kRenderTransLayerMissing = -496;

// The message table of TVLog (messages.cpp): the codes of the image library
// and of the job road that each message stands for; any other negative code
// shows the internal error. The image library's codes among them that it
// never answers are shown all the same.
// clang-format off
inline constexpr int32_t kFilesMissingCodes[] = {-712, -522, -521, -503, -502, -501, -104, -103, -102,
                                                 -86,  -85,  -84,  -71,  -65,  -64,  -63,  -5};
inline constexpr int32_t kFileOpenFailedCodes[] = {kRenderTempReopen, kRenderTempCreate};
inline constexpr int32_t kDisconnectedCodes[] = {-493, -488, -484, -482, -462, -457, -452, -451, -444, -440, -437,
                                                 -429, -428, -427, -423, -421, -419, -416, -415, -412, -410};
inline constexpr int32_t kDisconnectedFirst = -470, kDisconnectedLast = -480;  // and every code between
// clang-format on

// The platen table file (LoadPlatenTable).
inline constexpr int32_t kPlatenTableInvalid = -5;   // missing or unreadable file, or bad contents
inline constexpr int32_t kPlatenTableNoMemory = -6;  // the rows could not be allocated

// The advanced dialog's colour list (LoadColorList).
inline constexpr int32_t kColorListOk = 0;
inline constexpr int32_t kColorListBadCount = -2;  // the count line is 0 or no number
inline constexpr int32_t kColorListNoMemory = -3;  // more colours than the list takes, or no memory for them
inline constexpr int32_t kColorListNoFile = -4;    // the file cannot be opened

}  // namespace qv::driver::code
