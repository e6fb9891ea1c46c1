// The temporary layer streams of a print job (see platform/temp_streams.h).
#include "platform/temp_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/internal/sys_calls.h"
#include "platform/temp_file.h"

namespace qv::platform {

namespace {
constexpr char kPrivateFolder[] = "Velmora";
constexpr char kStreamPrefix[] = "VLT";
}  // namespace

bool MakePrivateTemporary(const std::filesystem::path& localAppData, std::string_view folder, std::string_view prefix,
                          HeldTemporary* file, std::error_code& ec) {
  ec.clear();
  if (localAppData.empty()) {
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return false;
  }
  const std::filesystem::path dir = localAppData / folder;
  const int dirFd = OpenPrivateFolder(dir, true, ec);
  if (dirFd < 0) return false;
  const bool made = file->Make(dirFd, dir, HostForm(prefix), 0600);
  if (!made) ec.assign(errno, std::generic_category());
  ::close(dirFd);
  return made;
}

TempStreams::~TempStreams() {
  for (int i = 0; i < 3; ++i) CloseAndDelete(i);
}

void TempStreams::CloseAndDelete(int index) {
  if (fds_[index] >= 0) {
    ::close(fds_[index]);
    fds_[index] = -1;
  }
  files_[index].Remove();  // by its name while still held
  pending_[index].clear();
  pending_[index].shrink_to_fit();
}

int32_t TempStreams::Create(const std::filesystem::path& localAppData) {
  std::error_code ec;
  for (int i = 0; i < 3; ++i) {
    if (fds_[i] >= 0) continue;
    const int fd = MakePrivateTemporary(localAppData, kPrivateFolder, kStreamPrefix, &files_[i], ec)
                       ? ::fcntl(files_[i].fd(), F_DUPFD_CLOEXEC, 3)
                       : kNoDescriptor;
    if (fd < 0) {
      for (int k = 0; k < 3; ++k) CloseAndDelete(k);
      return codes_.create;
    }
    fds_[i] = fd;
    streamLost_[i] = 0;
  }
  return 0;
}

int32_t TempStreams::Lose(int32_t code) {
  if (lost_ == 0) lost_ = code;
  return rule_ == TempLossRule::kStopOutput ? lost_ : code;
}

uint32_t TempStreams::Pad(uint32_t length, int32_t padFlag) {
  padCount_ = int32_t((uint32_t(padCount_) + length % 4) % 4);
  if (!padFlag || padCount_ == 0) return 0;
  const uint32_t pad = 4 - uint32_t(padCount_);
  padCount_ = 0;
  return pad;
}

uint32_t TempStreams::PadStream0(uint32_t length, int32_t padFlag) { return Pad(length, padFlag); }

bool TempStreams::FlushStream(int index) {
  std::vector<uint8_t>& pending = pending_[index];
  const bool ok = pending.empty() || WriteAllToDescriptor(fds_[index], pending.data(), pending.size());
  pending.clear();
  return ok;
}

int32_t TempStreams::Write(int32_t streamId, const uint8_t* data, uint32_t length, int32_t padFlag) {
  if (!IsOpen(streamId)) return codes_.streamUnknown;
  if (rule_ == TempLossRule::kStopOutput && lost_) return lost_;
  const int index = streamId - 1;
  if (length > 0 && !data) return rule_ == TempLossRule::kStopOutput ? codes_.write : LoseStream(index, codes_.write);
  std::vector<uint8_t>& pending = pending_[index];
  pending.insert(pending.end(), data, data + length);
  static const uint8_t kZeros[4] = {};
  pending.insert(pending.end(), kZeros, kZeros + Pad(length, padFlag));
  if (pending.size() >= chunk_ && !FlushStream(index)) return LoseStream(index, codes_.write);
  return 0;
}

int32_t TempStreams::LoseStream(int index, int32_t code) {
  if (streamLost_[index] == 0) streamLost_[index] = code;
  return Lose(code);
}

int32_t TempStreams::Finish(int32_t streamId, Sink sink, void* user) {
  if (streamId < 1 || streamId > 3) return codes_.finishUnknown;
  const int index = streamId - 1;
  const int fd = fds_[index];
  if (fd < 0) return streamId == 1 ? codes_.stream1Closed : codes_.streamClosed;
  const bool stop = rule_ == TempLossRule::kStopOutput;
  // A stream that lost data, or follows one that did, is never sent.
  if (stop && lost_) {
    CloseAndDelete(index);
    return lost_;
  }
  // A stream with a hole is not sent either: its finish answers the failure
  // itself, so no owner can deliver a job whose stream lost a write.
  if (const int32_t lost = streamLost_[index]; lost != 0) {
    CloseAndDelete(index);
    return lost;
  }
  if (!FlushStream(index)) {
    CloseAndDelete(index);
    return Lose(codes_.write);
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    // Under kStopOutput the file stays for the job's end, which deletes it.
    if (stop) return codes_.reopen;
    CloseAndDelete(index);
    return Lose(codes_.reopen);
  }
  int32_t result = 0;
  std::vector<uint8_t> block(kBlock);
  for (;;) {
    size_t got = 0;
    bool readFailed = false;
    while (got < block.size()) {
      const ssize_t n = sys::Read(fd, block.data() + got, block.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) readFailed = true;
      if (n <= 0) break;
      got += size_t(n);
    }
    // A failed read is no end of the file: the block it cut is not sent.
    if (readFailed) {
      CloseAndDelete(index);
      return stop ? Lose(codes_.write) : Lose(codes_.reopen);
    }
    if (got > 0 && !sink(user, block.data(), got)) {
      // Under kStopOutput a refused piece stops the job's output: nothing
      // follows the hole. Under kKeepFirst the copy goes on; the owner
      // delivers nothing of the job.
      result = Lose(codes_.copy);
      if (stop) break;
    }
    if (got < block.size()) break;
  }
  CloseAndDelete(index);
  return result;
}

void TempStreams::ReplaceDescriptorForTesting(int32_t streamId, int fd) {
  const int index = streamId - 1;
  if (fds_[index] >= 0 && fds_[index] != fd) ::close(fds_[index]);
  fds_[index] = fd;
}

}  // namespace qv::platform
