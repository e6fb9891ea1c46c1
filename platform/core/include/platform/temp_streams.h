// The three temporary layer streams of a print job (streams 1 to 3 of the
// image library's output; stream 0 goes straight to the job's output). Each
// stream is a "VLT" temporary (platform/temp_file.h: made exclusively, 0600,
// no link followed, held while the job lives and swept by a later job once
// nobody holds it) in the user's private folder <LocalAppData>/Velmora,
// written through a buffer, and read back through the same descriptor when
// the library finishes it, so nothing can swap the file in between. One pad counter serves all four
// streams: a record that asks for it is padded to 4 bytes.
//
// Both job roads use this type with their own codes and loss rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/host_constants.h"
#include "platform/temp_file.h"

namespace qv::platform {

// What a road answers: each road gives every code from its own table.
struct TempStreamCodes {
  int32_t create;         // a stream file cannot be made
  int32_t streamUnknown;  // a write to a stream that is none of 1..3 or not open
  int32_t write;          // a stream file cannot be written
  int32_t stream1Closed;  // finish of stream 1 when it is not open
  int32_t streamClosed;   // finish of stream 2 or 3 when it is not open
  int32_t finishUnknown;  // finish of a stream that is none of 1..3
  int32_t reopen;         // a stream file cannot be rewound or read back
  int32_t copy;           // the output refused a piece of a finished stream
};

enum class TempLossRule {
  // A stream that cannot be written or read back stops the job's output: it
  // is not sent, and every later call answers `write` (lost()). A piece the
  // output refused stops it too, there (no byte follows the hole), and every
  // later call answers `copy`. A failed rewind answers `reopen` and does not
  // stop it.
  kStopOutput,
  // Every failure answers its code and the first one is kept (lost()); the
  // job goes on and its owner delivers nothing at the close. A stream that
  // lost a write is not sent: its Finish answers that write's code again.
  kKeepFirst,
};

class TempStreams {
 public:
  // Finished streams are handed to the output in blocks of at most this size.
  static constexpr size_t kBlock = 64 * 1024;
  // The output of a finished stream: false when it refused the bytes.
  using Sink = bool (*)(void* user, const uint8_t* data, size_t size);

  // chunk: bytes a stream collects before they go to its file (0: each record
  // is written at once, so a failing file shows at the record that met it).
  TempStreams(const TempStreamCodes& codes, TempLossRule rule, size_t chunk)
      : codes_(codes), rule_(rule), chunk_(chunk) {}
  TempStreams(const TempStreams&) = delete;
  TempStreams& operator=(const TempStreams&) = delete;
  // Closes and deletes every stream file still open.
  ~TempStreams();

  // Makes the three stream files in <localAppData>/Velmora (the folder is
  // made when missing; an existing one must belong to the user and be
  // writable by nobody else). 0 or codes.create; no file stays on failure.
  int32_t Create(const std::filesystem::path& localAppData);

  // Appends a record's bytes to stream 1..3, then its padding.
  int32_t Write(int32_t streamId, const uint8_t* data, uint32_t length, int32_t padFlag);
  // Counts a record of stream 0 on the shared pad counter: the number of zero
  // bytes (0..3) the caller writes after it.
  uint32_t PadStream0(uint32_t length, int32_t padFlag);
  // The library finished stream 1..3: its whole file goes to sink, then the
  // file is closed and deleted.
  int32_t Finish(int32_t streamId, Sink sink, void* user);

  // The first loss of output (0: none).
  int32_t lost() const { return lost_; }
  // Marks the output lost from outside (the road's own output failed).
  int32_t Lose(int32_t code);
  bool IsOpen(int32_t streamId) const { return streamId >= 1 && streamId <= 3 && fds_[streamId - 1] >= 0; }
  const std::filesystem::path& path(int32_t streamId) const { return files_[streamId - 1].path(); }
  const TempStreamCodes& codes() const { return codes_; }

  // Tests: the descriptor of a stream's file, and a descriptor put in its
  // place (the old one is closed; the file is still deleted at the end), to
  // show how a failing file is handled.
  int DescriptorForTesting(int32_t streamId) const { return fds_[streamId - 1]; }
  void ReplaceDescriptorForTesting(int32_t streamId, int fd);

 private:
  uint32_t Pad(uint32_t length, int32_t padFlag);
  bool FlushStream(int index);
  int32_t LoseStream(int index, int32_t code);
  void CloseAndDelete(int index);

  TempStreamCodes codes_;
  TempLossRule rule_;
  size_t chunk_;
  int32_t padCount_ = 0;
  int32_t lost_ = 0;
  int32_t streamLost_[3] = {0, 0, 0};  // the first write a stream lost
  int fds_[3] = {-1, -1, -1};          // each a second descriptor of its held temporary
  HeldTemporary files_[3];
  std::vector<uint8_t> pending_[3];
};

// A new "<prefix><hex>.tmp" temporary made exclusively in the private folder
// <localAppData>/<folder> (see TempStreams::Create) and held until *file
// removes it (platform/temp_file.h); false with ec set.
bool MakePrivateTemporary(const std::filesystem::path& localAppData, std::string_view folder, std::string_view prefix,
                          HeldTemporary* file, std::error_code& ec);

}  // namespace qv::platform
