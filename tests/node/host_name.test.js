// HostName over the fake library through the whole method frame: instance check
// and type tags, argument conversion, promises, the worker, printer locks, open and
// close, the log lines and the hold on `this`.
'use strict';
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const v8 = require('node:v8');
const vm = require('node:vm');
const { env, tempDir, readJournal, placeLibrary, runChild } = require('./helpers');

v8.setFlagsFromString('--expose-gc');
const gc = vm.runInNewContext('gc');

const dir = tempDir();
const journal = path.join(dir, 'journal.jsonl');
const scriptFile = path.join(dir, 'script.json');
const libDir = path.join(dir, 'lib');
placeLibrary(env('QV_FAKE_QVBIDI'), libDir);
placeLibrary(env('QV_FAKE_QVBIDI_THIN'), path.join(dir, 'thin'));
process.env.QV_FAKE_QVBIDI_JOURNAL = journal;
process.env.QV_FAKE_QVBIDI_SCRIPT = scriptFile;
const m = require(env('QV_BIDI_TEST_MODULE'));
m.setQvbidiOverwriteDll(false);
m.setQvbidiDllOutputDir(libDir);

function script(functions = {}, printers = { P9: { open_code: 1001 } }) {
  fs.writeFileSync(scriptFile, JSON.stringify({ functions, printers }));
}
// The library calls made since the last call of `calls()`.
let seen = 0;
function calls() {
  const lines = readJournal(journal).filter((l) => l.fn);
  const fresh = lines.slice(seen);
  seen = lines.length;
  return fresh;
}
const names = (lines) => lines.map((l) => l.fn);
// The next `n` log records.
function logs(n) {
  const got = [];
  return new Promise((resolve) => {
    m.setLogCallback((...args) => {
      got.push(args);
      if (got.length === n) resolve(got);
    });
  });
}

test('class shape: strict boolean constructor, methods in order, writable, enumerable, configurable', () => {
  assert.deepStrictEqual(Object.getOwnPropertyNames(m.HostName.prototype), ['constructor', 'fetchHostName', 'updateHostName']);
  for (const name of ['fetchHostName', 'updateHostName']) {
    const d = Object.getOwnPropertyDescriptor(m.HostName.prototype, name);
    assert.deepStrictEqual([d.writable, d.enumerable, d.configurable], [true, true, true]);
  }
  for (const bad of [1, 'true', undefined]) assert.throws(() => new m.HostName(bad), { code: 'BooleanExpected' });
});

test('fetch resolves [0, name] and logs the code before the host name; a failed update logs the code last', async () => {
  calls();
  script({ qvbidi_fetch_hostname: { text: 'printer-01' }, qvbidi_update_hostname: { code: 1003 } });
  const h = new m.HostName(true);
  let got = logs(1);
  assert.deepStrictEqual(await h.fetchHostName('P1'), [0, 'printer-01']);
  const [[err, level, file, line, message]] = await got;
  assert.deepStrictEqual([err, level, file, message],
    [null, 0, 'node/bidi/host_name.cpp', 'fetch_host_name printer_name=P1 error=0 host_name=printer-01']);
  assert.ok(Number.isInteger(line) && line > 0);
  got = logs(1);
  assert.strictEqual(await h.updateHostName('P1', 'printer-01'), 1003);
  assert.equal((await got)[0][4], 'update_host_name printer_name=P1 host_name=printer-01 error=1003');
  assert.deepStrictEqual(names(calls()), ['qvbidi_open_printer', 'qvbidi_fetch_hostname', 'qvbidi_free_string',
    'qvbidi_close_printer', 'qvbidi_open_printer', 'qvbidi_update_hostname', 'qvbidi_close_printer']);
});

test('an open failure: open, close(NULL), nothing else; resolves with the code and logs it', async () => {
  calls();
  script();
  const h = new m.HostName(true);
  const got = logs(2);
  assert.deepStrictEqual(await h.fetchHostName('P9'), [1001, '']);
  assert.strictEqual(await h.updateHostName('P9', 'a\0b'), 1001);  // the new name is never converted
  const lines = calls();
  assert.deepStrictEqual(lines.map((l) => [l.fn, l.null_handle ?? null]), [
    ['qvbidi_open_printer', null], ['qvbidi_close_printer', true],
    ['qvbidi_open_printer', null], ['qvbidi_close_printer', true]]);
  assert.deepStrictEqual((await got).map((a) => a[4]), [
    'fetch_host_name printer_name=P9 error=1001 host_name=',
    'update_host_name printer_name=P9 host_name=a\0b error=1001']);
});

test('frame failures reject; the library sees nothing it cannot use', async () => {
  const h = new m.HostName(false);
  calls();
  script();
  await assert.rejects(h.fetchHostName('P\0'), /U\+0000/);
  assert.deepStrictEqual(calls(), []);
  await assert.rejects(h.updateHostName('P1', 'a\0b'), /U\+0000/);
  assert.deepStrictEqual(names(calls()), ['qvbidi_open_printer', 'qvbidi_close_printer']);
  script({ qvbidi_fetch_hostname: { text_hex: '70ff31' } });
  await assert.rejects(h.fetchHostName('P1'), { message: /not valid UTF-8/ });
  const lines = calls();
  assert.deepStrictEqual(names(lines), ['qvbidi_open_printer', 'qvbidi_fetch_hostname', 'qvbidi_free_string', 'qvbidi_close_printer']);
  assert.equal(lines[2].args.null_pointer, false);
  // A library failure still hands the pointer back.
  script({ qvbidi_fetch_hostname: { code: 1003 } });
  assert.deepStrictEqual(await h.fetchHostName('P1'), [1003, '']);
  assert.deepStrictEqual(names(calls()), ['qvbidi_open_printer', 'qvbidi_fetch_hostname', 'qvbidi_free_string', 'qvbidi_close_printer']);
});

test('wrong this or arguments throw at once: no promise, no call', () => {
  calls();
  const h = new m.HostName(false);
  for (const self of [{}, new m.test.FrameProbe(false)]) {
    assert.throws(() => m.HostName.prototype.fetchHostName.call(self, 'P1'), (e) =>
      e.message === 'Failed to unwrap exclusive reference of `HostName` type from napi value' && e.code === 'InvalidArg');
  }
  assert.throws(() => m.test.FrameProbe.prototype.deliver.call(h, 'code'), { message: /`FrameProbe`/ });
  assert.throws(() => h.fetchHostName(5), { code: 'StringExpected' });
  assert.throws(() => h.updateHostName('P1'), { code: 'StringExpected' });
  assert.deepStrictEqual(calls(), []);
});

test('host names: passed cut at a character boundary within 32 bytes, logged as given', async () => {
  script();
  const h = new m.HostName(true);
  const forty = 'abcdefghij'.repeat(4);
  const split = 'a'.repeat(30) + '\u20ac';  // bytes 31..33: the 32nd falls inside the character
  const cases = [[forty, forty.slice(0, 32)], [split, 'a'.repeat(30)], ['', ''], ['h\u00e9te', 'h\u00e9te']];
  for (const [given, passed] of cases) {
    calls();
    const got = logs(1);
    assert.strictEqual(await h.updateHostName('P1', given), 0);
    assert.equal(calls().find((l) => l.fn === 'qvbidi_update_hostname').args.host_name, passed);
    assert.equal((await got)[0][4], `update_host_name printer_name=P1 host_name=${given} error=0`);
  }
});

test('the hold keeps an unreferenced instance alive until its promise settles, rejections included', async () => {
  script({ qvbidi_fetch_hostname: { text: 'slow', delay_ms: 300 } });
  let collected = 0;
  const registry = new FinalizationRegistry(() => { collected += 1; });
  const pending = (() => {
    const h = new m.HostName(false);
    registry.register(h, 'h');
    return h.fetchHostName('P1');
  })();
  gc();
  await new Promise((r) => setTimeout(r, 50));
  gc();
  assert.deepStrictEqual(await pending, [0, 'slow']);
  const rejected = (() => {
    const p = new m.test.FrameProbe(false);
    registry.register(p, 'p');
    return p.fail('boom');
  })();
  await assert.rejects(rejected, { message: 'boom' });
  for (let i = 0; i < 20 && collected < 2; i++) {
    gc();
    await new Promise((r) => setTimeout(r, 20));
  }
  assert.equal(collected, 2);
});

test('with a library that lacks qvbidi_fetch_hostname: fetch rejects, close still called; update works', () => {
  const out = runChild(`
    const m = require(process.env.QV_BIDI_TEST_MODULE);
    m.setQvbidiOverwriteDll(false);
    m.setQvbidiDllOutputDir(${JSON.stringify(path.join(dir, 'thin'))});
    const h = new m.HostName(false);
    (async () => {
      let message = null;
      try { await h.fetchHostName('P1'); } catch (e) { message = e.message; }
      const code = await h.updateHostName('P1', 'n');
      console.log(JSON.stringify({ message, code }));
    })();`, { QV_FAKE_QVBIDI_JOURNAL: path.join(dir, 'thin.jsonl') });
  assert.deepStrictEqual(out, { message: 'Expected function, got error.', code: 0 });
  assert.deepStrictEqual(names(readJournal(path.join(dir, 'thin.jsonl')).filter((l) => l.fn)), [
    'qvbidi_open_printer', 'qvbidi_close_printer', 'qvbidi_open_printer', 'qvbidi_update_hostname', 'qvbidi_close_printer']);
});

test('operations wait for printer locks on the module\'s own workers: the host\'s thread pool stays free', async () => {
  script({ qvbidi_fetch_hostname: { text: 'x', delay_ms: 300 } });
  const h = new m.HostName(false);
  const order = [];
  // Six operations on one keyless name run one after another (the "" lock) and
  // block their workers; file reads on the host's pool of 4 must not wait for them.
  // Were the operations on that pool, its four threads would hold four of them
  // (one running, three waiting for the lock), and no read could finish before
  // three operations had ended. A busy machine may delay the reads, so the test
  // allows up to two operations to end first.
  const ops = Array.from({ length: 6 }, () => h.fetchHostName('P1').then(() => order.push('op')));
  const reads = Array.from({ length: 8 }, () => fs.promises.readFile(scriptFile).then(() => order.push('read')));
  await Promise.all([...ops, ...reads]);
  assert.equal(order.length, 14);
  const opsBeforeLastRead = order.slice(0, order.lastIndexOf('read')).filter((e) => e === 'op').length;
  assert.ok(opsBeforeLastRead <= 2, `operations ended before the last read: ${order.join(' ')}`);
});

test('a library that cannot be deployed rejects with its message and releases the locks', () => {
  script({ qvbidi_fetch_hostname: { text: 'ready' } });
  const out = runChild(`
    const m = require(process.env.QV_BIDI_TEST_MODULE);
    const h = new m.HostName(false);
    (async () => {
      const messages = [];
      for (let i = 0; i < 2; i++) {
        try { await h.fetchHostName('P1'); } catch (e) { messages.push(e.message); }
      }
      m.setQvbidiOverwriteDll(false);
      m.setQvbidiDllOutputDir(${JSON.stringify(libDir)});
      const after = await h.fetchHostName('P1');
      console.log(JSON.stringify({ messages, after }));
    })();`, { QV_FAKE_QVBIDI_JOURNAL: path.join(dir, 'undeployed.jsonl') });
  assert.deepStrictEqual(out, { messages: ['output dir has not been set.', 'output dir has not been set.'], after: [0, 'ready'] });
});

test('operations on names not learned yet never overlap: each holds the "" lock for its whole connection', async () => {
  script({ qvbidi_fetch_hostname: { text: 'x', delay_ms: 80 } });
  calls();
  const h = new m.HostName(false);
  await Promise.all([h.fetchHostName('A'), h.fetchHostName('B'), h.fetchHostName('C')]);
  const lines = calls();
  // Each connection (open .. close) ends before the next one opens.
  const spans = [];
  for (const l of lines) {
    if (l.fn === 'qvbidi_open_printer') spans.push({ start: BigInt(l.start_ns) });
    if (l.fn === 'qvbidi_close_printer') spans[spans.length - 1].end = BigInt(l.end_ns);
  }
  assert.equal(spans.length, 3);
  assert.deepStrictEqual(names(lines), Array(3).fill(['qvbidi_open_printer', 'qvbidi_fetch_hostname',
    'qvbidi_free_string', 'qvbidi_close_printer']).flat());
  for (let i = 1; i < spans.length; i++) assert.ok(spans[i].start >= spans[i - 1].end);
});
