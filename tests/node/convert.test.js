// Argument and result conversions, through the test module's converters.
'use strict';
const assert = require('node:assert');
const { test } = require('node:test');
const { env } = require('./helpers');

const { test: t } = require(env('QV_BIDI_TEST_MODULE'));
const c = t.convert;

const range = (source, target) => new RegExp(`${source} .* to ${target}`);
const S32 = 'signed 32-bit integer';
const U32 = 'unsigned 32-bit integer';

// [converter, input, expected value | { code, message }]
const rows = [
  ['i8', 127, 127], ['i8', 128, { code: 'GenericFailure', message: range(S32, 'signed 8-bit integer') }],
  ['i8', -128, -128], ['i8', -129, { code: 'GenericFailure', message: range(S32, 'signed 8-bit integer') }],
  ['i32', 2.9, 2], ['i32', -1.5, -1], ['i32', NaN, 0], ['i32', Infinity, 0],
  ['i32', 2 ** 32 + 5, 5], ['i32', 2 ** 31, -(2 ** 31)],
  ['i32', '5', { code: 'NumberExpected', message: /signed 32-bit integer.*string/ }],
  ['u32', -1, 4294967295], ['u32', 2 ** 32, 0],
  ['u8', -1, { code: 'GenericFailure', message: range(U32, 'unsigned 8-bit integer') }],
  ['u8', 255, 255], ['u8', 256, { code: 'GenericFailure', message: /4294967295|256/ }],
  ['i16', -32768, -32768], ['i16', 32768, { code: 'GenericFailure', message: range(S32, 'signed 16-bit integer') }],
  ['u16', 65535, 65535], ['u16', 65536, { code: 'GenericFailure', message: range(U32, 'unsigned 16-bit integer') }],
  ['u16', null, { code: 'NumberExpected', message: /null/ }],
  ['bool', true, true], ['bool', false, false],
  ['bool', 1, { code: 'BooleanExpected', message: /boolean.*number/ }],
  ['bool', 'true', { code: 'BooleanExpected', message: /boolean.*string/ }],
  ['text', 'é\u{1F600}', 'é\u{1F600}'], ['text', 5, { code: 'StringExpected', message: /string.*number/ }],
  ['text', undefined, { code: 'StringExpected', message: /undefined/ }],
  ['optionalText', undefined, null], ['optionalText', null, null], ['optionalText', 'p', 'p'],
  ['optionalText', 5, { code: 'StringExpected', message: /number/ }],
  ['byteList', [192, 168, 0, 1], [192, 168, 0, 1]],
  ['byteList', '192.168.0.1', { code: 'InvalidArg', message: /^Given napi value is not an array$/ }],
  ['byteList', [192, 168, 0, 256], { code: 'GenericFailure', message: range(U32, 'unsigned 8-bit integer') }],
  // eslint-disable-next-line no-sparse-arrays
  ['byteList', [1, , 3], { code: 'NumberExpected', message: /undefined/ }],
  ['u16List', [0, 65535], [0, 65535]],
  ['textList', ['a', 5], { code: 'StringExpected', message: /number/ }],
  ['boolMap', { a: 1 }, { code: 'BooleanExpected', message: /number/ }],
  ['humidifySchedules',
    { count: 2, schedules: [{ weekday: 6, startHours: 8, startMinutes: 0, stopHours: 9, stopMinutes: 30, x: 1 }] },
    { count: 2, schedules: [[6, 8, 0, 9, 30]] }],
  ['humidifySchedules',
    { count: 1, schedules: [{ weekday: 1, startHours: 8, startMinutes: 0, stopHours: 9 }] },
    { code: 'InvalidArg', message: /^Missing field `stopMinutes` on HumidifySchedules\.schedules$/ }],
  ['humidifySchedules', {}, { code: 'InvalidArg', message: /^Missing field `count`$/ }],
  ['humidifySchedules', { schedules: 5 }, { code: 'InvalidArg', message: /^Missing field `count`$/ }],
  ['humidifySchedules', { count: 1 }, { code: 'InvalidArg', message: /^Missing field `schedules`$/ }],
  ['humidifySchedules', { count: 256, schedules: [] },
    { code: 'GenericFailure', message: /unsigned 8-bit integer.* on HumidifySchedules\.count$/ }],
  ['humidifySchedules', { count: 1, schedules: 'x' },
    { code: 'InvalidArg', message: /^Given napi value is not an array on HumidifySchedules\.schedules$/ }],
  ['humidifySchedules',
    { count: 1, schedules: [{ weekday: 1, startHours: 8, startMinutes: 0, stopHours: 300, stopMinutes: 0 }] },
    { code: 'GenericFailure',
      message: /unsigned 8-bit integer: out of range on HumidifySchedule\.stopHours on HumidifySchedules\.schedules$/ }],
  ['humidifySchedules', { count: 1, schedules: [{ weekday: null }] },
    { code: 'NumberExpected', message: /null on HumidifySchedule\.weekday on HumidifySchedules\.schedules$/ }],
  ['humidifySchedules', { count: 1, schedules: [3] },
    { code: 'InvalidArg', message: /^Missing field `weekday` on HumidifySchedules\.schedules$/ }],
];

// The longest sparse array: its first element fails before anything is set
// aside for the rest (4 GiB of texts would not be there to set aside).
test('a list is read element by element, not by its claimed length', () => {
  const sparse = Object.assign(new Array(2 ** 32 - 1), { 0: 5 });
  assert.throws(() => c.textList(sparse), { code: 'StringExpected', message: /number/ });
});

test('argument conversions: values, statuses and messages', () => {
  for (const [kind, input, expected] of rows) {
    const label = `${kind}(${typeof input === 'object' ? JSON.stringify(input) : String(input)})`;
    if (expected !== null && typeof expected === 'object' && 'code' in expected) {
      assert.throws(() => c[kind](input), (error) => {
        assert.ok(error instanceof Error, label);
        assert.equal(error.code, expected.code, `${label}: ${error.message}`);
        assert.match(error.message, expected.message, label);
        return true;
      }, label);
    } else {
      assert.deepStrictEqual(c[kind](input), expected, label);
    }
  }
});

test('a map of text to boolean skips undefined values and keeps the rest', () => {
  const map = c.boolMap({ b: false, a: true, skipped: undefined });
  assert.deepStrictEqual(Object.keys(map).sort(), ['a', 'b']);
  assert.equal(map.a, true);
  assert.equal(map.b, false);
});

test('an exception pending in the engine is thrown again unchanged', () => {
  const boom = new RangeError('boom');
  const getter = { get count() { throw boom; } };
  assert.throws(() => c.humidifySchedules(getter), (error) => error === boom);
  const list = [1, 2];
  Object.defineProperty(list, 1, { get() { throw boom; } });
  assert.throws(() => c.byteList(list), (error) => error === boom);
  // Reading a field of null: the engine's own TypeError, not a message of ours.
  assert.throws(() => c.humidifySchedules({ count: 1, schedules: [null] }), TypeError);
});

test('status names 1 to 22, anything else Unknown', () => {
  const names = ['InvalidArg', 'ObjectExpected', 'StringExpected', 'NameExpected', 'FunctionExpected',
    'NumberExpected', 'BooleanExpected', 'ArrayExpected', 'GenericFailure', 'PendingException', 'Cancelled',
    'EscapeCalledTwice', 'HandleScopeMismatch', 'CallbackScopeMismatch', 'QueueFull', 'Closing',
    'BigintExpected', 'DateExpected', 'ArrayBufferExpected', 'DetachableArraybufferExpected', 'WouldDeadlock',
    'NoExternalBuffersAllowed'];
  names.forEach((name, i) => assert.equal(t.statusName(i + 1), name));
  for (const other of [0, 23, -1, 1000]) assert.equal(t.statusName(other), 'Unknown');
});

test('result forms: signed values, byte quadruples, record property order', () => {
  const r = t.results;
  assert.equal(r.i8(-5), -5);
  assert.equal(r.i8(251), -5);
  assert.deepStrictEqual(r.quadruple(0x0a00a8c0), [0xc0, 0xa8, 0x00, 0x0a]);
  assert.deepStrictEqual(r.quadruple(0xffffffff), [255, 255, 255, 255]);
  const entry = r.logEntry();
  assert.deepStrictEqual(Object.keys(entry), ['timestamp', 'index', 'kind', 'level', 'code', 'properties']);
  assert.deepStrictEqual(entry, { timestamp: '1931-12-13T20:45:52Z', index: -7, kind: 3, level: 'middle_error',
    code: '0x0000ABCD', properties: 'AQID' });
  assert.deepStrictEqual(Object.keys(r.partsLog()), ['logSize', 'digits18Code', 'serialNumber']);
  assert.deepStrictEqual(r.splitLog(), ['[{}]', 4294967295]);
  assert.deepStrictEqual(r.textMap(), { 1: '08:00,09:00', 2: ',' });
});
