// Log end to end: the shipped module with the real library against a scripted
// network printer: the printer log in several blocks and the three parts-log
// sources, each in several chunks; the entries equal an independent decoding of
// the bytes the printer served, and the head's log size matches.
'use strict';
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { test, after } = require('node:test');
const { scriptedPrinters, tempDir, logBlocks, partsItem } = require('./helpers');

// A log of `n` entries (properties of varying length), as raw bytes.
function makeLog(n, seed) {
  const parts = [];
  for (let i = 0; i < n; ++i) {
    const props = Buffer.alloc((i * 7 + seed) % 40, (i + seed) & 0xff);
    const head = Buffer.alloc(16);
    head.write('EdGe', 0, 'latin1');
    head.writeUInt32BE(1000 + Math.floor(i / 3) + seed, 4);
    head[8] = (i % 8) << 5;                         // time offset bits 2-0
    head[9] = (i % 8) << 5 | (props.length >> 8);   // and the properties length
    head[10] = props.length & 0xff;
    head[11] = (i * 13 + seed) & 0xff;
    head.writeUInt32BE((i * 2654435761 + seed) >>> 0, 12);
    parts.push(head, props);
  }
  return Buffer.concat(parts);
}
// An independent decoding of raw log bytes (the layout, written afresh here).
function decode(raw) {
  const levels = ['unknown0', 'fatal_error', 'middle_error', 'warning', 'event1', 'event2', 'unknown6', 'unknown7'];
  const out = [];
  let prevTime = 0;
  let prevIndex = 0;
  const starts = [];
  for (let at = raw.indexOf('EdGe'); at >= 0; at = raw.indexOf('EdGe', at + 4)) starts.push(at);
  starts.forEach((s, k) => {
    const piece = raw.subarray(s + 4, k + 1 < starts.length ? starts[k + 1] : raw.length);
    if (piece.length < 12) return;
    const length = ((piece[5] & 0x1f) << 8) | piece[6];
    if (piece.length < 12 + length) return;
    const time = (piece.readUInt32BE(0) + (((piece[4] & 0x1f) << 3) | (piece[5] >> 5))) | 0;
    const index = time === prevTime ? prevIndex + 1 : 0;
    prevTime = time;
    prevIndex = index;
    out.push({ timestamp: new Date((time + 946684800) * 1000).toISOString().replace('.000Z', 'Z'), index,
      kind: piece[7] >> 3, level: levels[piece[7] & 7],
      code: '0x' + piece.readUInt32BE(8).toString(16).toUpperCase().padStart(8, '0'),
      properties: piece.subarray(12, 12 + length).toString('base64') });
  });
  return out;
}

const printerLog = makeLog(300, 1);
const partsLog = makeLog(400, 2);
const controlLog = makeLog(350, 3);
let session;
after(() => session?.close());

test('set-up', async () => {
  session = await scriptedPrinters({
    LOG1: {
      answers: { 35: logBlocks(printerLog), 151: [{ id: 97, hex: partsItem(partsLog, 'SNP') }, { id: 112, hex: partsItem(partsLog, 'SNP') }] },
      control: { 0x000B: { answer: 0x010B, hex: partsItem(controlLog, 'SNC') } },
    },
  });
});

test('the printer log: several chunks to the listener, the file and the decoded entries agree with the bytes', async () => {
  const { m } = session;
  const dir = tempDir();
  const file = path.join(dir, 'logs', 'printer.log');
  const [code, entries] = await new m.Log(false).fetchLog('LOG1', file);
  assert.equal(code, 0);
  assert.deepStrictEqual(fs.readFileSync(file), printerLog);
  assert.deepStrictEqual(entries, decode(printerLog));
  assert.equal(entries.length, 300);
  const chunks = [];
  assert.deepStrictEqual(await new m.Log(false, (e, p, b) => chunks.push(b)).fetchLog('LOG1'), [0, null]);
  while (Buffer.concat(chunks).length < printerLog.length) await new Promise((r) => setTimeout(r, 10));
  assert.ok(chunks.length >= 2, `${chunks.length} chunks`);
  assert.deepStrictEqual(Buffer.concat(chunks), printerLog);
  const [, batches] = await new m.Log(false).fetchLogWithSplitLogs('LOG1', 'client', 4096);
  assert.ok(batches.length > 1);
  assert.deepStrictEqual(batches.flatMap(([text]) => JSON.parse(text).logs).length, 300);
});

test('the three parts-log sources: entries, the head and its log size', async () => {
  const { m } = session;
  const lg = new m.Log(false);
  const cases = [['fetchPartsLog', partsLog, 'SNP'], ['fetchPartsLogCommon', partsLog, 'SNP'],
    ['fetchPartsLogViaNetworkControlPort', controlLog, 'SNC']];
  for (const [method, raw, serial] of cases) {
    const [code, entries, head] = await lg[method]('LOG1', 1767787200, 0);
    assert.equal(code, 0, method);
    assert.deepStrictEqual(entries, decode(raw), method);
    assert.deepStrictEqual(head, { logSize: String(raw.length), digits18Code: '123456789012345678', serialNumber: serial }, method);
    const chunks = [];
    await new m.Log(false, (e, p, b) => chunks.push(b))[method]('LOG1', 1767787200, 0);
    while (Buffer.concat(chunks).length < raw.length) await new Promise((r) => setTimeout(r, 10));
    assert.ok(chunks.length >= 2, `${method}: ${chunks.length} chunks`);
  }
  assert.deepStrictEqual(await lg.fetchPartsLog('Nobody', 1767787200, 0), [1001, null, null]);
});
