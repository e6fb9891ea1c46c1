// Log over the fake library: chunks into a file, a listener or memory; the
// decoded entries and batches; the parts-log head and log lines; the file
// registry (folders made, files cut, one whole log per file when two fetches
// name one path, bare names in the current folder).
'use strict';
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { fakeSession, overlap } = require('./fake_session');
const { runChild } = require('./helpers');

const { m, dir, script, calls, logs, names } = fakeSession();

// One entry's bytes as hex: separator, base time, offset 0, properties length,
// kind/level byte, code, properties.
function entry(base, byte7, code, props = '') {
  const b = Buffer.alloc(16);
  b.write('EdGe', 0, 'latin1');
  b.writeUInt32BE(base, 4);
  b.writeUInt16BE(props.length / 2, 9);  // bytes 5-6 of the entry: offset 0, length
  b[11] = byte7;
  b.writeUInt32BE(code, 12);
  return b.toString('hex') + props;
}
const chunks = [entry(1, 0x1A, 0xABCD, '010203'), '', entry(1, 0x0C, 2).slice(0, 10), entry(1, 0x0C, 2).slice(10) + entry(9, 0xFF, 3, 'ff')];
const whole = Buffer.from(chunks.join(''), 'hex');
const expected = [
  { timestamp: '2000-01-01T00:00:01Z', index: 0, kind: 3, level: 'middle_error', code: '0x0000ABCD', properties: 'AQID' },
  { timestamp: '2000-01-01T00:00:01Z', index: 1, kind: 1, level: 'event1', code: '0x00000002', properties: '' },
  { timestamp: '2000-01-01T00:00:09Z', index: 0, kind: 31, level: 'unknown7', code: '0x00000003', properties: '/w==' },
];
const head = { log_size: 123, digits_18_code: 'D', serial_number: 'S' };
const partsFunctions = ['qvbidi_fetch_parts_log', 'qvbidi_fetch_parts_log_common', 'qvbidictrl_fetch_parts_log'];

test('class shape: the eight methods in order; the listener is a function, undefined or null', () => {
  assert.deepStrictEqual(Object.getOwnPropertyNames(m.Log.prototype), ['constructor', 'fetchLog', 'fetchLogWithSplitLogs',
    'fetchPartsLog', 'fetchPartsLogCommon', 'fetchPartsLogCommonWithSplitLogs', 'fetchPartsLogViaNetworkControlPort',
    'fetchPartsLogViaNetworkControlPortWithSplitLogs', 'fetchPartsLogWithSplitLogs']);
  for (const listener of [undefined, null, () => {}]) new m.Log(false, listener);
  new m.Log(true);
  for (const bad of [5, 'f', {}]) assert.throws(() => new m.Log(false, bad), { code: 'FunctionExpected' });
  assert.throws(() => new m.Log(1), { code: 'BooleanExpected' });
});

test('fetchLog into memory and a file: folders made, an existing file cut, entries decoded in property order', async () => {
  script({ qvbidi_fetch_log: { chunks } });
  const file = path.join(dir, 'a', 'b', 'c.log');
  const lg = new m.Log(true);
  let got = logs(1);
  const [code, entries] = await lg.fetchLog('P1', file);
  assert.equal(code, 0);
  assert.deepStrictEqual(entries, expected);
  assert.deepStrictEqual(Object.keys(entries[0]), ['timestamp', 'index', 'kind', 'level', 'code', 'properties']);
  assert.deepStrictEqual(fs.readFileSync(file), whole);
  assert.deepStrictEqual(await got, ['fetch_log printer_name=P1 error=0']);
  fs.writeFileSync(file, 'x'.repeat(5000));
  await lg.fetchLog('P1', file);
  assert.deepStrictEqual(fs.readFileSync(file), whole, 'cut to length 0 first');
  for (const none of [undefined, null]) assert.deepStrictEqual(await lg.fetchLog('P1', none), [0, expected]);
  // A failure after some chunks: what arrived is decoded, the file holds it too.
  script({ qvbidi_fetch_log: { chunks: chunks.slice(0, 1), code: 1003 } });
  assert.deepStrictEqual(await lg.fetchLog('P1', file), [1003, expected.slice(0, 1)]);
  assert.deepStrictEqual(fs.readFileSync(file), Buffer.from(chunks[0], 'hex'));
  // An unopenable printer: [code, null], the named file exists and is empty.
  got = logs(1);
  const empty = path.join(dir, 'x', 'empty.log');
  assert.deepStrictEqual(await lg.fetchLog('P9', empty), [1001, null]);
  assert.equal(fs.readFileSync(empty).length, 0);
  assert.deepStrictEqual(await got, ['fetch_log printer_name=P9 error=1001']);
  assert.deepStrictEqual(await lg.fetchLogWithSplitLogs('P9', 'c', 100), [1001, []]);
  assert.deepStrictEqual(await lg.fetchPartsLog('P9', 0, 0), [1001, null, null]);
  assert.deepStrictEqual(await lg.fetchPartsLogWithSplitLogs('P9', 0, 0, 'c', 100), [1001, [], null]);
  // A path whose folder cannot be made: no file output, the fetch unchanged.
  fs.writeFileSync(path.join(dir, 'plain'), '');
  script({ qvbidi_fetch_log: { chunks } });
  assert.deepStrictEqual(await lg.fetchLog('P1', path.join(dir, 'plain', 'sub', 'c.log')), [0, expected]);
});

test('a log file on a full disk rejects the fetch: the file does not hold the log', async () => {
  script({ qvbidi_fetch_log: { chunks } });
  await assert.rejects(new m.Log(false).fetchLog('P1', '/dev/full'), /cannot write the log file \/dev\/full/);
  // The registration ended: the next fetch to a good file works.
  const file = path.join(dir, 'after-full.log');
  assert.deepStrictEqual(await new m.Log(false).fetchLog('P1', file), [0, expected]);
  assert.deepStrictEqual(fs.readFileSync(file), whole);
});

test('a named pipe nobody reads is no log file: the fetch resolves without it and the pipe stays', { timeout: 20000 }, async () => {
  script({ qvbidi_fetch_log: { chunks } });
  const fifo = path.join(dir, 'unread.fifo');
  require('node:child_process').execFileSync('mkfifo', [fifo]);
  assert.deepStrictEqual(await new m.Log(false).fetchLog('P1', fifo), [0, expected]);
  assert.ok(fs.lstatSync(fifo).isFIFO());
});

test('a bare file name is a file in the current folder', async () => {
  script({ qvbidi_fetch_log: { chunks } });
  const cwd = process.cwd();
  const here = path.join(dir, 'here');
  fs.mkdirSync(here);
  process.chdir(here);
  try {
    await new m.Log(false).fetchLog('P1', 'bare.log');
  } finally {
    process.chdir(cwd);
  }
  assert.deepStrictEqual(fs.readFileSync(path.join(here, 'bare.log')), whole);
});

test('a listener gets one Buffer per non-empty chunk and nothing is buffered; the file still gets every chunk', async () => {
  script({ qvbidi_fetch_log: { chunks } }, {});
  const got = [];
  const lg = new m.Log(false, (...args) => got.push(args));
  const file = path.join(dir, 'listened.log');
  assert.deepStrictEqual(await lg.fetchLog('P1', file), [0, null]);
  while (got.length < 3) await new Promise((resolve) => setImmediate(resolve));
  assert.deepStrictEqual(got.map(([err, printer, b]) => [err, printer, Buffer.isBuffer(b), b.toString('hex')]),
    chunks.filter(Boolean).map((c) => [null, 'P1', true, c]));
  assert.deepStrictEqual(fs.readFileSync(file), whole);
  assert.deepStrictEqual(await lg.fetchLogWithSplitLogs('P1', 'c', 100000), [0, []]);
  for (const fn of partsFunctions) script({ [fn]: { chunks, text: JSON.stringify(head) } });
  script(Object.fromEntries(partsFunctions.map((fn) => [fn, { chunks, text: JSON.stringify(head) }])));
  assert.deepStrictEqual(await lg.fetchPartsLogWithSplitLogs('P1', 0, 0, 'c', 100000), [0, [], null]);
  assert.deepStrictEqual(await lg.fetchPartsLogCommon('P1', 0, 0), [0, null, { logSize: '123', digits18Code: 'D', serialNumber: 'S' }]);
});

// Until the worker has spilled to the temporary file or met its fault (the
// counters past `since`): the listener holds its first chunk that long, so the
// 32 MiB budget is full whatever the machine's load. Bounded, only so that a
// worker that never spills fails the test rather than hangs it.
function holdUntil(m, since, what) {
  const until = Date.now() + 60000;
  while (m.test.spillCounters()[what] <= since[what]) {
    if (Date.now() > until) throw new Error(`the worker never reached the temporary file (${what})`);
  }
}

// 64 MiB to a listener that holds its first chunk until the worker has gone
// past the 32 MiB budget to the temporary file, whose writes or read-backs
// fail. The fetch rejects, the listener gets a prefix of the log (no more than
// the budget held) and nothing after it.
test('a failed write or read-back of the listener\'s temporary file rejects the fetch', async () => {
  const count = 1024;
  script({ qvbidi_fetch_log: { generated_chunks: { count, size: 65536 } } }, {});
  for (const [fault, message] of [['write', /^cannot keep the log chunks for the listener in a temporary file: /],
    ['read', /^cannot read back the log chunks kept for the listener: /]]) {
    let chunks = 0;
    let afterSettle = 0;
    let settled = false;
    const since = m.test.spillCounters();
    if (fault === 'write') m.test.setSpillFault('write');
    const lg = new m.Log(false, (e, printer, b) => {
      assert.ok(b.length === 65536 && b.every((x) => x === 0x5a));
      if (settled) afterSettle += 1;
      if (chunks++ === 0) {
        if (fault === 'read') m.test.setSpillFault('read');
        // The write fails at the first spill; a read-back only once something was spilled.
        holdUntil(m, since, fault === 'write' ? 'faults' : 'written');
      }
    });
    try {
      await assert.rejects(lg.fetchLog('P1'), (e) => message.test(e.message));
    } finally {
      m.test.setSpillFault('none');
    }
    settled = true;
    await new Promise((resolve) => setTimeout(resolve, 50));
    assert.ok(chunks > 0 && chunks <= count / 2, `${fault}: ${chunks} chunks`);
    assert.strictEqual(afterSettle, 0);
  }
  // The next fetch spills and reads back as before.
  let chunks = 0;
  const since = m.test.spillCounters();
  const lg = new m.Log(false, () => {
    if (chunks++ === 0) holdUntil(m, since, 'written');
  });
  assert.deepStrictEqual(await lg.fetchLog('P1'), [0, null]);
  assert.strictEqual(chunks, count);
});

test('parts logs: the three sources, the json line, the final line with the head, the split forms', async () => {
  const lg = new m.Log(true);
  const forms = [['fetchPartsLog', 'fetchPartsLogWithSplitLogs', 'qvbidi_fetch_parts_log', 'fetch_parts_log'],
    ['fetchPartsLogCommon', 'fetchPartsLogCommonWithSplitLogs', 'qvbidi_fetch_parts_log_common', 'fetch_parts_log_common'],
    ['fetchPartsLogViaNetworkControlPort', 'fetchPartsLogViaNetworkControlPortWithSplitLogs', 'qvbidictrl_fetch_parts_log',
      'fetch_parts_log_via_network_control_port']];
  const jsHead = { logSize: '123', digits18Code: 'D', serialNumber: 'S' };
  for (const [plain, split, fn, operation] of forms) {
    script({ [fn]: { chunks, text: '{"serial_number":"S","log_size":123,"digits_18_code":"D"}' } });
    calls();
    const got = logs(2);
    assert.deepStrictEqual(await lg[plain]('P1', 4294967295, 7), [0, expected, jsHead]);
    const lines = calls();
    assert.deepStrictEqual(names(lines), ['qvbidi_open_printer', fn, 'qvbidi_free_string', 'qvbidi_close_printer']);
    assert.deepStrictEqual([lines[1].args.specified_time, lines[1].args.size], [4294967295, 7]);
    assert.deepStrictEqual(await got, [`${operation} json={"digits_18_code":"D","log_size":123,"serial_number":"S"}`,
      `${operation} printer_name=P1 specified_time=4294967295 size=7 error=0 parts_log=Some(PartsLog { log_size: "123", digits_18_code: "D", serial_number: "S" })`]);
    const [code, batches, h] = await lg[split]('P1', 0, 0, 'id"1', 1000000);
    assert.deepStrictEqual([code, h], [0, jsHead]);
    assert.equal(batches.length, 1);
    const [text, time] = batches[0];
    assert.deepStrictEqual(JSON.parse(text), { client_id: 'id"1', logs: expected.map((e) => Object.fromEntries(Object.entries(e).sort())) });
    assert.equal(time, 946684809);
    assert.equal(text, JSON.stringify(JSON.parse(text)));  // compact
    assert.equal((await lg[split]('P1', 0, 0, 'c', 0))[1].length, 3, 'maximum 0: one batch per entry');
  }
  // Code 0 with no log bytes; a head that does not read; a failure.
  script({ qvbidi_fetch_parts_log: { text: JSON.stringify(head) } });
  assert.deepStrictEqual(await lg.fetchPartsLog('P1', 0, 0), [0, null, jsHead]);
  assert.deepStrictEqual(await lg.fetchPartsLogWithSplitLogs('P1', 0, 0, 'c', 100), [0, [], null]);
  script({ qvbidi_fetch_parts_log: { chunks, text: '{"log_size":-1,"digits_18_code":"D","serial_number":"S"}' } });
  let got = logs(2);
  assert.deepStrictEqual(await lg.fetchPartsLog('P1', 0, 0), [0, expected, null]);
  assert.match((await got)[1], / parts_log=None$/);
  script({ qvbidi_fetch_parts_log: { chunks, text_hex: '7b22ff' } });
  got = logs(1);
  assert.deepStrictEqual(await lg.fetchPartsLog('P1', 0, 0), [0, expected, null]);
  assert.match((await got)[0], /^fetch_parts_log printer_name=P1 .* parts_log=None$/);
  script({ qvbidi_fetch_parts_log: { chunks, code: 1003, text: JSON.stringify(head) } });
  calls();
  assert.deepStrictEqual(await lg.fetchPartsLog('P1', 0, 0), [1003, expected, null]);
  assert.ok(names(calls()).includes('qvbidi_free_string'));
});

test('two fetches naming one path: the second waits, the file holds one whole log, never a mix', async () => {
  // Different learned printers, so only the file can keep them apart.
  const pi = new m.PrinterInformation(false);
  for (const [name, serial] of [['L1', 'SN1'], ['L2', 'SN2']]) {
    script({ qvbidi_fetch_identifiers: { text: JSON.stringify({ serial_number: serial }) } });
    await pi.fetchIdentifiers(name);
  }
  script({ qvbidi_fetch_log: { chunks, delay_ms: 200 }, qvbidi_fetch_parts_log: { chunks, delay_ms: 200 } });
  calls();
  const lg = new m.Log(false);
  const file = path.join(dir, 'shared.log');
  const [a, b, parts] = await Promise.all([lg.fetchLog('L1', file), lg.fetchLog('L2', file), lg.fetchPartsLog('L2', 0, 0)]);
  assert.deepStrictEqual([a, b], [[0, expected], [0, expected]]);
  assert.deepStrictEqual(parts[1], expected);
  assert.deepStrictEqual(fs.readFileSync(file), whole);
  const fetches = calls().filter((l) => l.fn === 'qvbidi_fetch_log');
  assert.equal(fetches.length, 2);
  assert.ok(!overlap(fetches[0], fetches[1]), 'the second fetch waited for the first');
});

test('a throwing listener reaches the host as an uncaught exception while the fetch goes on', () => {
  const out = runChild(`
    const { fakeSession } = require(${JSON.stringify(path.join(__dirname, 'fake_session.js'))});
    const { m, script } = fakeSession();
    script({ qvbidi_fetch_log: { chunks: ['00', '01', '02'] } });
    const seen = [];
    process.on('uncaughtException', (e) => seen.push(e.message));
    let calls = 0;
    new m.Log(false, () => { calls += 1; throw new Error('listener ' + calls); })
      .fetchLog('P1').then((r) => setTimeout(() => console.log(JSON.stringify({ r, seen, calls })), 50));
  `);
  assert.deepStrictEqual(out, { r: [0, null], seen: ['listener 1', 'listener 2', 'listener 3'], calls: 3 });
});

// Without a usable temporary folder a worker past the memory budget waits for
// its listener, holding its printer's lock. That printer's later calls wait in
// its lane, not on pool workers, and the waiting worker leaves its place: a
// call on another printer runs while the listener still holds its first
// chunk (the listener keeps the JavaScript thread until the library has run
// that call, or a generous hang guard passes).
test('no temporary folder and a slow listener: another printer\'s call runs while the listener holds the first', () => {
  const out = runChild(`
    const path = require('node:path');
    const { fakeSession } = require(${JSON.stringify(path.join(__dirname, 'fake_session.js'))});
    const { m, dir, script, calls } = fakeSession();
    const pause = new Int32Array(new SharedArrayBuffer(4));
    (async () => {
      // Two printers with serial numbers of their own, so their calls take different locks.
      const status = new m.LiveStatus(false);
      for (const [printer, serial] of [['P1', 'S1'], ['P2', 'S2']]) {
        script({ qvbidi_fetch_live_status_qvr800: { text: JSON.stringify({ serial_number: serial }) } });
        await status.fetchLiveStatusQvr800(printer);
      }
      script({ qvbidi_fetch_log: { generated_chunks: { count: 1024, size: 65536 } },
               qvbidi_fetch_live_status_qvr800: { text: '{}' } });
      process.env.TMPDIR = path.join(dir, 'missing');
      calls();
      const order = [];
      let chunks = 0;
      const polls = [];
      const lg = new m.Log(false, () => {
        if (chunks++ > 0) return;
        // Polls of the listener's printer, more than the pool has workers, then the other printer.
        for (let i = 0; i < 40; i += 1) polls.push(status.fetchLiveStatusQvr800('P1'));
        const other = status.fetchLiveStatusQvr800('P2').then((r) => order.push('P2 settled') && r);
        polls.push(other);
        const guard = Date.now() + 30000;
        let seen = [];
        while (Date.now() < guard) {
          seen = seen.concat(calls());
          if (seen.some((l) => l.fn === 'qvbidi_fetch_live_status_qvr800' && l.printer === 'P2')) break;
          Atomics.wait(pause, 0, 0, 10);
        }
        order.push(seen.some((l) => l.printer === 'P2') ? 'P2 ran' : 'P2 never ran');
        order.push('listener returned');
      });
      const result = await lg.fetchLog('P1');
      order.push('log settled');
      const answers = await Promise.all(polls);
      console.log(JSON.stringify({ result, chunks, order, answers: answers.map((a) => a[0]) }));
    })();
  `, {}, { timeout: 90000 });
  assert.deepStrictEqual(out.result, [0, null]);
  assert.strictEqual(out.chunks, 1024);
  assert.deepStrictEqual(out.order.slice(0, 2), ['P2 ran', 'listener returned']);
  assert.ok(out.order.includes('P2 settled') && out.order.includes('log settled'), out.order.join(', '));
  assert.deepStrictEqual(out.answers, new Array(41).fill(0));
});

// A listener slower than the printer: the backlog drains a turn at a time and
// the host's timers run between the turns. Counted in timer ticks between the
// first and the last chunk, not in milliseconds.
test('a backlog drains a turn at a time: the host\'s timers tick between its chunks', async () => {
  const count = 5000;
  script({ qvbidi_fetch_log: { generated_chunks: { count, size: 100 } } }, {});
  let ticks = 0;
  const timer = setInterval(() => { ticks += 1; }, 1);
  const seen = [];  // the tick count at each chunk
  const lg = new m.Log(false, () => {
    seen.push(ticks);
    const until = performance.now() + 0.2;
    while (performance.now() < until);
  });
  try {
    assert.deepStrictEqual(await lg.fetchLog('P1'), [0, null]);
  } finally {
    clearInterval(timer);
  }
  assert.strictEqual(seen.length, count);
  const interleaved = seen[count - 1] - seen[0];
  assert.ok(interleaved >= 20, `the timer ticked ${interleaved} times while ${count} chunks were delivered`);
});

// A host's natural wrapper keeps its Log and the Log's listener refers back to
// the wrapper: the cycle is collected like any other once the host drops the
// wrapper, with all its listener holds, also after a fetch went through it.
// While a fetch runs the call holds its Log, and the Log its listener.
test('a dropped Log whose listener refers back to it is collected with what its listener holds', () => {
  const out = runChild(`
    const { fakeSession } = require(${JSON.stringify(path.join(__dirname, 'fake_session.js'))});
    const { m, script } = fakeSession();
    require('node:v8').setFlagsFromString('--expose-gc');
    const gc = require('node:vm').runInNewContext('gc');
    script({ qvbidi_fetch_log: { chunks: ['00', '01'] } }, {});
    let collected = 0;
    const registry = new FinalizationRegistry(() => { collected += 1; });
    class Wrapper {
      constructor() {
        this.chunks = [Buffer.alloc(1 << 20, 1)];  // a MiB the listener keeps
        this.log = new m.Log(false, (e, label, chunk) => this.chunks.push(chunk));
      }
    }
    (async () => {
      const fetched = [];
      for (let i = 0; i < 40; i += 1) {
        const w = new Wrapper();
        registry.register(w, i);
        if (i % 10 === 0) fetched.push(await w.log.fetchLog('P1').then((r) => [r, w.chunks.length]));
      }
      // A Log whose fetch is still running is not collected under it.
      script({ qvbidi_fetch_log: { chunks: ['02', '03'], delay_ms: 300 } }, {});
      let running = new Wrapper();
      const pending = running.log.fetchLog('P1');
      const kept = new WeakRef(running);
      running = null;
      for (let round = 0; round < 20 && collected < 40; round += 1) {
        await new Promise((r) => setTimeout(r, 10));
        gc();
      }
      const whileRunning = kept.deref() !== undefined;
      const last = await pending;
      console.log(JSON.stringify({ collected, fetched, whileRunning, last }));
    })();
  `, {}, { timeout: 60000 });
  assert.deepStrictEqual(out.fetched, new Array(4).fill([[0, null], 3]));
  assert.strictEqual(out.collected, 40, `${out.collected} of 40 dropped wrappers collected`);
  assert.strictEqual(out.whileRunning, true);
  assert.deepStrictEqual(out.last, [0, null]);
});
