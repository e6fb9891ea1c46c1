// The child process of real_library.test.js: the shipped module over the real
// communication library against scripted network printers at a printer's pace.
// `node real_library_child.js <scenario> [arg]` prints one JSON line of results;
// the parent checks it, the exit code and that nothing reached stderr.
'use strict';
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');
const { logBlocks, scriptedPrinters } = require('./helpers');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const rssMiB = () => process.memoryUsage().rss / 1048576;
const rawLog = (kb) => Buffer.from(Array.from({ length: kb * 1000 }, (_, i) => (i * 7 + (i >> 10)) & 0xff));
const once = (worker, test) => new Promise((resolve) => {
  const on = (msg) => { if (test(msg)) { worker.off('message', on); resolve(msg); } };
  worker.on('message', on);
});

// 200 logged operations over four printers: log fetches to a listener and to
// memory, host-name fetches.
function startMany(m, printers) {
  m.setLogCallback(() => {});
  const listener = new m.Log(true, () => {});
  const memory = new m.Log(true);
  const hostName = new m.HostName(true);
  for (let i = 0; i < 200; ++i) {
    const p = printers[i % printers.length];
    [() => listener.fetchLog(p), () => memory.fetchLog(p), () => hostName.fetchHostName(p)][i % 3]();
  }
}

// A few operations of each kind on one printer, awaited: a host-name fetch, a
// log to a listener and a log to memory; the objects become garbage as they go.
async function runFew(m, printer, rounds = 3) {
  const out = [];
  out.push((await new m.HostName(false).fetchHostName(printer))[0]);
  for (let i = 1; i < rounds; ++i) {
    let chunks = 0;
    out.push((await new m.Log(false, () => { chunks += 1; }).fetchLog(printer))[0], chunks > 0);
    out.push((await new m.Log(false).fetchLog(printer))[0]);
    out.push((await new m.HostName(false).fetchHostName(printer))[0]);
  }
  return out;
}

function workerMain() {
  const m = require(process.env.QV_BIDI_MODULE);
  const w = workerData;
  if (w.selfEnd) {
    runFew(m, w.selfEnd).then((out) => parentPort.postMessage(out));
    return;
  }
  if (w.many) {
    startMany(m, w.many);
    parentPort.postMessage('started');
    return;
  }
  // A listener that holds its first chunk until the parent says stop (bounded,
  // so that a stop that never comes fails the case rather than hangs it);
  // flags[1] counts the chunks it took.
  const flags = new Int32Array(w.shared);
  let chunks = 0;
  let bytes = 0;
  let inOrder = true;
  new m.Log(false, (e, p, b) => {
    // Block i of the generated log starts with 7 i mod 256.
    if (b[0] !== ((chunks * 7) & 0xff)) inOrder = false;
    chunks += 1;
    bytes += b.length;
    Atomics.add(flags, 1, 1);
    if (chunks === 1) {
      parentPort.postMessage('chunk');
      if (Atomics.wait(flags, 0, 0, 60000) === 'timed-out') throw new Error('the parent never said stop');
    }
  }).fetchLog(w.printer).then((result) => parentPort.postMessage({ result, chunks, bytes, inOrder }));
}

// The cases other than `exit` end by themselves once their printers are closed.
const scenarios = {
  // Real-library operations awaited, then nothing: the host (the main thread
  // after one operation or after a few, or a Worker that ends by itself) ends
  // with the event loop empty.
  async selfEnd(where) {
    const s = await scriptedPrinters({ P: where === 'one' ? {} : { split_every: 2048, answers: { 35: logBlocks(rawLog(8)) } } });
    let out;
    if (where !== 'worker') {
      out = await runFew(s.m, 'P', where === 'main' ? 3 : 1);
    } else {
      const worker = new Worker(__filename, { workerData: { selfEnd: 'P' }, env: { ...process.env } });
      worker.on('error', (e) => console.error(e));
      const ended = new Promise((resolve) => worker.once('exit', resolve));
      out = await once(worker, () => true);
      await ended;
    }
    process.stdout.write(JSON.stringify(out) + '\n');
    s.close();
  },

  // The host ends 300 ms into 200 operations on four printers whose 30 kB logs
  // come in 2 kB pieces: from the main thread by process.exit(0), or from a
  // Worker that is terminated, the host then ending by itself.
  async exit(where) {
    const log = logBlocks(rawLog(30));
    const names = ['X0', 'X1', 'X2', 'X3'];
    const s = await scriptedPrinters(Object.fromEntries(names.map((n) => [n,
      { split_every: 2048, split_pause_ms: 1, answers: { 35: log } }])));
    // The printers keep answering while the host ends (they end with it), so
    // the pool keeps starting operations while the exit handlers run.
    process.removeAllListeners('exit');
    if (where === 'main') {
      startMany(s.m, names);
      await sleep(300);
      process.stdout.write('{"ending":true}\n');
      process.exit(0);
    }
    const worker = new Worker(__filename, { workerData: { many: names }, env: { ...process.env } });
    await once(worker, (msg) => msg === 'started');
    await sleep(300);
    await worker.terminate();
    process.stdout.write('{"ending":true}\n');
    s.unref();
  },

  // A printer log of 2,000,000 one-byte blocks to a listener: what waits for
  // the listener stays within the stream's budget whatever the chunk size.
  async tinyChunks() {
    const s = await scriptedPrinters({
      WARM: { generated_log: { blocks: 20000, size: 1 } },
      TINY: { generated_log: { blocks: 2000000, size: 1 } },
    });
    let chunks = 0;
    let peak = 0;
    const lg = new s.m.Log(false, () => {
      chunks += 1;
      if (chunks % 4096 === 0) peak = Math.max(peak, rssMiB());
    });
    await lg.fetchLog('WARM');  // the library loaded, the heap at its working size
    global.gc();
    chunks = 0;
    const before = rssMiB();
    peak = before;
    const result = await lg.fetchLog('TINY');
    process.stdout.write(JSON.stringify({ result: result[0], chunks, growthMiB: Math.round(peak - before) }) + '\n');
    s.close();
  },

  // A listener on printer A that holds its first chunk of a 40 MB log while the
  // host polls A every 50 ms: operations on printer B do not wait for it, they
  // all end while the listener still holds that chunk.
  async twoPrinters() {
    const s = await scriptedPrinters({
      A: { generated_log: { blocks: 40000, size: 1000 } },
      B: {},
    });
    const shared = new SharedArrayBuffer(8);
    const flags = new Int32Array(shared);
    const worker = new Worker(__filename, { workerData: { printer: 'A', shared }, env: { ...process.env } });
    const done = once(worker, (msg) => msg && msg.result !== undefined);
    await once(worker, (msg) => msg === 'chunk');
    const hostName = new s.m.HostName(false);
    const polls = [];
    const poller = setInterval(() => polls.push(hostName.fetchHostName('A')), 50);
    // Each wait for B is bounded, so a B that waits for the listener fails the
    // case (the listener gives up after a minute) rather than hangs it.
    const answersB = [];
    for (let i = 0; i < 10; ++i) {
      let timer;
      const bound = new Promise((resolve, reject) => {
        timer = setTimeout(() => reject(new Error("fetchHostName('B') waited for the listener on A")), 60000);
      });
      answersB.push(await Promise.race([hostName.fetchHostName('B'), bound]).finally(() => clearTimeout(timer)));
    }
    const heldWhenBEnded = Atomics.load(flags, 1);
    clearInterval(poller);
    Atomics.store(flags, 0, 1);
    Atomics.notify(flags, 0);
    const fetched = await done;
    await Promise.all(polls);
    await worker.terminate();
    process.stdout.write(JSON.stringify({ answersB, heldWhenBEnded, result: fetched.result[0],
      chunks: fetched.chunks, bytes: fetched.bytes, inOrder: fetched.inOrder }) + '\n');
    s.close();
  },

  // Printers that answer a log request with fillers only: the transfer ends at
  // its limit with 1006, long before the printer would stop.
  async fillers() {
    const s = await scriptedPrinters({
      ZEROS: { endless_log: { filler: 'zeros', cap_mb: 1024 } },
      OTHER: { endless_log: { filler: 'other_stamp', cap_mb: 1024 } },
    });
    const out = {};
    for (const name of ['ZEROS', 'OTHER']) {
      let chunks = 0;
      const result = await new s.m.Log(false, () => { chunks += 1; }).fetchLog(name);
      await sleep(300);  // the printer noticed the closed connection
      const sent = s.printers[name].journal().filter((l) => l.port === 0).pop();
      out[name] = { result: result[0], chunks, sentMiB: Math.round((sent ? sent.sent : 0) / 1048576) };
    }
    process.stdout.write(JSON.stringify(out) + '\n');
    s.close();
  },
};

if (isMainThread) {
  const [name, arg] = process.argv.slice(2);
  scenarios[name](arg).catch((e) => { console.error(e); process.exit(1); });
} else {
  workerMain();
}
