// The hand-off of a message to the messenger, the program in the user's
// session that shows it. The request is one 2024-byte record in "qvdata.qvd" in
// the Windows directory; named objects say that the messenger runs, guard the
// file, announce a request and carry the answer.
//
// A sender: opens the messenger's presence mutex (never creates it) and returns
// at once when it is missing; takes the sender mutex, which keeps whole
// exchanges of all senders apart, so no sender resets another's events or
// replaces its request; writes the record under the communication mutex into a
// new private file renamed over the request file, acting as itself (not the
// impersonated client) for the write only; sets the message event only after a
// complete write; waits for the answer in slices, ending early when the
// messenger is gone; resets the answer event and releases the sender mutex.
// Every wait is bounded (MessengerTimeouts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv::driver {

inline constexpr char kMessengerPresenceMutex[] = "Global\\QVR800_RurOza_Mutex";
inline constexpr char kMessengerCommunicationMutex[] = "Global\\QVR800_Communication_Mutex";
inline constexpr char kMessengerMessageEvent[] = "Global\\QVR800_MessageEvent";
inline constexpr char kMessengerAnswerEvent[] = "Global\\QVR800_RetMessageEvent";
inline constexpr char kMessengerTerminalEvent[] = "Global\\QVR800_TerminalEvent";  // the messenger's own
inline constexpr char kMessengerSenderMutex[] = "Global\\QVR800_Sender_Mutex";
inline constexpr char kMessengerRequestFile[] = "qvdata.qvd";
// The messenger's buffer for the Windows directory's ANSI path (zero included).
inline constexpr uint32_t kMessengerFolderBytes = 260;

inline constexpr int32_t kRequestKindMessage = 1;
inline constexpr int32_t kRequestKindPrintFile = 2;

#pragma pack(push, 1)
// Little-endian. Kind 1: the ANSI text, zero-terminated, the rest zero.
// Kind 2 (read by the messenger only): six zero-terminated ANSI strings, the
// first the print file's ANSI path (platform/paths.h).
struct MessengerRequest {
  int32_t kind;
  char payload[2020];
};
#pragma pack(pop)
static_assert(sizeof(MessengerRequest) == 2024);
static_assert(offsetof(MessengerRequest, payload) == 4);

// Bounds of the sender's waits, in milliseconds (settings; process-wide).
struct MessengerTimeouts {
  uint32_t senderMutex = 10 * 60 * 1000;
  uint32_t communicationMutex = 10 * 1000;
  uint32_t answer = 10 * 60 * 1000;
  uint32_t answerSlice = 1000;  // between two looks at the messenger's presence
};
MessengerTimeouts GetMessengerTimeouts();
void SetMessengerTimeouts(const MessengerTimeouts& timeouts);

// The kind-1 record of a text (converted to ANSI, cut to fit with its terminator).
MessengerRequest MakeMessageRequest(std::u16string_view text);

// Hands a kind-1 request to the messenger and waits until it is handled (or a
// bound passes, or the messenger is gone). Nothing happens when no messenger runs.
void SendMessengerRequest(std::u16string_view text) noexcept;

}  // namespace qv::driver
