// Shared by the Node module's test files: paths from ctest, private folders,
// and child processes (the binding table is per process, so every load scenario
// runs in a process of its own).
'use strict';
const assert = require('node:assert');
const childProcess = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

function env(name) {
  const value = process.env[name];
  assert.ok(value, `${name} is not set: run the tests through ctest`);
  return value;
}

// Every folder a test file's process and its children make lies in one folder of that
// process, removed when it ends: children that are killed, abort or end by
// process.exit() mid-operation (as the teardown cases make them) cannot remove their own,
// and each holds a deployed library.
if (!process.env.QV_NODE_TEST_TMP) {
  const top = fs.mkdtempSync(path.join(os.tmpdir(), 'qvnode-'));
  fs.chmodSync(top, 0o711);  // passable (not listable) for the scenarios run unprivileged
  process.env.QV_NODE_TEST_TMP = top;
  process.on('exit', () => {
    try {
      fs.rmSync(top, { recursive: true, force: true, maxRetries: 3 });
    } catch {
      // left for the system's temporary-file cleaning
    }
  });
}

function tempDir() {
  const dir = fs.mkdtempSync(path.join(process.env.QV_NODE_TEST_TMP, 'qvnode-'));
  // The modules' pool threads may still write here while the process ends (operations of
  // ended Workers and of process.exit() run on), so removing the folder is best-effort and
  // never changes the exit code.
  process.on('exit', () => {
    try {
      fs.rmSync(dir, { recursive: true, force: true, maxRetries: 3 });
    } catch {
      // left for the system's temporary-file cleaning
    }
  });
  return dir;
}

function sha256(file) {
  return crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
}

// Runs `script` in a fresh node with `extraEnv`; returns its parsed JSON output.
function runChild(script, extraEnv = {}, options = {}) {
  const result = childProcess.spawnSync(process.execPath, ['-e', script], {
    env: { ...process.env, ...extraEnv },
    encoding: 'utf8',
    timeout: 60000,
    ...options,
  });
  assert.equal(result.status, 0, `child failed (${result.signal ?? result.status}):\n${result.stderr}`);
  return result.stdout ? JSON.parse(result.stdout) : null;
}

function readJournal(file) {
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
}

// Copies a library file to <dir>/qvbidi.dll with the given mode.
function placeLibrary(source, dir, mode = 0o644) {
  fs.mkdirSync(dir, { recursive: true });
  const target = path.join(dir, 'qvbidi.dll');
  fs.copyFileSync(source, target);
  fs.chmodSync(target, mode);
  return target;
}

// The fake library placed as qvbidi.dll and loaded by the test module, with a
// script file and a journal. `calls()` gives the library calls since its last
// call; `logs(n)` the next n log records (callback arguments).
function fakeSession(library = env('QV_FAKE_QVBIDI')) {
  const dir = tempDir();
  const journal = path.join(dir, 'journal.jsonl');
  const scriptFile = path.join(dir, 'script.json');
  const libDir = path.join(dir, 'lib');
  placeLibrary(library, libDir);
  process.env.QV_FAKE_QVBIDI_JOURNAL = journal;
  process.env.QV_FAKE_QVBIDI_SCRIPT = scriptFile;
  const m = require(env('QV_BIDI_TEST_MODULE'));
  m.setQvbidiOverwriteDll(false);
  m.setQvbidiDllOutputDir(libDir);
  let seen = 0;
  return {
    m,
    script(functions = {}, printers = {}) {
      fs.writeFileSync(scriptFile, JSON.stringify({ functions, printers }));
    },
    calls() {
      const lines = readJournal(journal).filter((l) => l.fn);
      const fresh = lines.slice(seen);
      seen = lines.length;
      return fresh;
    },
    logs(n) {
      const got = [];
      return new Promise((resolve) => {
        m.setLogCallback((...args) => {
          got.push(args);
          if (got.length === n) resolve(got);
        });
      });
    },
  };
}

// The real library (embedded in the shipped module) against scripted network
// printers: `specs` maps spooler printer names to qv-node-script-printer scripts.
// Every printer runs as a process of its own on its own loopback address; then
// the spooler of a private machine root is seeded with all of them at once (the
// echo table holds the hosts of one seeding). Each printer's `received(n)` waits
// for n requests more than the last call saw (n = 0: a short pause) and answers them.
async function scriptedPrinters(specs) {
  const dir = tempDir();
  process.env.QVR_MACHINE_ROOT = path.join(dir, 'machine');
  fs.mkdirSync(process.env.QVR_MACHINE_ROOT);
  const children = [];
  process.on('exit', () => children.forEach((c) => c.kill('SIGTERM')));
  const printers = {};
  for (const [name, script] of Object.entries(specs)) {
    const scriptFile = path.join(dir, `${name}.json`);
    const receivedFile = path.join(dir, `${name}.received.jsonl`);
    fs.writeFileSync(scriptFile, JSON.stringify(script));
    const child = childProcess.spawn(env('QV_SCRIPT_PRINTER'), ['auto', scriptFile, receivedFile],
      { stdio: ['ignore', 'pipe', 'inherit'] });
    children.push(child);
    const address = await new Promise((resolve, reject) => {
      let out = '';
      child.stdout.on('data', (chunk) => {
        out += chunk;
        const m = /^ready (\S+)\n/.exec(out);
        if (m) resolve(m[1]);
      });
      child.once('exit', (code) => reject(new Error(`printer ${name} ended with ${code}`)));
    });
    let seen = 0;
    printers[name] = {
      address,
      journal: () => readJournal(receivedFile),
      async received(n) {
        const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
        let lines = [];
        for (let i = 0; i < 100; ++i) {
          if (n === 0) await sleep(100);
          lines = readJournal(receivedFile).filter((l) => l.port === 48000);
          if (lines.length >= seen + n) break;
          await sleep(20);
        }
        const fresh = lines.slice(seen);
        seen = lines.length;
        return fresh;
      },
    };
  }
  const seed = path.join(dir, 'seed.json');
  fs.writeFileSync(seed, JSON.stringify({ drivers: ['Velmora QVR800'],
    printers: Object.entries(printers).map(([name, p]) => ({ name, driver: 'Velmora QVR800', host: p.address })),
    reachable: Object.values(printers).map((p) => p.address) }));
  childProcess.execFileSync(env('QV_SEED_SPOOLER'), [seed], { env: process.env, stdio: 'ignore' });
  const m = require(env('QV_BIDI_MODULE'));
  m.setQvbidiDllOutputDir(path.join(dir, 'lib'));
  return {
    m,
    printers,
    close: () => children.forEach((c) => c.kill('SIGTERM')),
    // The host may end with the printers still running (they end with it).
    unref: () => children.forEach((c) => { c.stdout.destroy(); c.unref(); }),
  };
}

// The printer log as item-6 blocks of at most 1000 bytes (block id, sequence, size, last flag).
function logBlocks(raw) {
  const blocks = [];
  for (let at = 0, seq = 0; at < raw.length; at += 1000, ++seq) {
    const data = raw.subarray(at, at + 1000);
    const head = Buffer.alloc(16);
    head.writeUInt32BE(seq, 0);
    head.writeUInt32BE(seq, 4);
    head.writeUInt32BE(data.length, 8);
    head[12] = at + 1000 >= raw.length ? 1 : 0;
    blocks.push({ id: 6, hex: Buffer.concat([head, data]).toString('hex') });
  }
  return blocks;
}
// A parts-log answer item: result word, 18-digit code, serial number, then the log.
function partsItem(raw, serial) {
  const head = Buffer.alloc(36);
  head.write('123456789012345678', 4, 'latin1');
  head.write(serial, 24, 'latin1');
  return Buffer.concat([head, raw]).toString('hex');
}

// Runs the file `script` with `args` in a fresh node whose freed memory is overwritten, so a use
// after free shows (with glibc's per-thread cache off, also the small blocks that cache would keep
// as they are); resolves the child's code, signal and output once it has ended.
function spawnPoisoned(script, args, { nodeOptions = [], env: extraEnv = {} } = {}) {
  return new Promise((resolve) => {
    const env = {
      ...process.env,
      MALLOC_PERTURB_: '85',
      GLIBC_TUNABLES: 'glibc.malloc.tcache_count=0:glibc.malloc.perturb=85',
      ...extraEnv,
    };
    const proc = childProcess.spawn(process.execPath, [...nodeOptions, script, ...args],
      { stdio: ['ignore', 'pipe', 'pipe'], env });
    let stdout = '';
    let stderr = '';
    proc.stdout.on('data', (d) => { stdout += d; });
    proc.stderr.on('data', (d) => { stderr += d; });
    // A child that hangs is ended, so the case fails instead of holding ctest.
    const timer = setTimeout(() => proc.kill('SIGKILL'), 120000);
    proc.on('exit', (code, signal) => { clearTimeout(timer); resolve({ code, signal, stdout, stderr }); });
  });
}

// The last output line of a child spawnPoisoned ran, as JSON, once the child ended by itself with
// code 0 and wrote nothing to stderr.
function lastJsonLine(r) {
  assert.strictEqual(r.signal, null, `the child ended by ${r.signal}:\n${r.stderr}\nstdout: ${r.stdout}`);
  assert.strictEqual(r.code, 0, r.stderr);
  assert.strictEqual(r.stderr, '');
  return JSON.parse(r.stdout.trim().split('\n').pop());
}

module.exports = { env, tempDir, spawnPoisoned, lastJsonLine, sha256, runChild, readJournal, placeLibrary, fakeSession, scriptedPrinters, logBlocks, partsItem };
