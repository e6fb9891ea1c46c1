// The sister models' control-port answers, byte for byte, as a client on
// loopback receives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "qvemu/model_profiles.h"
#include "qvrig/client.h"
#include "qvtest/loopback.h"

namespace qvemu::bidi {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Exchange(const std::string& address, uint16_t port, const Bytes& request) {
  return qvrig::SendAndRead(address, port, request);
}

// A frame is two '@' bytes, the command high byte first, a 32-bit payload length high byte first,
// then the payload. Request(0x000A) therefore gives 40 40 00 0A 00 00 00 04 and four zero bytes,
// 12 in all.
Bytes Request(uint16_t command, Bytes payload = Bytes(4, 0)) {
  const auto n = uint32_t(payload.size());
  // Sized once and filled in place (a growing insert draws a false -Warray-bounds from gcc 12).
  Bytes r(8 + payload.size());
  const uint8_t head[] = {
      '@',       '@', uint8_t(command >> 8), uint8_t(command), uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8),
      uint8_t(n)};
  std::copy(std::begin(head), std::end(head), r.begin());
  std::copy(payload.begin(), payload.end(), r.begin() + 8);
  return r;
}

// The min keeps the range inside a short or empty answer, so such an answer fails the comparison
// with the expected head instead of being read past its end.
Bytes Head(const Bytes& answer) { return Bytes(answer.begin(), answer.begin() + std::min<size_t>(8, answer.size())); }

// A test calls Serve to put up a printer, Ask to send it one request, and then looks at
// printer_->Requests() for what the printer recorded.
class rig_ControlPort : public ::testing::Test {
 protected:
  // Each call replaces the printer from the call before, and its recorded requests go with it. The
  // profile, word and fault are set before Start. The port is given as 0, so Ask takes the port
  // from the emulator instead of assuming one.
  ControlPrinter& Serve(SisterModel model, uint32_t word = 0, ControlFault fault = ControlFault::kNone) {
    printer_ = std::make_unique<ControlPrinter>(qvtest::LoopbackAddress(43), 0);
    ServeControl(*printer_, Profile(model), word, fault);
    EXPECT_EQ(printer_->Start(), 0);
    return *printer_;
  }
  Bytes Ask(const Bytes& request) {
    return Exchange(printer_->emulator().address(), printer_->emulator().port(), request);
  }
  std::unique_ptr<ControlPrinter> printer_;
};

// The status answers: written out as the printers send them (the length
// fields of QVRmax and QVR5SP do not follow the payload).
TEST_F(rig_ControlPort, StatusAnswersAreTheModelsBytes) {
  // The total stands beside the head because one can't be worked out from the other for every
  // model. QVR5's field 0x02D0 is 720, which is 728 less the 8 head bytes, but QVRmax's field
  // 0x02C4 is 708, the size of the whole answer.
  struct Case {
    SisterModel model;
    uint16_t request;
    size_t total;
    Bytes head;
  } cases[] = {
      {SisterModel::kQvrMax, 0x000A, 708, {0x40, 0x40, 0x01, 0x0A, 0x00, 0x00, 0x02, 0xC4}},
      {SisterModel::kQvr5Sp, 0x0013, 728, {0x40, 0x40, 0x01, 0x13, 0x00, 0x00, 0x02, 0xD4}},
      {SisterModel::kQvr5, 0x000D, 728, {0x40, 0x40, 0x01, 0x0D, 0x00, 0x00, 0x02, 0xD0}},
      {SisterModel::kQvr2, 0x000A, 704, {0x40, 0x40, 0x01, 0x0A, 0x00, 0x00, 0x02, 0xB8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Profile(c.model).key);
    Serve(c.model);
    const Bytes answer = Ask(Request(c.request));
    // This has to stop the test on a wrong size, since answer[11] is indexed below without a
    // further check.
    ASSERT_EQ(answer.size(), c.total);
    EXPECT_EQ(Head(answer), c.head);
    EXPECT_EQ(answer[11], 0) << "the fourth payload byte is clear";
    // Serve made a new printer for this case, so one request is the full count, not a running
    // total over the models.
    ASSERT_EQ(printer_->Requests().size(), 1u);
    EXPECT_EQ(printer_->Requests()[0].payload, Bytes(4, 0));
  }
}

TEST_F(rig_ControlPort, ControlCodesAnswerTwelveBytesAndCodeSixItsBlock) {
  for (SisterModel model : {SisterModel::kQvrMax, SisterModel::kQvr5Sp, SisterModel::kQvr5, SisterModel::kQvr2}) {
    SCOPED_TRACE(Profile(model).key);
    Serve(model);
    // The loop sends commands 0x0001 to 0x0008, so n == 6 is command 0x0007.
    for (int n = 0; n < 8; ++n) {
      SCOPED_TRACE(n);
      const Bytes answer = Ask(Request(uint16_t(0x0001 + n)));
      if (n == 6) {
        // The block's length field agrees with its size: 0x01AC is 428, and 428 plus the 8 head
        // bytes is 436.
        ASSERT_EQ(answer.size(), 436u);
        EXPECT_EQ(Head(answer), (Bytes{0x40, 0x40, 0x01, 0x07, 0x00, 0x00, 0x01, 0xAC}));
      } else {
        // The answer's command is the request's with 01 as its high byte, so 0x0003 comes back as
        // 0x0103, followed by length 4 and four zero bytes.
        EXPECT_EQ(answer, (Bytes{0x40, 0x40, 0x01, uint8_t(0x01 + n), 0, 0, 0, 4, 0, 0, 0, 0}));
      }
    }
  }
}

TEST_F(rig_ControlPort, Qvr2ServiceWordIsRecordedAndAnswered) {
  Serve(SisterModel::kQvr2, 0xA1B2C3D4);
  // The payload sent differs from the configured word, so an answer that merely echoed the request
  // would fail. The reply holds four zero bytes and then the word, high byte first.
  const Bytes answer = Ask(Request(0x00FF, {0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(answer, (Bytes{0x40, 0x40, 0x01, 0xFF, 0, 0, 0, 8, 0, 0, 0, 0, 0xA1, 0xB2, 0xC3, 0xD4}));
  ASSERT_EQ(printer_->Requests().size(), 1u);
  EXPECT_EQ(printer_->Requests()[0].command, 0x00FF);
  EXPECT_EQ(printer_->Requests()[0].payload, (Bytes{0x11, 0x22, 0x33, 0x44}));
  // The other models have no service command: the connection is closed unanswered.
  Serve(SisterModel::kQvr5);
  // An empty vector is how the client call shows a connection that closed without an answer.
  EXPECT_TRUE(Ask(Request(0x00FF, {0x11, 0x22, 0x33, 0x44})).empty());
}

TEST_F(rig_ControlPort, FaultyPrintersShapeTheirAnswers) {
  Serve(SisterModel::kQvr2, 0, ControlFault::kByte11Set);
  Bytes answer = Ask(Request(0x000A));
  ASSERT_EQ(answer.size(), 704u);
  EXPECT_EQ(answer[11], 0x01);
  // The head and the size stay those of a normal QVR2 answer, so byte 11 is the only sign of this
  // fault checked here.
  EXPECT_EQ(Head(answer), (Bytes{0x40, 0x40, 0x01, 0x0A, 0x00, 0x00, 0x02, 0xB8}));

  // The two models swap heads under this fault: QVR5SP answers with QVRmax's 010A and 02C4, and
  // QVRmax with QVR5SP's 0113 and 02D4.
  Serve(SisterModel::kQvr5Sp, 0, ControlFault::kOtherModelHeader);
  EXPECT_EQ(Head(Ask(Request(0x0013))), (Bytes{0x40, 0x40, 0x01, 0x0A, 0x00, 0x00, 0x02, 0xC4}));
  Serve(SisterModel::kQvrMax, 0, ControlFault::kOtherModelHeader);
  EXPECT_EQ(Head(Ask(Request(0x000A))), (Bytes{0x40, 0x40, 0x01, 0x13, 0x00, 0x00, 0x02, 0xD4}));

  // Command 0x0007 now gets the 12-byte shape of the other control codes in place of its 436-byte
  // block.
  Serve(SisterModel::kQvr5, 0, ControlFault::kShortCode6);
  EXPECT_EQ(Ask(Request(0x0007)), (Bytes{0x40, 0x40, 0x01, 0x07, 0, 0, 0, 4, 0, 0, 0, 0}));
}

TEST(rig_Profiles, KeysAndDriverNames) {
  EXPECT_EQ(ModelFromKey("qvr5sp"), SisterModel::kQvr5Sp);
  EXPECT_FALSE(ModelFromKey("qvr800").has_value());
  EXPECT_STREQ(Profile(SisterModel::kQvrMax).driverName, "Velmora QVR max");
  EXPECT_STREQ(Profile(SisterModel::kQvr5Sp).driverName, "Velmora QVR-5 Extra Colors ORGR");
  EXPECT_STREQ(Profile(SisterModel::kQvr5).driverName, "Velmora QVR-5");
  EXPECT_STREQ(Profile(SisterModel::kQvr2).driverName, "Velmora QVR-2");
}

}  // namespace
}  // namespace qvemu::bidi
