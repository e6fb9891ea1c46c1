// The C frame: NULL handles and names at every entry, the catch order, the
// record life cycle and the release function.
#include <gtest/gtest.h>

#include <new>
#include <system_error>

#include "bidi/internal/c_frame.h"
#include "bidi/qvbidi.h"
#include "fakes.h"
#include "platform/machine.h"

// Checks the layer between the C entries and the C++ library: how bad arguments and exceptions
// become an error record and a failure value, and how returned memory is released. A table of
// calls runs the entries with a null handle, Guard is given operations that throw, and handles
// built on fake connectors reach the paths past the handle check. The last test uses the real open
// functions. Records mostly start with stale content, so that a result left unwritten is noticed.
extern "C" int qvtest_c_null_handle_code(void);

namespace {

using qvtest::FakeConnector;
using qvtest::StreamScript;

// A usable callback, so that in the null handle test the handle is the one bad argument of
// fetch_log.
bool Cb(void*, const uint8_t*, uint64_t) { return true; }

// Calls one entry with the handle given; true when it returned its failure value.
using Entry = std::function<bool(qvbidi_printer_tag*, qvbidi_error_tag*)>;

// Wraps the entries in one signature so a single loop can run them. The other arguments are valid,
// which leaves the handle as the cause of an error. The helpers note whether the result was the
// failure value before releasing it, and release it in both cases.
std::vector<std::pair<const char*, Entry>> Entries() {
  auto text = [](char* t) {
    bool failed = t == nullptr;
    qvbidi_free_string(t);
    return failed;
  };
  auto bytes = [](qvbidi_bytes_tag b) {
    bool failed = b.size == 0 && b.data == nullptr;
    qvbidi_free_bytes(b.data);
    return failed;
  };
  // Static because the lambdas use it after this function has returned, and without capturing it.
  static const uint8_t data[4] = {1, 2, 3, 4};
  // Entries without a return value have nothing to compare, so their lambdas yield true through
  // the comma operator and the error record carries the whole check.
  return {
      {"get_ieee1284_device_id", [=](auto p, auto e) { return text(qvbidi_get_ieee1284_device_id(p, e)); }},
      {"get_connection_interface", [](auto p, auto e) { return qvbidi_get_connection_interface(p, e) == 0; }},
      {"get_device_info", [=](auto p, auto e) { return text(qvbidi_get_device_info(p, e)); }},
      {"fetch_printer_status", [=](auto p, auto e) { return text(qvbidi_fetch_printer_status(p, e)); }},
      {"fetch_identifiers", [=](auto p, auto e) { return text(qvbidi_fetch_identifiers(p, e)); }},
      {"fetch_ink_versions_raw", [=](auto p, auto e) { return bytes(qvbidi_fetch_ink_versions_raw(p, e)); }},
      {"fetch_realtime_status_qvr800_ex_raw",
       [=](auto p, auto e) { return bytes(qvbidi_fetch_realtime_status_qvr800_ex_raw(p, e)); }},
      {"fetch_log", [](auto p, auto e) { return qvbidi_fetch_log(p, Cb, nullptr, e), true; }},
      {"start_print", [](auto p, auto e) { return qvbidi_start_print(p, data, 4, e) == 0; }},
      {"update_v_rating", [](auto p, auto e) { return qvbidi_update_v_rating(p, 0, 1, e), true; }},
      {"update_color_firing",
       [](auto p, auto e) { return qvbidi_update_color_firing_adjustment(p, 1, 1, 2, 3, 4, e), true; }},
      {"reset_color_firing", [](auto p, auto e) { return qvbidi_reset_color_firing_adjustment(p, 1, e), true; }},
      {"update_white_firing",
       [](auto p, auto e) { return qvbidi_update_white_firing_adjustment(p, 1, 1, 2, 3, 4, e), true; }},
      {"reset_white_firing", [](auto p, auto e) { return qvbidi_reset_white_firing_adjustment(p, 1, e), true; }},
      {"update_alignment", [](auto p, auto e) { return qvbidi_update_white_color_alignment(p, 0, 1, 2, e), true; }},
      {"reset_alignment", [](auto p, auto e) { return qvbidi_reset_white_color_alignment(p, 1, e), true; }},
      {"update_carriage",
       [](auto p, auto e) { return qvbidi_update_carriage_round_trip_misalignment_correction(p, 1, 2, e), true; }},
      {"reset_carriage",
       [](auto p, auto e) { return qvbidi_reset_carriage_round_trip_misalignment_correction(p, e), true; }},
      {"update_belt",
       [](auto p, auto e) { return qvbidi_update_belt_pitch_print_head_length_correction(p, 1, 2, 3, 4, e), true; }},
  };
}

// A printer whose connectors are fakes over one script.
struct FakePrinter : qv::bidi::Printer {
  // Left empty by FakeHandle, so these handles stand for a printer without a name.
  std::optional<std::string> name;
  // Runs on every CreateConnector call, so a test can watch or shape the connector at the moment
  // it is made.
  std::function<std::unique_ptr<qv::bidi::communications::Connector>()> make;
  const std::optional<std::string>& GetName() const override { return name; }
  std::unique_ptr<qv::bidi::communications::Connector> CreateConnector() override { return make(); }
};

// Builds the handle directly, without an open function. The caller owns it and gives it back with
// qvbidi_close_printer; whatever the factory captures by reference must live until then.
qvbidi_printer_tag* FakeHandle(std::function<std::unique_ptr<qv::bidi::communications::Connector>()> make) {
  auto printer = std::make_unique<FakePrinter>();
  printer->make = std::move(make);
  auto* handle = new qvbidi_printer_tag;
  handle->printer = std::move(printer);
  return handle;
}

TEST(BidiFrame, NullHandleGivesPrinterWithoutClearingFirst) {
  qv::platform::ScopedMachineRoot root;
  for (auto& [name, call] : Entries()) {
    qvbidi_error_tag error{77, "stale"};
    EXPECT_TRUE(call(nullptr, &error)) << name;
    EXPECT_EQ(error.code, 1000) << name;
    EXPECT_STREQ(error.detail, "printer") << name;
    EXPECT_TRUE(call(nullptr, nullptr)) << name;  // no record: runs the same
  }
  // The open functions have no handle to check; the name takes its place and is what the detail
  // reports.
  for (auto open : {qvbidi_open_printer, qvbidi_open_network_printer}) {
    qvbidi_error_tag error{77, "stale"};
    EXPECT_EQ(open(nullptr, &error), nullptr);
    EXPECT_EQ(error.code, 1000);
    EXPECT_STREQ(error.detail, "printer_name");
    EXPECT_EQ(open(nullptr, nullptr), nullptr);
  }
}

// The helper is compiled as C and returns the code from the record; it would return -2 if a text
// had come back.
TEST(BidiFrame, CallableFromC) { EXPECT_EQ(qvtest_c_null_handle_code(), 1000); }

TEST(BidiFrame, CatchOrderAndRecordLifeCycle) {
  // Guard needs a pointer that is not null to get as far as the operation; its type and value play
  // no part.
  int key = 0;
  struct Case {
    std::function<int()> op;
    int code;
    const char* detail;
  };
  // The specific types must be caught before the general ones: std::system_error is itself a
  // std::runtime_error, yet has to give 1010 and not -1. A library Error keeps its own code and
  // detail, and a thrown int shows that exceptions outside std::exception are stopped as well.
  const Case cases[] = {
      {[]() -> int { throw std::bad_alloc(); }, 1007, nullptr},
      {[]() -> int { throw qv::bidi::Error(3, "step"); }, 3, "step"},
      {[]() -> int { throw qv::bidi::communications::TimeoutException("slow"); }, 1005, nullptr},
      {[]() -> int { throw qv::bidi::communications::UsbPortBusyException(); }, 1009, nullptr},
      {[]() -> int { throw std::system_error(std::make_error_code(std::errc::io_error)); }, 1010, nullptr},
      {[]() -> int { throw std::runtime_error("x"); }, -1, "Unexpected exception was thrown"},
      {[]() -> int { throw 42; }, -1, "Unexpected exception was thrown"},
      {[]() -> int { return 5; }, 0, nullptr},
  };
  for (const Case& c : cases) {
    qvbidi_error_tag error{99, "stale"};
    // The -7 is the failure value Guard must return for a throwing operation; it differs from the
    // 5 of the one that succeeds, so the two cannot be confused.
    int result = qv::bidi::cframe::Guard(&key, "printer", &error, -7, c.op);
    EXPECT_EQ(error.code, c.code);
    if (c.detail)
      EXPECT_STREQ(error.detail, c.detail);
    else
      EXPECT_EQ(error.detail, nullptr);
    EXPECT_EQ(result, c.code == 0 ? 5 : -7);
  }
}

// The entries that ask a connector directly, outside an exchange, report a
// time-out and a busy port by the same codes an exchange does.
TEST(BidiFrame, DirectConnectorEntriesReportTimeoutAndBusyPort) {
  qv::platform::ScopedMachineRoot root;
  auto script = std::make_shared<StreamScript>();
  const std::pair<std::function<void()>, int32_t> faults[] = {
      {[] { throw qv::bidi::communications::TimeoutException("slow"); }, 1005},
      {[] { throw qv::bidi::communications::UsbPortBusyException(); }, 1009},
  };
  for (const auto& [fault, code] : faults) {
    // The fault is copied into the factory, which plants it in the connector it makes. Asking for
    // the device id then throws it inside the entry.
    qvbidi_printer_tag* h = FakeHandle([&, f = fault] {
      auto c = std::make_unique<FakeConnector>(script, 0);
      c->deviceIdError = f;
      return c;
    });
    qvbidi_error_tag error{};
    EXPECT_EQ(qvbidi_get_ieee1284_device_id(h, &error), nullptr);
    EXPECT_EQ(error.code, code);
    EXPECT_EQ(error.detail, nullptr);
    qvbidi_close_printer(h);
  }
}

TEST(BidiFrame, ConnectionInterfaceAndPointerArguments) {
  qv::platform::ScopedMachineRoot root;
  auto script = std::make_shared<StreamScript>();
  // The connector's kind is translated for the C caller: 0 becomes 1 and 1 becomes 2, which keeps
  // 0 free as the failure value. Kind 4 matches neither and is reported as an error.
  for (auto [kind, expected] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{4, 0}}) {
    qvbidi_printer_tag* h = FakeHandle([&, k = kind] { return std::make_unique<FakeConnector>(script, k); });
    qvbidi_error_tag error{5, "stale"};
    EXPECT_EQ(qvbidi_get_connection_interface(h, &error), expected);
    if (expected == 0) {
      EXPECT_EQ(error.code, 1002);
      EXPECT_STREQ(error.detail, "Unknown interface");
    } else {
      EXPECT_EQ(error.code, 0);  // cleared on success
      EXPECT_EQ(error.detail, nullptr);
    }
    qvbidi_close_printer(h);
  }

  // Set when the factory runs, to show whether a connector was made. The connector belongs to the
  // entry that asked for it, so the pointer is compared with null and not followed.
  FakeConnector* last = nullptr;
  qvbidi_printer_tag* h = FakeHandle([&] {
    auto c = std::make_unique<FakeConnector>(script, 0);
    last = c.get();
    return c;
  });
  qvbidi_error_tag error{};
  qvbidi_fetch_log(h, nullptr, nullptr, &error);
  EXPECT_EQ(error.code, 1000);
  EXPECT_STREQ(error.detail, "callback");
  EXPECT_EQ(last, nullptr);  // no connector was made, nothing sent
  // A null pointer is refused even though the size says 4 bytes.
  EXPECT_EQ(qvbidi_start_print(h, nullptr, 4, &error), 0u);
  EXPECT_EQ(error.code, 1000);
  EXPECT_STREQ(error.detail, "data");

  // Device id text and device info of a printer without name.
  char* id = qvbidi_get_ieee1284_device_id(h, &error);
  ASSERT_NE(id, nullptr);
  EXPECT_STREQ(id, "MFG:Velmora;MDL:QVR800;");
  qvbidi_free_string(id);
  char* info = qvbidi_get_device_info(h, &error);
  ASSERT_NE(info, nullptr);
  // Both fields fall back to unknown, although the fake connector would give QVR800 as its model.
  EXPECT_STREQ(info, "{\"device\":\"unknown\",\"driver\":\"unknown\"}");
  qvbidi_free_string(info);
  qvbidi_close_printer(h);

  // Closing or freeing null is allowed, so callers can release the result of a failed call without
  // testing it.
  qvbidi_close_printer(nullptr);
  qvbidi_free_string(nullptr);
  qvbidi_free_bytes(nullptr);
  // One function under two names. The addresses go through volatile: clang takes two declared
  // functions to differ and would fold the comparison to false.
  void* volatile entries[2] = {reinterpret_cast<void*>(&qvbidi_free_bytes),
                               reinterpret_cast<void*>(&qvbidi_free_string)};
  EXPECT_EQ(static_cast<void*>(entries[0]), static_cast<void*>(entries[1]));
}

TEST(BidiFrame, OpenNeverTouchesTheNetwork) {
  qv::platform::ScopedMachineRoot root;
  qvbidi_error_tag error{3, "stale"};
  // Names under .invalid are reserved and never resolve, so a handle with code 0 shows that no
  // lookup was made.
  qvbidi_printer_tag* a = qvbidi_open_network_printer("no-such-host.invalid", &error);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(error.code, 0);
  qvbidi_printer_tag* b = qvbidi_open_printer("No such printer", &error);
  ASSERT_NE(b, nullptr);
  // The first operation shows the unknown name.
  EXPECT_EQ(qvbidi_fetch_printer_status(b, &error), nullptr);
  // The bad name surfaces here, as 1001, and not when the printer was opened.
  EXPECT_EQ(error.code, 1001);
  qvbidi_close_printer(a);
  qvbidi_close_printer(b);
}

}  // namespace
