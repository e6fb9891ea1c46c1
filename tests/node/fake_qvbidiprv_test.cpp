// The fake communication library itself: its script, its journal and the
// argument rules of the real library that it keeps.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bidi/qvbidi.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using qv::node::test::TempDir;

// Each test gets its own temporary directory for the script and the journal, and both paths reach
// the library through environment variables.
class FakeLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a test;
    // RTLD_LOCAL keeps the fake's symbols out of the global scope.
    handle_ = ::dlopen(QV_FAKE_QVBIDI, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << ::dlerror();
    script_ = dir_.path() / "script.json";
    journal_ = dir_.path() / "journal.jsonl";
    ::setenv("QV_FAKE_QVBIDI_SCRIPT", script_.c_str(), 1);
    ::setenv("QV_FAKE_QVBIDI_JOURNAL", journal_.c_str(), 1);
    Script(json::object());
  }
  void TearDown() override {
    ::unsetenv("QV_FAKE_QVBIDI_SCRIPT");
    ::unsetenv("QV_FAKE_QVBIDI_JOURNAL");
  }
  template <class F>
  F* Get(const char* name) {
    return reinterpret_cast<F*>(::dlsym(handle_, name));
  }
  // Opening the stream truncates the file, so a script replaces the earlier one whole. The
  // temporary stream closes at the end of the statement, so the text is in the file before the
  // next library call.
  void Script(const json& script) { std::ofstream(script_) << script.dump(); }
  // Reads the file from the start on each call; a journal that does not exist yet gives an empty
  // list, on which Last() must not be called.
  std::vector<json> Journal() {
    std::vector<json> lines;
    std::ifstream in(journal_);
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }
  json Last() { return Journal().back(); }

  void* handle_ = nullptr;
  TempDir dir_;
  fs::path script_;
  fs::path journal_;
};

// One name supplies both the type, from the header's declaration, and the symbol to look up.
// decltype does not evaluate its operand, so the test need not link against the function.
#define QV_FN(name) Get<decltype(::name)>(#name)

TEST_F(FakeLibrary, ANullHandleFailsWith1000PrinterWhateverTheResultType) {
  // The code starts at 7, so the first 1000 below must have been written by the call.
  qvbidi_error_tag error{7, nullptr};
  EXPECT_EQ(QV_FN(qvbidi_fetch_hostname)(nullptr, &error), nullptr);
  EXPECT_EQ(error.code, 1000);
  EXPECT_STREQ(error.detail, "printer");
  EXPECT_EQ(QV_FN(qvbidi_fetch_ip_address_configuration)(nullptr, &error), 0);
  EXPECT_EQ(error.code, 1000);
  EXPECT_FALSE(QV_FN(qvbidi_is_maintenance_mode_acceptable)(nullptr, &error));
  EXPECT_EQ(error.code, 1000);
  QV_FN(qvbidi_update_local_time)(nullptr, 5, &error);
  EXPECT_EQ(error.code, 1000);
  EXPECT_EQ(Last()["null_handle"], true);
  QV_FN(qvbidi_open_printer)(nullptr, &error);
  EXPECT_STREQ(error.detail, "printer_name");
}

TEST_F(FakeLibrary, TheScriptGivesOpenCodesPerPrinterAndResultsPerFunction) {
  // P1 has no entry of its own and opens with code 0, while P2 fails with 1001.
  Script({{"printers", {{"P2", {{"open_code", 1001}}}}},
          {"functions",
           {{"qvbidi_fetch_hostname", {{"text", "printer-01"}, {"delay_ms", 20}}},
            {"qvbidi_fetch_identifiers", {{"code", 1006}, {"detail", "short answer"}}}}}});
  qvbidi_error_tag error{0, nullptr};
  EXPECT_EQ(QV_FN(qvbidi_open_printer)("P2", &error), nullptr);
  EXPECT_EQ(error.code, 1001);
  qvbidi_printer_tag* p1 = QV_FN(qvbidi_open_printer)("P1", &error);
  ASSERT_NE(p1, nullptr);
  EXPECT_EQ(error.code, 0);
  char* name = QV_FN(qvbidi_fetch_hostname)(p1, &error);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "printer-01");
  // Taken before qvbidi_free_string, which adds a journal line of its own and would then be the
  // last.
  json fetch = Last();
  EXPECT_GE(fetch["end_ns"].get<int64_t>() - fetch["start_ns"].get<int64_t>(), 20'000'000);
  QV_FN(qvbidi_free_string)(name);
  EXPECT_EQ(QV_FN(qvbidi_fetch_identifiers)(p1, &error), nullptr);
  EXPECT_EQ(error.code, 1006);
  EXPECT_STREQ(error.detail, "short answer");
  QV_FN(qvbidi_close_printer)(p1);

  std::vector<std::string> names;
  // A line without "fn" contributes its "event", or an empty string, so an unexpected line still
  // shows up in the comparison.
  for (const json& line : Journal()) names.push_back(line.value("fn", line.value("event", "")));
  EXPECT_EQ(names,
            (std::vector<std::string>{"qvbidi_open_printer", "qvbidi_open_printer", "qvbidi_fetch_hostname",
                                      "qvbidi_free_string", "qvbidi_fetch_identifiers", "qvbidi_close_printer"}));
  json close = Last();
  EXPECT_EQ(close["printer"], "P1");
  EXPECT_EQ(close["null_handle"], false);
  EXPECT_TRUE(close["thread"].is_number());
}

TEST_F(FakeLibrary, KeepsTheLibrarysArgumentRules) {
  qvbidi_error_tag error{0, nullptr};
  qvbidi_printer_tag* p = QV_FN(qvbidi_open_printer)("P1", &error);
  ASSERT_NE(p, nullptr);

  // The host name reaches the printer as a 32-byte field, cut after byte 32 even
  // inside a character ("é" is 2 bytes: its first byte is the 32nd).
  const std::string name = std::string(31, 'a') + "\xC3\xA9" + "tail";
  QV_FN(qvbidi_update_hostname)(p, name.c_str(), &error);
  EXPECT_EQ(error.code, 0);
  std::string field;
  for (int i = 0; i < 31; ++i) field += "61";
  EXPECT_EQ(Last()["args"]["field"], field + "c3");
  EXPECT_EQ(Last()["args"]["host_name"], name);

  for (int32_t assign : {0, 1, 2, -1}) {
    QV_FN(qvbidi_update_ip_address_configuration)(p, assign, &error);
    EXPECT_EQ(error.code, assign == 0 || assign == 1 ? 0 : 1000) << assign;
  }
  // Replaces the script while the printer is open, and the next call already follows it. The
  // scripted 2 is neither 0 nor 1, so the call gives 0 with code 1000.
  Script({{"functions", {{"qvbidi_fetch_ip_address_configuration", {{"value", 2}}}}}});
  EXPECT_EQ(QV_FN(qvbidi_fetch_ip_address_configuration)(p, &error), 0);
  EXPECT_EQ(error.code, 1000);

  const uint8_t image[] = {1, 2, 3, 4, 5};
  // The plain function takes id 8 but refuses 9; the qvr800 one takes 9 but refuses 10. Id 0, a
  // nonzero reserved byte and size 0 are refused with 1000.
  struct Row {
    uint32_t id;
    uint8_t reserved;
    uint32_t size;
    bool qvr800;
    int32_t code;
  } rows[] = {{1, 0, 5, false, 0},    {8, 0, 5, false, 0},    {9, 0, 5, false, 1000}, {9, 0, 5, true, 0},
              {10, 0, 5, true, 1000}, {0, 0, 5, false, 1000}, {1, 1, 5, false, 1000}, {1, 0, 0, false, 1000}};
  for (const Row& row : rows) {
    // The first record is valid in each round, so the second alone decides the code, and a check
    // that stopped at the first record would be noticed.
    qvbidi_firmware_component_tag records[2] = {{1, 0, 0x01020003, 5, image},
                                                {row.id, row.reserved, 7, row.size, image}};
    auto update = row.qvr800 ? QV_FN(qvbidi_update_firmware_qvr800) : QV_FN(qvbidi_update_firmware);
    update(p, records, 2, &error);
    EXPECT_EQ(error.code, row.code) << row.id << " " << int(row.reserved) << " " << row.size;
  }
  json records = Last()["args"]["records"];
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["version"], 0x01020003);
  // Each hash covers exactly the record's length (the last row's is 0).
  EXPECT_EQ(records[0]["hash"].get<std::string>().size(), 16u);
  // Both records point to the same image, so the lengths, 5 and 0 bytes, set the hashes apart.
  EXPECT_NE(records[0]["hash"], records[1]["hash"]);
  QV_FN(qvbidi_close_printer)(p);
}

TEST_F(FakeLibrary, AScriptOfWrongTypesFallsBackInsteadOfThrowingOutOfACFunction) {
  Script({{"printers", {{"P1", {{"open_code", "x"}}}}},
          {"functions",
           {{"qvbidi_fetch_humidify_extension", {{"code", "1003"}, {"value", 2.5}}},
            {"qvbidi_load_eeprom_block_data", {{"block", "c0 a8 zz 00 0a"}, {"attribute", -1}}}}}});
  qvbidi_error_tag error{0, nullptr};
  qvbidi_printer_tag* p = QV_FN(qvbidi_open_printer)("P1", &error);
  ASSERT_NE(p, nullptr);
  // The 2.5 is not cut to 2 but replaced by 1, and the code given as the text "1003" counts as no
  // error.
  EXPECT_EQ(QV_FN(qvbidi_fetch_humidify_extension)(p, &error), 1);
  EXPECT_EQ(error.code, 0);
  qvbidi_eeprom_block_data_tag* block = QV_FN(qvbidi_load_eeprom_block_data)(p, 0x8011, &error);
  ASSERT_NE(block, nullptr);
  // The pair "zz" is skipped: it neither ends the parse nor leaves a zero in its place, so five
  // pairs give four bytes.
  EXPECT_EQ(std::vector<uint8_t>(block->data, block->data + block->size),
            (std::vector<uint8_t>{0xc0, 0xa8, 0x00, 0x0a}));
  QV_FN(qvbidi_free_eeprom_block_data)(block);
  QV_FN(qvbidi_close_printer)(p);
}

TEST_F(FakeLibrary, StreamsScriptedChunksInOrderOnTheCallingThread) {
  Script({{"functions", {{"qvbidi_fetch_parts_log", {{"chunks", {"0102", "", "030405"}}}}}}});
  qvbidi_error_tag error{0, nullptr};
  qvbidi_printer_tag* p = QV_FN(qvbidi_open_printer)("P1", &error);
  std::vector<std::vector<uint8_t>> got;
  // A lambda without captures converts to a plain C function pointer, so the vector travels
  // through user. It is filled without a lock, which relies on the calls coming on this thread.
  auto collect = [](void* user, const uint8_t* data, uint64_t size) {
    static_cast<std::vector<std::vector<uint8_t>>*>(user)->emplace_back(data, data + size);
    return true;
  };
  char* head = QV_FN(qvbidi_fetch_parts_log)(p, -1, 77, collect, &got, &error);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(json::parse(head)["log_size"], 5);
  QV_FN(qvbidi_free_string)(head);
  EXPECT_EQ(got, (std::vector<std::vector<uint8_t>>{{1, 2}, {}, {3, 4, 5}}));
  QV_FN(qvbidi_close_printer)(p);
  json call = Journal()[1];
  EXPECT_EQ(call["args"]["specified_time"], -1);
  EXPECT_EQ(call["args"]["size"], 77);
}

}  // namespace
