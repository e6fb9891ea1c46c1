// The child process of lifetime.test.js: the shipped module over the fake
// library in the shapes hosts take: loaded only inside Workers, a Worker ended
// while it registers the module, a host that ends while the pool still logs,
// log listeners of long logs. `node lifetime_child.js <scenario>` prints one
// JSON line; the parent checks it, the exit code and that stderr stays empty.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');
const { tempDir } = require('./helpers');

const MODULE = process.env.QV_BIDI_MODULE;

// A private deployment folder holding the fake as the library; the script file
// is read afresh by the fake on every call.
function makeHostDir() {
  const dir = tempDir();
  fs.copyFileSync(process.env.QV_FAKE_QVBIDI, path.join(dir, 'qvbidi.dll'));
  fs.chmodSync(path.join(dir, 'qvbidi.dll'), 0o644);
  process.env.QV_FAKE_QVBIDI_SCRIPT = path.join(dir, 'script.json');  // Workers inherit it
  delete process.env.QV_FAKE_QVBIDI_JOURNAL;
  return dir;
}
const script = (dir, functions) => fs.writeFileSync(path.join(dir, 'script.json'), JSON.stringify({ functions }));
const deploy = (m, dir) => {
  m.setQvbidiOverwriteDll(false);
  m.setQvbidiDllOutputDir(dir);
};
const threads = () => Number(/Threads:\s+(\d+)/.exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]);
const rssMiB = () => process.memoryUsage().rss / 1048576;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const report = (value) => console.log(JSON.stringify(value));

// ---- Worker bodies ----

const workers = {
  // One call that the fake answers after 300 ms.
  pending(w) {
    const m = require(MODULE);
    deploy(m, w.dir);
    new m.HostName(false).fetchHostName('P1').then(() => parentPort.postMessage('settled'));
    parentPort.postMessage('started');
  },
  // One awaited call; only the first Worker sets the deployment folder.
  oneCall(w) {
    const m = require(MODULE);
    if (w.first) deploy(m, w.dir);
    new m.HostName(false).fetchHostName('P1').then((r) => parentPort.postMessage(r),
      (e) => parentPort.postMessage({ error: e.message }));
  },
  // Tells the parent it is about to load the module, then loads it.
  load(w) {
    Atomics.store(new Int32Array(w.flag), 0, 1);
    Atomics.notify(new Int32Array(w.flag), 0);
    require(w.module);
    parentPort.postMessage('loaded');
  },
  // Many logged operations; with `callback` this Worker registers the log callback.
  logging(w) {
    const m = require(MODULE);
    deploy(m, w.dir);
    if (w.callback) m.setLogCallback(() => {});
    // Sixteen printers, so every pool thread runs and logs at once.
    for (let i = 0; i < w.operations; ++i) new m.HostName(true).fetchHostName(`P${i % 16}`);
    parentPort.postMessage('started');
  },
  // A backlog of small chunks behind a slow listener, drained a turn at a time;
  // tells the parent once it is draining.
  // With `exit`, the Worker ends itself from an immediate queued at the 10th
  // chunk, ahead of the stream's next turn, which so never runs.
  backlog(w) {
    const m = require(MODULE);
    deploy(m, w.dir);
    let chunks = 0;
    new m.Log(false, () => {
      if (++chunks === 10) {
        if (w.exit) setImmediate(() => process.exit(0));
        parentPort.postMessage('draining');
      }
      const until = performance.now() + 0.05;
      while (performance.now() < until);
    }).fetchLog('P1');
  },
};

// ---- scenarios (main thread) ----

function startWorker(body, data) {
  return new Worker(__filename, { workerData: { body, ...data } });
}
const message = (worker) => new Promise((resolve) => worker.once('message', resolve));

const scenarios = {
  // The module is loaded by a Worker only; the Worker ends while the pool runs
  // its operation, which finishes afterwards.
  async workerOnly() {
    const dir = makeHostDir();
    script(dir, { qvbidi_fetch_hostname: { text: 'host', delay_ms: 300 } });
    const worker = startWorker('pending', { dir });
    await message(worker);
    await sleep(50);
    await worker.terminate();
    await sleep(600);  // the operation ends on the pool and posts to its ended channel
    report({ loadedByMain: Object.keys(require.cache).some((k) => k.endsWith('.node')) });
  },

  // Five Workers in turn, each loading the module and awaiting one call.
  async workersInTurn() {
    const dir = makeHostDir();
    script(dir, { qvbidi_fetch_hostname: { text: 'host' } });
    const results = [];
    const counts = [];
    for (let i = 0; i < 5; ++i) {
      const worker = startWorker('oneCall', { dir, first: i === 0 });
      results.push(await message(worker));
      await worker.terminate();
      counts.push(threads());
    }
    report({ results, counts });
  },

  // Workers terminated as they start to load the module (the first load too);
  // `qvlib`: the printer-library module.
  async terminateDuringLoad(which) {
    const module = which === 'qvlib' ? process.env.QV_QVLIB_MODULE : MODULE;
    for (let i = 0; i < 60; ++i) {
      const flag = new SharedArrayBuffer(4);
      const worker = startWorker('load', { flag, module });
      worker.on('error', () => {});
      Atomics.wait(new Int32Array(flag), 0, 0, 5000);
      // Spread the termination over the load's first moments.
      const until = performance.now() + (i % 20) * 0.1;
      while (performance.now() < until);
      await worker.terminate();
    }
    // The module still loads and works in this process.
    const m = require(module);
    if (which === 'qvlib') {
      report({ after: typeof m.QvLib });
      return;
    }
    const dir = makeHostDir();
    script(dir, { qvbidi_fetch_hostname: { text: 'host' } });
    deploy(m, dir);
    report({ after: await new m.HostName(false).fetchHostName('P1') });
  },

  // The host ends (nothing left on its loop) while the pool still runs logged
  // operations of a terminated Worker; the callback is registered on the main
  // thread (`main`) or in that Worker (`worker`).
  async exitWhileLogging(where) {
    const dir = makeHostDir();
    script(dir, { qvbidi_fetch_hostname: { text: 'host', delay_us: 200 } });
    const m = require(MODULE);
    if (where === 'main') m.setLogCallback(() => {});
    const worker = startWorker('logging', { dir, operations: 30000, callback: where === 'worker' });
    await message(worker);
    await sleep(20);
    await worker.terminate();
    report({ ending: true });
  },

  // Workers ended while their listener's backlog drains between turns of their
  // event loop: terminated at moments spread over the drain, or ending
  // themselves with the stream's next turn waiting for its immediate; small
  // chunks within the memory budget, and 64 KiB chunks past it with no
  // temporary file (the worker waits for the listener until the ended
  // environment drops the chunks). The printer is free for the main thread's
  // call afterwards.
  async terminatedDuringBacklog() {
    const dir = makeHostDir();
    process.env.TMPDIR = path.join(dir, 'missing');
    const results = [];
    for (let i = 0; i < 8; ++i) {
      const backlog = i % 2 === 0 ? { count: 20000, size: 100 } : { count: 600, size: 65536 };
      script(dir, { qvbidi_fetch_log: { generated_chunks: backlog }, qvbidi_fetch_hostname: { text: 'host' } });
      const exit = i >= 6;
      const worker = startWorker('backlog', { dir, exit });
      const ended = new Promise((resolve) => worker.once('exit', resolve));
      await message(worker);
      if (!exit) {
        await sleep(i);
        await worker.terminate();
      }
      await ended;
    }
    const m = require(MODULE);
    deploy(m, dir);
    results.push(await new m.HostName(false).fetchHostName('P1'));
    report({ results });
  },

  // A listener fetch of 5000 chunks awaited, then nothing: every chunk reaches
  // the listener, before the promise settles.
  async listenerTail() {
    const dir = makeHostDir();
    script(dir, { qvbidi_fetch_log: { generated_chunks: { count: 5000, size: 100 } } });
    const m = require(MODULE);
    deploy(m, dir);
    let chunks = 0;
    let bytes = 0;
    const result = await new m.Log(false, (e, printer, b) => {
      chunks += 1;
      bytes += b.length;
    }).fetchLog('P1');
    const atSettle = chunks;
    process.on('exit', () => report({ result, atSettle, chunks, bytes }));
  },

  // A printer log one chunk longer than the transfer's limit of 256 MiB.
  async overLimit() {
    const dir = makeHostDir();
    script(dir, { qvbidi_fetch_log: { generated_chunks: { count: 4097, size: 65536 } } });
    const m = require(MODULE);
    deploy(m, dir);
    let bytes = 0;
    const result = await new m.Log(false, (e, printer, b) => { bytes += b.length; }).fetchLog('P1');
    report({ result, bytes });
  },

  // A 200 MiB log to a listener that takes 50 us per chunk of 64 KiB.
  async slowListener(noTemporaryFile) {
    const dir = makeHostDir();
    if (noTemporaryFile) process.env.TMPDIR = path.join(dir, 'missing');
    const count = 3200;
    script(dir, { qvbidi_fetch_log: { generated_chunks: { count, size: 65536 } } });
    const m = require(MODULE);
    deploy(m, dir);
    let chunks = 0;
    let bytes = 0;
    let peak = 0;
    const lg = new m.Log(false, (e, printer, b) => {
      chunks += 1;
      bytes += b.length;
      if (chunks % 16 === 0) peak = Math.max(peak, rssMiB());
      const until = performance.now() + 0.05;
      while (performance.now() < until);
    });
    await lg.fetchLog('P1');  // warm: the library loaded, the heap at its working size
    chunks = 0;
    bytes = 0;
    const before = rssMiB();
    peak = before;
    const result = await lg.fetchLog('P1');
    report({ result, chunks, bytes, growthMiB: Math.round(peak - before) });
  },
};

if (isMainThread) {
  const [name, arg] = process.argv.slice(2);
  scenarios[name](arg);
} else {
  workers[workerData.body](workerData);
}
