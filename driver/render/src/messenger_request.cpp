// The sender's side of the messenger exchange.
#include "driver/messenger_request.h"

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/code_page.h"
#include "platform/impersonation.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/sync.h"
#include "platform/temp_file.h"

namespace qv::driver {

namespace {

using platform::ScopedSyncHandle;

std::mutex& TimeoutsMutex() {
  static std::mutex m;
  return m;
}
MessengerTimeouts& Timeouts() {
  static MessengerTimeouts t;
  return t;
}

bool Took(uint32_t wait) { return wait == platform::kWaitObject0 || wait == platform::kWaitAbandoned0; }

bool MessengerRuns() {
  ScopedSyncHandle presence(platform::OpenMutex(kMessengerPresenceMutex));
  return bool(presence);
}

// Releases a mutex taken by this thread when the scope ends.
class HeldMutex {
 public:
  explicit HeldMutex(platform::SyncHandle m) : m_(m) {}
  ~HeldMutex() { platform::ReleaseMutex(m_); }
  HeldMutex(const HeldMutex&) = delete;
  HeldMutex& operator=(const HeldMutex&) = delete;

 private:
  platform::SyncHandle m_;
};

// Acts as the process itself (not the impersonated client) for its scope and
// impersonates the client again when it ends, on every path.
class ActingAsSelf {
 public:
  ActingAsSelf() {
    hadToken_ = platform::OpenThreadToken(true, &token_);
    platform::RevertToSelf();
  }
  ~ActingAsSelf() {
    if (hadToken_) {
      platform::SetThreadToken(token_);
      platform::CloseTokenHandle(token_);
    }
  }
  ActingAsSelf(const ActingAsSelf&) = delete;
  ActingAsSelf& operator=(const ActingAsSelf&) = delete;

 private:
  platform::TokenHandle token_ = 0;
  bool hadToken_ = false;
};

// Writes the record into a new private temporary (0600, exclusive, no link
// followed, held) and renames it over the request file, so a reader sees the old or the whole
// new record and a planted link is replaced, never followed.
bool WriteRequestFile(const MessengerRequest& request) {
  const std::filesystem::path dir = platform::Machine::WindowsDirectory();
  // The messenger finds the file through the Windows directory's ANSI path in
  // a 260-byte buffer: a folder that cannot be carried there would only show
  // as a damaged request, so nothing is sent and the line names the folder.
  std::string ansi;
  if (!platform::Utf8ToAnsiPath(dir.string(), &ansi) || ansi.size() >= kMessengerFolderBytes) {
    platform::ReportPathNotCarried("messenger request", dir.string(), kMessengerFolderBytes);
    return false;
  }
  // A held temporary (platform/temp_file.h): a sender killed before the
  // rename leaves a name the next temporary made there sweeps.
  platform::HeldTemporary file;
  if (!file.Make(AT_FDCWD, dir, platform::HostForm("qvd"), 0600)) return false;
  if (!platform::WriteAllToDescriptor(file.fd(), &request, sizeof request)) return false;
  return file.RenameOver(dir / kMessengerRequestFile) == 0;  // the destructor removes a temporary left
}

}  // namespace

MessengerTimeouts GetMessengerTimeouts() {
  std::lock_guard<std::mutex> lock(TimeoutsMutex());
  return Timeouts();
}

void SetMessengerTimeouts(const MessengerTimeouts& timeouts) {
  std::lock_guard<std::mutex> lock(TimeoutsMutex());
  Timeouts() = timeouts;
}

MessengerRequest MakeMessageRequest(std::u16string_view text) {
  MessengerRequest r;
  std::memset(&r, 0, sizeof r);
  r.kind = kRequestKindMessage;
  platform::Utf16ToAnsi(text, r.payload, sizeof r.payload);
  return r;
}

void SendMessengerRequest(std::u16string_view text) noexcept {
  try {
    // Only a running messenger is asked; its presence mutex is never created here.
    if (!MessengerRuns()) return;
    const MessengerTimeouts limits = GetMessengerTimeouts();
    const MessengerRequest request = MakeMessageRequest(text);

    ScopedSyncHandle sender(platform::CreateMutex(kMessengerSenderMutex));
    if (!sender || !Took(platform::WaitForSingleObject(sender.get(), limits.senderMutex))) return;
    HeldMutex holdingSender(sender.get());

    ScopedSyncHandle communication(platform::CreateMutex(kMessengerCommunicationMutex));
    ScopedSyncHandle message(platform::CreateEvent(kMessengerMessageEvent));
    ScopedSyncHandle answer(platform::CreateEvent(kMessengerAnswerEvent));
    if (!communication || !message || !answer) return;
    // No other sender is in an exchange now: a set event is a stale one.
    platform::ResetEvent(message.get());
    platform::ResetEvent(answer.get());
    if (!MessengerRuns()) return;

    bool written = false;
    {
      if (!Took(platform::WaitForSingleObject(communication.get(), limits.communicationMutex))) return;
      HeldMutex holdingFile(communication.get());
      ActingAsSelf self;  // the messenger reads the Windows directory; only the write needs the rights
      written = WriteRequestFile(request);
    }
    if (!written) return;  // nothing new in the file: the messenger is not called
    platform::SetEvent(message.get());

    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      if (spent.count() >= limits.answer) break;
      uint32_t slice = std::min<uint32_t>(limits.answerSlice, limits.answer - uint32_t(spent.count()));
      if (platform::WaitForSingleObject(answer.get(), slice) == platform::kWaitObject0) break;
      if (!MessengerRuns()) break;
    }
    platform::ResetEvent(answer.get());
  } catch (...) {
  }
}

}  // namespace qv::driver
