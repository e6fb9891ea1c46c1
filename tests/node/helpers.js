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

function tempDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qvnode-'));
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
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

module.exports = { env, tempDir, sha256, runChild, readJournal, placeLibrary, fakeSession };
