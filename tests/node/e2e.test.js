// The status and settings classes end to end: the shipped module with the real
// communication library embedded, in this Node process, talking over loopback
// to scripted network printers (qv-node-script-printer, each a process of its
// own) that spooler printers on standard TCP/IP ports name (qv-node-seed-spooler).
'use strict';
const assert = require('node:assert');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');
const { test, after } = require('node:test');
const { env, tempDir } = require('./helpers');
const { kEight, packageMaker } = require('./package_fixture');

const dir = tempDir();
const root = path.join(dir, 'machine');
fs.mkdirSync(root);
process.env.QVR_MACHINE_ROOT = root;
const golden = (name, ext) => fs.readFileSync(path.join(env('QV_BIDI_GOLDEN_DIR'), `${name}.${ext}`));
const live = golden('qvr800_live', 'bin');
const liveJson = golden('qvr800_live', 'json').toString('utf8').trim();

// The identifiers item: the 18-character code at byte 4, the serial number at 22.
function identifiers(serial) {
  const item = Buffer.alloc(46);
  item.write('123456789012345678', 4, 'latin1');
  item.write(serial, 22, 'latin1');
  Buffer.from([0x00, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f]).copy(item, 40);
  return item.toString('hex');
}
const settingsBlock = Buffer.concat([Buffer.from('c0a8000affffff00c0a80001', 'hex'), Buffer.alloc(20)]).toString('hex');

const printers = [];
after(() => printers.forEach((p) => p.child.kill('SIGTERM')));
// Starts a scripted printer; resolves with its address and its received file.
function startPrinter(name, serial, extra = {}) {
  const scriptFile = path.join(dir, `${name}.json`);
  const received = path.join(dir, `${name}.received.jsonl`);
  fs.writeFileSync(scriptFile, JSON.stringify({
    answers: { 173: [{ id: 117, hex: live.toString('hex') }], 108: [{ id: 60, hex: identifiers(serial) }] },
    control: { 0x23: { answer: 0x13E, hex: live.toString('hex') } },
    blocks: { 0x8011: { attribute: 0, hex: settingsBlock } },
    versions: { 0x100: 0x0102000A },
    ...extra,
  }));
  const child = childProcess.spawn(env('QV_SCRIPT_PRINTER'), ['auto', scriptFile, received], { stdio: ['ignore', 'pipe', 'inherit'] });
  const entry = { name, child, received };
  printers.push(entry);
  return new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`${name} ended with ${code}`)));
    readline.createInterface({ input: child.stdout }).once('line', (line) => {
      const [word, address] = line.split(' ');
      assert.equal(word, 'ready');
      entry.address = address;
      resolve(entry);
    });
  });
}
// What a printer has received so far.
const journal = (p) => fs.readFileSync(p.received, 'utf8').split('\n').filter(Boolean);
// The printer writes what it received within a few polls: waits for a line.
async function receivedSome(p, predicate) {
  for (let i = 0; i < 100; ++i) {
    const lines = fs.readFileSync(p.received, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
    if (lines.some(predicate)) return true;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return false;
}

let m;
// While a printer's hold file is missing, its answers wait (the printers make
// none of their own): a test holds both to see where their requests stand.
const holdFile = (name) => path.join(dir, `${name}.answer`);
const answering = (name, yes) => (yes ? fs.writeFileSync(holdFile(name), '') : fs.rmSync(holdFile(name), { force: true }));

test('set-up: two printers served and seeded; the module deploys the real library', async () => {
  for (const name of ['E2E-A', 'E2E-B']) answering(name, true);
  const a = await startPrinter('E2E-A', 'SN-A', { delay_ms: 300, hold_file: holdFile('E2E-A') });
  const b = await startPrinter('E2E-B', 'SN-B', { delay_ms: 300, hold_file: holdFile('E2E-B') });
  const seed = path.join(dir, 'seed.json');
  fs.writeFileSync(seed, JSON.stringify({ drivers: ['Velmora QVR800'],
    printers: [a, b].map((p) => ({ name: p.name, driver: 'Velmora QVR800', host: p.address })),
    reachable: [a.address, b.address] }));
  childProcess.execFileSync(env('QV_SEED_SPOOLER'), [seed], { env: process.env });
  m = require(env('QV_BIDI_MODULE'));
  m.setQvbidiDllOutputDir(path.join(dir, 'lib'));
});

test('live status over both routes: the library\'s document unchanged', async () => {
  const ls = new m.LiveStatus(false);
  assert.deepStrictEqual(await ls.fetchLiveStatusQvr800('E2E-A'), [0, liveJson]);
  assert.deepStrictEqual(await ls.fetchLiveStatusQvr800ViaNetworkControlPort('E2E-A'), [0, liveJson]);
  const [p] = printers;
  assert.ok(await receivedSome(p, (r) => r.port === 48001 && r.command === 0x23));
  assert.deepStrictEqual(await ls.fetchLiveStatusQvr800('Nobody'), [1001, '']);
});

test('identifiers, and the serial numbers they teach let two printers work side by side', async () => {
  const pi = new m.PrinterInformation(false);
  const ls = new m.LiveStatus(false);
  const slowTwo = async () => {
    const start = process.hrtime.bigint();
    await Promise.all([ls.fetchLiveStatusQvr800('E2E-A'), ls.fetchLiveStatusQvr800('E2E-B')]);
    return Number(process.hrtime.bigint() - start) / 1e6;
  };
  // Both answered "SN-QVR800" in their live status: one printer as far as the locks know.
  const shared = await slowTwo();
  assert.ok(shared >= 600, `one key: serialised (${shared} ms)`);
  assert.deepStrictEqual(await pi.fetchIdentifiers('E2E-A'), [0, '123456789012345678', 'SN-A', '00:1b:2c:3d:4e:5f']);
  assert.deepStrictEqual(await pi.fetchIdentifiers('E2E-B'), [0, '123456789012345678', 'SN-B', '00:1b:2c:3d:4e:5f']);
  // Two keys: side by side. With both printers' answers held, each gets its
  // request, which one key's lock would keep from the second until the first
  // had its answer (bounded: a request that never comes fails the case).
  const seen = printers.map((p) => journal(p).length);
  for (const name of ['E2E-A', 'E2E-B']) answering(name, false);
  const both = Promise.all([ls.fetchLiveStatusQvr800('E2E-A'), ls.fetchLiveStatusQvr800('E2E-B')]);
  const until = Date.now() + 60000;
  while (!printers.every((p, i) => journal(p).length > seen[i])) {
    if (Date.now() > until) break;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  const bothAsked = printers.every((p, i) => journal(p).length > seen[i]);
  for (const name of ['E2E-A', 'E2E-B']) answering(name, true);
  assert.deepStrictEqual(await both, [[0, liveJson], [0, liveJson]]);
  assert.ok(bothAsked, 'two keys: both printers asked while neither had answered');
  assert.deepStrictEqual(await pi.fetchIdentifiers('Nobody'), [1001, '', '', '']);
});

test('the network settings block, the address record and the assignment setting', async () => {
  const ip = new m.IpAddress(false);
  assert.deepStrictEqual(await ip.fetchIpAddress('E2E-B', 0, 4, 8), [0, [192, 168, 0, 10], [255, 255, 255, 0], [192, 168, 0, 1]]);
  assert.strictEqual(await ip.updateIpAddress('E2E-B', [10, 0, 0, 7], [255, 0, 0, 0], [10, 0, 0, 1]), 0);
  assert.ok(await receivedSome(printers[1], (r) => (r.items ?? []).some((i) => i.hex.includes('0a000007ff0000000a000001'))),
    'the 12-byte record reached the printer');
  assert.strictEqual(await ip.updateIpAssign('E2E-B', 1), 0);
  assert.deepStrictEqual(await ip.fetchIpAssign('E2E-B'), [0, 1]);
  assert.strictEqual(await ip.updateIpAssign('E2E-B', 0), 0);
  assert.deepStrictEqual(await ip.fetchIpAssign('E2E-B'), [0, 0]);
  assert.strictEqual(await ip.updateIpAssign('E2E-B', 2), 1000);
  assert.strictEqual(await ip.updateIpAssign('Nobody', 1), 1001);
});

test('the clock set and read back through the library\'s calendar text', async () => {
  const lt = new m.LocalTime(false);
  assert.strictEqual(await lt.updateLocalTime('E2E-B', 1767787200), 0);
  const [code, utcTime] = await lt.fetchLocalTime('E2E-B');
  assert.equal(code, 0);
  assert.equal(utcTime, 1767787200);
  assert.deepStrictEqual(await lt.fetchLocalTime('Nobody'), [1001, 0, 0]);
});

test('firmware: versions read, a package installed, its images checked by the printer, versions read back', async () => {
  const fw = new m.FirmwareVersion(false);
  const [code, versions] = await fw.fetchFirmwareVersion('E2E-B');
  assert.equal(code, 0);
  assert.equal(versions.length, 9);
  assert.equal(versions[0], '01.02.000a');
  const file = packageMaker(dir)(kEight, [0x01020010, 0, 0, 0, 0x0A0B0C0D, 0, 0, 0], { sizes: [64, 8, 8, 8, 5000, 8, 8, 8] });
  const installed = [versions[0], ...Array(7).fill('00.00.0000')];
  const [readCode, packageVersions] = await fw.readZelData(1024, file, installed);
  assert.equal(readCode, 0);
  assert.deepStrictEqual([packageVersions[0], packageVersions[4]], ['01.02.0010', '0A.0B.0C0D']);
  assert.strictEqual(await fw.updateFirmware('E2E-B', 1024), 0);
  const [, after] = await fw.fetchFirmwareVersion('E2E-B');
  assert.equal(after[0], '01.02.0010');
  assert.equal(after[5], '0a.0b.0c0d');  // component id 6: the color head firmware
  await assert.rejects(fw.updateFirmware('E2E-B', 1024), /No firmware package/);
  assert.deepStrictEqual(await fw.fetchFirmwareVersion('Nobody'), [1001, Array(9).fill('0')]);
});
