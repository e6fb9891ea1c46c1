// LiveStatus and PrinterInformation over the fake library: the answer byte for
// byte, the log lines, and what the answers teach the printer lock registry
// (which operations may overlap), seen through the journal's call times.
'use strict';
const assert = require('node:assert');
const { test } = require('node:test');
const { fakeSession, overlap } = require('./fake_session');

const { m, script, calls, logs, names } = fakeSession();

const kMethods = ['fetchLiveStatus', 'fetchLiveStatusQvr800', 'fetchLiveStatusQvr800ViaNetworkControlPort',
  'fetchLiveStatusQvr5', 'fetchLiveStatusQvr5Sp', 'fetchLiveStatusQvr5SpEnhance',
  'fetchLiveStatusQvr5SpEnhanceViaNetworkControlPort', 'fetchLiveStatusQvr5SpViaNetworkControlPort',
  'fetchLiveStatusQvr5ViaNetworkControlPort', 'fetchLiveStatusViaNetworkControlPort'];
const kFunctions = {
  fetchLiveStatus: ['qvbidi_fetch_live_status', 'fetch_live_status'],
  fetchLiveStatusQvr5: ['qvbidi_fetch_live_status_qvr5', 'fetch_live_status_qvr5'],
  fetchLiveStatusQvr5Sp: ['qvbidi_fetch_live_status_qvr5sp', 'fetch_live_status_qvr5sp'],
  fetchLiveStatusQvr5SpEnhance: ['qvbidi_fetch_live_status_qvr5sp_enhance', 'fetch_live_status_qvr5sp_enhance'],
  fetchLiveStatusQvr800: ['qvbidi_fetch_live_status_qvr800', 'fetch_live_status_qvr800'],
  fetchLiveStatusViaNetworkControlPort: ['qvbidictrl_fetch_live_status', 'fetch_live_status_via_network_control_port'],
  fetchLiveStatusQvr5ViaNetworkControlPort: ['qvbidictrl_fetch_live_status_qvr5', 'fetch_live_status_qvr5_via_network_control_port'],
  fetchLiveStatusQvr5SpViaNetworkControlPort: ['qvbidictrl_fetch_live_status_qvr5sp', 'fetch_live_status_qvr5sp_via_network_control_port'],
  fetchLiveStatusQvr5SpEnhanceViaNetworkControlPort: ['qvbidictrl_fetch_live_status_qvr5sp_enhance', 'fetch_live_status_qvr5sp_enhance_via_network_control_port'],
  fetchLiveStatusQvr800ViaNetworkControlPort: ['qvbidictrl_fetch_live_status_qvr800', 'fetch_live_status_qvr800_via_network_control_port'],
};

// The slow call: fetchLiveStatusQvr800 answering no serial number, so it teaches nothing.
const slow = { qvbidi_fetch_live_status_qvr800: { text: '{}', delay_ms: 300 } };
async function learn(name, serial) {
  script({ qvbidi_fetch_live_status: { text: JSON.stringify({ serial_number: serial }) } });
  const [code] = await new m.LiveStatus(false).fetchLiveStatus(name);
  assert.equal(code, 0);
}
// Runs one slow fetch on each name at once; the journalled slow calls by name.
async function slowCalls(...printers) {
  script(slow);
  calls();
  const ls = new m.LiveStatus(false);
  await Promise.all(printers.map((p) => ls.fetchLiveStatusQvr800(p)));
  const lines = calls().filter((l) => l.fn === 'qvbidi_fetch_live_status_qvr800');
  assert.equal(lines.length, printers.length);
  return lines;
}

// Runs first: nothing is learned yet, so no two printer names overlap.
test('before any serial number is learned, operations on different names never overlap', async () => {
  const [a, b, c] = await slowCalls('K1', 'K2', 'K3');
  assert.ok(!overlap(a, b) && !overlap(b, c) && !overlap(a, c));
});

test('class shape: the ten methods in registration order, each calling its own function', async () => {
  assert.deepStrictEqual(Object.getOwnPropertyNames(m.LiveStatus.prototype), ['constructor', ...kMethods]);
  assert.deepStrictEqual(Object.getOwnPropertyNames(m.PrinterInformation.prototype), ['constructor', 'fetchIdentifiers']);
  const ls = new m.LiveStatus(true);
  for (const method of kMethods) {
    const [fn, operation] = kFunctions[method];
    const text = `{"form":  "${method}" ,"serial_number":""}`;
    script({ [fn]: { text } });
    calls();
    const got = logs(1);
    assert.deepStrictEqual(await ls[method]('L1', 'extra'), [0, text]);
    assert.deepStrictEqual(names(calls()), ['qvbidi_open_printer', fn, 'qvbidi_free_string', 'qvbidi_close_printer']);
    assert.equal((await got)[0], `${operation} printer_name=L1 error=0 live_status="{\\"form\\":  \\"${method}\\" ,\\"serial_number\\":\\"\\"}"`);
  }
  assert.throws(() => ls.fetchLiveStatus(), { code: 'StringExpected' });
  assert.throws(() => m.LiveStatus.prototype.fetchLiveStatus.call(new m.HostName(false), 'P1'), { code: 'InvalidArg' });
});

test('the answer byte for byte, the log line in debug form, failures and unopenable printers', async () => {
  const ls = new m.LiveStatus(true);
  const odd = '{ "b":1,\t"serial_number" : "S1" ,"a":[1.50, 2e1] }\n';
  script({ qvbidi_fetch_live_status: { text: odd } });
  assert.deepStrictEqual(await ls.fetchLiveStatus('L2'), [0, odd]);
  script({ qvbidi_fetch_live_status: { text: '{"serial_number":"S1"}' } });
  let got = logs(1);
  await ls.fetchLiveStatus('L2');
  assert.equal((await got)[0], 'fetch_live_status printer_name=L2 error=0 live_status="{\\"serial_number\\":\\"S1\\"}"');
  script({ qvbidi_fetch_live_status: { code: 1003, text: '{"serial_number":"S9"}' } });
  calls();
  assert.deepStrictEqual(await ls.fetchLiveStatus('L2'), [1003, '']);
  assert.deepStrictEqual(names(calls()), ['qvbidi_open_printer', 'qvbidi_fetch_live_status', 'qvbidi_free_string', 'qvbidi_close_printer']);
  got = logs(1);
  assert.deepStrictEqual(await ls.fetchLiveStatusViaNetworkControlPort('P9'), [1001, '']);
  assert.deepStrictEqual(names(calls()), ['qvbidi_open_printer', 'qvbidi_close_printer']);
  assert.equal((await got)[0], 'fetch_live_status_via_network_control_port printer_name=P9 error=1001 live_status=""');
});

test('learned serial numbers: different printers overlap, one printer (under any name) never', async () => {
  await learn('A', 'S1');
  await learn('B', 'S2');
  await learn('C', 'S1');  // another name of the printer S1
  const [a, b] = await slowCalls('A', 'B');
  assert.ok(overlap(a, b), 'A and B run side by side');
  const [a1, a2] = await slowCalls('A', 'A');
  assert.ok(!overlap(a1, a2), 'two operations on A one after the other');
  const [a3, c] = await slowCalls('A', 'C');
  assert.ok(!overlap(a3, c), 'two names of S1 share its lock');
});

test('a failed or non-object answer keeps the key; an empty serial number (also logging off) makes the name keyless', async () => {
  await learn('D', 'S4');
  await learn('E', 'S5');
  const ls = new m.LiveStatus(false);
  for (const answer of [{ code: 1003, text: '{"serial_number":""}' }, { text: '["serial_number", ""]' },
    { text: '{"serial_number": 7}' }, { text: 'not json' }]) {
    script({ qvbidi_fetch_live_status: answer });
    await ls.fetchLiveStatus('D');
  }
  const [d, e] = await slowCalls('D', 'E');
  assert.ok(overlap(d, e), 'D still has its key');
  await learn('D', '');
  const [d2, e2] = await slowCalls('D', 'E');
  assert.ok(!overlap(d2, e2), 'a keyless D runs alone');
});

test('fetchIdentifiers: three strings, the sorted json line, then the final line; learning after every call', async () => {
  const pi = new m.PrinterInformation(true);
  const answer = '{"serial_number":"S7","mac_address":"00:1b:2c:3d:4e:5f","digits_18_code":"ABCDEFGHIJKLMNOPQR","extra":"\\u0001\\"x"}';
  script({ qvbidi_fetch_identifiers: { text: answer } });
  let got = logs(2);
  assert.deepStrictEqual(await pi.fetchIdentifiers('F'), [0, 'ABCDEFGHIJKLMNOPQR', 'S7', '00:1b:2c:3d:4e:5f']);
  assert.deepStrictEqual(await got, [
    'fetch_identifiers json={"digits_18_code":"ABCDEFGHIJKLMNOPQR","extra":"\\u0001\\"x","mac_address":"00:1b:2c:3d:4e:5f","serial_number":"S7"}',
    'fetch_identifiers printer_name=F error=0 digits_18_code=ABCDEFGHIJKLMNOPQR serial_number=S7 mac_address=00:1b:2c:3d:4e:5f']);
  await learn('G', 'S8');
  const [f, g] = await slowCalls('F', 'G');
  assert.ok(overlap(f, g), 'fetchIdentifiers taught F its key');

  // The forms that leave texts empty; each makes F keyless again.
  const cases = [
    [{ text: '{"serial_number":12,"mac_address":"m1"}' }, [0, '', '', 'm1'], 'fetch_identifiers json={"mac_address":"m1","serial_number":12}'],
    [{ text: '["S7"]' }, [0, '', '', ''], 'fetch_identifiers json=["S7"]'],
    [{ text: '{"serial_number":"S7"} x' }, [0, '', '', ''], null],
    [{ code: 1003, text: answer }, [1003, '', '', ''], null],
  ];
  for (const [fake, expected, jsonLine] of cases) {
    await learn('F', 'S7');
    script({ qvbidi_fetch_identifiers: fake });
    got = logs(jsonLine ? 2 : 1);
    assert.deepStrictEqual(await pi.fetchIdentifiers('F'), expected);
    const lines = await got;
    if (jsonLine) assert.equal(lines[0], jsonLine);
    await learn('G', 'S8');
    const [f2, g2] = await slowCalls('F', 'G');
    assert.ok(!overlap(f2, g2), `F keyless after ${JSON.stringify(fake)}`);
  }
  script();
  got = logs(1);
  assert.deepStrictEqual(await pi.fetchIdentifiers('P9'), [1001, '', '', '']);
  assert.deepStrictEqual(await got, ['fetch_identifiers printer_name=P9 error=1001 digits_18_code= serial_number= mac_address=']);
});
