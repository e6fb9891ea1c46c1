// The adjustment classes through the real communication library: QVR800 spooler
// printers on TCP/IP ports whose scripted network printers (the stateful printer
// behind them keeps schedules and the extension) record every request. Every one
// of the 41 methods runs once against one golden table of request payloads, and
// once against a printer that answers every item with the status 0x80000001.
'use strict';
const assert = require('node:assert');
const { test, after } = require('node:test');
const { scriptedPrinters } = require('./helpers');

const hex = (text) => text.replace(/ /g, '').toLowerCase();
const word = (value) => (value >>> 0).toString(16).padStart(8, '0');
// Request item -> the answer item that carries the printer's status word.
const answerItems = { 53: 40, 157: 103, 63: 35, 62: 35, 46: 34, 48: 34, 72: 52, 49: 52, 116: 97, 109: 61, 114: 62,
  118: 67, 136: 88, 50: 88 };
// The schedule items (the stateful printer answers them unless scripted) and their answer sizes.
const scheduleItems = { 153: [99, 8], 154: [100, 64], 155: [101, 8], 156: [102, 8], 130: [82, 8], 131: [83, 8] };
function answers(status, replace = {}, schedules = false) {
  const out = {};
  for (const [item, id] of Object.entries(answerItems)) {
    out[item] = [{ id: replace[id] ?? id, hex: word(status) + '00'.repeat(12) }];
  }
  for (const [item, [id, size]] of Object.entries(schedules ? scheduleItems : {})) {
    out[item] = [{ id, hex: word(status) + '00'.repeat(size - 4) }];
  }
  return out;
}
// Answer item 7 of a memory block: status, 4 bytes, id, attribute, length, data, check word.
function blockAnswer(id, data, status = 0, checkDelta = 0) {
  const bytes = Buffer.from(data, 'hex');
  const padded = Buffer.concat([bytes, Buffer.alloc((4 - (bytes.length % 4)) % 4)]);
  let check = 0;
  for (let i = 0; i < padded.length; i += 4) check = (check + padded.readUInt32BE(i)) >>> 0;
  return word(status) + word(0) + word(id) + word(0) + word(bytes.length) + data + word(check + checkDelta);
}
const blocks = { 32787: { hex: 'fffe0005' }, 32790: { hex: '05ff80' } };
const status = 0x80000001 | 0;
const entry = (weekday, sh, sm, eh, em) => ({ weekday, startHours: sh, startMinutes: sm, stopHours: eh, stopMinutes: em });

let s;
const ready = scriptedPrinters({
  P: { answers: answers(0), blocks },
  // (The library checks the extension's value byte before the status word: the answer carries a valid 2.)
  PS: { answers: { ...answers(status, {}, true), 28: [{ id: 7, hex: blockAnswer(0x8013, 'fffe0005', status) }],
    156: [{ id: 102, hex: word(status) + '02000000' }] } },
  // A circulation answer that announces nine entries.
  PC9: { answers: { 131: [{ id: 83, hex: word(0) + '09000000' + '01000600'.repeat(9) }] } },
  PM: { answers: answers(0, { 34: 0 }) },  // answer item 34 replaced by another item
  PB: { answers: { 28: [{ id: 7, hex: blockAnswer(0x8013, 'fffe0005', 0, 1) }] } },  // wrong check word
}).then((session) => { s = session; });
after(() => s && s.close());

// [class, method, arguments after the printer name, result, request item, payload]
const golden = [
  ['CarriageSpeed', 'executeCarriageSpeedAdjustment', [false], 0, 53, '00'.repeat(16)],
  ['CarriageSpeed', 'executeCarriageSpeedAdjustment', [true], 0, 53, '01' + '00'.repeat(15)],
  ['Alignment', 'resetWhiteHeadsAlignment', [], 0, 157, '01 01 01 00 00 00 00 00'],
  ['Alignment', 'updateSpecialHeadsAlignment', [-3], 0, 157, '01 02 00 FD 00 00 00 00'],
  ['Alignment', 'updateColorHeadsAlignment', [127], 0, 157, '01 00 00 7F 00 00 00 00'],
  ['Alignment', 'updateWhiteColorAlignment', [0, 5, -3], 0, 63, '00 00 FD 05 00 00 00 00'],
  ['Alignment', 'updateWhiteColorAlignment', [256, 5, -3], 0, 63, '00 00 FD 05 00 00 00 00'],
  ['Alignment', 'updateWhiteSpecialAlignment', [1, 5, -3], 0, 62, '01 00 FD 05 00 00 00 00'],
  ['Alignment', 'resetWhiteColorAlignment', [1], 0, 63, '01 01 00 00 00 00 00 00'],
  ['Alignment', 'resetWhiteSpecialAlignment', [1], 0, 62, '01 01 00 00 00 00 00 00'],
  ['FiringAdjustment', 'updateColorFiringAdjustment', [-128], 0, 46, '01 00 00 80 00 00 00 00'],
  ['FiringAdjustment', 'updateWhiteFiringAdjustment', [-128], 0, 46, '01 01 00 80 00 00 00 00'],
  ['FiringAdjustment', 'resetColorFiringAdjustment', [], 0, 46, '01 00 01 00 00 00 00 00'],
  ['FiringAdjustment', 'updateSpecialFiringAdjustmentWithIndex', [2, -3], 0, 48, '01 02 02 00 FD 00 00 00'],
  ['FiringAdjustment', 'updateColorFiringAdjustmentWithIndex', [1, 7], 0, 48, '01 00 01 00 07 00 00 00'],
  ['FiringAdjustment', 'resetWhiteFiringAdjustmentWithIndex', [-1], 0, 48, '01 01 FF 01 00 00 00 00'],
  ['FiringAdjustment', 'resetSpecialFiringAdjustmentWithIndex', [256], 0, 48, '01 02 00 01 00 00 00 00'],
  ['VRating', 'updateVRating', [1, 17], 0, 72, '00 00 00 01 00 00 00 11'],
  ['VRating', 'updateVRatingWithIndex', [2, 1, 5], 0, 49, '00 00 00 02 00 00 00 01 00 00 00 05 00 00 00 00'],
  ['VRating', 'updateVRatingWithIndex', [258, 1, 5], 0, 49, '00 00 00 02 00 00 00 01 00 00 00 05 00 00 00 00'],
  ['VRating', 'updateVRatingWithIndexQvr800', [0, 0, 50], 0, 49, '00 00 00 00 00 00 00 00 00 00 00 32 00 00 00 00'],
  ['VRating', 'updateVRatingAdjustment', [1, -2, 3], 0, 116, '01 00 FE 03 00 00 00 00'],
  ['VRating', 'resetVRatingAdjustment', [1], 0, 116, '01 01 00 00 00 00 00 00'],
  ['Alignment', 'resetColorHeadsAlignment', [], 0, 157, '01 00 01 00 00 00 00 00'],
  ['Alignment', 'resetSpecialHeadsAlignment', [], 0, 157, '01 02 01 00 00 00 00 00'],
  ['Alignment', 'updateWhiteHeadsAlignment', [5], 0, 157, '01 01 00 05 00 00 00 00'],
  ['Alignment', 'fetchWhiteColorAlignment', [0, 2], [0, -2, 5], 28, '00 00 80 13 00 00 00 00'],
  ['FiringAdjustment', 'resetColorFiringAdjustmentWithIndex', [1], 0, 48, '01 00 01 01 00 00 00 00'],
  ['FiringAdjustment', 'resetWhiteFiringAdjustment', [], 0, 46, '01 01 01 00 00 00 00 00'],
  ['FiringAdjustment', 'updateWhiteFiringAdjustmentWithIndex', [0, 9], 0, 48, '01 01 00 00 09 00 00 00'],
  ['VRating', 'fetchVRating', [[0, 2, 2]], [0, [5, -128, -128]], 28, '00 00 80 16 00 00 00 00'],
  ['PlatenRoll', 'updateCarriageRoundtrip', [-128, 127], 0, 109, '00 80 7F 00 00 00 00 00'],
  ['PlatenRoll', 'resetCarriageRoundtrip', [], 0, 109, '01 00 00 00 00 00 00 00'],
  ['PlatenRoll', 'updateBeltPitchPrintHeadLength', [1, 2, 3, 4], 0, 114, '01 02 03 04 00 00 00 00'],
  ['PlatenRoll', 'updateBeltPitchPrintHeadLengthQvr800', [1, 2, 3, 4, 5, 6, 7, 8], 0, 118,
    '00 01 02 03 04 05 06 07 08' + ' 00'.repeat(7)],
  ['PlatenRoll', 'resetBeltPitchPrintHeadLengthQvr800', [], 0, 118, '01' + ' 00'.repeat(15)],
  ['SerialNumber', 'updateSerialNumber', [1, 'AB12'], 0, 136, '00 00 00 01 41 42 31 32 00 00 00 00'],
  ['SerialNumber', 'updateSerialNumberWithIndex', [1, 256, 'X'], 0, 50, '00 00 00 01 00 00 00 00 58' + ' 00'.repeat(7)],
  ['SerialNumber', 'updateSerialNumber', [0, '\u00e9\u00e9\u00e9\u00e9'], 0, 136, '00 00 00 00 C3 A9 C3 A9 C3 A9 C3 A9'],
  ['SerialNumber', 'updateSerialNumberWithIndex', [2, 1, '\u00e9\u00e9\u00e9\u00e9'], 0, 50,
    '00 00 00 02 00 00 00 01 C3 A9 C3 A9 C3 A9 C3 A9'],
  ['Humidify', 'updateHumidifySchedule', [{ count: 0, schedules: Array(7).fill(entry(0, 0, 0, 0, 0)) }], 0, 153,
    '01 00 00 00 00 00 00 00 01 FF 00 00 00 00 00 00'],
  ['Humidify', 'updateHumidifySchedule', [{ count: 2, schedules: [entry(1, 8, 0, 17, 30), entry(3, 9, 15, 255, 255),
    ...Array(5).fill(entry(24, 99, 99, 99, 99))] }], 0, 153,
    '02 00 00 00 00 00 00 00 01 01 08 00 11 1E 00 00 01 03 09 0F FF FF 00 00'],
  // Two periods stored, slots 2-6 empty (weekday 255): the library answers the empty schedule.
  ['Humidify', 'fetchHumidifySchedule', [], [0, {}], 154, '00'.repeat(8)],
  ['Humidify', 'updateHumidifyExtension', [2], 0, 155, '02 00 00 00 00 00 00 00'],
  ['Humidify', 'fetchHumidifyExtension', [], [0, 2], 156, '00'.repeat(8)],
  ['CirculationSchedule', 'updateCirculationSchedule', [{}], 0, 130, '01 00 00 00 01 00 FF FF'],
  ['CirculationSchedule', 'updateCirculationSchedule', [{ '12:00': true, '08:30': false }], 0, 130,
    '02 00 00 00 01 00 08 1E 02 00 0C 00'],
  ['CirculationSchedule', 'fetchCirculationSchedule', [], [0, { '08:30': false, '12:00': true }], 131, '00'.repeat(8)],
];

test('each of the 41 methods sends its item with the golden payload (after item 22, except the block load)', async () => {
  await ready;
  const p = s.printers.P;
  await p.received(0);
  const seen = new Set();
  for (const [cls, method, args, result, item, payload] of golden) {
    const what = `${method}(${JSON.stringify(args)})`;
    seen.add(`${cls}.${method}`);
    assert.deepStrictEqual(await new s.m[cls](false)[method]('P', ...args), result, what);
    const requests = await p.received(1);
    assert.strictEqual(requests.length, 1, what);
    assert.deepStrictEqual(requests[0].items.map((i) => i.id), item === 28 ? [28] : [22, item], what);
    assert.strictEqual(requests[0].items.at(-1).hex, hex(payload), what);
  }
  const all = Object.values(s.m).filter((v) => typeof v === 'function' && v.prototype)
    .filter((c) => ['Alignment', 'CarriageSpeed', 'FiringAdjustment', 'VRating', 'PlatenRoll', 'SerialNumber', 'Humidify',
      'CirculationSchedule'].includes(c.name))
    .flatMap((c) => Object.keys(c.prototype).map((k) => `${c.name}.${k}`));
  assert.strictEqual(all.length, 41);
  assert.deepStrictEqual([...seen].sort(), all.sort());
});

test('a printer answering 0x80000001 everywhere: every method gives -2147483647, fetches with their defaults', async () => {
  await ready;
  const defaults = { fetchWhiteColorAlignment: [0, 0], fetchVRating: [[]], fetchHumidifySchedule: [{}],
    fetchHumidifyExtension: [0], fetchCirculationSchedule: [{}] };
  const once = new Map(golden.map(([cls, method, args]) => [`${cls}.${method}`, [cls, method, args]]));
  for (const [cls, method, args] of once.values()) {
    const got = await new s.m[cls](false)[method]('PS', ...args);
    const expected = method in defaults ? [-2147483647, ...defaults[method]] : -2147483647;
    assert.deepStrictEqual(got, expected, method);
  }
});

test('values the library refuses resolve 1000 and send nothing', async () => {
  await ready;
  const p = s.printers.P;
  await p.received(0);
  const refused = [
    ['Alignment', 'updateWhiteColorAlignment', [2, 0, 0]],
    ['Alignment', 'resetWhiteSpecialAlignment', [-1]],
    ['VRating', 'updateVRating', [1, 18]],
    ['VRating', 'updateVRating', [2, 0]],
    ['VRating', 'updateVRatingWithIndex', [0, 0, 18]],
    ['VRating', 'updateVRatingWithIndex', [0, 2, 0]],
    ['VRating', 'updateVRatingWithIndexQvr800', [0, 0, 51]],
  ];
  for (const [cls, method, args] of refused) {
    assert.strictEqual(await new s.m[cls](false)[method]('P', ...args), 1000, `${method}(${args})`);
  }
  assert.deepStrictEqual(await p.received(0), []);
});

test('status words, a missing answer item and an unknown printer', async () => {
  await ready;
  const f = new s.m.FiringAdjustment(false);
  assert.strictEqual(await f.updateColorFiringAdjustment('PS', 1), -2147483647);
  assert.strictEqual(await new s.m.CarriageSpeed(false).executeCarriageSpeedAdjustment('PS', false), -2147483647);
  assert.deepStrictEqual(await new s.m.Alignment(false).fetchWhiteColorAlignment('PS', 0, 2), [-2147483647, 0, 0]);
  assert.strictEqual(await f.updateColorFiringAdjustment('PM', 1), 1006);
  assert.strictEqual(await f.updateColorFiringAdjustment('nobody', 1), 1001);
  assert.deepStrictEqual(await new s.m.Alignment(false).fetchWhiteColorAlignment('nobody', 0, 0), [1001, 0, 0]);
});

test('memory blocks: item 28 alone, the seeded bytes read back, a wrong check word gives 1006', async () => {
  await ready;
  const p = s.printers.P;
  await p.received(0);
  const a = new s.m.Alignment(false);
  const v = new s.m.VRating(false);
  assert.deepStrictEqual(await a.fetchWhiteColorAlignment('P', 0, 2), [0, -2, 5]);
  assert.deepStrictEqual(await v.fetchVRating('P', [0, 2, 2]), [0, [5, -128, -128]]);
  assert.deepStrictEqual(await v.fetchVRating('P', [3]), [1000, []]);
  assert.deepStrictEqual((await p.received(3)).map((r) => r.items), [
    [{ id: 28, hex: hex('00 00 80 13 00 00 00 00') }],
    [{ id: 28, hex: hex('00 00 80 16 00 00 00 00') }],
    [{ id: 28, hex: hex('00 00 80 16 00 00 00 00') }]]);
  assert.deepStrictEqual(await a.fetchWhiteColorAlignment('PB', 0, 2), [1006, 0, 0]);
});

test('refusals of the library and of the classes: nothing is sent', async () => {
  await ready;
  const p = s.printers.P;
  await p.received(0);
  const h = new s.m.Humidify(false);
  const seven = Array(7).fill(entry(1, 8, 0, 17, 30));
  const refused = [
    [new s.m.SerialNumber(false), 'updateSerialNumber', [2, 'AB12'], 1000],  // the type passes as given
    [new s.m.SerialNumber(false), 'updateSerialNumber', [1, 'ABCDEFGHI'], 1000],
    [new s.m.SerialNumber(false), 'updateSerialNumberWithIndex', [1, 2, 'A'], 1000],
    [new s.m.SerialNumber(false), 'updateSerialNumberWithIndex', [1, 0, 'ABCDEFGHI'], 1000],
    [new s.m.SerialNumber(false), 'updateSerialNumberWithIndex', [0, 1, '\u00e9\u00e9\u00e9\u00e9\u00e9'], 1000],
    [h, 'updateHumidifySchedule', [{ count: 1, schedules: [entry(1, 24, 0, 0, 0), ...seven.slice(1)] }], 1006],
    [h, 'updateHumidifySchedule', [{ count: 1, schedules: [entry(7, 1, 0, 0, 0), ...seven.slice(1)] }], 1000],
    [h, 'updateHumidifySchedule', [{ count: 8, schedules: seven }], 1000],
    [h, 'updateHumidifyExtension', [0], 1000],
    [h, 'updateHumidifyExtension', [4], 1000],
    [new s.m.CirculationSchedule(false), 'updateCirculationSchedule', [{ '25:00': true }], 1000],
  ];
  for (const [object, method, args, code] of refused) {
    assert.strictEqual(await object[method]('P', ...args), code, `${method}(${JSON.stringify(args)})`);
  }
  assert.deepStrictEqual(await p.received(0), []);
});

test('round trips through the printer: humidify periods, circulation times, the extension', async () => {
  await ready;
  const h = new s.m.Humidify(false);
  const c = new s.m.CirculationSchedule(false);
  const week = Array.from({ length: 7 }, (_, d) => entry(d, 6 + d, 5 * d, 18, d === 6 ? 255 : 45));
  assert.strictEqual(await h.updateHumidifySchedule('P', { count: 7, schedules: week }), 0);
  assert.deepStrictEqual(await h.fetchHumidifySchedule('P'), [0, { 0: '06:00,18:45', 1: '07:05,18:45',
    2: '08:10,18:45', 3: '09:15,18:45', 4: '10:20,18:45', 5: '11:25,18:45', 6: '12:30,' }]);
  // Three periods: the other four slots hold weekday 255, which empties the whole schedule on read.
  assert.strictEqual(await h.updateHumidifySchedule('P', { count: 3, schedules: week }), 0);
  assert.deepStrictEqual(await h.fetchHumidifySchedule('P'), [0, {}]);
  assert.strictEqual(await c.updateCirculationSchedule('P', { '18:15': true, '06:00': false }), 0);
  assert.deepStrictEqual(await c.fetchCirculationSchedule('P'), [0, { '06:00': false, '18:15': true }]);
  assert.deepStrictEqual(await c.fetchCirculationSchedule('PC9'), [1006, {}]);
  assert.strictEqual(await h.updateHumidifyExtension('P', 3), 0);
  assert.deepStrictEqual(await h.fetchHumidifyExtension('P'), [0, 3]);
});
