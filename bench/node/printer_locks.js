// What learned serial numbers buy: eight printers whose serial numbers are
// known run their operations side by side, eight keyless names one after the
// other. Every operation is a live status fetch the fake answers after a delay.
//   node bench/node/printer_locks.js <qvbidi_test_bindings.node> <qvbidi_fake.so> [delay ms]
'use strict';
const { fakeHost } = require('./fake_host');

const { readArguments } = require('./bench_args');

const [modulePath, fakePath, delay] = readArguments(
  'printer_locks.js',
  'What learned serial numbers buy: eight printers with known serial numbers side by side against ' +
    'eight keyless names one after the other, each call a status fetch the fake answers after DELAY ' +
    'ms.',
  [
    { name: '<qvbidi_test_bindings.node>', kind: 'file' },
    { name: '<qvbidi_fake.so>', kind: 'file' },
    { name: '[delay ms]', kind: 'number', min: 0, max: 60000, default: 200 },
  ],
);
const { m, script } = fakeHost(modulePath, fakePath);

async function timed(label, names) {
  const ls = new m.LiveStatus(false);
  script({ qvbidi_fetch_live_status_qvr800: { text: '{}', delay_ms: delay } });
  const start = performance.now();
  await Promise.all(names.map((n) => ls.fetchLiveStatusQvr800(n)));
  console.log(`${label}: ${Math.round(performance.now() - start)} ms for ${names.length} operations of ${delay} ms`);
}

(async () => {
  const learned = Array.from({ length: 8 }, (_, i) => `Learned${i}`);
  const keyless = Array.from({ length: 8 }, (_, i) => `Keyless${i}`);
  const pi = new m.PrinterInformation(false);
  for (const [i, name] of learned.entries()) {
    script({ qvbidi_fetch_identifiers: { text: JSON.stringify({ serial_number: `SN${i}` }) } });
    await pi.fetchIdentifiers(name);
  }
  await timed('8 learned printers at once', learned);
  await timed('8 keyless names at once', keyless);
})();
