// The printer lock registry: which locks an operation takes, how learning a key
// changes them, and that operations overlap only where the rules allow.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "node/bidi/frame/log_format.h"
#include "node/bidi/frame/printer_locks.h"

namespace qv::node_bidi {
namespace {

using Keys = std::vector<std::string>;

TEST(PrinterLockRegistry, ListBuilding) {
  PrinterLockRegistry registry;
  // The first operation finds the map empty: the "" lock only, new.
  EXPECT_EQ(registry.BuildList("P1").keys, Keys{""});
  registry.Learn("P1", "SN-B");
  registry.Learn("P2", "SN-A");
  // A key without a lock yet: a new lock only.
  auto first = registry.BuildList("P1");
  EXPECT_EQ(first.keys, Keys{"SN-B"});
  EXPECT_EQ(registry.BuildList("P2").keys, Keys{"SN-A"});
  // A known key: its lock only, the same lock every time, also under another name.
  registry.Learn("10.0.0.7", "SN-B");
  auto again = registry.BuildList("10.0.0.7");
  EXPECT_EQ(again.keys, Keys{"SN-B"});
  EXPECT_EQ(again.locks, first.locks);
  // Keyless: "" then every other non-empty key in the lock map's order.
  EXPECT_EQ(registry.BuildList("unknown").keys, (Keys{"", "SN-A", "SN-B"}));
  // An empty serial number makes the name keyless again; the lock map keeps its entries.
  registry.Learn("P1", "");
  EXPECT_EQ(registry.BuildList("P1").keys, (Keys{"", "SN-A", "SN-B"}));
  EXPECT_EQ(registry.BuildList("10.0.0.7").keys, Keys{"SN-B"});
  // Names are exact: case matters.
  EXPECT_EQ(registry.BuildList("p2").keys, (Keys{"", "SN-A", "SN-B"}));
}

// Runs `a` and `b` on two threads, each holding its locks for 60 ms, and answers
// whether their holding times overlapped.
bool Overlap(PrinterLockRegistry& registry, const char* a, const char* b) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point start[2], end[2];
  auto run = [&](int i, const char* name) {
    auto list = registry.Acquire(name);
    start[i] = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    end[i] = Clock::now();
    PrinterLockRegistry::Release(list);
  };
  std::thread first(run, 0, a), second(run, 1, b);
  first.join();
  second.join();
  return start[0] < end[1] && start[1] < end[0];
}

TEST(PrinterLockRegistry, OperationsOverlapOnlyOnDifferentKnownPrinters) {
  PrinterLockRegistry registry;
  (void)registry.BuildList("first operation");  // makes the "" lock, as the first operation always does
  registry.Learn("P1", "SN1");
  registry.Learn("P2", "SN2");
  registry.Learn("P1-net", "SN1");
  (void)registry.BuildList("P1");
  (void)registry.BuildList("P2");
  EXPECT_TRUE(Overlap(registry, "P1", "P2"));
  EXPECT_FALSE(Overlap(registry, "P1", "P1-net"));  // one printer under two names
  EXPECT_FALSE(Overlap(registry, "P1", "keyless"));
  EXPECT_FALSE(Overlap(registry, "keyless", "P2"));
  EXPECT_FALSE(Overlap(registry, "keyless", "other keyless"));
}

TEST(PrinterLockRegistry, ManyThreadsNeverDeadlock) {
  PrinterLockRegistry registry;
  std::atomic<int> inside_sn1{0};
  std::atomic<bool> broken{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const char* name = (i + t) % 3 == 0 ? "keyless" : (i + t) % 3 == 1 ? "A" : "B";
        if (i == 50 && t == 0) registry.Learn("A", "SN1");
        if (i == 60 && t == 1) registry.Learn("B", "SN2");
        auto list = registry.Acquire(name);
        bool sn1 = std::find(list.keys.begin(), list.keys.end(), "SN1") != list.keys.end();
        if (sn1 && inside_sn1.fetch_add(1) != 0) broken = true;
        if (sn1) inside_sn1.fetch_sub(1);
        PrinterLockRegistry::Release(list);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(broken);
}

TEST(LogFormat, RecordsOptionalsListsAndTexts) {
  EXPECT_EQ(DebugValue(qvbidi_circulation_schedule_record_tag{7, 30, 1}),
            "qvbidi_circulation_schedule_record_tag { hours: 7, minutes: 30, type_: 1 }");
  EXPECT_EQ(DebugValue(qvbidi_humidify_schedule_record_tag{-1, 8, 0, 255, 59}),
            "qvbidi_humidify_schedule_record_tag { weekday: -1, start_hours: 8, start_minutes: 0, stop_hours: 255, "
            "stop_minutes: 59 }");
  struct Head {
    std::string log_size, digits_18_code, serial_number;
  };
  EXPECT_EQ(DebugPartsLog(Head{"12", "D\"18", ""}),
            "PartsLog { log_size: \"12\", digits_18_code: \"D\\\"18\", serial_number: \"\" }");
  EXPECT_EQ(DebugValue(std::vector<qvbidi_circulation_schedule_record_tag>{{1, 2, 2}}),
            "[qvbidi_circulation_schedule_record_tag { hours: 1, minutes: 2, type_: 2 }]");
  EXPECT_EQ(DebugValue(std::optional<int32_t>(3)), "Some(3)");
  EXPECT_EQ(DebugValue(std::optional<int32_t>()), "None");
  EXPECT_EQ(DebugValue(std::vector<std::string>{"a", "b"}), "[\"a\", \"b\"]");
  EXPECT_EQ(DebugValue(std::vector<int8_t>{-1, 2}), "[-1, 2]");
  EXPECT_EQ(DebugText("\xFF"), "\"\xEF\xBF\xBD\"") << "a malformed byte never leaks into the line";
}

TEST(LogFormat, Utf8AndCuts) {
  EXPECT_TRUE(IsUtf8("h\xC3\xA9te \xEF\xBF\xBD \xF0\x9F\x98\x80"));
  for (const char* bad : {"\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xE2\x82"}) {
    EXPECT_FALSE(IsUtf8(bad)) << bad;
  }
  EXPECT_EQ(CutAtCharacter("abc", 32), "abc");
  EXPECT_EQ(CutAtCharacter(std::string(30, 'a') + "\xE2\x82\xAC", 32), std::string(30, 'a'));
  EXPECT_EQ(CutAtCharacter(std::string(29, 'a') + "\xE2\x82\xAC" + "b", 32), std::string(29, 'a') + "\xE2\x82\xAC");
  EXPECT_EQ(CutAtCharacter(std::string(40, 'x'), 32), std::string(32, 'x'));
}

TEST(LogFormat, MaskedAddressIsStableAndNotTheAddress) {
  int block = 0;
  std::string a = MaskedAddress(&block);
  EXPECT_EQ(a, MaskedAddress(&block));
  EXPECT_EQ(a.rfind("0x", 0), 0u);
  char raw[32];
  std::snprintf(raw, sizeof raw, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&block)));
  EXPECT_NE(a, raw);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef", 2), std::string::npos);
}

}  // namespace
}  // namespace qv::node_bidi
