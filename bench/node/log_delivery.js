// Delivery of decoded log entries to JavaScript: fetchLog over the fake library
// answering a log of N small entries; the time per entry on the JavaScript
// thread (conversion into LogEntry objects, measured between the promise's
// settle and the worker's end through the frame) and the process's peak memory;
// in listener mode the time and peak memory of a long log streamed to a listener
// (the fetch keeps nothing; the chunks waiting for the listener cost at most the
// stream's memory budget, the rest waits in its temporary file), once in chunks of
// 64 KiB and once in one-byte chunks (QV_TINY_CHUNKS, 3,000,000 by default) behind
// a listener that also takes a microsecond a chunk.
//   node bench/node/log_delivery.js <qvbidi_test_bindings.node> <qvbidi_fake.so> [entries...]
'use strict';
const { fakeHost } = require('./fake_host');

const { readArguments } = require('./bench_args');

const [modulePath, fakePath, counts] = readArguments(
  'log_delivery.js',
  'Delivery of decoded log entries to JavaScript: fetchLog over the fake library answering a log of ' +
    'N small entries (each N given, or the defaults), then a long log streamed to a listener.',
  [
    { name: '<qvbidi_test_bindings.node>', kind: 'file' },
    { name: '<qvbidi_fake.so>', kind: 'file' },
    { name: '[entries...]', kind: 'number', integer: true, min: 1, max: 100000000 },
  ],
);
const { m, script } = fakeHost(modulePath, fakePath);

function logHex(n) {
  const entry = (i) => {
    const b = Buffer.alloc(16 + 8 + (i % 16));
    b.write('EdGe', 0, 'latin1');
    b.writeUInt32BE(1000 + (i >> 2), 4);
    b[10] = b.length - 16;
    b[11] = 0x1A;
    b.writeUInt32BE(i, 12);
    return b;
  };
  const chunks = [];
  for (let i = 0; i < n; i += 10000) {
    chunks.push(Buffer.concat(Array.from({ length: Math.min(10000, n - i) }, (_, k) => entry(i + k))).toString('hex'));
  }
  return chunks;
}

(async () => {
  for (const n of (counts.length ? counts : ['100000', '500000']).map(Number)) {
    script({ qvbidi_fetch_log: { chunks: logHex(n) } });
    const lg = new m.Log(false);
    await lg.fetchLog('P1');  // warm
    // The JavaScript thread's time: event-loop blocking while the result converts.
    let blocked = 0;
    let last = performance.now();
    const rssBefore = process.memoryUsage().rss;
    let rssPeak = rssBefore;
    const timer = setInterval(() => {
      const now = performance.now();
      blocked = Math.max(blocked, now - last);
      last = now;
      rssPeak = Math.max(rssPeak, process.memoryUsage().rss);
    }, 1);
    const start = performance.now();
    const [, entries] = await lg.fetchLog('P1');
    blocked = Math.max(blocked, performance.now() - last);  // the task that delivered the result
    const total = performance.now() - start;
    rssPeak = Math.max(rssPeak, process.memoryUsage().rss);
    clearInterval(timer);
    console.log(`${n} entries: ${entries.length} objects, longest JavaScript-thread block ${blocked.toFixed(1)} ms ` +
      `(${(blocked * 1000 / n).toFixed(2)} us an entry), whole fetch ${total.toFixed(0)} ms, ` +
      `rss ${(rssBefore / 1048576).toFixed(0)} MiB before, peak ${(rssPeak / 1048576).toFixed(0)} MiB`);
  }
  // Listener mode: the fetch keeps nothing; every chunk is delivered before it settles.
  const mib = Number(process.env.QV_LISTENER_MIB ?? 256);
  script({ qvbidi_fetch_log: { generated_chunks: { count: mib * 16, size: 65536 } } });
  let bytes = 0;
  let peak = 0;
  const lg = new m.Log(false, (e, p, b) => {
    bytes += b.length;
    peak = Math.max(peak, process.memoryUsage().rss);
  });
  const before = process.memoryUsage().rss;
  const start = performance.now();
  const [code, entries] = await lg.fetchLog('P1');
  while (bytes < mib * 1048576) await new Promise((r) => setImmediate(r));
  console.log(`listener: [${code}, ${entries}], ${(bytes / 1048576).toFixed(0)} MiB streamed in ` +
    `${(performance.now() - start).toFixed(0)} ms, rss ${(before / 1048576).toFixed(0)} MiB before, ` +
    `peak ${(peak / 1048576).toFixed(0)} MiB`);

  // One-byte chunks: what each waiting chunk costs beyond its byte shows here.
  const tiny = Number(process.env.QV_TINY_CHUNKS ?? 3000000);
  script({ qvbidi_fetch_log: { generated_chunks: { count: tiny, size: 1 } } });
  let got = 0;
  const busy = new m.Log(false, () => {
    got += 1;
    if (got % 4096 === 0) peak = Math.max(peak, process.memoryUsage().rss);
    const until = performance.now() + 0.001;
    while (performance.now() < until);
  });
  global.gc?.();
  const tinyBefore = process.memoryUsage().rss;
  peak = tinyBefore;
  const tinyStart = performance.now();
  const [tinyCode] = await busy.fetchLog('P1');
  console.log(`one-byte chunks: [${tinyCode}], ${got} chunks in ${(performance.now() - tinyStart).toFixed(0)} ms, ` +
    `rss ${(tinyBefore / 1048576).toFixed(0)} MiB before, peak ${(peak / 1048576).toFixed(0)} MiB ` +
    `(+${((peak - tinyBefore) / 1048576).toFixed(0)} MiB; budget 32 MiB)`);
})();
