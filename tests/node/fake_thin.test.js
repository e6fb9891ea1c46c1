// A library that lacks three of the bound names: only those entries fail (127).
'use strict';
const assert = require('node:assert');
const path = require('node:path');
const { test } = require('node:test');
const { env, tempDir, placeLibrary } = require('./helpers');

const m = require(env('QV_BIDI_TEST_MODULE'));

test('every entry binds except rows 2, 10 and 22, which record 127', () => {
  const dir = path.join(tempDir(), 'lib');
  placeLibrary(env('QV_FAKE_QVBIDI_THIN'), dir);
  m.setQvbidiOverwriteDll(false);
  m.setQvbidiDllOutputDir(dir);
  const outcome = m.test.loadQvbidiLibrary();
  assert.ok(outcome.ok, outcome.message);
  const failed = outcome.entries.map((e, row) => ({ row, ...e })).filter((e) => !e.bound);
  assert.deepStrictEqual(failed, [
    { row: 2, name: 'qvbidi_get_ieee1284_device_id', bound: false, error: 127 },
    { row: 10, name: 'qvbidi_fetch_hostname', bound: false, error: 127 },
    { row: 22, name: 'qvbidi_execute_carriage_speed_adjustment', bound: false, error: 127 },
  ]);
  assert.ok(outcome.entries.filter((e) => e.bound).every((e) => e.error === 0));
});
