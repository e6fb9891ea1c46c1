// Calls a second through the method frame: HostName.fetchHostName against the
// fake library at zero delay, awaited one after another and 64 at a time, with
// logging off and on (a callback registered).
//   node bench/node/calls_per_second.js <qvbidi_test_bindings.node> <qvbidi_fake.so> [seconds]
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { readArguments } = require('./bench_args');

const [modulePath, fakePath, seconds] = readArguments(
  'calls_per_second.js',
  'Calls a second through the method frame: HostName.fetchHostName against the fake library, ' +
    'awaited one after another and 64 at a time, with logging off and on.',
  [
    { name: '<qvbidi_test_bindings.node>', kind: 'file' },
    { name: '<qvbidi_fake.so>', kind: 'file' },
    { name: '[seconds]', kind: 'number', min: 0.1, max: 3600, default: 2 },
  ],
);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qvbench-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
fs.copyFileSync(fakePath, path.join(dir, 'qvbidi.dll'));
fs.chmodSync(path.join(dir, 'qvbidi.dll'), 0o644);
delete process.env.QV_FAKE_QVBIDI_SCRIPT;  // no script: the fake answers at once, reading no file
delete process.env.QV_FAKE_QVBIDI_JOURNAL;
const m = require(path.resolve(modulePath));
m.setQvbidiOverwriteDll(false);
m.setQvbidiDllOutputDir(dir);

async function measure(label, h, width) {
  const end = performance.now() + seconds * 1000;
  let count = 0;
  while (performance.now() < end) {
    if (width === 1) {
      await h.fetchHostName('P1');
      count += 1;
    } else {
      await Promise.all(Array.from({ length: width }, () => h.fetchHostName('P1')));
      count += width;
    }
  }
  console.log(`${label}: ${Math.round(count / seconds)} calls/s`);
}

(async () => {
  await new m.HostName(false).fetchHostName('P1');  // deploys and loads once
  await measure('awaited, logging off', new m.HostName(false), 1);
  await measure('64 concurrent, logging off', new m.HostName(false), 64);
  m.setLogCallback(() => {});
  await measure('awaited, logging on', new m.HostName(true), 1);
  await measure('64 concurrent, logging on', new m.HostName(true), 64);
})();
