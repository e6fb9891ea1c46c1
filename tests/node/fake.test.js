// The binding table over the fake library, placed with overwrite off (the host's
// explicit choice): every entry binds and calls reach the fake.
'use strict';
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { env, tempDir, readJournal, placeLibrary } = require('./helpers');

const dir = tempDir();
const journal = path.join(dir, 'journal.jsonl');
const script = path.join(dir, 'script.json');
fs.writeFileSync(script, JSON.stringify({ printers: { P9: { open_code: 1001 } } }));
process.env.QV_FAKE_QVBIDI_JOURNAL = journal;
process.env.QV_FAKE_QVBIDI_SCRIPT = script;
const m = require(env('QV_BIDI_TEST_MODULE'));

test('with overwrite off the fake is loaded as it stands and all 73 entries bind', () => {
  const libDir = path.join(dir, 'lib');
  placeLibrary(env('QV_FAKE_QVBIDI'), libDir);
  m.setQvbidiOverwriteDll(false);
  m.setQvbidiDllOutputDir(libDir);
  const outcome = m.test.loadQvbidiLibrary();
  assert.ok(outcome.ok, outcome.message);
  assert.equal(outcome.entries.length, 73);
  assert.deepStrictEqual(outcome.entries.filter((e) => !e.bound), []);
  assert.equal(outcome.entries[0].name, 'qvbidi_open_printer');
  assert.equal(outcome.entries[72].name, 'qvbidi_update_firmware_qvr800');
  assert.equal(fs.readFileSync(path.join(libDir, 'qvbidi.dll')).compare(fs.readFileSync(env('QV_FAKE_QVBIDI'))), 0);
  assert.deepStrictEqual(readJournal(journal).filter((l) => l.event === 'loaded').map((l) => l.pid), [process.pid]);
});

test('calls through the table reach the fake: open, then close with the handle or NULL', () => {
  assert.equal(m.test.openClose('P1'), 0);
  assert.equal(m.test.openClose('P9'), 1001);
  const calls = readJournal(journal).filter((l) => l.fn);
  assert.deepStrictEqual(calls.map((l) => [l.fn, l.args.printer_name ?? null, l.null_handle ?? null, l.code]), [
    ['qvbidi_open_printer', 'P1', null, 0],
    ['qvbidi_close_printer', null, false, 0],
    ['qvbidi_open_printer', 'P9', null, 1001],
    ['qvbidi_close_printer', null, true, 0],
  ]);
  for (const call of calls) assert.ok(call.end_ns >= call.start_ns && Number.isInteger(call.thread));
});
