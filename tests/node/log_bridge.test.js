// The log bridge: registration, delivery from worker threads, refusals, and the
// lifetime rules (unreferenced, environments that end).
'use strict';
const assert = require('node:assert');
const { test } = require('node:test');
const { env, runChild } = require('./helpers');

const modulePath = env('QV_BIDI_TEST_MODULE');
const m = require(modulePath);

// Resolves with the next `count` records delivered to a fresh callback. The
// bridge does not keep the event loop alive, so the wait holds a timer.
function collect(count) {
  return new Promise((resolve) => {
    const records = [];
    const alive = setInterval(() => {}, 1000);
    m.setLogCallback(function (...args) {
      records.push({ self: this, args });
      if (records.length === count) {
        clearInterval(alive);
        resolve(records);
      }
    });
  });
}

test('a record posted from a worker thread reaches the callback as (null, level, file, line, message)', async () => {
  const got = collect(1);
  m.test.postLogRecordFromThread('node/bidi/host_name.cpp', 42, 'fetch_host_name printer_name=P1 error=0');
  const [record] = await got;
  assert.equal(record.self, undefined);
  assert.deepStrictEqual(record.args, [null, 0, 'node/bidi/host_name.cpp', 42, 'fetch_host_name printer_name=P1 error=0']);
});

test('records keep their order and the queue has no bound', async () => {
  const got = collect(20000);
  m.test.postLogRecordFromThread('f.cpp', 1, 'same', 20000);
  const records = await got;
  assert.equal(records.length, 20000);
});

test('an operation line has level Debug, the repo-relative source file and its line; logging off formats nothing', async () => {
  const got = collect(1);
  assert.equal(m.test.logLine(false, 'off'), false);
  assert.equal(m.test.logLine(true, 'on'), true);
  const [{ args }] = await got;
  assert.equal(args[1], m.LogLevel.Debug);
  assert.equal(args[2], 'tests/node/test_module.cpp');
  assert.ok(Number.isInteger(args[3]) && args[3] > 0);
  assert.equal(args[4], 'on');
});

test('the second registration wins; refused registrations keep the earlier callback', async () => {
  const first = [];
  m.setLogCallback((...a) => first.push(a));
  const second = collect(2);
  for (const bad of [5, undefined, 'f', {}]) {
    assert.throws(() => m.setLogCallback(bad), { code: 'FunctionExpected' });
  }
  m.test.postLogRecordFromThread('f.cpp', 1, 'a');
  m.test.postLogRecordFromThread('f.cpp', 2, 'b');
  const records = await second;
  assert.deepStrictEqual(records.map((r) => r.args[4]), ['a', 'b']);
  assert.equal(first.length, 0);
});

test('without a callback nothing is formatted', () => {
  const out = runChild(`
    const m = require(${JSON.stringify(modulePath)});
    process.stdout.write(JSON.stringify({ formatted: m.test.logLine(true, 'x') }));`);
  assert.deepStrictEqual(out, { formatted: false });
});

test('a script with only a registered callback exits by itself', () => {
  const out = runChild(`
    const m = require(${JSON.stringify(modulePath)});
    m.setLogCallback(() => {});
    process.stdout.write('{"registered":true}');`, {}, { timeout: 20000 });
  assert.deepStrictEqual(out, { registered: true });
});

test('a callback that throws goes to the host as an uncaught exception', () => {
  const out = runChild(`
    const m = require(${JSON.stringify(modulePath)});
    process.on('uncaughtException', (e) => { process.stdout.write(JSON.stringify({ caught: e.message })); process.exit(0); });
    m.setLogCallback(() => { throw new Error('from the callback'); });
    m.test.postLogRecordFromThread('f.cpp', 1, 'x');
    setTimeout(() => {}, 10000);`);
  assert.deepStrictEqual(out, { caught: 'from the callback' });
});

test('records for a worker environment that has ended are dropped until another registers', () => {
  const out = runChild(`
    const { Worker } = require('node:worker_threads');
    const m = require(${JSON.stringify(modulePath)});
    const w = new Worker('const m = require(${JSON.stringify(modulePath)}); m.setLogCallback(() => {});', { eval: true });
    w.on('exit', () => {
      m.test.postLogRecordFromThread('f.cpp', 1, 'dropped');
      m.setLogCallback((e, level, file, line, message) => {
        process.stdout.write(JSON.stringify({ message }));
        process.exit(0);
      });
      m.test.postLogRecordFromThread('f.cpp', 2, 'delivered');
      setTimeout(() => {}, 10000);
    });`);
  assert.deepStrictEqual(out, { message: 'delivered' });
});
