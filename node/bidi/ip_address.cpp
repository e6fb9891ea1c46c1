// IpAddress: the printer's IPv4 settings. fetchIpAddress reads three 32-bit words
// of the network settings block at the caller's offsets; fetchIpAssign and
// updateIpAssign read and write the address-assignment setting; updateIpAddress
// writes address, subnet mask and default gateway as one 12-byte record.
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "bidi/error.h"
#include "node/bidi/classes.h"
#include "node/bidi/frame/loaded_block.h"
#include "node/bidi/frame/log_format.h"
#include "node/logger/logger.h"

namespace qv::node_bidi {

// The four methods share one shape: arguments become plain C++ values during the JavaScript call
// and are moved into a closure for call.Start, which uses no env or napi_value. In the closure an
// inner scope opens a PrinterConnection, calls the library only while the connection is ok, and
// takes the code from Finish(); the debug line and the returned result follow once that scope has
// ended. fetchIpAddress and updateIpAddress also carry a flag for unusable arguments, which
// becomes a code only when Finish() gave 0.
const ClassInfo kIpAddressClass = {"IpAddress", {0x5176'6269'6469'0004ULL, 0x4970'4164'6472'6573ULL}};

namespace {

using results::Code;
using results::CodeNumber;
using results::CodeThreeQuadruples;

constexpr uint32_t kNetworkSettingsBlock = 0x8011;
// An offset that leaves fewer than four bytes of the block, or an array too short
// for the settings record: nothing is read or sent.
constexpr int32_t kInvalidArgument = qv::bidi::kErrorInvalidArgument;

// The four bytes at `offset`, the byte at the offset lowest, so they reach
// JavaScript in block order.
uint32_t Quadruple(const uint8_t* data, uint64_t offset) {
  // Each byte is widened before its shift: a plain uint8_t would promote to signed int, and a byte
  // of 0x80 or more shifted by 24 would reach the sign bit. The bytes 192, 168, 1, 10 give
  // 0x0A01A8C0. The caller must have passed the offset through Usable, as nothing is checked here.
  return uint32_t{data[offset]} | uint32_t{data[offset + 1]} << 8 | uint32_t{data[offset + 2]} << 16 |
         uint32_t{data[offset + 3]} << 24;
}

bool Usable(int16_t offset, uint64_t size) {
  // The size is tested before the subtraction because size - 4 is unsigned and would wrap for a
  // smaller block, letting any non-negative offset pass. With 16 bytes, offsets 0 to 12 pass and
  // 13 fails, since Quadruple would then read byte 16.
  return offset >= 0 && size >= 4 && static_cast<uint64_t>(offset) <= size - 4;
}

// Undoes Quadruple for the debug line: 0x0A01A8C0 becomes the list 192, 168, 1, 10, in the same
// form that UpdateIpAddress logs its byte lists.
std::string Bytes(uint32_t q) {
  return DebugValue(std::vector<uint8_t>{uint8_t(q), uint8_t(q >> 8), uint8_t(q >> 16), uint8_t(q >> 24)});
}

napi_value FetchIpAddress(napi_env env, napi_callback_info info) {
  return MethodEntry(env, [&] {
    MethodCall call(env, info, 4, kIpAddressClass);
    std::string printer = node::ReadText(env, call.arg(0));
    // Braced initialisers run left to right, so the offsets are converted in argument order:
    // address, mask, gateway. They are signed, so a negative one can get this far and is turned
    // down by Usable.
    const int16_t offsets[3] = {node::ReadInt16(env, call.arg(1)), node::ReadInt16(env, call.arg(2)),
                                node::ReadInt16(env, call.arg(3))};
    bool logging = call.instance().logging;
    // Capturing with o = offsets would keep only a pointer into this stack frame; std::to_array
    // gives the closure its own copy.
    return call.Start<CodeThreeQuadruples>([printer = std::move(printer), o = std::to_array(offsets), logging] {
      CodeThreeQuadruples result;
      bool unusable = false;
      {
        PrinterConnection connection(printer);
        if (connection.ok()) {
          LoadedBlock block(connection, kNetworkSettingsBlock);
          if (block.loaded()) {
            node::LogDebug(logging, QV_NODE_HERE,
                           [&] { return "fetch_ip_address data=" + MaskedAddress(block.address()); });
            // This is a view, not a copy, so the three words are taken out of it before
            // block.Release() below.
            const std::span<const uint8_t> data = block.data();
            // All three offsets are checked before the first read, so the result is all or
            // nothing: one bad offset leaves all three words untouched.
            unusable = !Usable(o[0], data.size()) || !Usable(o[1], data.size()) || !Usable(o[2], data.size());
            if (!unusable) {
              result.first = Quadruple(data.data(), static_cast<uint64_t>(o[0]));
              result.second = Quadruple(data.data(), static_cast<uint64_t>(o[1]));
              result.third = Quadruple(data.data(), static_cast<uint64_t>(o[2]));
            }
          }
          block.Release();  // before the close
        }
        // Reached also when the connection never became ok, so that failure gets into the code by
        // this same line.
        result.code = connection.Finish();
      }
      // A failure from the connection wins over the argument error. Offsets can be judged only
      // against a loaded block, so if loading fails the flag stays false and Finish() alone
      // decides the code.
      if (result.code == 0 && unusable) result.code = kInvalidArgument;
      node::LogDebug(logging, QV_NODE_HERE, [&] {
        return "fetch_ip_address printer_name=" + printer + " error=" + std::to_string(result.code) +
               " ip_address=" + Bytes(result.first) + " subnet_mask=" + Bytes(result.second) +
               " default_gateway=" + Bytes(result.third);
      });
      return result;
    });
  });
}

napi_value FetchIpAssign(napi_env env, napi_callback_info info) {
  return MethodEntry(env, [&] {
    MethodCall call(env, info, 1, kIpAddressClass);
    std::string printer = node::ReadText(env, call.arg(0));
    bool logging = call.instance().logging;
    return call.Start<CodeNumber>([printer = std::move(printer), logging] {
      CodeNumber result;
      {
        PrinterConnection connection(printer);
        if (connection.ok()) {
          auto fetch = connection.Need<Fn::qvbidi_fetch_ip_address_configuration>();
          int32_t value = fetch(connection.handle(), connection.error());
          // The call reports through connection.error(), so ok() is asked again: after a failed
          // call the returned number is dropped and result.value keeps its initial value.
          if (connection.ok()) result.value = value;
        }
        result.code = connection.Finish();
      }
      node::LogDebug(logging, QV_NODE_HERE, [&] {
        return "fetch_ip_assign printer_name=" + printer + " error=" + std::to_string(result.code) +
               " config=" + std::to_string(result.value);
      });
      return result;
    });
  });
}

napi_value UpdateIpAddress(napi_env env, napi_callback_info info) {
  return MethodEntry(env, [&] {
    MethodCall call(env, info, 4, kIpAddressClass);
    std::string printer = node::ReadText(env, call.arg(0));
    // The lists may have any length here; the closure checks them, so a short one gives a code in
    // the result.
    std::vector<uint8_t> address = node::ReadByteList(env, call.arg(1));
    std::vector<uint8_t> mask = node::ReadByteList(env, call.arg(2));
    std::vector<uint8_t> gateway = node::ReadByteList(env, call.arg(3));
    bool logging = call.instance().logging;
    return call.Start<Code>([printer = std::move(printer), address = std::move(address), mask = std::move(mask),
                             gateway = std::move(gateway), logging] {
      Code result;
      bool tooShort = false;
      {
        PrinterConnection connection(printer);
        if (connection.ok()) {
          // Checked only on a working connection, so a connection failure is reported ahead of a
          // short list. Longer lists pass and their tail is ignored: 10, 0, 0, 1, 9 sends 10, 0,
          // 0, 1.
          tooShort = address.size() < 4 || mask.size() < 4 || gateway.size() < 4;
          if (!tooShort) {
            // The bytes are copied in list order with no swap, matching the block order that
            // Quadruple keeps when reading.
            qvbidi_ipv4_address_tag record{};
            std::memcpy(record.ip_address, address.data(), 4);
            std::memcpy(record.subnet_mask, mask.data(), 4);
            std::memcpy(record.default_gateway, gateway.data(), 4);
            auto update = connection.Need<Fn::qvbidi_update_ipv4_address>();
            update(connection.handle(), &record, connection.error());
          }
        }
        result.code = connection.Finish();
      }
      // With a short list the library's update was not called, so a 0 from Finish() speaks only
      // for the connection and is replaced.
      if (result.code == 0 && tooShort) result.code = kInvalidArgument;
      node::LogDebug(logging, QV_NODE_HERE, [&] {
        return "update_ip_address printer_name=" + printer + " ip_address=" + DebugValue(address) +
               " subnet_mask=" + DebugValue(mask) + " default_gateway=" + DebugValue(gateway) +
               " error=" + std::to_string(result.code);
      });
      return result;
    });
  });
}

napi_value UpdateIpAssign(napi_env env, napi_callback_info info) {
  return MethodEntry(env, [&] {
    MethodCall call(env, info, 2, kIpAddressClass);
    std::string printer = node::ReadText(env, call.arg(0));
    // The number goes to the library unchanged, with no range check here; FetchIpAssign reads the
    // setting back as the same type.
    int32_t assign = node::ReadInt32(env, call.arg(1));
    bool logging = call.instance().logging;
    return call.Start<Code>([printer = std::move(printer), assign, logging] {
      Code result;
      {
        PrinterConnection connection(printer);
        if (connection.ok()) {
          auto update = connection.Need<Fn::qvbidi_update_ip_address_configuration>();
          update(connection.handle(), assign, connection.error());
        }
        result.code = connection.Finish();
      }
      node::LogDebug(logging, QV_NODE_HERE, [&] {
        return "update_ip_assign printer_name=" + printer + " ip_assign=" + std::to_string(assign) +
               " error=" + std::to_string(result.code);
      });
      return result;
    });
  });
}

constexpr MethodRow kMethods[] = {
    {"fetchIpAddress", FetchIpAddress},
    {"fetchIpAssign", FetchIpAssign},
    {"updateIpAddress", UpdateIpAddress},
    {"updateIpAssign", UpdateIpAssign},
};

}  // namespace

// RegisterModule reaches this through kClassRows and exports the returned constructor.
Napi::Function DefineIpAddress(Napi::Env env) {
  return Napi::Function(env, DefineFrameClass(env, kIpAddressClass, kMethods));
}

}  // namespace qv::node_bidi
