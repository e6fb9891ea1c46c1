// The child process of teardown.test.js: the shipped module in a host that
// uses worker threads, against scripted network printers whose answers come
// late. `node teardown_child.js <scenario>` prints one JSON line of results;
// the parent checks it, the exit code and that nothing reached stderr.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');
const { logBlocks, partsItem } = require('./helpers');

// `blocks` thousand bytes of a log.
const rawLog = (blocks) => Buffer.from(Array.from({ length: blocks * 1000 }, (_, i) => (i * 7 + (i >> 10)) & 0xff));

// ---- the worker side: starts one operation of a kind and reports ----

// Each kind of frame: a plain method, an adjustment, the log fetches.
const kinds = {
  hostName: (m, p) => new m.HostName(false).fetchHostName(p),
  carriageSpeed: (m, p) => new m.CarriageSpeed(false).executeCarriageSpeedAdjustment(p, false),
  logToMemory: (m, p) => new m.Log(false).fetchLog(p),
  logToFile: (m, p, w) => new m.Log(false).fetchLog(p, w.file),
  logToListener: (m, p, w) => new m.Log(false, () => parentPort.postMessage('chunk')).fetchLog(p),
  partsLogToListener: (m, p) => new m.Log(false, () => parentPort.postMessage('chunk')).fetchPartsLog(p, 1767787200, 0),
};

function workerMain() {
  const m = require(process.env.QV_BIDI_MODULE);
  const w = workerData;
  if (w.slowListener) {
    // A listener that holds its first chunk until the parent says stop (bounded,
    // so that a stop that never comes fails the scenario rather than hangs it).
    const flags = new Int32Array(w.shared);
    const chunks = [];
    let bytes = 0;
    const lg = new m.Log(false, (e, p, b) => {
      chunks.push(b);
      bytes += b.length;
      Atomics.add(flags, 0, 1);
      if (chunks.length === 1) {
        parentPort.postMessage('chunk');
        if (Atomics.wait(flags, 1, 0, 60000) === 'timed-out') throw new Error('the parent never said stop');
      }
      if (bytes === w.size) parentPort.postMessage({ chunks: chunks.length, bytes: Buffer.concat(chunks).toString('hex') });
    });
    lg.fetchLog(w.printer).then((r) => parentPort.postMessage({ result: r }));
    return;
  }
  for (const [kind, printer] of w.ops) kinds[kind](m, printer, w).then(() => parentPort.postMessage('settled'));
  parentPort.postMessage('started');
}

// ---- the main side ----

// Until `ready()` holds, polled; bounded, only so that an event that never
// comes fails the scenario rather than hangs it.
async function until(ready, what) {
  const end = Date.now() + 60000;
  while (!ready()) {
    if (Date.now() > end) throw new Error(`never happened: ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

// The item each kind asks the printer for first, and whether its operation has
// the printer: its request reached the printer (the first of that item in the
// scenario), its file took bytes, or its listener a chunk.
const firstItem = { hostName: 75, carriageSpeed: 53, logToMemory: 35 };
const asked = (printer, id) => printer.journal().some((l) => l.port === 48000 && l.items.some((i) => i.id === id));

const once = (worker, what) => new Promise((resolve) => {
  const on = (msg) => { if (msg === what || (typeof what === 'function' && what(msg))) { worker.off('message', on); resolve(msg); } };
  worker.on('message', on);
});

async function main() {
  const { scriptedPrinters, tempDir } = require('./helpers');
  const scenario = process.argv[2];
  const out = {};
  const dir = tempDir();
  // Item 53 (the carriage speed adjustment) is answered by item 40 with status 0.
  const adjusted = [{ id: 40, hex: '00'.repeat(16) }];
  const slowAnswers = { 53: adjusted, 35: logBlocks(rawLog(5)), 151: [{ id: 97, hex: partsItem(rawLog(4), 'SN-SLOW') }] };
  const s = await scriptedPrinters({
    // Late, and the log's bytes arrive in pieces 100 ms apart: a transfer takes a while.
    SLOW: { delay_ms: 300, split_every: 1024, split_pause_ms: 100, answers: slowAnswers },
    QUICK_A: { delay_ms: 2, answers: { 53: adjusted, 35: logBlocks(rawLog(2)) } },
    QUICK_B: { delay_ms: 2, answers: { 53: adjusted, 35: logBlocks(rawLog(2)) } },
    MANY: { answers: { 35: logBlocks(rawLog(300)) } },
  });
  const { m, printers } = s;
  const env = { ...process.env };
  const start = (data) => new Worker(__filename, { workerData: data, env });

  if (scenario === 'terminate') {
    // One frame kind at a time: a Worker starts it, is terminated while the
    // printer's answer is late, then the main thread uses the same printer.
    for (const kind of Object.keys(kinds)) {
      const file = path.join(dir, kind, 'log.bin');
      const worker = start({ ops: [[kind, 'SLOW']], file });
      const chunk = kind.endsWith('Listener') ? once(worker, 'chunk') : null;
      await once(worker, 'started');
      // The operation holds the printer before the Worker ends: the main
      // thread's call below waits for it to finish.
      if (chunk) await chunk;
      else if (kind === 'logToFile') await until(() => fs.existsSync(file) && fs.statSync(file).size > 0, `${kind} writes`);
      else await until(() => asked(printers.SLOW, firstItem[kind]), `${kind} asks item ${firstItem[kind]}`);
      await worker.terminate();
      out[kind] = await new m.HostName(false).fetchHostName('SLOW');
      // The terminated fetch still wrote its whole file.
      if (kind === 'logToFile') out.fileComplete = fs.readFileSync(file).equals(rawLog(5));
    }
  } else if (scenario === 'exit') {
    // process.exit() while operations of the main thread and of a Worker wait.
    const worker = start({ ops: Object.keys(kinds).map((k) => [k, 'SLOW']), file: path.join(dir, 'w.bin') });
    await once(worker, 'started');
    for (const k of Object.keys(kinds)) kinds[k](m, 'SLOW', { file: path.join(dir, 'main.bin') });
    await printers.SLOW.received(1);
    process.stdout.write(JSON.stringify({ exiting: true }) + '\n');
    process.exit(0);
  } else if (scenario === 'stress') {
    // Rounds of 8 Workers with operations pending on two printers, ended in
    // random order. Node's own Worker start-up grows the process over its first
    // rounds (also with no operation at all), so the rounds measured follow
    // some rounds of warming up.
    const warmUp = 20;
    const rounds = warmUp + Number(process.argv[3] || 50);
    const ops = [['hostName', 'QUICK_A'], ['carriageSpeed', 'QUICK_B'], ['logToListener', 'QUICK_A'], ['logToFile', 'QUICK_B']];
    const memory = [];
    for (let round = 0; round < rounds; ++round) {
      const workers = Array.from({ length: 8 }, (_, i) => start({ ops, file: path.join(dir, `stress${i}.bin`) }));
      await Promise.all(workers.map((w) => once(w, 'started')));
      // Random order: each is terminated after a random pause of up to 20 ms.
      await Promise.all(workers.map((w) => new Promise((r) => setTimeout(r, Math.random() * 20)).then(() => w.terminate())));
      // The resident set after the first and after the last rounds: the least
      // of five rounds each, so a passing peak of Node's own does not count.
      if ((round >= warmUp && round < warmUp + 5) || round >= rounds - 5) {
        // The terminated Workers' operations have finished on the pool (each
        // printer's lock came free for the main thread) before the reading.
        await Promise.all([new m.HostName(false).fetchHostName('QUICK_A'),
          new m.CarriageSpeed(false).executeCarriageSpeedAdjustment('QUICK_B', false)]);
        global.gc();
        await new Promise((r) => setTimeout(r, 50));
        memory.push(process.memoryUsage().rss);
      }
    }
    out.memory = [Math.min(...memory.slice(0, 5)), Math.min(...memory.slice(-5))];
    // Both printers' locks are free again: the main thread's operations end.
    out.after = await Promise.all([new m.HostName(false).fetchHostName('QUICK_A'),
      new m.CarriageSpeed(false).executeCarriageSpeedAdjustment('QUICK_B', false)]);
  } else if (scenario === 'slowListener') {
    // The listener holds its first chunk; the printer's lock is free for the
    // next operation as soon as the transfer ends.
    const shared = new SharedArrayBuffer(8);
    const flags = new Int32Array(shared);
    const size = 300 * 1000;
    const worker = start({ slowListener: true, shared, printer: 'MANY', size });
    const all = once(worker, (msg) => msg && msg.chunks !== undefined);
    const fetched = once(worker, (msg) => msg && msg.result !== undefined);
    await once(worker, 'chunk');
    out.next = await new m.HostName(false).fetchHostName('MANY');
    out.seenWhenFree = Atomics.load(flags, 0);
    Atomics.store(flags, 1, 1);
    Atomics.notify(flags, 1);
    const got = await all;
    out.chunks = got.chunks;
    out.inOrder = got.bytes === rawLog(300).toString('hex');
    out.result = (await fetched).result;
    await worker.terminate();
  }
  process.stdout.write(JSON.stringify(out) + '\n');
  s.close();
}

if (isMainThread) main().catch((e) => { console.error(e); process.exit(1); });
else workerMain();
