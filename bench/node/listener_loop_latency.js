// The host's event loop while a listener's backlog drains: fetchLog over the
// fake library answering N chunks at once to a listener that takes a set time
// a chunk, with a 1 ms interval timer and a local HTTP request running
// meanwhile. Prints, per listener cost: the drain time, the timer's ticks
// during the drain, the longest gap between ticks (the loop's longest wait),
// its 99th percentile, and the time an HTTP request to the host took.
//   node bench/node/listener_loop_latency.js <qvbidi_test_bindings.node> <qvbidi_fake.so> [chunks] [size]
'use strict';
const http = require('node:http');
const { fakeHost } = require('./fake_host');

const { readArguments } = require('./bench_args');

const [modulePath, fakePath, count, size] = readArguments(
  'listener_loop_latency.js',
  "The host's event loop while a listener's backlog drains: fetchLog over the fake library answering N chunks of SIZE bytes to a slow listener, with a timer and an HTTP request meanwhile.",
  [
    { name: '<qvbidi_test_bindings.node>', kind: 'file' },
    { name: '<qvbidi_fake.so>', kind: 'file' },
    { name: '[chunks]', kind: 'number', integer: true, min: 1, max: 100000000, default: 20000 },
    { name: '[size]', kind: 'number', integer: true, min: 1, max: 16777216, default: 100 },
  ],
);
const { m, script } = fakeHost(modulePath, fakePath);
script({ qvbidi_fetch_log: { generated_chunks: { count, size } } });

const busy = (us) => {
  const until = performance.now() + us / 1000;
  while (performance.now() < until);
};

(async () => {
  const server = http.createServer((req, res) => res.end('ok'));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new m.Log(false, () => {}).fetchLog('P1');  // warm
  for (const costUs of [0, 50, 200, 1000]) {
    const n = costUs >= 1000 ? Math.min(count, 4000) : count;
    script({ qvbidi_fetch_log: { generated_chunks: { count: n, size } } });
    const gaps = [];
    let last = performance.now();
    let ticks = 0;
    let draining = false;
    const timer = setInterval(() => {
      const now = performance.now();
      if (draining) {
        gaps.push(now - last);
        ticks += 1;
      }
      last = now;
    }, 1);
    let request = null;
    let chunks = 0;
    const lg = new m.Log(false, () => {
      if (chunks++ === 0) {
        draining = true;
        last = performance.now();
        const sent = performance.now();
        request = new Promise((resolve) => http.get({ host: '127.0.0.1', port, agent: false }, (res) => {
          res.resume();
          res.on('end', () => resolve(performance.now() - sent));
        }));
      }
      busy(costUs);
    });
    const start = performance.now();
    await lg.fetchLog('P1');
    const drain = performance.now() - start;
    draining = false;
    gaps.push(performance.now() - last);
    clearInterval(timer);
    const httpMs = await request;
    gaps.sort((a, b) => a - b);
    const p99 = gaps[Math.min(gaps.length - 1, Math.floor(gaps.length * 0.99))];
    console.log(`${n} chunks of ${size} B, listener ${costUs} us a chunk: drained in ${drain.toFixed(0)} ms, ` +
      `${ticks} timer ticks meanwhile, longest loop wait ${gaps[gaps.length - 1].toFixed(1)} ms ` +
      `(p99 ${p99.toFixed(1)} ms), HTTP request ${httpMs.toFixed(1)} ms`);
  }
  server.close();
})();
