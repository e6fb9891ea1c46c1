// The child of the node walks (walk_deploy.test.js, walk_log_spill.test.js):
// `node walk_child.js <road> <folder>` runs one road once and prints one JSON
// line, { ok, value } when its promise resolved, { ok: false, message } when it
// rejected.
'use strict';

const [road, folder] = process.argv.slice(2);
const print = (o) => process.stdout.write(JSON.stringify(o) + '\n');
// Chunks posted before the settlement may still be on their way: the counts
// are read once the event loop has had a moment.
const later = (f) => setTimeout(f, 100);
const settle = (promise, extra = () => ({})) =>
  promise.then((value) => later(() => print({ ok: true, value, ...extra() })),
    (e) => later(() => print({ ok: false, message: e.message, ...extra() })));

const roads = {
  // The first load of the shipped communication module deploys qvbidi.dll into
  // the folder; a printer nobody knows answers through the loaded library.
  qvbidi() {
    const m = require(process.env.QV_BIDI_MODULE);
    m.setQvbidiDllOutputDir(folder);
    settle(new m.HostName(false).fetchHostName('Nobody'));
  },
  // The printer-library module deploys qvlib.lib and qvlib.dll, then lists the printers.
  qvlib() {
    const m = require(process.env.QV_QVLIB_MODULE);
    m.setQvlibOutputDir(folder);
    settle(new m.QvLib('', false).enumPrinters());
  },
  // A log past the stream's memory budget to a listener that holds its first
  // chunk until the worker has spilled to its temporary file (or, when no file
  // could be had, for a while: then the listener paces the transfer).
  spill() {
    const m = require(process.env.QV_BIDI_TEST_MODULE);
    m.setQvbidiOverwriteDll(false);
    m.setQvbidiDllOutputDir(folder);
    const since = m.test.spillCounters().written;
    let chunks = 0;
    let bytes = 0;
    const listener = new m.Log(false, (e, printer, b) => {
      chunks += 1;
      bytes += b.length;
      if (chunks !== 1) return;
      const until = Date.now() + 3000;
      while (m.test.spillCounters().written <= since && Date.now() < until);
    });
    settle(listener.fetchLog('P1'), () => ({ chunks, bytes }));
  },
};

roads[road]();
