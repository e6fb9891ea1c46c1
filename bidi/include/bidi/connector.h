// The abstract road to one printer: a connector answers questions about the
// printer and opens one byte stream per exchange. Concrete connectors are the
// USB and network ones; tests may derive their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace qv::bidi::communications {

// Who calls what: every exchange of the library (bidi.cpp, the transaction
// in transaction.cpp, network_control.cpp) and a few C entries (device id,
// connection kind) ask their Printer for a new Connector, use it for that
// one operation on the calling thread and destroy it at its end. The library
// starts no thread, and a connector or stream is never handed to another
// thread, so implementations need no locks of their own (a USB stream takes
// the port's named lock across processes; see usb.h).
//
// Errors are exceptions, turned into the C interface's codes by the C frame
// (bidi/internal/c_frame.h, cframe::MapException), both inside an exchange
// and for the entries that ask a connector directly: qv::bidi::Error gives its
// own code; TimeoutException kErrorTimeout; UsbPortBusyException
// kErrorUsbPortBusy; std::system_error kErrorUsbReadFailed; anything else
// kErrorUnexpected (the rows of bidi/error.h). A member must not report a failure as success
// (an empty id, a short send answered true).
//
// Per member below: "Codes" are the codes a member may make the caller answer
// (through the exceptions above), "Blocks" whether it may wait on the printer
// or a lock and for how long, "Optional" whether a connector may leave it to
// the base class and what the library does then. Every other member is
// required (pure virtual) and never blocks.

// Byte stream of one exchange, exclusively owned by the transaction: it is
// opened, sent the whole request once, read until the answers are complete,
// and destroyed, which releases what it holds (socket, USB port and lock).
class Stream {
 public:
  virtual ~Stream() = default;
  // Writes all bytes (size >= 0; the caller never passes more than INT32_MAX).
  // False when they could not be handed over (the transaction reports
  // kErrorCommunication); may also throw.
  // Codes: kErrorCommunication (false, or a network send that failed),
  // kErrorInvalidArgument (size < 0), kErrorTimeout (the USB job never left the
  // queue), kErrorUsbPortBusy (another USB job still queued),
  // kErrorInvalidPrinterName / kErrorAccessDenied / kErrorSystem (spooler
  // errors). Blocks: up to the send time-out (network)
  // or until the USB job leaves the queue (UsbSettings::jobLimit). Required.
  virtual bool Send(const uint8_t* data, int32_t size) = 0;
  // Reads at most buffer.size() bytes into buffer; sets `more` on every
  // successful read. A result of 0, or `more` left false, ends the input:
  // the reader sees the end of the answer stream (a short answer then fails
  // as an invalid answer). A read that waits too long throws
  // TimeoutException. Called only after Send returned true.
  // Codes: kErrorTimeout (time-out), kErrorUsbReadFailed (USB read failure),
  // kErrorUnexpected (a failed socket read). Blocks: up to the receive time-out
  // per call. Required.
  virtual size_t Receive(std::span<uint8_t> buffer, bool& more) = 0;
};

// Connection kinds as GetConnectionInterface reports them.
inline constexpr int kInterfaceUsb = 0;
inline constexpr int kInterfaceNetwork = 1;

class Connector {
 public:
  explicit Connector(std::string name) : name_(std::move(name)) {}
  virtual ~Connector() = default;

  // IEEE 1284 device id; the C entry of the device id returns it as it
  // stands. Throws (kErrorOffline and the like) when it cannot be read.
  // Codes: kErrorInvalidPrinterName (no address), kErrorOffline (no answer, or
  // the USB device gone), kErrorOutOfMemory, kErrorSystem, kErrorUnexpected.
  // Blocks: one SNMP GET with its retries (network). Required.
  // Called directly by qvbidi_get_ieee1284_device_id, outside any exchange.
  virtual std::string GetDeviceId() = 0;
  // A stream ready to Send, for a connector whose kind is kInterfaceUsb; a
  // connector of the other kind throws std::logic_error. A port another
  // holder keeps locked throws UsbPortBusyException.
  // Codes: kErrorUsbPortBusy (port lock not had within UsbSettings::lockTimeout),
  // kErrorInvalidPrinterName / kErrorAccessDenied / kErrorSystem (the device
  // file or printer not opened). Blocks: up to the lock time-out. Required (a
  // network connector throws std::logic_error, kErrorUnexpected).
  virtual std::unique_ptr<Stream> OpenUsbStream() = 0;
  // A stream connected to the printer's TCP `port` (the bidirectional or the
  // control port), for kInterfaceNetwork; the other kind throws
  // std::logic_error.
  // Codes: kErrorCommunication (name not resolved), kErrorNotSupported
  // (connection refused), kErrorUnexpected (no connection otherwise). Blocks:
  // up to the connect time-out per address. Required (a USB connector throws
  // std::logic_error, kErrorUnexpected).
  virtual std::unique_ptr<Stream> OpenNetworkStream(uint16_t port) = 0;
  // Asked before every exchange opens a stream; false fails it with
  // kErrorOffline without sending.
  // Codes: kErrorOffline (false). Blocks: one echo per address, up to the echo
  // time-out each (network). Required.
  virtual bool IsOnline() = 0;
  // kInterfaceUsb / kInterfaceNetwork; any other value fails the exchange.
  // Answers from what the connector was made of, without asking the printer.
  // Codes: none (qvbidi_get_connection_interface answers kErrorNotSupported
  // for another value). Never blocks. Required. Called directly by the C entry.
  virtual int GetConnectionInterface() = 0;
  // The USB read buffer of an exchange; 0 = no preference (the default size).
  // Not asked for network connectors.
  // Codes: none. Never blocks. Required; answering 0 is the "no preference".
  virtual size_t GetMaxPacketSize() = 0;
  // "MDL:" value of the device id. Picks the request framing of the model;
  // when it throws, the spooler driver's model name is used (GetName).
  // Codes: as GetDeviceId where the caller does not fall back. Blocks: as
  // GetDeviceId. Required.
  virtual std::string GetModelName() = 0;
  // The spooler printer name; empty for a connector made from an address.
  // Codes: none. Never blocks. Optional: the base answers the name given to
  // the constructor.
  virtual std::string GetName() const { return name_; }

 private:
  std::string name_;
};

}  // namespace qv::bidi::communications
