// One process's session with the test module over the fake library: the script,
// the journal since the last look, and the next log records.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { env, tempDir, readJournal, placeLibrary } = require('./helpers');

function fakeSession() {
  const dir = tempDir();
  const journal = path.join(dir, 'journal.jsonl');
  const scriptFile = path.join(dir, 'script.json');
  const libDir = path.join(dir, 'lib');
  placeLibrary(env('QV_FAKE_QVBIDI'), libDir);
  process.env.QV_FAKE_QVBIDI_JOURNAL = journal;
  process.env.QV_FAKE_QVBIDI_SCRIPT = scriptFile;
  const m = require(env('QV_BIDI_TEST_MODULE'));
  m.setQvbidiOverwriteDll(false);
  m.setQvbidiDllOutputDir(libDir);

  // functions: per library function; printers: per printer name (P9 cannot be opened).
  function script(functions = {}, printers = { P9: { open_code: 1001 } }) {
    fs.writeFileSync(scriptFile, JSON.stringify({ functions, printers }));
  }
  let seen = 0;
  // The library calls journalled since the last call of `calls()`.
  function calls() {
    const lines = readJournal(journal).filter((l) => l.fn);
    const fresh = lines.slice(seen);
    seen = lines.length;
    return fresh;
  }
  // The messages of the next `n` log records.
  function logs(n) {
    const got = [];
    return new Promise((resolve) => {
      m.setLogCallback((...args) => {
        got.push(args[4]);
        if (got.length === n) resolve(got);
      });
    });
  }
  script();
  return { m, dir, script, calls, logs, names: (lines) => lines.map((l) => l.fn) };
}

// True when the journalled calls `a` and `b` ran at overlapping times.
function overlap(a, b) {
  return a.start_ns < b.end_ns && b.start_ns < a.end_ns;
}

module.exports = { fakeSession, overlap };
