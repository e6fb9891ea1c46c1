// qvlib_bindings in a real node: each scenario runs in a child process of its
// own (the library table exists once per process), on a fresh machine root.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const MODULE = process.env.QV_QVLIB_MODULE;

const roots = [];
test.after(() => roots.forEach((root) => fs.rmSync(root, { recursive: true, force: true })));

function run(script, extraEnv = {}) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'qvlib-node-'));
  roots.push(root);
  const out = path.join(root, 'out');
  const child = spawnSync(process.execPath, ['-e', script], {
    env: { ...process.env, QVR_MACHINE_ROOT: root, OUT: out, MODULE, ...extraEnv },
    encoding: 'utf8',
  });
  const result = { root, out, status: child.status, signal: child.signal, stdout: child.stdout, stderr: child.stderr };
  try { result.value = JSON.parse(child.stdout.trim().split('\n').pop()); } catch { result.value = undefined; }
  return result;
}

const prelude = `
  const m = require(process.env.MODULE);
  const records = [];
  m.setLogCallback((e, level, file, line, message) => records.push({ level, file, line, message }));
  const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ error: e.message }));
  const done = (v) => setTimeout(() => console.log(JSON.stringify({ ...v, records })), 100);
`;

// The rig (qvlib-node-rig) seeds the machine root's spooler and echo table,
// reads the spooler's captures and runs job-port emulators on loopback.
const rigHelpers = `
  const child_process = require('node:child_process');
  const RIG = process.env.QV_QVLIB_RIG;
  const seed = (d) => child_process.execFileSync(RIG, ['seed'], { input: JSON.stringify(d) });
  const captures = (p) => JSON.parse(child_process.execFileSync(RIG, ['captures', p], { encoding: 'utf8', maxBuffer: 1 << 26 }));
  // A job port on 48000 at an address of the emulator's own block; stop() gives
  // each connection's bytes (hex) and the jobs.
  function emulator(mode = '') {
    const proc = child_process.spawn(RIG, ['emulate', mode], { stdio: ['pipe', 'pipe', 'inherit'] });
    const e = { connections: 0, waiters: [] };
    let buffered = '';
    let ready;
    const started = new Promise((resolve) => { ready = resolve; });
    const finished = new Promise((resolve) => {
      proc.stdout.on('data', (d) => {
        buffered += d;
        let nl;
        while ((nl = buffered.indexOf('\\n')) >= 0) {
          const line = JSON.parse(buffered.slice(0, nl));
          buffered = buffered.slice(nl + 1);
          if (line.address) { e.address = line.address; ready(e); }
          if (line.connections) { e.connections = line.connections; e.waiters.forEach((w) => w()); }
          if (line.raw) resolve(line);
        }
      });
    });
    e.waitConnections = (n) => new Promise((resolve) => {
      const check = () => { if (e.connections >= n) resolve(); };
      e.waiters.push(check);
      check();
    });
    e.stop = () => { proc.stdin.end(); return finished; };
    return started;
  }
`;
const rigPrelude = prelude + rigHelpers;

test('exports and the unset directory', () => {
  const r = run(prelude + `
    (async () => {
      const lib = new m.QvLib('', false);
      done({
        keys: Object.keys(m).sort(),
        levels: [m.LogLevel.Debug, m.LogLevel.Error, m.LogLevel.None],
        enumerated: await settle(lib.enumPrinters()),
      });
    })();`);
  assert.strictEqual(r.status, 0, r.stderr);
  assert.deepStrictEqual(r.value.keys, ['LogLevel', 'QvLib', 'setLogCallback', 'setQvlibOutputDir', 'setQvlibOverwriteDll']);
  assert.deepStrictEqual(r.value.levels, [0, 3, 5]);
  assert.deepStrictEqual(r.value.enumerated, { error: 'qvlib.lib output dir has not been set.' });
  assert.strictEqual(fs.existsSync(r.out), false);
});

test('deployment, enumeration and the send checks', () => {
  const r = run(prelude + `
    (async () => {
      const fs = require('node:fs');
      const failures = [];
      for (const args of [[1], ['x', 1], ['x']]) {
        try { new m.QvLib(...args); } catch (e) { failures.push('ctor'); }
      }
      const lib = new m.QvLib(process.env.QVR_MACHINE_ROOT, true);
      try { lib.enumPrinters('x'); } catch (e) { failures.push('mask'); }
      try { m.QvLib.prototype.enumPrinters.call({}); } catch (e) { failures.push('instance'); }
      m.setQvlibOutputDir(process.env.OUT);
      fs.mkdirSync(process.env.QVR_MACHINE_ROOT + '/dir');
      done({
        failures,
        all: await settle(lib.enumPrinters()),
        none: await settle(lib.enumPrinters(0)),
        nullMask: await settle(lib.enumPrinters(null)),
        missing: await settle(lib.sendPrintData('P1', 'missing.tvx3')),
        directory: await settle(lib.sendPrintData('P1', 'dir')),
        nulInName: await settle(lib.sendPrintData('P\\u0000x', 'missing.tvx3')),
        nulInFile: await settle(lib.sendPrintData('P1', 'a\\u0000b')),
      });
    })();`);
  assert.strictEqual(r.status, 0, r.stderr);
  const v = r.value;
  assert.deepStrictEqual(v.failures, ['ctor', 'ctor', 'ctor', 'mask', 'instance']);
  assert.deepStrictEqual(v.all, { ok: [0, []] });
  assert.deepStrictEqual(v.none, { ok: [0, []] });
  assert.deepStrictEqual(v.nullMask, { ok: [0, []] });
  for (const key of ['missing', 'directory', 'nulInFile']) assert.deepStrictEqual(v[key], { ok: -1 }, key);
  assert.deepStrictEqual(v.nulInName, { ok: -2 });
  assert.deepStrictEqual(fs.readFileSync(path.join(r.out, 'qvlib.dll')), fs.readFileSync(process.env.QV_QVLIB_FILE));
  assert.deepStrictEqual(fs.readFileSync(path.join(r.out, 'qvlib.lib')), fs.readFileSync(process.env.QV_QVLIB_IMPORT));
  const errors = v.records.filter((x) => x.level === 3).map((x) => x.message);
  assert.deepStrictEqual(errors, [
    `Error checking targetPath: ${r.root}/missing.tvx3`,
    `Error checking targetPath: ${r.root}/dir`,
    `Error checking targetPath: ${r.root}/a\u0000b`,
  ]);
  const debug = v.records.filter((x) => x.level === 0);
  assert.ok(debug.length >= 3 && debug.every((x) => x.file === 'node/lib/qvlib_class.cpp'), JSON.stringify(debug));
});

test('a failed first use is retried, both modules share a process, and a Worker loads the module', () => {
  const r = run(prelude + `
    (async () => {
      const { Worker } = require('node:worker_threads');
      const bidi = require(process.env.QV_BIDI_MODULE);
      const lib = new m.QvLib('', false);
      const first = await settle(lib.enumPrinters());
      m.setQvlibOutputDir(process.env.OUT);
      const second = await settle(lib.enumPrinters());
      const worker = await new Promise((resolve) => {
        const w = new Worker(\`
          const { parentPort } = require('node:worker_threads');
          const m = require(process.env.MODULE);
          new m.QvLib('', false).enumPrinters().then((v) => parentPort.postMessage(v), (e) => parentPort.postMessage(e.message));
        \`, { eval: true });
        w.once('message', resolve);
      });
      done({ first, second, worker, bidi: typeof bidi.setQvbidiDllOutputDir });
    })();`, { QV_BIDI_MODULE: process.env.QV_BIDI_MODULE });
  assert.strictEqual(r.status, 0, r.stderr);
  assert.deepStrictEqual(r.value.first, { error: 'qvlib.lib output dir has not been set.' });
  assert.deepStrictEqual(r.value.second, { ok: [0, []] });
  assert.deepStrictEqual(r.value.worker, [0, []]);  // the process's table, already loaded
  assert.strictEqual(r.value.bidi, 'function');
});

test('a send over the network road reaches the job port with the job header', () => {
  const r = run(prelude + `
    (async () => {
      const fs = require('node:fs');
      const net = require('node:net');
      const { spawn } = require('node:child_process');
      // A loopback address of a block this test holds (the claim lives as long as its stdin).
      const claim = spawn(process.env.QV_LOOPBACK_CLAIM, [], { stdio: ['pipe', 'pipe', 'inherit'] });
      const block = await new Promise((resolve) => claim.stdout.once('data', (d) => resolve(Number(String(d).trim()))));
      const address = '127.' + (200 + Math.floor(block / 256)) + '.' + (block % 256) + '.1';
      const chunks = [];
      const server = net.createServer((s) => s.on('data', (d) => chunks.push(d)));
      await new Promise((resolve) => server.listen(48000, address, resolve));
      const root = process.env.QVR_MACHINE_ROOT;
      fs.mkdirSync(root + '/.state/net', { recursive: true });
      fs.writeFileSync(root + '/.state/net/echo.json', JSON.stringify({ reachable: { [address]: 0 } }));
      const job = Buffer.alloc(20000, 7);
      fs.writeFileSync(root + '/job.tvx3', job);
      m.setQvlibOutputDir(process.env.OUT);
      const lib = new m.QvLib(root, false);
      const code = await settle(lib.sendPrintData(address, 'job.tvx3'));
      await new Promise((resolve) => setTimeout(resolve, 200));
      server.close();
      claim.stdin.end();
      const got = Buffer.concat(chunks);
      done({ code, head: [...got.subarray(0, 4)], length: got.length >= 8 ? got.readUInt32BE(4) : -1,
             total: got.length, prefix: got.subarray(8, 8 + job.length).equals(job) });
    })();`, { QV_LOOPBACK_CLAIM: process.env.QV_LOOPBACK_CLAIM });
  assert.strictEqual(r.status, 0, r.stderr);
  const v = r.value;
  assert.deepStrictEqual(v.code, { ok: 0 });
  assert.deepStrictEqual(v.head, [0x40, 0x40, 0, 0]);
  assert.strictEqual(v.length, v.total - 8);
  assert.ok(v.prefix, 'the file comes first, then the padding with the job records');
});

test('overwrite off: the files present are used, a build without the send function rejects sends', () => {
  const r = run(prelude + `
    (async () => {
      const fs = require('node:fs');
      fs.mkdirSync(process.env.OUT, { recursive: true });
      fs.copyFileSync(process.env.QV_QVLIB_NOSEND, process.env.OUT + '/qvlib.dll');
      fs.chmodSync(process.env.OUT + '/qvlib.dll', 0o755);
      fs.writeFileSync(process.env.QVR_MACHINE_ROOT + '/job.tvx3', 'x');
      m.setQvlibOverwriteDll(false);
      m.setQvlibOutputDir(process.env.OUT);
      const lib = new m.QvLib(process.env.QVR_MACHINE_ROOT, false);
      done({ send: await settle(lib.sendPrintData('P1', 'job.tvx3')), all: await settle(lib.enumPrinters()) });
    })();`, { QV_QVLIB_NOSEND: process.env.QV_QVLIB_NOSEND });
  assert.strictEqual(r.status, 0, r.stderr);
  assert.match(r.value.send.error ?? '', /^Expected function, got error\.: 127/);
  assert.deepStrictEqual(r.value.all, { ok: [0, []] });
  assert.deepStrictEqual(fs.readFileSync(path.join(r.out, 'qvlib.dll')), fs.readFileSync(process.env.QV_QVLIB_NOSEND));
  assert.ok(fs.existsSync(path.join(r.out, 'qvlib.lib')));  // the missing one was written
});

test('overwrite off: a build without QVR_SendResource enumerates and sends as usual', () => {
  const r = run(rigPrelude + `
    (async () => {
      const fs = require('node:fs');
      const root = process.env.QVR_MACHINE_ROOT;
      const emu = await emulator();
      seed({ drivers: ['Velmora QVR800'], ports: [{ name: 'USB001', kind: 'usb' }],
             printers: [{ name: 'Kov00', port: 'USB001', kov: [0, 0, 0, 0] }], reachable: { [emu.address]: 0 } });
      fs.mkdirSync(process.env.OUT, { recursive: true });
      fs.copyFileSync(process.env.QV_QVLIB_THIN, process.env.OUT + '/qvlib.dll');
      fs.chmodSync(process.env.OUT + '/qvlib.dll', 0o755);
      fs.writeFileSync(root + '/job.tvx3', Buffer.alloc(3000, 9));
      m.setQvlibOverwriteDll(false);
      m.setQvlibOutputDir(process.env.OUT);
      const lib = new m.QvLib(root, false);
      const all = await settle(lib.enumPrinters());
      const send = await settle(lib.sendPrintData(emu.address, 'job.tvx3'));
      await emu.waitConnections(1);
      const wire = await emu.stop();
      done({ all, send, jobs: wire.jobs });
    })();`);
  assert.strictEqual(r.status, 0, r.stderr);
  assert.deepStrictEqual(r.value.all, { ok: [0, [{ printerType: 0x40000400, printerName: 'Kov00' }]] });
  assert.deepStrictEqual(r.value.send, { ok: 0 });
  assert.strictEqual(r.value.jobs.length, 1);
  assert.ok(r.value.jobs[0].complete);
  assert.deepStrictEqual(fs.readFileSync(path.join(r.out, 'qvlib.dll')), fs.readFileSync(process.env.QV_QVLIB_THIN));
});

test('eight first uses at once load one library and leave no temporary files', () => {
  const r = run(prelude + `
    (async () => {
      const fs = require('node:fs');
      m.setQvlibOutputDir(process.env.OUT);
      const lib = new m.QvLib('', false);
      const results = await Promise.all(Array.from({ length: 8 }, () => settle(lib.enumPrinters())));
      const inodes = new Set(fs.readFileSync('/proc/self/maps', 'utf8').split('\\n')
        .filter((line) => line.endsWith('/qvlib.dll')).map((line) => line.trim().split(/\\s+/)[4]));
      done({ results, inodes: inodes.size, files: fs.readdirSync(process.env.OUT).sort() });
    })();`);
  assert.strictEqual(r.status, 0, r.stderr);
  assert.deepStrictEqual(r.value.results, Array(8).fill({ ok: [0, []] }));
  assert.strictEqual(r.value.inodes, 1);
  assert.deepStrictEqual(r.value.files, ['qvlib.dll', 'qvlib.lib']);
});

test('an identical deployed file is kept, a differing one replaced', () => {
  const script = prelude + `
    m.setQvlibOutputDir(process.env.OUT);
    new m.QvLib('', false).enumPrinters().then((v) => done({ v }), (e) => done({ e: e.message }));`;
  const first = run(script);
  assert.strictEqual(first.status, 0, first.stderr);
  const dll = path.join(first.out, 'qvlib.dll');
  const before = fs.statSync(dll);
  const again = run(script, { OUT: first.out });
  assert.deepStrictEqual(again.value.v, [0, []]);
  const kept = fs.statSync(dll);
  assert.strictEqual(kept.ino, before.ino);
  assert.strictEqual(kept.mtimeMs, before.mtimeMs);
  fs.appendFileSync(dll, 'x');
  const replaced = run(script, { OUT: first.out });
  assert.deepStrictEqual(replaced.value.v, [0, []]);
  assert.deepStrictEqual(fs.readFileSync(dll), fs.readFileSync(process.env.QV_QVLIB_FILE));
});

test('an absolute name ignores the base, and a FIFO is no print file', () => {
  const r = run(prelude + `
    (async () => {
      const root = process.env.QVR_MACHINE_ROOT;
      require('node:child_process').execFileSync('mkfifo', [root + '/pipe']);
      require('node:fs').mkdirSync(root + '/dir');
      const lib = new m.QvLib(root + '/base/', false);
      done({
        absolute: await settle(lib.sendPrintData('P1', root + '/elsewhere.tvx3')),
        fifo: await settle(new m.QvLib(root, false).sendPrintData('P1', 'pipe')),
        trailing: await settle(lib.sendPrintData('P1', 'a\\\\b.tvx3')),
        directory: await settle(new m.QvLib(root, false).sendPrintData('P1', 'dir')),
      });
    })();`);
  assert.strictEqual(r.status, 0, r.stderr);
  assert.deepStrictEqual([r.value.absolute, r.value.fifo, r.value.trailing, r.value.directory],
    [{ ok: -1 }, { ok: -1 }, { ok: -1 }, { ok: -1 }]);
  assert.deepStrictEqual(r.value.records.map((x) => [x.level, x.message]), [
    [3, `Error checking targetPath: ${r.root}/elsewhere.tvx3`],
    [3, `Error checking targetPath: ${r.root}/pipe`],
    [3, `Error checking targetPath: ${r.root}/base/a\\b.tvx3`],  // no separator added; the backslash is ordinary
    [3, `Error checking targetPath: ${r.root}/dir`],
  ]);
  assert.strictEqual(fs.existsSync(r.out), false);  // qvlib untouched, no directory set
});

// QVR800s on local ports with every "VlKovCheck" state and one refusing full
// access (use access reads the value), network printers with and without an
// echo, a print-to-file printer, a QVR2 and a QVRmax.
const enumerationSeed = {
  drivers: ['Velmora QVR800', 'Velmora QVR-2', 'Velmora QVR max'],
  ports: [
    { name: 'USB001', kind: 'usb' },
    { name: 'IP_up', kind: 'tcp', host: '127.0.0.71' },
    { name: 'IP_down', kind: 'tcp', host: '127.0.0.72' },
    { name: 'FILE:', kind: 'file', output: 'file.prn' },
  ],
  printers: [
    { name: 'File', port: 'FILE:' },
    { name: 'Kov00', port: 'USB001', kov: [0, 0, 0, 0] },
    { name: 'Kov01', port: 'USB001', kov: [1, 0, 0, 0] },
    { name: 'KovAbsent', port: 'USB001' },
    { name: 'Shared', port: 'USB001', kov: [0, 0, 0, 0], refuseFullAccess: true },
    { name: 'NetUp', port: 'IP_up' },
    { name: 'NetDown', port: 'IP_down' },
    { name: 'Two', driver: 'Velmora QVR-2', port: 'USB001', kov: [0, 0, 0, 0] },
    { name: 'Max', driver: 'Velmora QVR max', port: 'USB001', kov: [0, 0, 0, 0] },
    { name: 'Shop "A"', port: 'USB001', kov: [0, 0, 0, 0] },
  ],
  reachable: { '127.0.0.71': 0 },
};

test('enumeration over a seeded spooler: masks, checks, records, an unreadable store', () => {
  const r = run(rigPrelude + `
    (async () => {
      seed(${JSON.stringify(enumerationSeed)});
      m.setQvlibOutputDir(process.env.OUT);
      const logged = new m.QvLib('', true);
      const quiet = new m.QvLib('', false);
      const v = {};
      v.byDefault = await logged.enumPrinters();
      v.withFile = await logged.enumPrinters(0xE0000400);
      v.none = await logged.enumPrinters(0);
      const loggedCount = records.length;
      [v.undef, v.nul, v.quiet] = await Promise.all([quiet.enumPrinters(undefined), quiet.enumPrinters(null), quiet.enumPrinters()]);
      v.quietRecords = records.length - loggedCount;
      require('node:fs').writeFileSync(process.env.QVR_MACHINE_ROOT + '/.state/spooler/spooler.json', '{"printers": [');
      v.unreadable = await logged.enumPrinters();
      done(v);
    })();`);
  assert.strictEqual(r.status, 0, r.stderr);
  const v = r.value;
  const P = (printerName, printerType) => ({ printerType, printerName });
  const byDefault = [P('Kov00', 0x40000400), P('Shared', 0x40000400), P('NetUp', 0x20000400), P('Max', 0x40000004),
    P('Shop "A"', 0x40000400)];
  assert.deepStrictEqual(v.byDefault, [0, byDefault]);
  for (const key of ['undef', 'nul', 'quiet']) assert.deepStrictEqual(v[key], [0, byDefault], key);
  assert.deepStrictEqual(v.withFile, [0, [P('File', -2147482624), P('Kov00', 1073742848), P('Shared', 1073742848),
    P('NetUp', 536871936), P('Shop "A"', 1073742848)]]);
  assert.deepStrictEqual(v.none, [0, []]);
  assert.deepStrictEqual(v.unreadable, [-1, []]);
  assert.strictEqual(v.quietRecords, 0);  // logging false: no record at all

  const text = (list) => '[' + list.map((p) => `Printer { printer_type: ${p.printerType}, printer_name: ${JSON.stringify(p.printerName)} }`).join(', ') + ']';
  const messages = (list) => list.map((p) => `enum_printers printer_type=${p.printerType} printer_name=${p.printerName}`);
  const withFile = v.withFile[1];
  assert.deepStrictEqual(v.records.map((x) => x.message), [
    ...messages(byDefault), `enum_printers error=0 printers=${text(byDefault)}`,
    ...messages(withFile), `enum_printers error=0 printers=${text(withFile)}`,
    'enum_printers error=0 printers=[]',
    'enum_printers error=-1 printers=[]',
  ]);
  assert.ok(v.records.every((x) => x.level === 0 && x.file === 'node/lib/qvlib_class.cpp' && Number.isInteger(x.line) && x.line > 0));
  assert.match(v.records[byDefault.length].message, /printer_name: "Shop \\"A\\"" \}\]$/);
});

test('sends: the network road as a C host sends it, a file-port job named after its file', () => {
  const r = run(rigPrelude + `
    (async () => {
      const fs = require('node:fs');
      const root = process.env.QVR_MACHINE_ROOT;
      const emu = await emulator();
      seed({
        drivers: ['Velmora QVR800'],
        ports: [{ name: 'FILE:', kind: 'file', output: 'file.prn' }],
        printers: [{ name: 'ToFile', port: 'FILE:' }],
        reachable: { [emu.address]: 0 },
        // The PC information record carries the free memory: fixed, so two processes send the same bytes.
        memory: { totalPhysical: 8 * 2 ** 30, availablePhysical: 5 * 2 ** 30, availableVirtual: 100 * 2 ** 30 },
      });
      fs.mkdirSync(root + '/jobs');
      const job = Buffer.from(Array.from({ length: 50000 }, (_, i) => (i * 7 + (i >> 8)) & 255));
      fs.writeFileSync(root + '/jobs/shirt.front.tvx3', job);
      m.setQvlibOutputDir(process.env.OUT);
      const lib = new m.QvLib(root + '/jobs', true);
      const network = await lib.sendPrintData(emu.address, 'shirt.front.tvx3');
      const host = child_process.execFileSync(process.env.QV_QVLIB_SEND_HOST,
        [process.env.QV_QVLIB_FILE, emu.address, root + '/jobs/shirt.front.tvx3'], { encoding: 'utf8' }).trim();
      await emu.waitConnections(2);
      const wire = await emu.stop();
      const file = await lib.sendPrintData('ToFile', 'shirt.front.tvx3');
      const job0 = captures('ToFile').pop();
      done({ network, host, wire, file, job0, address: emu.address, jobHex: job.toString('hex'),
             output: fs.readFileSync(root + '/file.prn').toString('hex') });
    })();`);
  assert.strictEqual(r.status, 0, r.stderr);
  const v = r.value;
  assert.strictEqual(v.network, 0);
  assert.strictEqual(v.host, '0');
  assert.strictEqual(v.wire.raw.length, 2);
  const [ours, theirs] = v.wire.raw.map((hex) => Buffer.from(hex, 'hex'));
  // On a difference, name its offset and show the bytes around it.
  let at = -1;
  if (!ours.equals(theirs)) {
    at = [...ours].findIndex((x, i) => x !== theirs[i]);
    if (at < 0) at = ours.length;  // ours is a prefix of theirs
  }
  assert.strictEqual(at, -1, `the module's bytes differ from the C host's (${ours.length} and ${theirs.length} bytes) at ${at}: ` +
    `${ours.subarray(Math.max(0, at - 16), at + 32).toString('hex')} / ${theirs.subarray(Math.max(0, at - 16), at + 32).toString('hex')}`);
  assert.deepStrictEqual([...ours.subarray(0, 4)], [0x40, 0x40, 0, 0]);
  assert.strictEqual(ours.readUInt32BE(4), ours.length - 8);
  assert.ok(ours.subarray(8).toString('hex').startsWith(v.jobHex));
  assert.ok(v.wire.jobs.every((j) => j.framed && j.complete));

  assert.strictEqual(v.file, 0);
  assert.strictEqual(v.job0.document, 'shirt.front');  // the file's name, cut at its last "."
  assert.strictEqual(v.job0.datatype, 'RAW');
  assert.ok(v.job0.data.startsWith(v.jobHex));
  assert.strictEqual(v.output, v.job0.data);
  const debug = v.records.filter((x) => x.level === 0).map((x) => x.message);
  assert.deepStrictEqual(debug, [
    `send_print_data printer_name=${v.address} target_path=${r.root}/jobs/shirt.front.tvx3 error=0`,
    `send_print_data printer_name=ToFile target_path=${r.root}/jobs/shirt.front.tvx3 error=0`,
  ]);
});

test('two sends to two stalled printers run at the same time', () => {
  const r = run(rigPrelude + `
    (async () => {
      const fs = require('node:fs');
      const root = process.env.QVR_MACHINE_ROOT;
      const [a, b] = await Promise.all([emulator('stall'), emulator('stall')]);
      seed({ reachable: { [a.address]: 0, [b.address]: 0 } });
      // Larger than the network session's buffer and the sockets' buffers: a
      // send to a printer that reads nothing cannot finish.
      fs.writeFileSync(root + '/big.tvx3', Buffer.alloc(48 << 20, 1));
      m.setQvlibOutputDir(process.env.OUT);
      const lib = new m.QvLib(root, false);
      const settled = [];
      const sends = [a, b].map((e, i) => lib.sendPrintData(e.address, 'big.tvx3').then((code) => { settled.push(i); return code; }));
      await Promise.all([a.waitConnections(1), b.waitConnections(1)]);
      await new Promise((resolve) => setTimeout(resolve, 300));
      const whileStalled = settled.length;
      await Promise.all([a.stop(), b.stop()]);
      done({ whileStalled, codes: await Promise.all(sends) });
    })();`);
  assert.strictEqual(r.status, 0, r.stderr);
  assert.strictEqual(r.value.whileStalled, 0, 'both sends were connected and blocked at once');
  assert.strictEqual(r.value.codes.length, 2);
  assert.ok(r.value.codes.every((code) => code < 0), JSON.stringify(r.value.codes));
});

// A host that uses worker threads: a Worker's send waits 1000 ms for the
// printer's echo when the Worker is terminated, or the host exits while sends
// of the main thread and of a Worker wait. The child ends with 0 and writes
// nothing to stderr; the terminated send still finishes on its worker.
const workerSend = `
  const { parentPort } = require('node:worker_threads');
  const m = require(process.env.MODULE);
  const lib = new m.QvLib(process.env.QVR_MACHINE_ROOT, false);
  lib.sendPrintData(process.env.ADDRESS, 'job.tvx3').then(() => parentPort.postMessage('settled'));
  parentPort.postMessage('started');
`;
for (const ending of ['terminate', 'exit']) {
  test(`a send pending in a Worker and the host: ${ending}`, () => {
    const r = run(rigPrelude + `
      (async () => {
        const fs = require('node:fs');
        const { Worker } = require('node:worker_threads');
        const emu = await emulator();
        seed({ reachable: { [emu.address]: 1000 } });
        fs.writeFileSync(process.env.QVR_MACHINE_ROOT + '/job.tvx3', Buffer.alloc(1000, 7));
        m.setQvlibOutputDir(process.env.OUT);
        const worker = new Worker(${JSON.stringify(workerSend)}, { eval: true,
          env: { ...process.env, ADDRESS: emu.address } });
        const messages = [];
        worker.on('message', (msg) => messages.push(msg));
        await new Promise((resolve) => worker.once('message', resolve));
        await new Promise((resolve) => setTimeout(resolve, 200));
        const lib = new m.QvLib(process.env.QVR_MACHINE_ROOT, false);
        if ('${ending}' === 'exit') {
          lib.sendPrintData(emu.address, 'job.tvx3');
          console.log(JSON.stringify({ exiting: true }));
          process.exit(0);
        }
        await worker.terminate();
        const code = await lib.sendPrintData(emu.address, 'job.tvx3');
        await emu.waitConnections(2);
        done({ messages, code, wire: await emu.stop() });
      })();`);
    assert.strictEqual(r.signal, null, r.stderr);
    assert.strictEqual(r.status, 0, r.stderr);
    assert.strictEqual(r.stderr, '');
    if (ending === 'exit') {
      assert.deepStrictEqual(r.value, { exiting: true });
      return;
    }
    assert.deepStrictEqual(r.value.messages, ['started']);
    assert.strictEqual(r.value.code, 0);
    assert.strictEqual(r.value.wire.raw.length, 2);  // the Worker's send went out as well
  });
}

// The module loaded by a Worker only: Node would unload it when the Worker
// ends, under the pool thread that still runs the Worker's send.
test('a send pending in a Worker of a host that never loads the module: the Worker is terminated', () => {
  const r = run(rigHelpers + `
    (async () => {
      const fs = require('node:fs');
      const { Worker } = require('node:worker_threads');
      const emu = await emulator();
      seed({ reachable: { [emu.address]: 1000 } });
      fs.writeFileSync(process.env.QVR_MACHINE_ROOT + '/job.tvx3', Buffer.alloc(1000, 7));
      const worker = new Worker(\`
        const { parentPort } = require('node:worker_threads');
        const m = require(process.env.MODULE);
        m.setQvlibOutputDir(process.env.OUT);
        new m.QvLib(process.env.QVR_MACHINE_ROOT, false).sendPrintData(process.env.ADDRESS, 'job.tvx3');
        parentPort.postMessage('started');
      \`, { eval: true, env: { ...process.env, ADDRESS: emu.address } });
      await new Promise((resolve) => worker.once('message', resolve));
      await new Promise((resolve) => setTimeout(resolve, 200));
      await worker.terminate();
      await emu.waitConnections(1);
      await new Promise((resolve) => setTimeout(resolve, 1500));  // the send ends on the pool
      const wire = await emu.stop();
      console.log(JSON.stringify({ loadedByMain: Object.keys(require.cache).some((k) => k.endsWith('.node')),
        connections: wire.raw.length }));
    })();`);
  assert.strictEqual(r.signal, null, r.stderr);
  assert.strictEqual(r.status, 0, r.stderr);
  assert.strictEqual(r.stderr, '');
  assert.deepStrictEqual(r.value, { loadedByMain: false, connections: 1 });
});

test('a pending call holds its object until it settles', () => {
  const r = run(rigPrelude + `
    (async () => {
      const fs = require('node:fs');
      require('node:v8').setFlagsFromString('--expose-gc');
      const gc = require('node:vm').runInNewContext('gc');
      const emu = await emulator();
      seed({ reachable: { [emu.address]: 1000 } });
      fs.writeFileSync(process.env.QVR_MACHINE_ROOT + '/job.tvx3', Buffer.alloc(1000, 7));
      m.setQvlibOutputDir(process.env.OUT);
      let collected = false;
      const registry = new FinalizationRegistry(() => { collected = true; });
      const pending = (() => {
        const lib = new m.QvLib(process.env.QVR_MACHINE_ROOT, false);
        registry.register(lib, 0);
        return lib.sendPrintData(emu.address, 'job.tvx3');
      })();
      for (let i = 0; i < 5; ++i) {
        await new Promise((resolve) => setTimeout(resolve, 50));
        gc();
      }
      const whilePending = collected;
      const code = await pending;
      await emu.stop();
      done({ whilePending, code });
    })();`);
  assert.strictEqual(r.status, 0, r.stderr);
  assert.deepStrictEqual([r.value.whilePending, r.value.code], [false, 0]);
});
