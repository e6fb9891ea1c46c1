// The event loop while the module's workers are busy: one fake call holds the
// printer lock for 2 s and 199 more wait behind it (keyless names share a lock).
// Meanwhile setTimeout(0) latency and fs.promises.readFile are measured: neither
// may wait for the module, whose operations run on its own pool, never libuv's.
//   node bench/node/event_loop_under_load.js <qvbidi_test_bindings.node> <qvbidi_fake.so>
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { readArguments } = require('./bench_args');

const [modulePath, fakePath] = readArguments(
  'event_loop_under_load.js',
  "The event loop while the module's workers are busy: setTimeout(0) latency and fs.promises.readFile while 200 fake calls wait for one printer lock.",
  [
    { name: '<qvbidi_test_bindings.node>', kind: 'file' },
    { name: '<qvbidi_fake.so>', kind: 'file' },
  ],
);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qvbench-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
fs.copyFileSync(fakePath, path.join(dir, 'qvbidi.dll'));
fs.chmodSync(path.join(dir, 'qvbidi.dll'), 0o644);
const scriptFile = path.join(dir, 'script.json');
const journal = path.join(dir, 'journal.jsonl');
process.env.QV_FAKE_QVBIDI_SCRIPT = scriptFile;
process.env.QV_FAKE_QVBIDI_JOURNAL = journal;
const held = { functions: { qvbidi_execute_carriage_speed_adjustment: { delay_ms: 2000 } } };
fs.writeFileSync(scriptFile, JSON.stringify(held));
const sample = path.join(dir, 'sample.bin');
fs.writeFileSync(sample, Buffer.alloc(64 * 1024, 7));
const m = require(path.resolve(modulePath));
m.setQvbidiOverwriteDll(false);
m.setQvbidiDllOutputDir(dir);

const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function main() {
  const c = new m.CarriageSpeed(false);
  const first = c.executeCarriageSpeedAdjustment('held', false);
  // Once the first call is in the library, the others run without delay.
  while (!fs.existsSync(journal) || !fs.readFileSync(journal, 'utf8').includes('carriage_speed')) await sleep(1);
  fs.writeFileSync(scriptFile, '{}');
  const queued = [];
  for (let i = 0; i < 199; ++i) queued.push(c.executeCarriageSpeedAdjustment(`queued-${i}`, false));
  const start = performance.now();
  const timers = [];
  const reads = [];
  while (performance.now() - start < 1500) {
    const t = performance.now();
    await new Promise((r) => setTimeout(r, 0));
    timers.push(performance.now() - t);
    if (timers.length % 50 === 0) {
      const r = performance.now();
      await fs.promises.readFile(sample);
      reads.push(performance.now() - r);
    }
  }
  console.log(`setTimeout(0) while held: n=${timers.length} p50=${percentile(timers, 0.5).toFixed(2)} ms ` +
    `p99=${percentile(timers, 0.99).toFixed(2)} ms max=${Math.max(...timers).toFixed(2)} ms`);
  console.log(`fs.promises.readFile (64 KiB) while held: n=${reads.length} max=${Math.max(...reads).toFixed(2)} ms`);
  const t = performance.now();
  await Promise.all([first, ...queued]);
  console.log(`all 200 settled ${(performance.now() - t).toFixed(0)} ms after the measuring window`);
}
main();
