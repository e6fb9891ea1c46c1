// What the sister models' service tests share. The status block (QVRmax and
// the QVR-5 models): the rows their blocks have at the same places, with a
// distinct value in each, and the CSV lines those rows give. Bytes 0 and 3
// stay zero (the USB answer code, byte 11 of the network answer), so the same
// bytes serve both roads; each program adds its model's own rows. And a log
// answered in blocks out of order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model_test_support.h"
#include "qvemu/model_profiles.h"

namespace qvtest {

// The shared rows into b; platenAt is the Platen Status row, the current
// file follows it and the current job ID follows the file's 128 bytes.
inline void PutSisterStatusHead(std::vector<uint8_t>& b, size_t platenAt) {
  PutBe(b, 4, 0x11223344, 4);     // Printer Status
  PutBe(b, platenAt, 0xABCD, 4);  // Platen Status
  PutBe(b, 8, 0x0101, 2);         // first element of each error list
  PutBe(b, 48, 0x0202, 2);
  PutBe(b, 88, 0x0303, 2);
  PutBe(b, 128, 0x0404, 2);
  PutBe(b, 168, 0x0505, 2);
  PutBe(b, 246, 0x0606, 2);  // last warning
  const std::string file = "a \"b\".prn";
  std::copy(file.begin(), file.end(), b.begin() + platenAt + 4);
  PutBe(b, platenAt + 132, 0x2A, 4);  // Current JobID
  for (int i = 0; i < 16; ++i) b[248 + i] = uint8_t(i + 1);
  std::fill(b.begin() + 264, b.begin() + 296, 'h');  // a 32-byte host name, no zero
  PutBe(b, 296, 0xC0A8000A, 4);
  PutBe(b, 300, 0xFFFFFF00, 4);
  PutBe(b, 304, 0xC0A80001, 4);
  PutBe(b, 308, 0xFFFFFFFF, 4);  // Total Print -1
  PutBe(b, 312, 0x0102000A, 4);  // 1.02.000A
  PutBe(b, 316, 0x02030004, 4);
  PutBe(b, 320, 0x0A0B0C0D, 4);
  PutBe(b, 324, 0x03000001, 4);
  PutBe(b, 328, 0x04000002, 4);
  PutBe(b, 332, 0x05000003, 4);
  PutBe(b, 336, 0x06000004, 4);
  PutBe(b, 340, 100, 2);
  PutBe(b, 342, 200, 2);
  PutBe(b, 344, 300, 2);
  PutBe(b, 346, 400, 2);
}

// The state CSV's lines of the shared rows, up to the current job ID.
inline std::string SisterStateCsvHead() {
  return "\"Printer Status\",11223344\n"
         "\"Platen Status\",0000ABCD\n"
         "\"Fatal Error\",0101" +
         Repeat(",0000", 19) +
         "\n"
         "\"Fatal Error2\",0202" +
         Repeat(",0000", 19) +
         "\n"
         "\"Usal Error\",0303" +
         Repeat(",0000", 19) +
         "\n"
         "\"Wait OK\",0404" +
         Repeat(",0000", 19) +
         "\n"
         "\"Wait OK2\",0505" +
         Repeat(",0000", 19) +
         "\n"
         "\"Warning\"" +
         Repeat(",0000", 19) +
         ",0606\n"
         "\"Current File\",\"a \"\"b\"\".prn\"\n"
         "\"Current JobID\",0000002A\n";
}

// The settings CSV's lines of the shared rows (bytes 248 to 307).
inline std::string SisterSettingsCsv() {
  return "\"Print Direction\",1\n\"Back Light\",2\n\"Auto Screen Erase Time\",3\n\"Menu TimeOut Setting\",4\n"
         "\"Speaker Volume\",5\n\"Temperature\",6\n\"Low Temperature Mode\",7\n\"Auto Cleaning Setting\",8\n"
         "\"Auto Cleaning Start Timing\",9\n\"Flushing Interval Setting\",10\n\"Flushing Volume Setting\",11\n"
         "\"Auto Job Delete\",12\n\"Rcvng Prnt Setting\",13\n\"Print Button Disable\",14\n\"Menu Lock\",15\n"
         "\"DHCP\",16\n"
         "\"Host Name\",\"" +
         std::string(32, 'h') +
         "\"\n"
         "\"IP Address\",192.168.0.10\n\"Subnet Mask\",255.255.255.0\n\"Default Gateway\",192.168.0.1\n";
}

// A log in three blocks answered in one packet out of order (1, 0, then 2, the
// last), and the bytes the fetched file holds: the blocks in their order.
inline std::vector<qvemu::bidi::AnswerItem> OutOfOrderLogBlocks() {
  using qvemu::bidi::LogBlockItem;
  return {LogBlockItem(0, 1, {4, 5}, false), LogBlockItem(0, 0, {1, 2, 3}, false), LogBlockItem(0, 2, {6}, true)};
}
inline std::string LogInBlockOrder() { return std::string("\x01\x02\x03\x04\x05\x06", 6); }

}  // namespace qvtest
