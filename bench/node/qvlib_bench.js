// QvLib through qvlib_bindings in a real node, on a private machine root:
//  - sendPrintData of one large file on the network road to a job-port
//    emulator (qvlib-node-rig, another process): MB/s, the peak resident size
//    against the file's size, and how late setTimeout(0) fires meanwhile;
//  - enumPrinters over 50 and 200 local QVR800 printers: ms per call and per
//    printer.
//   node bench/node/qvlib_bench.js <qvlib_bindings.node> <qvlib-node-rig> [MB] [rounds]
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawn } = require('node:child_process');

const { readArguments } = require('./bench_args');

const [modulePath, rig, megabytes, rounds] = readArguments(
  'qvlib_bench.js',
  'QvLib through qvlib_bindings in a real node: sendPrintData of one large file (MB) to a job-port ' +
    'emulator, and enumPrinters over 50 and 200 printers (ROUNDS calls).',
  [
    { name: '<qvlib_bindings.node>', kind: 'file' },
    { name: '<qvlib-node-rig>', kind: 'file' },
    { name: '[MB]', kind: 'number', integer: true, min: 1, max: 65536, default: 256 },
    { name: '[rounds]', kind: 'number', integer: true, min: 1, max: 100000, default: 20 },
  ],
);
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'qvlib-bench-'));
process.on('exit', () => fs.rmSync(root, { recursive: true, force: true }));
process.env.QVR_MACHINE_ROOT = root;

const seed = (description) => execFileSync(rig, ['seed'], { input: JSON.stringify(description) });
const m = require(path.resolve(modulePath));
m.setQvlibOutputDir(path.join(root, 'out'));

function peakRssMB() {
  const line = fs.readFileSync('/proc/self/status', 'utf8').split('\n').find((l) => l.startsWith('VmHWM:'));
  return Number(line.split(/\s+/)[1]) / 1024;
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
}

// An emulator that keeps only counts; resolves with its address and a stop().
function startEmulator() {
  const proc = spawn(rig, ['emulate', 'count'], { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve) => {
    let text = '';
    proc.stdout.on('data', (d) => {
      text += d;
      for (const line of text.split('\n').slice(0, -1)) {
        const value = JSON.parse(line);
        if (value.address) resolve({ address: value.address, stop: () => proc.stdin.end() });
      }
      text = text.slice(text.lastIndexOf('\n') + 1);
    });
  });
}

async function sendBench() {
  const emu = await startEmulator();
  seed({ reachable: { [emu.address]: 0 } });
  const file = path.join(root, 'big.tvx3');
  const chunk = Buffer.alloc(1 << 20, 0x5a);
  const fd = fs.openSync(file, 'w');
  for (let i = 0; i < megabytes; ++i) fs.writeSync(fd, chunk);
  fs.closeSync(fd);
  const lib = new m.QvLib(root, false);
  await lib.enumPrinters(0);  // deploys and loads the library outside the measurement
  const before = peakRssMB();
  const lags = [];
  let sending = true;
  const tick = () => {
    const t0 = performance.now();
    setTimeout(() => {
      lags.push(performance.now() - t0);
      if (sending) tick();
    }, 0);
  };
  tick();
  const t0 = performance.now();
  const code = await lib.sendPrintData(emu.address, 'big.tvx3');
  const seconds = (performance.now() - t0) / 1000;
  sending = false;
  emu.stop();
  fs.rmSync(file);
  console.log(`send ${megabytes} MB on the network road: code ${code}, ${(megabytes / seconds).toFixed(0)} MB/s, ` +
    `peak RSS ${peakRssMB().toFixed(0)} MB (${before.toFixed(0)} MB before), ` +
    `setTimeout(0) p50 ${percentile(lags, 0.5).toFixed(2)} ms p99 ${percentile(lags, 0.99).toFixed(2)} ms ` +
    `max ${Math.max(...lags).toFixed(2)} ms over ${lags.length} timers`);
}

async function enumBench() {
  seed({ drivers: ['Velmora QVR800'], ports: [{ name: 'USB001', kind: 'usb' }] });
  const lib = new m.QvLib('', false);
  let have = 0;
  for (const count of [50, 200]) {
    const printers = [];
    for (; have < count; ++have) printers.push({ name: `Printer ${have}`, port: 'USB001', kov: [0, 0, 0, 0] });
    seed({ printers });
    const [code, list] = await lib.enumPrinters();
    if (code !== 0 || list.length !== count) throw new Error(`enumeration gave ${code} with ${list.length} printers`);
    const times = [];
    for (let i = 0; i < rounds; ++i) {
      const t0 = performance.now();
      await lib.enumPrinters();
      times.push(performance.now() - t0);
    }
    const median = percentile(times, 0.5);
    console.log(`enumPrinters of ${count} local printers: median ${median.toFixed(2)} ms per call, ` +
      `${(median / count * 1000).toFixed(1)} us per printer (${rounds} calls)`);
  }
}

(async () => {
  await sendBench();
  await enumBench();
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
