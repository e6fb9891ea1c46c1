// The status, settings and log tests' view of helpers.fakeSession: P9 is the
// printer that cannot be opened unless a script says otherwise, `logs(n)` gives
// the messages only, and `overlap` compares the journal's call times.
'use strict';
const path = require('node:path');
const helpers = require('./helpers');

function fakeSession() {
  const session = helpers.fakeSession();
  const dir = path.dirname(process.env.QV_FAKE_QVBIDI_SCRIPT);
  const script = (functions = {}, printers = { P9: { open_code: 1001 } }) => session.script(functions, printers);
  const logs = async (n) => (await session.logs(n)).map((args) => args[4]);
  script();
  return { m: session.m, dir, script, calls: session.calls, logs, names: (lines) => lines.map((l) => l.fn) };
}

// True when the journalled calls `a` and `b` ran at overlapping times.
function overlap(a, b) {
  return a.start_ns < b.end_ns && b.start_ns < a.end_ns;
}

module.exports = { fakeSession, overlap };
