// The Node benchmarks' host set-up: the test module over the fake library in a
// private folder, scripted through one file (no journal).
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

// Loads the module; `script(functions)` replaces the fake's script.
function fakeHost(modulePath, fakePath) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qvbench-'));
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  fs.copyFileSync(fakePath, path.join(dir, 'qvbidi.dll'));
  fs.chmodSync(path.join(dir, 'qvbidi.dll'), 0o644);
  const scriptFile = path.join(dir, 'script.json');
  process.env.QV_FAKE_QVBIDI_SCRIPT = scriptFile;
  delete process.env.QV_FAKE_QVBIDI_JOURNAL;
  const m = require(path.resolve(modulePath));
  m.setQvbidiOverwriteDll(false);
  m.setQvbidiDllOutputDir(dir);
  return { m, script: (functions) => fs.writeFileSync(scriptFile, JSON.stringify({ functions })) };
}

module.exports = { fakeHost };
