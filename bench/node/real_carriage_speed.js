// Round trips through the real library: 1000 awaited executeCarriageSpeedAdjustment
// calls on a QVR800 spooler printer whose scripted printer (tests/node
// qv-node-script-printer, seeded by qv-node-seed-spooler) answers on loopback.
// Prints p50 and p99 of one call (open, one exchange, close, promise).
//   node bench/node/real_carriage_speed.js <qvbidi_bindings.node> <build>/tests/node [calls]
'use strict';
const path = require('node:path');

const { readArguments } = require('./bench_args');

const [modulePath, programs, calls] = readArguments(
  'real_carriage_speed.js',
  'Round trips through the real library: awaited executeCarriageSpeedAdjustment calls on a QVR800 ' +
    'spooler printer whose scripted printer answers on loopback; p50 and p99 of one call.',
  [
    { name: '<qvbidi_bindings.node>', kind: 'file' },
    { name: '<build/tests/node>', kind: 'folder' },
    { name: '[calls]', kind: 'number', integer: true, min: 1, max: 10000000, default: 1000 },
  ],
);
process.env.QV_BIDI_MODULE = path.resolve(modulePath);
process.env.QV_SCRIPT_PRINTER = path.resolve(programs, 'qv-node-script-printer');
process.env.QV_SEED_SPOOLER = path.resolve(programs, 'qv-node-seed-spooler');
const { scriptedPrinters } = require('../../tests/node/helpers');

async function main() {
  const s = await scriptedPrinters({ P: { answers: { 53: [{ id: 40, hex: '00'.repeat(16) }] } } });
  const c = new s.m.CarriageSpeed(false);
  await c.executeCarriageSpeedAdjustment('P', false);  // the first call deploys and loads the library
  const times = [];
  for (let i = 0; i < calls; ++i) {
    const t = performance.now();
    const code = await c.executeCarriageSpeedAdjustment('P', i % 2 === 1);
    times.push(performance.now() - t);
    if (code !== 0) throw new Error(`call ${i} answered ${code}`);
  }
  times.sort((a, b) => a - b);
  const at = (p) => times[Math.min(times.length - 1, Math.floor(times.length * p))];
  console.log(`${calls} calls: p50=${(at(0.5) * 1000).toFixed(0)} us p99=${(at(0.99) * 1000).toFixed(0)} us ` +
    `max=${(times[times.length - 1] * 1000).toFixed(0)} us`);
  s.close();
}
main();
