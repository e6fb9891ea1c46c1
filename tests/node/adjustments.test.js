// The adjustment classes I (CarriageSpeed, Alignment, FiringAdjustment, VRating)
// over the fake library: one table per class (call, the library call as C sees
// it, the log record), the class shapes, the two memory-block fetches, the failure
// paths and the printer locks.
'use strict';
const assert = require('node:assert');
const { test } = require('node:test');
const { env, fakeSession, runChild } = require('./helpers');

const { m, script, calls, logs } = fakeSession();
const unit = (name) => `crates\\qvbidi-bindings\\src\\${name}`;
const names = (lines) => lines.map((l) => l.fn);

// [method, arguments after the printer name, library function, its arguments, line, message]
const tables = {
  CarriageSpeed: ['carriage_speed', [
    ['executeCarriageSpeedAdjustment', [false], 'qvbidi_execute_carriage_speed_adjustment', { reset: false }, 25,
      'execute_carriage_speed_adjustment printer_name=P reset=false error=0'],
    ['executeCarriageSpeedAdjustment', [true], 'qvbidi_execute_carriage_speed_adjustment', { reset: true }, 25,
      'execute_carriage_speed_adjustment printer_name=P reset=true error=0'],
  ]],
  Alignment: ['alignment', [
    ['resetColorHeadsAlignment', [], 'qvbidi_reset_color_heads_alignment', { resolution: 1 }, 168,
      'reset_color_heads_alignment printer_name=P error=$0'],
    ['resetSpecialHeadsAlignment', [], 'qvbidi_reset_special_heads_alignment', { resolution: 1 }, 196,
      'reset_special_heads_alignment printer_name=P error=$0'],
    ['resetWhiteColorAlignment', [1], 'qvbidi_reset_white_color_alignment', { resolution: 1 }, 51,
      'reset_white_color_alignment printer_name=P resolution=1 error=0'],
    ['resetWhiteHeadsAlignment', [], 'qvbidi_reset_white_heads_alignment', { resolution: 1 }, 182,
      'reset_white_heads_alignment printer_name=P error=$0'],
    ['resetWhiteSpecialAlignment', [256], 'qvbidi_reset_white_special_alignment', { resolution: 256 }, 95,
      'reset_white_special_alignment printer_name=P resolution=256 error=0'],
    ['updateColorHeadsAlignment', [-7], 'qvbidi_update_color_heads_alignment', { resolution: 1, value: -7 }, 116,
      'update_color_heads_alignment printer_name=P value=-7 error=0'],
    ['updateSpecialHeadsAlignment', [3], 'qvbidi_update_special_heads_alignment', { resolution: 1, value: 3 }, 154,
      'update_special_heads_alignment printer_name=P value=3 error=0'],
    // The library gets (resolution, yoko, tate); the log keeps the JavaScript order.
    ['updateWhiteColorAlignment', [0, 5, -3], 'qvbidi_update_white_color_alignment',
      { resolution: 0, first: -3, second: 5 }, 32,
      'update_white_color_alignment printer_name=P resolution=0 tate=5 yoko=-3 error=0'],
    ['updateWhiteHeadsAlignment', [127], 'qvbidi_update_white_heads_alignment', { resolution: 1, value: 127 }, 135,
      'update_white_heads_alignment printer_name=P value=127 error=0'],
    ['updateWhiteSpecialAlignment', [1, 5, -3], 'qvbidi_update_white_special_alignment',
      { resolution: 1, first: -3, second: 5 }, 76,
      'update_white_special_alignment printer_name=P tate=5 yoko=-3 error=0'],
  ]],
  FiringAdjustment: ['firing_adjustment', [
    ['resetColorFiringAdjustment', [], 'qvbidi_reset_color_firing_adjustment', { mode: 1 }, 163,
      'reset_color_firing_adjustment printer_name=P error=0'],
    ['resetColorFiringAdjustmentWithIndex', [3], 'qvbidi_reset_color_firing_adjustment_with_index',
      { print_head_index: 3, mode: 1 }, 184, 'reset_color_firing_adjustment_with_index printer_name=P print_head_index=3 error=0'],
    ['resetSpecialFiringAdjustmentWithIndex', [2], 'qvbidi_reset_special_firing_adjustment_with_index',
      { print_head_index: 2, mode: 1 }, 240, 'reset_special_firing_adjustment_with_index printer_name=P print_head_index=2 error=$0'],
    ['resetWhiteFiringAdjustment', [], 'qvbidi_reset_white_firing_adjustment', { mode: 1 }, 198,
      'reset_white_firing_adjustment printer_name=P error=$0'],
    ['resetWhiteFiringAdjustmentWithIndex', [256], 'qvbidi_reset_white_firing_adjustment_with_index',
      { print_head_index: 256, mode: 1 }, 219, 'reset_white_firing_adjustment_with_index printer_name=P print_head_index=256 error=$0'],
    // Colour: the fourth value argument; white and special: the first.
    ['updateColorFiringAdjustment', [-128], 'qvbidi_update_color_firing_adjustment',
      { mode: 1, values: [0, 0, 0, -128] }, 37, 'update_color_firing_adjustment printer_name=P value=-128 error=0'],
    ['updateColorFiringAdjustmentWithIndex', [1, 5], 'qvbidi_update_color_firing_adjustment_with_index',
      { print_head_index: 1, mode: 1, values: [0, 0, 0, 5] }, 67,
      'update_color_firing_adjustment_with_index printer_name=P print_head_index=1 value=5 error=0'],
    ['updateSpecialFiringAdjustmentWithIndex', [2, -3], 'qvbidi_update_special_firing_adjustment_with_index',
      { print_head_index: 2, mode: 1, values: [-3, 0, 0, 0] }, 149,
      'update_special_firing_adjustment_with_index printer_name=P print_head_index=2 value=-3 error=0'],
    ['updateWhiteFiringAdjustment', [7], 'qvbidi_update_white_firing_adjustment',
      { mode: 1, values: [7, 0, 0, 0] }, 89, 'update_white_firing_adjustment printer_name=P value=7 error=0'],
    ['updateWhiteFiringAdjustmentWithIndex', [-1, 7], 'qvbidi_update_white_firing_adjustment_with_index',
      { print_head_index: -1, mode: 1, values: [7, 0, 0, 0] }, 119,
      'update_white_firing_adjustment_with_index printer_name=P print_head_index=-1 value=7 error=0'],
  ]],
  VRating: ['v_rating', [
    ['resetVRatingAdjustment', [1], 'qvbidi_reset_v_rating_adjustment', { print_head_type: 1 }, 121,
      'reset_v_rating_adjustment printer_name=P print_head_type=1 error=$0'],
    ['updateVRating', [1, -1], 'qvbidi_update_v_rating', { v_rating_type: 1, v_rate: 4294967295 }, 27,
      'update_v_rating printer_name=P v_rating_type=1 v_rate=4294967295 error=0'],
    ['updateVRatingAdjustment', [1, -2, 3], 'qvbidi_update_v_rating_adjustment',
      { print_head: 1, value: -2, reversal_value: 3 }, 103,
      'update_v_rating_adjustment printer_name=P print_head=1 value=-2 reversal_value=3 error=0'],
    ['updateVRatingWithIndex', [258, 1, 5], 'qvbidi_update_v_rating_with_index',
      { v_rating_type: 258, print_head_index: 1, v_rate: 5 }, 53,
      'update_v_rating_with_index printer_name=P v_rating_type=258 print_head_index=1 v_rate=5 error=0'],
    ['updateVRatingWithIndexQvr800', [2, 1, 50], 'qvbidi_update_v_rating_with_index_qvr800',
      { v_rating_type: 2, print_head_index: 1, v_rate: 50 }, 79,
      'update_v_rating_with_index_qvr800 printer_name=P v_rating_type=2 print_head_index=1 v_rate=50 error=0'],
  ]],
};

const methods = {
  CarriageSpeed: ['executeCarriageSpeedAdjustment'],
  Alignment: ['fetchWhiteColorAlignment', 'resetColorHeadsAlignment', 'resetSpecialHeadsAlignment',
    'resetWhiteColorAlignment', 'resetWhiteHeadsAlignment', 'resetWhiteSpecialAlignment', 'updateColorHeadsAlignment',
    'updateSpecialHeadsAlignment', 'updateWhiteColorAlignment', 'updateWhiteHeadsAlignment',
    'updateWhiteSpecialAlignment'],
  FiringAdjustment: ['resetColorFiringAdjustment', 'resetColorFiringAdjustmentWithIndex',
    'resetSpecialFiringAdjustmentWithIndex', 'resetWhiteFiringAdjustment', 'resetWhiteFiringAdjustmentWithIndex',
    'updateColorFiringAdjustment', 'updateColorFiringAdjustmentWithIndex', 'updateSpecialFiringAdjustmentWithIndex',
    'updateWhiteFiringAdjustment', 'updateWhiteFiringAdjustmentWithIndex'],
  VRating: ['fetchVRating', 'resetVRatingAdjustment', 'updateVRating', 'updateVRatingAdjustment',
    'updateVRatingWithIndex', 'updateVRatingWithIndexQvr800'],
};

test('class shapes: constructor, then the methods in order, writable, enumerable, configurable', () => {
  assert.deepStrictEqual([...methods.Alignment].sort(), methods.Alignment);  // ASCII order
  for (const [cls, list] of Object.entries(methods)) {
    const proto = m[cls].prototype;
    assert.deepStrictEqual(Object.getOwnPropertyNames(proto), ['constructor', ...list], cls);
    assert.deepStrictEqual(Object.keys(proto), list, cls);
    for (const name of list) {
      const d = Object.getOwnPropertyDescriptor(proto, name);
      assert.deepStrictEqual([typeof d.value, d.writable, d.enumerable, d.configurable], ['function', true, true, true]);
    }
    for (const bad of [[], [1], ['true'], [undefined]]) {
      assert.throws(() => new m[cls](...bad), { code: 'BooleanExpected' }, `${cls}(${bad})`);
    }
  }
});

for (const [cls, [source, rows]] of Object.entries(tables)) {
  test(`${cls}: each method calls its library function after the open and logs its line`, async () => {
    script();
    const object = new m[cls](true);
    for (const [method, args, fn, cargs, line, message] of rows) {
      calls();
      const got = logs(1);
      assert.strictEqual(await object[method]('P', ...args), 0, method);
      const lines = calls();
      assert.deepStrictEqual(lines.map((l) => [l.fn, l.null_handle ?? null]), [
        ['qvbidi_open_printer', null], [fn, false], ['qvbidi_close_printer', false]], method);
      assert.equal(lines[0].args.printer_name, 'P');
      assert.deepStrictEqual(lines[1].args, cargs, method);
      assert.deepStrictEqual((await got)[0], [null, 0, unit(source), line, message]);
    }
  });
}

test('CarriageSpeed: an instance made with false never logs; extra arguments are ignored', async () => {
  script();
  let records = 0;
  m.setLogCallback(() => { records += 1; });
  const quiet = new m.CarriageSpeed(false);
  assert.strictEqual(await quiet.executeCarriageSpeedAdjustment('P1', false, 'extra'), 0);
  script({}, { P9: { open_code: 1001 } });
  assert.strictEqual(await quiet.executeCarriageSpeedAdjustment('P9', true), 1001);
  await new Promise((r) => setTimeout(r, 50));
  assert.strictEqual(records, 0);
});

test('an open failure: open, close(NULL), no operation; the code resolves and is logged', async () => {
  script({}, { P9: { open_code: 1001 } });
  calls();
  const c = new m.CarriageSpeed(true);
  const got = logs(1);
  assert.strictEqual(await c.executeCarriageSpeedAdjustment('P9', false), 1001);
  assert.deepStrictEqual(calls().map((l) => [l.fn, l.null_handle ?? null]),
    [['qvbidi_open_printer', null], ['qvbidi_close_printer', true]]);
  assert.equal((await got)[0][4], 'execute_carriage_speed_adjustment printer_name=P9 reset=false error=1001');
  // The fetches skip their block functions too.
  const a = new m.Alignment(false);
  const v = new m.VRating(false);
  assert.deepStrictEqual(await a.fetchWhiteColorAlignment('P9', 0, 0), [1001, 0, 0]);
  assert.deepStrictEqual(await v.fetchVRating('P9', [0]), [1001, []]);
  assert.deepStrictEqual(names(calls()), ['qvbidi_open_printer', 'qvbidi_close_printer',
    'qvbidi_open_printer', 'qvbidi_close_printer']);
});

test('a printer name with U+0000 rejects before any library call', async () => {
  script();
  calls();
  await assert.rejects(new m.CarriageSpeed(false).executeCarriageSpeedAdjustment('P\0', false), /U\+0000/);
  await assert.rejects(new m.VRating(false).fetchVRating('P\0', [0]), /U\+0000/);
  assert.deepStrictEqual(calls(), []);
});

test('printer status words pass unchanged: 0x80000001 resolves as -2147483647, also leading a fetch', async () => {
  const status = 0x80000001 | 0;
  script({
    qvbidi_update_color_heads_alignment: { code: status, static_detail: true },
    qvbidi_load_eeprom_block_data: { code: status, static_detail: true },
  });
  assert.strictEqual(await new m.Alignment(false).updateColorHeadsAlignment('P', 1), -2147483647);
  assert.deepStrictEqual(await new m.Alignment(false).fetchWhiteColorAlignment('P', 0, 0), [-2147483647, 0, 0]);
  assert.deepStrictEqual(await new m.VRating(false).fetchVRating('P', [0]), [-2147483647, []]);
});

test('8-bit values: Node-API reading, then range checked; wrong types throw with no call', async () => {
  script();
  const a = new m.Alignment(false);
  for (const [given, passed] of [[127, 127], [-128, -128], [2.9, 2], [-2.9, -2], [NaN, 0], [2 ** 32 - 1, -1]]) {
    calls();
    assert.strictEqual(await a.updateWhiteHeadsAlignment('P', given), 0);
    assert.strictEqual(calls()[1].args.value, passed, `value ${given}`);
  }
  calls();
  for (const bad of [128, -129]) assert.throws(() => a.updateColorHeadsAlignment('P', bad), { code: 'GenericFailure' });
  assert.throws(() => a.updateColorHeadsAlignment('P', '5'), { code: 'NumberExpected' });
  assert.throws(() => a.updateColorHeadsAlignment('P'), { code: 'NumberExpected' });
  assert.throws(() => a.resetColorHeadsAlignment(5), { code: 'StringExpected' });
  assert.throws(() => a.updateWhiteColorAlignment('P', 0, 128, 0), { code: 'GenericFailure' });
  assert.throws(() => new m.FiringAdjustment(false).updateColorFiringAdjustment('P', 128), { code: 'GenericFailure' });
  assert.throws(() => new m.VRating(false).updateVRatingAdjustment('P', 1, 0, -129), { code: 'GenericFailure' });
  assert.deepStrictEqual(calls(), []);
});

test('a method on another class\'s object throws naming the method\'s class', () => {
  const speed = new m.CarriageSpeed(false);
  for (const [cls, method] of [['Alignment', 'resetColorHeadsAlignment'], ['VRating', 'fetchVRating'],
    ['FiringAdjustment', 'resetColorFiringAdjustment']]) {
    for (const self of [speed, {}]) {
      assert.throws(() => m[cls].prototype[method].call(self, 'P', [0]), (e) =>
        e.message === `Failed to unwrap exclusive reference of \`${cls}\` type from napi value` && e.code === 'InvalidArg');
    }
  }
  assert.throws(() => m.CarriageSpeed.prototype.executeCarriageSpeedAdjustment.call(new m.VRating(false), 'P', true),
    { message: /`CarriageSpeed`/ });
});

test('fetchWhiteColorAlignment reads big-endian i16 values inside block 0x8013', async () => {
  script({ qvbidi_load_eeprom_block_data: { block: 'fffe0005' } });
  const a = new m.Alignment(true);
  for (const [tate, yoko, expected] of [[0, 2, [0, -2, 5]], [1, 1, [0, -512, -512]], [2, 2, [0, 5, 5]],
    [3, 0, [1000, 0, 0]], [0, 3, [1000, 0, 0]], [65535, 0, [1000, 0, 0]]]) {
    calls();
    const got = logs(2);
    assert.deepStrictEqual(await a.fetchWhiteColorAlignment('P', tate, yoko), expected, `${tate}, ${yoko}`);
    const lines = calls();
    assert.deepStrictEqual(names(lines), ['qvbidi_open_printer', 'qvbidi_load_eeprom_block_data',
      'qvbidi_free_eeprom_block_data', 'qvbidi_close_printer']);
    assert.strictEqual(lines[1].args.id, 0x8013);
    assert.strictEqual(lines[2].args.null_pointer, false);
    const [data, summary] = await got;
    assert.deepStrictEqual(data.slice(0, 4), [null, 0, unit('alignment'), 215]);
    assert.match(data[4], /^fetch_white_color_alignment data=0x[0-9a-f]+$/);
    assert.deepStrictEqual(summary, [null, 0, unit('alignment'), 223,
      `fetch_white_color_alignment printer_name=P error=${expected[0]} tate=${expected[1]} yoko=${expected[2]}`]);
  }
  for (const bad of [65536, -1]) assert.throws(() => a.fetchWhiteColorAlignment('P', bad, 0), { code: 'GenericFailure' });
  assert.throws(() => a.fetchWhiteColorAlignment('P', 0), { code: 'NumberExpected' });
});

test('a failed load: [code, 0, 0], the pointer still freed (NULL, or the block returned beside the code)', async () => {
  const a = new m.Alignment(true);
  for (const [load, nullPointer] of [[{ code: 1006 }, true], [{ code: 1006, block: 'fffe0005', block_on_failure: true, static_detail: true }, false]]) {
    script({ qvbidi_load_eeprom_block_data: load });
    calls();
    const got = logs(1);
    assert.deepStrictEqual(await a.fetchWhiteColorAlignment('P', 0, 2), [1006, 0, 0]);
    const lines = calls();
    assert.deepStrictEqual(names(lines), ['qvbidi_open_printer', 'qvbidi_load_eeprom_block_data',
      'qvbidi_free_eeprom_block_data', 'qvbidi_close_printer']);
    assert.strictEqual(lines[2].args.null_pointer, nullPointer);
    // No data line: the only record is the summary.
    assert.deepStrictEqual((await got)[0].slice(3), [223, 'fetch_white_color_alignment printer_name=P error=1006 tate=0 yoko=0']);
  }
});

test('fetchVRating reads one signed byte per offset inside block 0x8016', async () => {
  script({ qvbidi_load_eeprom_block_data: { block: '05ff80' } });
  const v = new m.VRating(true);
  for (const [offsets, expected, list] of [[[0, 2, 2], [0, [5, -128, -128]], '[5, -128, -128]'], [[], [0, []], '[]'],
    [[1], [0, [-1]], '[-1]'], [[3], [1000, []], '[]'], [[0, 65535], [1000, []], '[]']]) {
    calls();
    const got = logs(2);
    assert.deepStrictEqual(await v.fetchVRating('P', offsets), expected, JSON.stringify(offsets));
    const lines = calls();
    assert.deepStrictEqual(names(lines), ['qvbidi_open_printer', 'qvbidi_load_eeprom_block_data',
      'qvbidi_free_eeprom_block_data', 'qvbidi_close_printer']);
    assert.strictEqual(lines[1].args.id, 0x8016);
    const [data, summary] = await got;
    assert.deepStrictEqual(data.slice(0, 4), [null, 0, unit('v_rating'), 136]);
    assert.match(data[4], /^fetch_v_rating data=0x[0-9a-f]+$/);
    assert.deepStrictEqual(summary, [null, 0, unit('v_rating'), 143,
      `fetch_v_rating printer_name=P error=${expected[0]} v_rates=$${list}`]);
  }
  calls();
  for (const [bad, code] of [[new Uint16Array([0]), 'InvalidArg'], [['1'], 'NumberExpected'], [[65536], 'GenericFailure'],
    [[-1], 'GenericFailure'], [[0, , 1], 'NumberExpected'], [5, 'InvalidArg']]) { // eslint-disable-line no-sparse-arrays
    assert.throws(() => v.fetchVRating('P', bad), { code }, String(bad));
  }
  assert.deepStrictEqual(calls(), []);
  script({ qvbidi_load_eeprom_block_data: { code: 1005 } });
  assert.deepStrictEqual(await v.fetchVRating('P', [0]), [1005, []]);
  assert.strictEqual(calls()[2].args.null_pointer, true);
});

test('keyless printers never overlap; printers with learned keys do', async () => {
  script({ qvbidi_execute_carriage_speed_adjustment: { delay_ms: 200 } });
  const c = new m.CarriageSpeed(false);
  const span = (lines, printer) => {
    const open = lines.find((l) => l.fn === 'qvbidi_open_printer' && l.args.printer_name === printer);
    const close = lines.find((l) => l.fn === 'qvbidi_close_printer' && l.printer === printer);
    return [open.start_ns, close.end_ns];
  };
  calls();
  await Promise.all([c.executeCarriageSpeedAdjustment('K1', false), c.executeCarriageSpeedAdjustment('K2', false)]);
  let lines = calls();
  const [a, b] = [span(lines, 'K1'), span(lines, 'K2')].sort((x, y) => x[0] - y[0]);
  assert.ok(b[0] >= a[1], 'the second keyless call opened before the first closed');
  // The identifiers fetch learns each printer's serial number as its lock key.
  const info = new m.PrinterInformation(false);
  for (const [printer, serial] of [['P1', 'S1'], ['P2', 'S2']]) {
    script({ qvbidi_fetch_identifiers: { text: JSON.stringify({ digits_18_code: '1', serial_number: serial }) } });
    assert.strictEqual((await info.fetchIdentifiers(printer))[2], serial);
  }
  script({ qvbidi_execute_carriage_speed_adjustment: { delay_ms: 200 } });
  calls();
  await Promise.all([c.executeCarriageSpeedAdjustment('P1', false), c.executeCarriageSpeedAdjustment('P2', false)]);
  lines = calls();
  const [p, q] = [span(lines, 'P1'), span(lines, 'P2')].sort((x, y) => x[0] - y[0]);
  assert.ok(q[0] < p[1], 'printers with their own keys ran one after the other');
});

test('a library without the operation rejects "Expected function, got error." and still closes', () => {
  const out = runChild(`
    const { fakeSession } = require(${JSON.stringify(require.resolve('./helpers'))});
    const s = fakeSession(process.env.QV_FAKE_QVBIDI_THIN);
    s.script();
    new s.m.CarriageSpeed(true).executeCarriageSpeedAdjustment('P1', false).then(
      () => console.log(JSON.stringify({ resolved: true })),
      (e) => console.log(JSON.stringify({ message: e.message, calls: s.calls().map((l) => [l.fn, l.null_handle ?? null]) })));
  `);
  assert.deepStrictEqual(out, { message: 'Expected function, got error.', calls: [
    ['qvbidi_open_printer', null], ['qvbidi_close_printer', false]] });
});
