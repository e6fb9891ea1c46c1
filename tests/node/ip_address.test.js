// IpAddress and LocalTime over the fake library: the block read at the caller's
// offsets (and refused outside it), the settings record, the assignment setting,
// the clock answer's numbers and json line, and the time passed to the library.
'use strict';
const assert = require('node:assert');
const { test } = require('node:test');
const { fakeSession } = require('./fake_session');

const { m, script, calls, logs, names } = fakeSession();
const block = 'C0A8000A FFFFFF00 C0A80001';

test('fetchIpAddress: quadruples in block order, the data line after the load, then the final line', async () => {
  const ip = new m.IpAddress(true);
  script({ qvbidi_load_eeprom_block_data: { block } });
  calls();
  const got = logs(2);
  assert.deepStrictEqual(await ip.fetchIpAddress('P1', 0, 4, 8), [0, [192, 168, 0, 10], [255, 255, 255, 0], [192, 168, 0, 1]]);
  const [data, final] = await got;
  assert.match(data, /^fetch_ip_address data=0x[0-9a-f]+$/);
  assert.equal(final, 'fetch_ip_address printer_name=P1 error=0 ip_address=[192, 168, 0, 10] subnet_mask=[255, 255, 255, 0] default_gateway=[192, 168, 0, 1]');
  const lines = calls();
  assert.deepStrictEqual(names(lines), ['qvbidi_open_printer', 'qvbidi_load_eeprom_block_data', 'qvbidi_free_eeprom_block_data', 'qvbidi_close_printer']);
  assert.equal(lines[1].args.id, 0x8011);
  assert.equal(lines[2].args.null_pointer, false);
});

test('offsets: equal, overlapping and size - 4 read; negative or past size - 4 give 1000 with nothing read', async () => {
  const ip = new m.IpAddress(false);
  script({ qvbidi_load_eeprom_block_data: { block } });
  const zero = [0, 0, 0, 0];
  const cases = [
    [[2, 2, 8], [0, [0, 10, 255, 255], [0, 10, 255, 255], [192, 168, 0, 1]]],
    [[0, 2, 8], [0, [192, 168, 0, 10], [0, 10, 255, 255], [192, 168, 0, 1]]],
    [[8, 8, 8], [0, [192, 168, 0, 1], [192, 168, 0, 1], [192, 168, 0, 1]]],
    [[0, 4, 9], [1000, zero, zero, zero]],
    [[-1, 4, 8], [1000, zero, zero, zero]],
    [[0, 32767, 8], [1000, zero, zero, zero]],
  ];
  for (const [offsets, expected] of cases) {
    calls();
    assert.deepStrictEqual(await ip.fetchIpAddress('P1', ...offsets), expected, `offsets ${offsets}`);
    assert.ok(names(calls()).includes('qvbidi_free_eeprom_block_data'), 'the block is always given back');
  }
  script({ qvbidi_load_eeprom_block_data: { block: 'C0A800' } });  // shorter than one word
  assert.deepStrictEqual(await ip.fetchIpAddress('P1', 0, 0, 0), [1000, zero, zero, zero]);
  assert.throws(() => ip.fetchIpAddress('P1', 40000, 0, 0), { code: 'GenericFailure' });
});

test('fetchIpAddress failures: a failed load writes no data line and still frees; an unopenable printer loads nothing', async () => {
  const ip = new m.IpAddress(true);
  const zero = [0, 0, 0, 0];
  script({ qvbidi_load_eeprom_block_data: { code: 1003 } });
  calls();
  let got = logs(1);
  assert.deepStrictEqual(await ip.fetchIpAddress('P1', 0, 4, 8), [1003, zero, zero, zero]);
  assert.equal((await got)[0], 'fetch_ip_address printer_name=P1 error=1003 ip_address=[0, 0, 0, 0] subnet_mask=[0, 0, 0, 0] default_gateway=[0, 0, 0, 0]');
  const lines = calls();
  assert.deepStrictEqual(names(lines), ['qvbidi_open_printer', 'qvbidi_load_eeprom_block_data', 'qvbidi_free_eeprom_block_data', 'qvbidi_close_printer']);
  assert.equal(lines[2].args.null_pointer, true);
  assert.deepStrictEqual(await ip.fetchIpAddress('P9', 0, 4, 8), [1001, zero, zero, zero]);
  assert.deepStrictEqual(names(calls()), ['qvbidi_open_printer', 'qvbidi_close_printer']);
  assert.deepStrictEqual(await ip.fetchIpAssign('P9'), [1001, 0]);
});

test('updateIpAddress: a 12-byte record from elements 0-3, the log lists every element; short arrays send nothing', async () => {
  const ip = new m.IpAddress(true);
  script();
  calls();
  let got = logs(1);
  assert.strictEqual(await ip.updateIpAddress('P1', [192, 168, 0, 10, 99], [255, 255, 255, 0, 98], [192, 168, 0, 1, 97]), 0);
  const sent = calls().find((l) => l.fn === 'qvbidi_update_ipv4_address');
  assert.equal(sent.args.address, 'c0a8000affffff00c0a80001');
  assert.equal((await got)[0], 'update_ip_address printer_name=P1 ip_address=[192, 168, 0, 10, 99] subnet_mask=[255, 255, 255, 0, 98] default_gateway=[192, 168, 0, 1, 97] error=0');
  got = logs(1);
  assert.strictEqual(await ip.updateIpAddress('P1', [192, 168, 0, 10], [255, 255, 255], [192, 168, 0, 1]), 1000);
  assert.deepStrictEqual(names(calls()), ['qvbidi_open_printer', 'qvbidi_close_printer']);
  assert.equal((await got)[0], 'update_ip_address printer_name=P1 ip_address=[192, 168, 0, 10] subnet_mask=[255, 255, 255] default_gateway=[192, 168, 0, 1] error=1000');
  assert.strictEqual(await ip.updateIpAddress('P9', [], [], []), 1001);  // the arrays count only after the open
  assert.throws(() => ip.updateIpAddress('P1', [192, 168, 0, 256], [0, 0, 0, 0], [0, 0, 0, 0]), { code: 'GenericFailure' });
  assert.throws(() => ip.updateIpAddress('P1', 'x', [0, 0, 0, 0], [0, 0, 0, 0]), { message: 'Given napi value is not an array' });
});

test('the assignment setting: passed through both ways, the library refuses 2', async () => {
  const ip = new m.IpAddress(true);
  script({ qvbidi_fetch_ip_address_configuration: { value: 1 } });
  let got = logs(1);
  assert.deepStrictEqual(await ip.fetchIpAssign('P1'), [0, 1]);
  assert.equal((await got)[0], 'fetch_ip_assign printer_name=P1 error=0 config=1');
  calls();
  got = logs(2);
  assert.strictEqual(await ip.updateIpAssign('P1', 2), 1000);
  assert.strictEqual(await ip.updateIpAssign('P1', 1), 0);
  assert.deepStrictEqual(calls().filter((l) => l.fn === 'qvbidi_update_ip_address_configuration').map((l) => l.args.ip_assign), [2, 1]);
  assert.deepStrictEqual(await got, ['update_ip_assign printer_name=P1 ip_assign=2 error=1000', 'update_ip_assign printer_name=P1 ip_assign=1 error=0']);
  assert.throws(() => ip.updateIpAssign('P1', 'one'), { code: 'NumberExpected' });
});

test('fetchLocalTime: integers as their low 32 bits, other values 0, the calendar text read as UTC', async () => {
  const lt = new m.LocalTime(true);
  const cases = [
    ['{"utc_time": 946684800, "utc_offset": 32400}', [0, 946684800, 32400], '{"utc_offset":32400,"utc_time":946684800}'],
    ['{"utc_time":4294967301,"utc_offset":-18000}', [0, 5, -18000], '{"utc_offset":-18000,"utc_time":4294967301}'],
    ['{"utc_time":2147483648,"utc_offset":3.5}', [0, -2147483648, 0], '{"utc_offset":3.5,"utc_time":2147483648}'],
    ['{"utc_time":18446744073709551615,"utc_offset":1e3}', [0, 0, 0], '{"utc_offset":1000.0,"utc_time":18446744073709551615}'],
    ['{"utc_time":-9223372036854775808,"utc_offset":true}', [0, 0, 0], '{"utc_offset":true,"utc_time":-9223372036854775808}'],
    ['{"utc_time":"Wed Jan  7 12:00:00 2026\\n","utc_offset":"3600"}', [0, 1767787200, 0], '{"utc_offset":"3600","utc_time":"Wed Jan  7 12:00:00 2026\\n"}'],
    ['{"utc_time":"Sat Jan  1 00:00:00 2000"}', [0, 946684800, 0], '{"utc_time":"Sat Jan  1 00:00:00 2000"}'],
    ['{"utc_time":"Sat Jan  1 00:00:00 2000 ","z":1,"utc_time":"now"}', [0, 0, 0], '{"utc_time":"now","z":1}'],
    ['[946684800, 32400]', [0, 0, 0], '[946684800,32400]'],
  ];
  for (const [text, expected, json] of cases) {
    script({ qvbidi_fetch_local_time: { text } });
    const got = logs(2);
    assert.deepStrictEqual(await lt.fetchLocalTime('P1'), expected, text);
    assert.deepStrictEqual(await got, [`fetch_local_time json=${json}`,
      `fetch_local_time printer_name=P1 error=0 utc_time=${expected[1]} utc_offset=${expected[2]}`]);
  }
  for (const fake of [{ text: 'abc' }, { text_hex: '7b227574635f74696d65223a22ff227d' }]) {
    script({ qvbidi_fetch_local_time: fake });
    const got = logs(1);
    assert.deepStrictEqual(await lt.fetchLocalTime('P1'), [0, 0, 0]);
    assert.deepStrictEqual(await got, ['fetch_local_time printer_name=P1 error=0 utc_time=0 utc_offset=0']);
  }
  calls();
  assert.deepStrictEqual(await lt.fetchLocalTime('P9'), [1001, 0, 0]);
  assert.deepStrictEqual(names(calls()), ['qvbidi_open_printer', 'qvbidi_close_printer']);
});

test('updateLocalTime: the seconds widened without sign extension', async () => {
  const lt = new m.LocalTime(true);
  script();
  for (const [given, passed] of [[0, 0], [-1, 4294967295], [1.9, 1], [946684800, 946684800]]) {
    calls();
    const got = logs(1);
    assert.strictEqual(await lt.updateLocalTime('P1', given), 0);
    assert.equal(calls().find((l) => l.fn === 'qvbidi_update_local_time').args.utc_time, passed);
    assert.equal((await got)[0], `update_local_time printer_name=P1 utc_time=${passed} error=0`);
  }
  assert.throws(() => lt.updateLocalTime('P1', 'now'), { code: 'NumberExpected' });
  assert.deepStrictEqual(Object.getOwnPropertyNames(m.LocalTime.prototype), ['constructor', 'fetchLocalTime', 'updateLocalTime']);
  assert.deepStrictEqual(Object.getOwnPropertyNames(m.IpAddress.prototype),
    ['constructor', 'fetchIpAddress', 'fetchIpAssign', 'updateIpAddress', 'updateIpAssign']);
});
