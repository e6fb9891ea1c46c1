// qv-node-script-printer: a network printer for the Node module's end-to-end
// tests, run as a program of its own on one loopback address: the bidirectional
// emulator on 48000 with the stateful printer behind it, and the control port on
// 48001. What it answers comes from a JSON script; every request it receives is
// appended to a JSON-lines file.
//
//   qv-node-script-printer ADDRESS SCRIPT.json RECEIVED.jsonl
//
// ADDRESS "auto" takes host 1 of a loopback block this process claims (so runs
// in parallel never collide); "ready <address>" names it.
// Script: {"answers": {"<item>": [{"id": <answer item>, "hex": "<payload>"}]},
//          "control": {"<command>": {"answer": <command>, "hex": "<payload>"}},
//          "blocks":  {"<block id>": {"attribute": 0, "hex": "<data>"}},
//          "versions": {"<component>": <version word>},
//          "delay_ms": <wait before every answer on 48000>,
//          "hold_file": <path>,  (then no answer on 48000 while that file is missing)
//          "split_every": <bytes>, "split_pause_ms": <ms>,  (answers on 48000 sent
//          in pieces of that size with that pause between them)
//          "generated_log": {"blocks": n, "size": s},  (the log, item 35, as n item-6
//          blocks of s bytes, byte k of block i being (7 i + k) mod 256, the last
//          block flagged)
//          "endless_log": {"filler": "zeros" | "other_stamp" | "blocks", "cap_mb": m}}
//          (every request answered with a log that never ends: zero bytes after the
//          start record, empty answers of another stamp, or blocks none the last;
//          up to m MiB; the bytes sent so far are journalled as {"port": 0, "sent": n})
// Numbers in keys are decimal. Received lines: {"port": 48000, "stamp": s,
// "items": [{"id": i, "hex": "<payload>"}]} and {"port": 48001, "command": c,
// "hex": "<payload>"}. "ready <address>" goes to standard output once both ports listen;
// SIGTERM or SIGINT ends it.
#include <sys/prctl.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qvemu/bidi_printer.h"
#include "qvemu/control_printer.h"
#include "qvemu/model_profiles.h"
#include "qvemu/printer_state.h"
#include "qvtest/loopback.h"

namespace {

using json = nlohmann::json;
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) out += {digits[b >> 4], digits[b & 15]};
  return out;
}

const json& Section(const json& script, const char* name) {
  static const json empty = json::object();
  auto it = script.find(name);
  return it != script.end() && it->is_object() ? *it : empty;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: qv-node-script-printer ADDRESS SCRIPT.json RECEIVED.jsonl\n");
    return 2;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the test that started it
  const std::string address = std::string(argv[1]) == "auto" ? qvtest::LoopbackAddress(1) : argv[1];
  std::ifstream in(argv[2]);
  const json script = json::parse(in, nullptr, false);
  if (!script.is_object()) {
    std::fprintf(stderr, "%s: not a JSON object\n", argv[2]);
    return 2;
  }

  qvemu::bidi::PrinterState state;
  for (const auto& [id, block] : Section(script, "blocks").items()) {
    state.SetBlock(static_cast<uint32_t>(std::stoul(id)), block.value("attribute", 0u),
                   FromHex(block.value("hex", "")));
  }
  for (const auto& [component, version] : Section(script, "versions").items()) {
    state.SetComponentVersion(static_cast<uint16_t>(std::stoul(component)), version.get<uint32_t>());
  }
  qvemu::bidi::BidiPrinter printer(address);
  printer.SetState(&state);
  qvemu::bidi::Shape shape;
  shape.delayMs = script.value("delay_ms", 0);
  shape.splitEvery = script.value("split_every", size_t{0});
  shape.splitPauseMs = script.value("split_pause_ms", shape.splitPauseMs);
  shape.holdFile = script.value("hold_file", std::string());
  if (shape.delayMs > 0 || shape.splitEvery > 0 || !shape.holdFile.empty()) printer.SetShape(shape);
  for (const auto& [item, answers] : Section(script, "answers").items()) {
    std::vector<qvemu::bidi::AnswerItem> items;
    for (const auto& a : answers) items.push_back({a.value("id", uint16_t{0}), FromHex(a.value("hex", ""))});
    printer.SetAnswer(static_cast<uint16_t>(std::stoul(item)), items);
  }
  if (auto generated = script.find("generated_log"); generated != script.end() && generated->is_object()) {
    const auto blocks = generated->value("blocks", uint32_t{0});
    std::vector<uint8_t> data(generated->value("size", size_t{0}));
    std::vector<qvemu::bidi::AnswerItem> items;
    items.reserve(blocks);
    for (uint32_t i = 0; i < blocks; ++i) {
      for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<uint8_t>(i * 7 + k);
      items.push_back(qvemu::bidi::LogBlockItem(0, i, data, i + 1 == blocks));
    }
    printer.SetAnswer(35, std::move(items));
  }
  // What the endless log has sent so far: journalled as {"port": 0, "sent": n}.
  auto endlessSent = std::make_shared<std::atomic<uint64_t>>(0);
  uint64_t shownSent = 0;
  if (auto endless = script.find("endless_log"); endless != script.end() && endless->is_object()) {
    using Filler = qvemu::bidi::EndlessLog::Filler;
    const std::string filler = endless->value("filler", std::string("blocks"));
    qvemu::bidi::EndlessLog log;
    log.filler = filler == "zeros" ? Filler::kZeros : filler == "other_stamp" ? Filler::kOtherStamp : Filler::kNone;
    log.cap = endless->value("cap_mb", uint64_t{64}) << 20;
    qvemu::bidi::ServeEndlessLog(printer, log, endlessSent);
  }
  qvemu::bidi::ControlPrinter control(address);
  for (const auto& [command, answer] : Section(script, "control").items()) {
    control.SetAnswer(
        static_cast<uint16_t>(std::stoul(command)),
        qvemu::bidi::ControlAnswer{answer.value("answer", uint16_t{0}), FromHex(answer.value("hex", ""))});
  }
  if (int rc = printer.Start(); rc != 0) {
    std::fprintf(stderr, "cannot listen on %s:48000 (error %d)\n", address.c_str(), rc);
    return 1;
  }
  if (int rc = control.Start(); rc != 0) {
    std::fprintf(stderr, "cannot listen on %s:48001 (error %d)\n", address.c_str(), rc);
    return 1;
  }
  std::printf("ready %s\n", address.c_str());
  std::fflush(stdout);

  std::ofstream received(argv[3], std::ios::app);
  size_t shown = 0, shownControl = 0;
  while (!g_stop) {
    printer.emulator().WaitForJobs(shown + 1, qvemu::Millis(20));
    const auto requests = printer.Requests();
    for (; shown < requests.size(); ++shown) {
      json items = json::array();
      for (const auto& item : requests[shown].items) items.push_back({{"id", item.id}, {"hex", Hex(item.payload)}});
      received << json{{"port", 48000}, {"stamp", requests[shown].stamp}, {"items", items}}.dump() << "\n";
    }
    const auto controls = control.Requests();
    for (; shownControl < controls.size(); ++shownControl) {
      received << json{{"port", 48001},
                       {"command", controls[shownControl].command},
                       {"hex", Hex(controls[shownControl].payload)}}
                      .dump()
               << "\n";
    }
    if (const uint64_t sent = endlessSent->load(); sent != shownSent) {
      shownSent = sent;
      received << json{{"port", 0}, {"sent", sent}}.dump() << "\n";
    }
    received.flush();
  }
  control.Stop();
  printer.Stop();
  return 0;
}
