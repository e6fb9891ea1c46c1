// The method frame without a printer: every result kind delivered through the
// worker pool and the per-call thread-safe function, with its element order and
// types, and the debug form of log values.
'use strict';
const assert = require('node:assert');
const { test } = require('node:test');
const { env } = require('./helpers');

const m = require(env('QV_BIDI_TEST_MODULE'));
const probe = new m.test.FrameProbe(false);

const entry = { timestamp: '2026-01-02T03:04:05Z', index: -7, kind: 2, level: 'warn', code: 'E1', properties: 'AAE=' };
const head = { logSize: '12', digits18Code: 'D18', serialNumber: 'SN1' };
const kinds = [
  ['code', -5, 0],
  ['text', [1, 'h\u00e9'], [0, '']],
  ['textList', [0, ['a', 'b', 'c']], [0, []]],
  ['twoTextLists', [0, ['a'], ['b', 'c']], [0, [], []]],
  ['threeTexts', [0, 'd', 's', 'm'], [0, '', '', '']],
  ['number', [0, -2147483648], [0, 0]],
  ['twoNumbers', [0, 1700000000, -540], [0, 0, 0]],
  ['twoShorts', [0, -1, 32767], [0, 0, 0]],
  ['threeQuadruples', [0, [192, 168, 0, 10], [0, 255, 255, 255], [0, 0, 0, 0]], [0, [0, 0, 0, 0], [0, 0, 0, 0], [0, 0, 0, 0]]],
  ['smallNumbers', [0, [-128, 0, 127]], [0, []]],
  ['textMap', [0, { a: '1', b: '2' }], [0, {}]],
  ['flagMap', [0, { x: true, y: false }], [0, {}]],
  ['entries', [0, [entry, entry]], [0, null]],
  ['entriesHead', [0, [entry], head], [0, null, null]],
  ['batches', [0, [['[1]', 10], ['[2]', 4294967295]]], [0, []]],
  ['batchesHead', [0, [], head], [0, [], null]],
];

test('each result kind resolves with its elements in order, and with its initial values', async () => {
  for (const [kind, sample, initial] of kinds) {
    const got = await probe.deliver(kind);
    assert.deepStrictEqual(got, sample, kind);
    if (Array.isArray(got)) {
      for (const nested of got.filter(Array.isArray)) assert.ok(!nested.some((_, i) => !(i in nested)), `${kind}: holes`);
    }
    assert.deepStrictEqual(await probe.deliver(`initial:${kind}`), initial, `initial ${kind}`);
  }
  assert.deepStrictEqual(await probe.deliver('noEntries'), [3, null]);
  assert.deepStrictEqual(Object.keys((await probe.deliver('entries'))[1][0]), Object.keys(entry));
});

test('a frame failure rejects with its message; many calls at once all settle', async () => {
  await assert.rejects(probe.fail('output dir has not been set.'), (e) =>
    e instanceof Error && e.message === 'output dir has not been set.' && typeof e.code === 'string');
  const all = await Promise.all(Array.from({ length: 500 }, () => probe.deliver('code')));
  assert.ok(all.every((v) => v === -5));
});

test('debug form of texts', () => {
  const table = [
    ['a"b', '"a\\"b"'], ['a\\b', '"a\\\\b"'], ['\t\r\n', '"\\t\\r\\n"'], ['\0', '"\\0"'],
    ['\u0007', '"\\u{7}"'], ['e\u0301', '"e\\u{301}"'], ['\u00a0', '"\\u{a0}"'], ['\u00e9', '"\u00e9"'],
    ['', '""'], ['a b', '"a b"'], ['\u2028', '"\\u{2028}"'], ['\u200b', '"\\u{200b}"'], ['\u{e000}', '"\\u{e000}"'],
    ['\u{10ffff}', '"\\u{10ffff}"'], ['\u65e5\u{1f600}', '"\u65e5\u{1f600}"'],
  ];
  for (const [text, form] of table) assert.equal(m.test.debugForm(text), form, JSON.stringify(text));
});
