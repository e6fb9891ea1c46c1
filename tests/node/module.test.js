// What `require` shows of qvbidi_bindings, and loading it in a worker thread.
'use strict';
const assert = require('node:assert');
const { test } = require('node:test');
const { Worker } = require('node:worker_threads');
const { env } = require('./helpers');

const modulePath = env('QV_BIDI_MODULE');
const qvbidi = require(modulePath);

test('require shows the deployment settings, the log bridge and LogLevel', () => {
  for (const name of ['setQvbidiDllOutputDir', 'setQvbidiOverwriteDll', 'setLogCallback']) {
    assert.equal(typeof qvbidi[name], 'function', name);
  }
  assert.deepStrictEqual(Object.entries(qvbidi.LogLevel),
    [['Debug', 0], ['Info', 1], ['Warn', 2], ['Error', 3], ['Fatal', 4], ['None', 5]]);
});

test('the settings convert their argument strictly and change nothing on failure', () => {
  assert.throws(() => qvbidi.setQvbidiDllOutputDir(5), { code: 'StringExpected' });
  assert.throws(() => qvbidi.setQvbidiDllOutputDir(), { code: 'StringExpected' });
  assert.throws(() => qvbidi.setQvbidiOverwriteDll(1), { code: 'BooleanExpected' });
  assert.equal(qvbidi.setQvbidiOverwriteDll(true), undefined);
  assert.equal(qvbidi.setQvbidiDllOutputDir(''), undefined);
});

test('loads in a worker thread with functions of its own environment', async () => {
  const worker = new Worker(`
    const { parentPort } = require('node:worker_threads');
    const m = require(${JSON.stringify(modulePath)});
    m.setLogCallback(() => {});
    parentPort.postMessage({ keys: Object.keys(m), debug: m.LogLevel.Debug });`, { eval: true });
  const [message] = await Promise.all([
    new Promise((resolve) => worker.once('message', resolve)),
    new Promise((resolve) => worker.once('exit', resolve)),
  ]);
  assert.deepStrictEqual(message.keys.sort(), Object.keys(qvbidi).sort());
  assert.equal(message.debug, 0);
});

// Two packages each shipping the module: the second copy of the file refuses to
// register (its process-wide state would be a second set), in the main thread
// and in a Worker; the first copy goes on working. The same for qvlib_bindings.
test('a second copy of a module file in one process is refused with a clear error', async () => {
  const { tempDir } = require('./helpers');
  const fs = require('node:fs');
  const path = require('node:path');
  for (const [name, original, setting] of [['qvbidi_bindings', qvbidi, 'setQvbidiOverwriteDll'],
    ['qvlib_bindings', require(env('QV_QVLIB_MODULE')), 'setQvlibOverwriteDll']]) {
    const copy = path.join(tempDir(), `${name}.node`);
    fs.copyFileSync(name === 'qvbidi_bindings' ? modulePath : env('QV_QVLIB_MODULE'), copy);
    const refusal = new RegExp(`^${name}: another copy of the module file is already loaded in this process`);
    assert.throws(() => require(copy), { message: refusal }, name);
    const worker = new Worker(`
      const { parentPort } = require('node:worker_threads');
      try { require(${JSON.stringify(copy)}); parentPort.postMessage('loaded'); }
      catch (e) { parentPort.postMessage(e.message); }`, { eval: true });
    const message = await new Promise((resolve) => worker.once('message', resolve));
    assert.match(message, refusal, `${name} in a Worker`);
    assert.equal(original[setting](true), undefined, name);
  }
});
