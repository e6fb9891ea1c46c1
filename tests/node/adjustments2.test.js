// The adjustment classes II (PlatenRoll, SerialNumber, Humidify,
// CirculationSchedule) over the fake library: the class tables, the schedule
// records as C sees them, the fetched texts and the failure paths.
'use strict';
const assert = require('node:assert');
const { test } = require('node:test');
const { fakeSession } = require('./helpers');

const { m, script, calls, logs } = fakeSession();
const unit = (name) => `crates\\qvbidi-bindings\\src\\${name}`;
const names = (lines) => lines.map((l) => l.fn);
const opened = (fn) => ['qvbidi_open_printer', fn, 'qvbidi_close_printer'];

const methods = {
  PlatenRoll: ['resetBeltPitchPrintHeadLengthQvr800', 'resetCarriageRoundtrip', 'updateBeltPitchPrintHeadLength',
    'updateBeltPitchPrintHeadLengthQvr800', 'updateCarriageRoundtrip'],
  SerialNumber: ['updateSerialNumber', 'updateSerialNumberWithIndex'],
  Humidify: ['fetchHumidifyExtension', 'fetchHumidifySchedule', 'updateHumidifyExtension', 'updateHumidifySchedule'],
  CirculationSchedule: ['fetchCirculationSchedule', 'updateCirculationSchedule'],
};

test('class shapes: constructor, then the methods in order, writable, enumerable, configurable', () => {
  for (const [cls, list] of Object.entries(methods)) {
    const proto = m[cls].prototype;
    assert.deepStrictEqual(Object.getOwnPropertyNames(proto), ['constructor', ...list], cls);
    assert.deepStrictEqual(Object.keys(proto), list, cls);
    for (const bad of [[], [1], ['true']]) assert.throws(() => new m[cls](...bad), { code: 'BooleanExpected' });
    assert.throws(() => proto[list[0]].call(new m.VRating(false), 'P'), (e) =>
      e.message === `Failed to unwrap exclusive reference of \`${cls}\` type from napi value`);
  }
});

// [class, method, arguments after the printer name, library function, its arguments, source, line, message]
const rows = [
  ['PlatenRoll', 'updateCarriageRoundtrip', [1.7, -1.7], 'qvbidi_update_carriage_round_trip_misalignment_correction',
    { rvs: 1, fwd: -1 }, 'platen_roll', 25, 'update_carriage_roundtrip printer_name=P rvs=1 fwd=-1 error=0'],
  ['PlatenRoll', 'resetCarriageRoundtrip', [9], 'qvbidi_reset_carriage_round_trip_misalignment_correction', {},
    'platen_roll', 39, 'reset_carriage_roundtrip printer_name=P error=0'],
  ['PlatenRoll', 'updateBeltPitchPrintHeadLength', [1, -2, 3, -128], 'qvbidi_update_belt_pitch_print_head_length_correction',
    { values: [1, -2, 3, -128] }, 'platen_roll', 62,
    'update_belt_pitch_print_head_length printer_name=P param_1=1 param_2=-2 param_3=3 param_4=-128 error=0'],
  // Eight zeros are an update, not the reset.
  ['PlatenRoll', 'updateBeltPitchPrintHeadLengthQvr800', [0, 0, 0, 0, 0, 0, 0, 0],
    'qvbidi_update_belt_pitch_print_head_length_correction_qvr800', { values: [0, 0, 0, 0, 0, 0, 0, 0] }, 'platen_roll', 91,
    'update_belt_pitch_print_head_length_qvr800 printer_name=P param_1=0 param_2=0 param_3=0 param_4=0 param_5=0 param_6=0 param_7=0 param_8=0 error=0'],
  ['PlatenRoll', 'updateBeltPitchPrintHeadLengthQvr800', [1, 2, 3, 4, 5, 6, 7, 127],
    'qvbidi_update_belt_pitch_print_head_length_correction_qvr800', { values: [1, 2, 3, 4, 5, 6, 7, 127] }, 'platen_roll', 91,
    'update_belt_pitch_print_head_length_qvr800 printer_name=P param_1=1 param_2=2 param_3=3 param_4=4 param_5=5 param_6=6 param_7=7 param_8=127 error=0'],
  ['PlatenRoll', 'resetBeltPitchPrintHeadLengthQvr800', [], 'qvbidi_reset_belt_pitch_print_head_length_correction_qvr800',
    {}, 'platen_roll', 107, 'reset_belt_pitch_print_head_length_qvr800 printer_name=P error=0'],
  // The type passes as given (no other type becomes the colour head's 0).
  ...[0, 1, 2, 255].map((type) => ['SerialNumber', 'updateSerialNumber', [type, 'AB12'],
    'qvbidi_update_print_head_serial_number', { v_rating_type: type, number: 'AB12' }, 'serial_number', 47,
    `update_serial_number printer_name=P v_rating_type=${type} number=AB12 error=0`]),
  ['SerialNumber', 'updateSerialNumberWithIndex', [1, 256, 'X\u00e9'], 'qvbidi_update_print_head_serial_number_with_index',
    { v_rating_type: 1, print_head_index: 256, number: 'X\u00e9' }, 'serial_number', 82,
    'update_serial_number_with_index printer_name=P v_rating_type=1 number=X\u00e9 error=0'],
  ['SerialNumber', 'updateSerialNumber', [0, 'ABCDEFGHIJ'], 'qvbidi_update_print_head_serial_number',
    { v_rating_type: 0, number: 'ABCDEFGHIJ' }, 'serial_number', 47,
    'update_serial_number printer_name=P v_rating_type=0 number=ABCDEFGHIJ error=0'],
  ['Humidify', 'updateHumidifyExtension', [2], 'qvbidi_update_humidify_extension', { param: 2 }, 'humidify', 157,
    'update_humidify_extension printer_name=P param=2 error=0'],
];

test('each generic method calls its library function after the open and logs its line', async () => {
  script();
  for (const [cls, method, args, fn, cargs, source, line, message] of rows) {
    calls();
    const got = logs(1);
    assert.strictEqual(await new m[cls](true)[method]('P', ...args), 0, method);
    const lines = calls();
    assert.deepStrictEqual(names(lines), opened(fn), method);
    assert.deepStrictEqual(lines[1].args, cargs, method);
    assert.deepStrictEqual((await got)[0], [null, 0, unit(source), line, message]);
  }
});

test('conversions: 8-bit values and the serial type are range checked; wrong types throw with no call', () => {
  script();
  calls();
  const p = new m.PlatenRoll(false);
  const s = new m.SerialNumber(false);
  assert.throws(() => p.updateCarriageRoundtrip('P', 128, 0), { code: 'GenericFailure' });
  assert.throws(() => p.updateCarriageRoundtrip('P', 1), { code: 'NumberExpected' });
  assert.throws(() => p.updateBeltPitchPrintHeadLengthQvr800('P', 0, 0, 0, 0, 0, 0, 0), { code: 'NumberExpected' });
  for (const bad of [256, -1]) assert.throws(() => s.updateSerialNumber('P', bad, 'A'), { code: 'GenericFailure' });
  assert.throws(() => s.updateSerialNumber('P', 1, 5), { code: 'StringExpected' });
  assert.throws(() => s.updateSerialNumberWithIndex('P', 1, 'x', 'A'), { code: 'NumberExpected' });
  assert.throws(() => new m.Humidify(false).updateHumidifyExtension('P', '2'), { code: 'NumberExpected' });
  assert.deepStrictEqual(calls(), []);
});

test('a serial number with U+0000: checked after the open (reject, closed, no update); an unopenable printer answers its code', async () => {
  script({}, { P9: { open_code: 1001 } });
  const s = new m.SerialNumber(true);
  calls();
  await assert.rejects(s.updateSerialNumber('P', 1, 'A\0B'), /U\+0000/);
  await assert.rejects(s.updateSerialNumberWithIndex('P', 1, 0, 'A\0B'), /U\+0000/);
  assert.deepStrictEqual(names(calls()), ['qvbidi_open_printer', 'qvbidi_close_printer',
    'qvbidi_open_printer', 'qvbidi_close_printer']);
  const got = logs(1);
  assert.strictEqual(await s.updateSerialNumber('P9', 255, 'AB\0'), 1001);
  assert.equal((await got)[0][4], 'update_serial_number printer_name=P9 v_rating_type=255 number=AB\0 error=1001');
});

const entry = (weekday, sh, sm, eh, em) => ({ weekday, startHours: sh, startMinutes: sm, stopHours: eh, stopMinutes: em });
const seven = [entry(1, 8, 0, 17, 30), entry(3, 9, 15, 255, 255), ...Array.from({ length: 5 }, (_, i) => entry(i, i, i, i, i))];
const seventh = 'HumidifySchedule { weekday: 4, start_hours: 4, start_minutes: 4, stop_hours: 4, stop_minutes: 4 }';

test('HumidifySchedules reader: missing fields, conversion and range texts with their suffixes', () => {
  const h = new m.Humidify(false);
  const cases = [
    [{}, /^Missing field `count`$/],
    [{ schedules: seven }, /^Missing field `count`$/],
    [{ count: 1 }, /^Missing field `schedules`$/],
    [{ count: 256, schedules: seven }, / on HumidifySchedules\.count$/],
    [{ count: 1, schedules: [{ weekday: 1, startHours: 1, startMinutes: 1, stopHours: 1 }] },
      /^Missing field `stopMinutes` on HumidifySchedules\.schedules$/],
    [{ count: 1, schedules: [{ ...entry(1, 1, 1, 1, 1), stopMinutes: null }] },
      /. on HumidifySchedule\.stopMinutes on HumidifySchedules\.schedules$/],
  ];
  for (const [value, message] of cases) assert.throws(() => h.updateHumidifySchedule('P', value), { message });
  assert.throws(() => h.updateHumidifySchedule('P', { count: 256, schedules: seven }), { message: /range/ });
});

test('updateHumidifySchedule: seven entries fill slots 0-6, slot 7 stays zero, the log shows all seven', async () => {
  script();
  const h = new m.Humidify(true);
  calls();
  const got = logs(1);
  assert.strictEqual(await h.updateHumidifySchedule('P', { count: 2, schedules: seven }), 0);
  const lines = calls();
  assert.deepStrictEqual(names(lines), opened('qvbidi_update_humidify_schedule'));
  assert.deepStrictEqual(lines[1].args, { count: 2, schedules: [
    [1, 8, 0, 17, 30], [3, 9, 15, 255, 255], [0, 0, 0, 0, 0], [1, 1, 1, 1, 1], [2, 2, 2, 2, 2], [3, 3, 3, 3, 3],
    [4, 4, 4, 4, 4], [0, 0, 0, 0, 0]] });
  const [record] = await got;
  assert.deepStrictEqual(record.slice(0, 4), [null, 0, unit('humidify'), 119]);
  assert.ok(record[4].startsWith('update_humidify_schedule printer_name=P schedule_map=HumidifySchedules { count: 2, ' +
    'schedules: [HumidifySchedule { weekday: 1, start_hours: 8, start_minutes: 0, stop_hours: 17, stop_minutes: 30 }, ' +
    'HumidifySchedule { weekday: 3, start_hours: 9, start_minutes: 15, stop_hours: 255, stop_minutes: 255 }, '), record[4]);
  assert.ok(record[4].endsWith(`${seventh}] } error=0`), record[4]);
});

test('updateHumidifySchedule: six or eight entries reject after open and close; count 8 resolves 1000 unsent', async () => {
  script({}, { P9: { open_code: 1001 } });
  const h = new m.Humidify(true);
  let records = 0;
  m.setLogCallback(() => { records += 1; });
  calls();
  for (const schedules of [seven.slice(0, 6), [...seven, entry(6, 1, 1, 1, 1)]]) {
    await assert.rejects(h.updateHumidifySchedule('P', { count: 2, schedules }), /exactly 7 entries/);
  }
  assert.deepStrictEqual(names(calls()), ['qvbidi_open_printer', 'qvbidi_close_printer',
    'qvbidi_open_printer', 'qvbidi_close_printer']);
  await new Promise((r) => setTimeout(r, 30));
  assert.strictEqual(records, 0, 'no log record for a rejection');
  assert.strictEqual(await h.updateHumidifySchedule('P9', { count: 2, schedules: [] }), 1001);
  assert.strictEqual(await h.updateHumidifySchedule('P', { count: 8, schedules: seven }), 1000);
  assert.deepStrictEqual(names(calls()), ['qvbidi_open_printer', 'qvbidi_close_printer',
    'qvbidi_open_printer', 'qvbidi_close_printer']);
});

test('fetchHumidifySchedule: the parsed text, its json= line inside the connection; unusable texts give [1006, {}]', async () => {
  const h = new m.Humidify(true);
  const text = '{"3":"09:15,","1":"08:00,17:30"}';
  script({ qvbidi_fetch_humidify_schedule: { text } });
  calls();
  let got = logs(2);
  const [code, object] = await h.fetchHumidifySchedule('P');
  assert.deepStrictEqual([code, Object.entries(object).sort()], [0, [['1', '08:00,17:30'], ['3', '09:15,']]]);
  const [json, summary] = await got;
  assert.deepStrictEqual(json, [null, 0, unit('humidify'), 66, 'fetch_humidify_schedule json={"1":"08:00,17:30","3":"09:15,"}']);
  assert.deepStrictEqual(summary.slice(0, 4), [null, 0, unit('humidify'), 77]);
  assert.ok(['{"1": "08:00,17:30", "3": "09:15,"}', '{"3": "09:15,", "1": "08:00,17:30"}'].includes(
    summary[4].replace('fetch_humidify_schedule printer_name=P error=0 humidify_schedules=', '')), summary[4]);
  assert.deepStrictEqual(names(calls()), ['qvbidi_open_printer', 'qvbidi_fetch_humidify_schedule', 'qvbidi_free_string',
    'qvbidi_close_printer']);
  for (const [bad, jsonLine] of [['not json', false], ['[1]', true], ['{"1":5}', true]]) {
    script({ qvbidi_fetch_humidify_schedule: { text: bad } });
    got = logs(jsonLine ? 2 : 1);
    assert.deepStrictEqual(await h.fetchHumidifySchedule('P'), [1006, {}], bad);
    const records = await got;
    assert.equal(records.at(-1)[4], 'fetch_humidify_schedule printer_name=P error=1006 humidify_schedules={}');
    if (jsonLine) assert.equal(records[0][3], 66);
    assert.ok(names(calls()).includes('qvbidi_free_string'));
  }
  script({ qvbidi_fetch_humidify_schedule: { text_hex: '7b2231223a22ff227d' } });
  await assert.rejects(h.fetchHumidifySchedule('P'), /not valid UTF-8/);
  assert.deepStrictEqual(names(calls()), ['qvbidi_open_printer', 'qvbidi_fetch_humidify_schedule', 'qvbidi_free_string',
    'qvbidi_close_printer']);
  script({}, { P9: { open_code: 1001 } });
  assert.deepStrictEqual(await new m.Humidify(false).fetchHumidifySchedule('P9'), [1001, {}]);
  assert.deepStrictEqual(names(calls()), ['qvbidi_open_printer', 'qvbidi_close_printer']);
});

test('fetchHumidifyExtension: [code, value], the value only after a successful fetch', async () => {
  const h = new m.Humidify(true);
  script({ qvbidi_fetch_humidify_extension: { value: 3 } });
  const got = logs(1);
  assert.deepStrictEqual(await h.fetchHumidifyExtension('P'), [0, 3]);
  assert.deepStrictEqual((await got)[0], [null, 0, unit('humidify'), 141, 'fetch_humidify_extension printer_name=P error=0 config=3']);
  script({ qvbidi_fetch_humidify_extension: { value: 3, code: 1006 } });
  assert.deepStrictEqual(await new m.Humidify(false).fetchHumidifyExtension('P'), [1006, 0]);
});

test('updateCirculationSchedule: names sorted by bytes and parsed after the open, fillers up to eight', async () => {
  script();
  const c = new m.CirculationSchedule(true);
  const filler = [0, 0, 1];
  const cases = [
    [{ '12:00': true, '08:30': false }, [[8, 30, 1], [12, 0, 2]]],
    [{}, []],
    [5, []],
    [{ '08h30': true, '08-31': false, '+8:+5': true, a: undefined }, [[8, 5, 2], [8, 31, 1], [8, 30, 2]]],
    [{ '08:30:45': true, '08:30': false }, [[8, 30, 1], [8, 30, 2]]],
    [{ '25:00': true, '99:99': false }, [[25, 0, 2], [99, 99, 1]]],
    [Object.assign(Object.create({ '07:00': true }), { '08:00': false }), [[8, 0, 1], [7, 0, 2]]],
  ];
  for (const [value, records] of cases) {
    calls();
    assert.strictEqual(await c.updateCirculationSchedule('P', value), 0, JSON.stringify(value));
    const lines = calls();
    assert.deepStrictEqual(names(lines), opened('qvbidi_update_circulation_schedule'));
    const sorted = [...records].sort((x, y) => (x[0] - y[0]) || (x[1] - y[1]));
    assert.strictEqual(lines[1].args.count, records.length);
    // The records as a set here; their exact order is pinned below.
    assert.deepStrictEqual(lines[1].args.schedules.slice(records.length), Array(8 - records.length).fill(filler));
    assert.deepStrictEqual(lines[1].args.schedules.slice(0, records.length).sort((x, y) => (x[0] - y[0]) || (x[1] - y[1]) || (x[2] - y[2])),
      sorted.sort((x, y) => (x[0] - y[0]) || (x[1] - y[1]) || (x[2] - y[2])));
  }
  // Exact byte order: "+" (0x2B) < "0" (0x30) and "-" (0x2D) < "h" (0x68).
  calls();
  await c.updateCirculationSchedule('P', { '08h30': true, '08-31': false, '+8:+5': true });
  assert.deepStrictEqual(calls()[1].args.schedules.slice(0, 3), [[8, 5, 2], [8, 31, 1], [8, 30, 2]]);
  await c.updateCirculationSchedule('P', { '08:00': true, '07:30': false });
  assert.deepStrictEqual(calls()[1].args.schedules.slice(0, 2), [[7, 30, 1], [8, 0, 2]]);
});

test('updateCirculationSchedule: malformed names reject after the open; nine names resolve 1000 unsent; the log escapes names', async () => {
  script({}, { P9: { open_code: 1001 } });
  const c = new m.CirculationSchedule(true);
  for (const bad of [null, undefined, { a: 1 }, { a: 'true' }, { a: null }]) {
    assert.throws(() => c.updateCirculationSchedule('P', bad), String(bad));
  }
  calls();
  for (const name of ['8:30', '8a:30', '08:3x', '+a:00']) {
    await assert.rejects(c.updateCirculationSchedule('P', { [name]: true }), /not of the form/, name);
  }
  assert.deepStrictEqual(new Set(names(calls())), new Set(['qvbidi_open_printer', 'qvbidi_close_printer']));
  assert.strictEqual(await c.updateCirculationSchedule('P9', { '8:30': true }), 1001);
  const nine = Object.fromEntries(Array.from({ length: 9 }, (_, i) => [`0${i}:00`, false]));
  calls();
  const got = logs(1);
  assert.strictEqual(await c.updateCirculationSchedule('P', nine), 1000);
  assert.deepStrictEqual(names(calls()), ['qvbidi_open_printer', 'qvbidi_close_printer']);
  assert.match((await got)[0][4], /^update_circulation_schedule printer_name=P schedule_map=\{"0\d:00": false(, "0\d:00": false){8}\} error=1000$/);
  const quoted = logs(1);
  assert.strictEqual(await c.updateCirculationSchedule('P', { '08:30"\t': true }), 0);
  assert.deepStrictEqual((await quoted)[0], [null, 0, unit('circulation_schedule'), 90,
    'update_circulation_schedule printer_name=P schedule_map={"08:30\\"\\t": true} error=0']);
  const empty = logs(1);
  await c.updateCirculationSchedule('P', {});
  assert.equal((await empty)[0][4], 'update_circulation_schedule printer_name=P schedule_map={} error=0');
});

test('fetchCirculationSchedule: only "long" is true; the json= line inside; unusable texts give [1006, {}]', async () => {
  const c = new m.CirculationSchedule(true);
  script({ qvbidi_fetch_circulation_schedule: { text: '{"18:15":"long","06:00":"normal","07:00":"LONG"}' } });
  const got = logs(2);
  const [code, object] = await c.fetchCirculationSchedule('P');
  assert.deepStrictEqual([code, Object.entries(object).sort()], [0, [['06:00', false], ['07:00', false], ['18:15', true]]]);
  const [json, summary] = await got;
  assert.deepStrictEqual(json, [null, 0, unit('circulation_schedule'), 38,
    'fetch_circulation_schedule json={"06:00":"normal","07:00":"LONG","18:15":"long"}']);
  assert.deepStrictEqual(summary.slice(0, 4), [null, 0, unit('circulation_schedule'), 46]);
  assert.match(summary[4], /^fetch_circulation_schedule printer_name=P error=0 schedule_map=\{"..:00": (true|false), /);
  for (const bad of ['not json', '[1]', '{"1":5}']) {
    script({ qvbidi_fetch_circulation_schedule: { text: bad } });
    assert.deepStrictEqual(await c.fetchCirculationSchedule('P'), [1006, {}], bad);
  }
  script({}, { P9: { open_code: 1001 } });
  calls();
  assert.deepStrictEqual(await c.fetchCirculationSchedule('P9'), [1001, {}]);
  assert.deepStrictEqual(names(calls()), ['qvbidi_open_printer', 'qvbidi_close_printer']);
});
