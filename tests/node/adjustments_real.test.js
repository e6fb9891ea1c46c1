// The adjustment classes I through the real communication library: QVR800
// spooler printers on TCP/IP ports whose scripted network printers record every
// request. The payload of each method's request item is compared with its golden
// bytes.
'use strict';
const assert = require('node:assert');
const { test, after } = require('node:test');
const { scriptedPrinters } = require('./helpers');

const hex = (text) => text.replace(/ /g, '').toLowerCase();
const word = (value) => (value >>> 0).toString(16).padStart(8, '0');
// Request item -> the answer item that carries the printer's status word.
const answerItems = { 53: 40, 157: 103, 63: 35, 62: 35, 46: 34, 48: 34, 72: 52, 49: 52, 116: 97 };
function answers(status, replace = {}) {
  const out = {};
  for (const [item, id] of Object.entries(answerItems)) {
    out[item] = [{ id: replace[id] ?? id, hex: word(status) + '00'.repeat(12) }];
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

let s;
const ready = scriptedPrinters({
  P: { answers: answers(0), blocks },
  PS: { answers: { ...answers(status), 28: [{ id: 7, hex: blockAnswer(0x8013, 'fffe0005', status) }] } },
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
];

test('each method sends item 22 and its own item with the golden payload', async () => {
  await ready;
  const p = s.printers.P;
  await p.received(0);
  for (const [cls, method, args, result, item, payload] of golden) {
    const what = `${method}(${args})`;
    assert.strictEqual(await new s.m[cls](false)[method]('P', ...args), result, what);
    const requests = await p.received(1);
    assert.strictEqual(requests.length, 1, what);
    assert.deepStrictEqual(requests[0].items.map((i) => i.id), [22, item], what);
    assert.strictEqual(requests[0].items[1].hex, hex(payload), what);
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
