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
  const result = { root, out, status: child.status, stdout: child.stdout, stderr: child.stderr };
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
      const lib = new m.QvLib(root + '/base/', false);
      done({
        absolute: await settle(lib.sendPrintData('P1', root + '/elsewhere.tvx3')),
        fifo: await settle(new m.QvLib(root, false).sendPrintData('P1', 'pipe')),
        trailing: await settle(lib.sendPrintData('P1', 'a\\\\b.tvx3')),
      });
    })();`);
  assert.strictEqual(r.status, 0, r.stderr);
  assert.deepStrictEqual([r.value.absolute, r.value.fifo, r.value.trailing], [{ ok: -1 }, { ok: -1 }, { ok: -1 }]);
  assert.deepStrictEqual(r.value.records.filter((x) => x.level === 3).map((x) => x.message), [
    `Error checking targetPath: ${r.root}/elsewhere.tvx3`,
    `Error checking targetPath: ${r.root}/pipe`,
    `Error checking targetPath: ${r.root}/base/a\\b.tvx3`,  // no separator added; the backslash is ordinary
  ]);
  assert.strictEqual(fs.existsSync(r.out), false);  // qvlib untouched, no directory set
});
