// FirmwareVersion over the fake library: the three version lists, and the
// package file (made by `makePackage`) compared, stored and installed: the
// journal shows the maintenance check in the first connection and the records
// (ids, versions, lengths, hashes of the image bytes) in the second.
'use strict';
const assert = require('node:assert');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { fakeSession } = require('./fake_session');
const { kEight, kSeven, packageMaker, fnv } = require('./package_fixture');

const { m, dir, script, calls, logs, names } = fakeSession();
const makePackage = packageMaker(dir);

const zeros = (n) => Array(n).fill('00.00.0000');
const text = (v) => {
  const h = (v >>> 0).toString(16).toUpperCase().padStart(8, '0');
  return `${h.slice(0, 2)}.${h.slice(2, 4)}.${h.slice(4)}`;
};
const eightVersions = [0x01020003, 0x010A0003, 0x02000001, 0x03000000, 0x0400000F, 0x05000000, 0x06000000, 0x07000000];

test('the version lists: 9, 11 and 13 positions, "0" until a string member fills one, json line sorted', async () => {
  const fw = new m.FirmwareVersion(true);
  assert.deepStrictEqual(Object.getOwnPropertyNames(m.FirmwareVersion.prototype), ['constructor', 'fetchFirmwareVersion',
    'fetchFirmwareVersionForQvr800', 'fetchFirmwareVersionForQvr5', 'readZelData', 'updateFirmware', 'updateFirmwareQvr800']);
  const qvr800 = { main_pcb_firmware: '01.00.0001', maintenance_pcb_fpga: 'mf', message_data: 'md', test_print_data: 'tp',
    head_firmware_color: 'hc', head_firmware_white: 'hw', lcd_firmware: 'lcd', carriage_firmware: 'cf',
    platen_firmware: 'pf', ink_supply_fpga: 'is', font_data: 'FONT', bottle_fpga: 'bf' };
  script({ qvbidi_fetch_firmware_version_for_qvr800: { text: JSON.stringify(qvr800) } });
  let got = logs(2);
  assert.deepStrictEqual(await fw.fetchFirmwareVersionForQvr800('P1'),
    [0, ['01.00.0001', 'mf', 'md', 'tp', 'hc', 'hw', 'lcd', 'bf', 'cf', 'pf', 'is']]);
  const sorted = Object.fromEntries(Object.entries(qvr800).sort(([a], [b]) => (a < b ? -1 : 1)));
  assert.deepStrictEqual(await got, [`fetch_firmware_version_for_qvr800 json=${JSON.stringify(sorted)}`,
    'fetch_firmware_version_for_qvr800 printer_name=P1 error=0 firmware_versions=["01.00.0001", "mf", "md", "tp", "hc", "hw", "lcd", "bf", "cf", "pf", "is"]']);

  script({ qvbidi_fetch_firmware_version: { text: '{"main_pcb_firmware":1,"lcd_firmware":"a","lcd_firmware":"b","maintenance_pcb_firmware_white":null}' } });
  assert.deepStrictEqual(await fw.fetchFirmwareVersion('P1'), [0, ['0', '0', '0', '0', '0', '0', '0', 'b', '0']]);
  const qvr5 = Object.fromEntries(['main_pcb_firmware', 'actuator_pcb_firmware_1', 'actuator_pcb_firmware_2',
    'actuator_pcb_firmware_3', 'actuator_pcb_firmware_4', 'message_data', 'test_print_data', 'head_firmware_color_a',
    'head_firmware_color_b', 'head_firmware_white_a', 'head_firmware_white_b', 'head_firmware_special_a',
    'head_firmware_special_b', 'lcd_firmware'].map((k, i) => [k, `v${i}`]));
  script({ qvbidi_fetch_firmware_version_for_qvr5: { text: JSON.stringify(qvr5) } });
  assert.deepStrictEqual(await fw.fetchFirmwareVersionForQvr5('P1'),
    [0, ['v0', 'v1', 'v2', 'v3', 'v5', 'v6', 'v7', 'v8', 'v9', 'v10', 'v11', 'v12', 'v13']]);

  for (const [method, n] of [['fetchFirmwareVersion', 9], ['fetchFirmwareVersionForQvr800', 11], ['fetchFirmwareVersionForQvr5', 13]]) {
    script({ qvbidi_fetch_firmware_version: { code: 1003 }, qvbidi_fetch_firmware_version_for_qvr800: { text: '["x"]' },
      qvbidi_fetch_firmware_version_for_qvr5: { text: 'not json' } });
    assert.deepStrictEqual(await fw[method]('P1'), [method === 'fetchFirmwareVersion' ? 1003 : 0, Array(n).fill('0')]);
  }
  got = logs(1);
  assert.deepStrictEqual(await fw.fetchFirmwareVersion('P9'), [1001, Array(9).fill('0')]);
  assert.deepStrictEqual(await got, ['fetch_firmware_version printer_name=P9 error=1001 firmware_versions=["0", "0", "0", "0", "0", "0", "0", "0", "0"]']);
});

test('readZelData: codes 0, -3, -2 and the version texts read and written', async () => {
  const fw = new m.FirmwareVersion(false);
  const file = makePackage(kEight, eightVersions);
  const written = eightVersions.map(text);
  assert.deepStrictEqual(await fw.readZelData(1024, file, zeros(8)), [0, written, written]);
  assert.deepStrictEqual(written.slice(0, 2), ['01.02.0003', '01.0A.0003']);
  const lower = ['01.02.0003', '01.0a.0003', '2.00.0001', '+03000000', '0400000f', '5000000', '06.00.0000', '07.00.0000'];
  assert.deepStrictEqual(await fw.readZelData(1024, file, lower), [-3, written, written]);
  const older = [...written];
  older[3] = '03.00.0001';
  assert.deepStrictEqual(await fw.readZelData(0, file, older), [-2, written, older]);
  // 1.a.3 reads as 0x1A3, not as 01.0A.0003.
  const small = makePackage(kEight, [0x1A3, 0, 0, 0, 0, 0, 0, 0]);
  assert.deepStrictEqual((await fw.readZelData(1024, small, ['1.a.3', ...zeros(7)]))[0], -3);
  // A file of 100 bytes: every used word reads 0.
  const tiny = path.join(dir, 'tiny.bin');
  fs.writeFileSync(tiny, Buffer.alloc(100, 0xff));
  assert.deepStrictEqual(await fw.readZelData(1024, tiny, zeros(8)), [-3, zeros(8), zeros(8)]);
  const some = [...zeros(7), '00.00.0001'];
  assert.deepStrictEqual(await fw.readZelData(1024, tiny, some), [-2, zeros(8), some]);
});

test('readZelData rejects invalid texts and wrong counts, keeping the store; unreadable files give -1 and empty it', async () => {
  const fw = new m.FirmwareVersion(false);
  const file = makePackage(kSeven, [1, 2, 3, 4, 5, 6, 7]);
  assert.equal((await fw.readZelData(4, file, zeros(7)))[0], 0);
  for (const bad of ['', '+', '-1', '0x1', '1g', '100000000', '1.2.3 ', '++1']) {
    await assert.rejects(fw.readZelData(4, file, [bad, ...zeros(6)]), /not a version number/, bad);
  }
  const [, , resulting] = await fw.readZelData(4, file, ['000000000FFFFFFFF', ...zeros(6)]);  // zeros beyond 8 digits
  assert.equal(resulting[0], 'FF.FF.FFFF');
  assert.equal((await fw.readZelData(4, file, zeros(7)))[0], 0);
  await assert.rejects(fw.readZelData(4, file, zeros(6)), /7 firmware components, but 6/);
  script();
  calls();
  assert.strictEqual(await fw.updateFirmware('P1', 4), 0, 'the store kept the package of the rejected read');
  const sent = calls().find((l) => l.fn === 'qvbidi_update_firmware');
  assert.deepStrictEqual(sent.args.records.map((r) => r.id), [1, 2, 3, 5, 6, 7, 8]);

  const fifo = path.join(dir, 'fifo');
  childProcess.execFileSync('mkfifo', [fifo]);
  const huge = path.join(dir, 'huge.bin');
  fs.closeSync(fs.openSync(huge, 'w'));
  fs.truncateSync(huge, 64 * 1024 * 1024 + 1);  // sparse
  const atLimit = path.join(dir, 'limit.bin');
  fs.closeSync(fs.openSync(atLimit, 'w'));
  fs.truncateSync(atLimit, 64 * 1024 * 1024);
  for (const unreadable of [path.join(dir, 'missing.bin'), fifo, huge, dir, 'package\0.bin']) {
    assert.equal((await fw.readZelData(4, file, zeros(7)))[0], 0);
    assert.deepStrictEqual(await fw.readZelData(4, unreadable, zeros(7)), [-1, [], []], unreadable);
    calls();
    await assert.rejects(fw.updateFirmware('P1', 4), /No firmware package/);
    assert.ok(!names(calls()).includes('qvbidi_update_firmware'));
  }
  assert.deepStrictEqual(await fw.readZelData(4, atLimit, zeros(7)), [-3, zeros(7), zeros(7)]);
});

test('updates: check in connection 1, the newer records in row order from the file in connection 2, store emptied', async () => {
  const fw = new m.FirmwareVersion(true);
  const versions = [0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18];
  const file = makePackage(kEight, versions);
  const bytes = fs.readFileSync(file);
  const installed = versions.map(text);
  installed[1] = '00.00.0001';  // rows 1, 4 and 7 older on the printer
  installed[4] = '00.00.0001';
  installed[7] = '00.00.0001';
  assert.equal((await fw.readZelData(1024, file, installed))[0], 0);
  script();
  calls();
  const got = logs(1);
  assert.strictEqual(await fw.updateFirmwareQvr800('P1', 1024), 0);
  assert.deepStrictEqual(await got, ['update_firmware printer_name=P1 error=0']);
  const lines = calls();
  assert.deepStrictEqual(names(lines), ['qvbidi_open_printer', 'qvbidi_is_maintenance_mode_acceptable', 'qvbidi_close_printer',
    'qvbidi_open_printer', 'qvbidi_update_firmware_qvr800', 'qvbidi_close_printer']);
  const records = lines[4].args.records;
  const word = (k) => bytes.readUInt32BE(4 * k);
  assert.deepStrictEqual(records, [1, 4, 7].map((row) => ({ id: kEight.ids[row], reserved: 0, version: versions[row],
    size: word(kEight.length[row]), hash: fnv(bytes.subarray(word(kEight.offset[row]), word(kEight.offset[row]) + word(kEight.length[row]))) })));
  await assert.rejects(fw.updateFirmwareQvr800('P1', 1024), /No firmware package/, 'a successful update empties the store');

  // Equal versions: the update is still made, with zero records.
  assert.equal((await fw.readZelData(1024, file, versions.map(text)))[0], -3);
  calls();
  assert.strictEqual(await fw.updateFirmware('P1', 0), 0);
  assert.equal(calls().find((l) => l.fn === 'qvbidi_update_firmware').args.count, 0);
});

test('update rejections and refusals: id 9, zero length, ranges past the file, refused maintenance, other layouts', async () => {
  const fw = new m.FirmwareVersion(false);
  // Row 7 (id 9) newer only: the general form refuses it, the QVR800 form sends it.
  const file = makePackage(kEight, [0, 0, 0, 0, 0, 0, 0, 5]);
  assert.equal((await fw.readZelData(1024, file, zeros(8)))[0], 0);
  script();
  assert.strictEqual(await fw.updateFirmware('P1', 1024), 1000);
  calls();
  assert.strictEqual(await fw.updateFirmwareQvr800('P1', 1024), 0, 'the store was kept after the refusal');
  assert.deepStrictEqual(calls().find((l) => l.fn === 'qvbidi_update_firmware_qvr800').args.records.map((r) => r.id), [9]);

  // A zero length: the library refuses the whole call, the store keeps the package.
  const empty = makePackage(kEight, [9, 0, 0, 0, 0, 0, 0, 0], { sizes: [0, 1, 1, 1, 1, 1, 1, 1] });
  assert.equal((await fw.readZelData(1024, empty, zeros(8)))[0], 0);
  assert.strictEqual(await fw.updateFirmware('P1', 1024), 1000);
  assert.strictEqual(await fw.updateFirmware('P1', 1024), 1000);

  // A range past the file, also one that wraps in 32 bits: rejected without a call.
  for (const words of [{ 151: 0xFFFFFFF0, 162: 0x20 }, { 151: 1000, 162: 0xFFFFFFFF }]) {
    const bad = makePackage(kEight, [9, 0, 0, 0, 0, 0, 0, 0], { words });
    assert.equal((await fw.readZelData(1024, bad, zeros(8)))[0], 0);
    calls();
    await assert.rejects(fw.updateFirmware('P1', 1024), /beyond the end of the package file/);
    assert.deepStrictEqual(names(calls()), ['qvbidi_open_printer', 'qvbidi_is_maintenance_mode_acceptable',
      'qvbidi_close_printer', 'qvbidi_open_printer', 'qvbidi_close_printer']);
  }

  // Six rows: type 16 read, type 8 update proceeds; type 4 (seven rows) is another layout.
  const six = makePackage(kSeven, [1, 2, 3, 4, 5, 6]);
  assert.equal((await fw.readZelData(16, six, zeros(6)))[0], 0);
  await assert.rejects(fw.updateFirmware('P1', 4), /No firmware package/);
  // A printer refusing maintenance mode: its code, no second connection, the store kept.
  script({ qvbidi_is_maintenance_mode_acceptable: { code: 0x2F } });
  calls();
  assert.strictEqual(await fw.updateFirmware('P1', 8), 0x2F);
  assert.deepStrictEqual(names(calls()), ['qvbidi_open_printer', 'qvbidi_is_maintenance_mode_acceptable', 'qvbidi_close_printer']);
  script({}, { P9: { open_code: 1001 } });
  assert.strictEqual(await fw.updateFirmware('P9', 8), 1001);
  calls();
  assert.strictEqual(await fw.updateFirmware('P1', 8), 0);
  assert.equal(calls().find((l) => l.fn === 'qvbidi_update_firmware').args.count, 6);
  assert.throws(() => fw.readZelData('x', six, zeros(6)), { code: 'NumberExpected' });
  assert.throws(() => fw.readZelData(8, six, 'x'), { message: 'Given napi value is not an array' });
});
