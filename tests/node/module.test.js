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

// The one-copy mark is the process's own: another process (another host in the
// same network namespace, or anyone) holding a local socket of any name, the
// one an earlier mark took included (the module, this host's process id and
// its start time), never stops the modules from loading.
test('another process holding the name of an earlier mark does not stop the modules from loading', async () => {
  const childProcess = require('node:child_process');
  const fs = require('node:fs');
  const modules = [modulePath, env('QV_QVLIB_MODULE')];
  const child = childProcess.spawn(process.execPath, ['-e', `
    process.stdin.once('data', () => {
      const out = [];
      for (const file of ${JSON.stringify(modules)}) {
        try { require(file); out.push('loaded'); } catch (e) { out.push(e.message); }
      }
      console.log(JSON.stringify(out));
      process.exit(0);
    });`], { stdio: ['pipe', 'pipe', 'inherit'] });
  let holder = null;
  try {
    await new Promise((resolve) => child.once('spawn', resolve));
    // Field 22 of the host's /proc stat: its start time in clock ticks (the command name may hold blanks).
    const stat = fs.readFileSync(`/proc/${child.pid}/stat`, 'utf8');
    const start = stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19];
    holder = childProcess.spawn(env('QV_HOLD_NAME'),
      ['qvbidi_bindings', 'qvlib_bindings'].map((name) => `qv-node-module/${name}/${child.pid}/${start}`),
      { stdio: ['pipe', 'pipe', 'inherit'] });
    await new Promise((resolve, reject) => {
      holder.stdout.once('data', resolve);
      holder.once('exit', (code) => reject(new Error(`the holder ended with ${code}`)));
    });
    let output = '';
    child.stdout.on('data', (d) => { output += d; });
    const ended = new Promise((resolve) => child.once('exit', resolve));
    child.stdin.write('go\n');
    assert.equal(await ended, 0);
    holder.stdin.end();
    assert.deepStrictEqual(JSON.parse(output), ['loaded', 'loaded']);
  } finally {
    child.kill();
    holder?.kill();
  }
});

// A library loaded before the modules whose note header lies outside what the
// loader mapped (its address outside every loaded segment, or its size past
// the segment's end): the loader and node load it, and so does either module,
// whose search for an earlier copy reads only mapped bytes.
test('a library whose note header points outside its segments does not stop the modules from loading', () => {
  const fs = require('node:fs');
  const path = require('node:path');
  const { runChild, tempDir } = require('./helpers');
  const dir = tempDir();
  // Program headers of a 64-bit ELF file: each PT_NOTE (type 4) rewritten.
  const rewrite = (bytes, change) => {
    const b = Buffer.from(bytes);
    const at = Number(b.readBigUInt64LE(0x20));
    const size = b.readUInt16LE(0x36);
    let notes = 0;
    for (let i = 0; i < b.readUInt16LE(0x38); i += 1) {
      if (b.readUInt32LE(at + i * size) !== 4) continue;
      change(b, at + i * size);
      notes += 1;
    }
    assert.ok(notes > 0, 'the library has a note segment');
    return b;
  };
  const original = fs.readFileSync(env('QV_FAKE_QVBIDI'));
  const libraries = {
    'an address outside every segment': (b, h) => b.writeBigUInt64LE(1n << 44n, h + 16),  // p_vaddr
    'a size past the segment': (b, h) => b.writeBigUInt64LE(1n << 32n, h + 40),  // p_memsz
  };
  for (const [name, change] of Object.entries(libraries)) {
    const file = path.join(dir, `${name.replaceAll(' ', '-')}.so`);
    fs.writeFileSync(file, rewrite(original, change));
    const preload = [process.env.LD_PRELOAD, file].filter(Boolean).join(' ');
    const out = runChild(`
      const out = [];
      for (const file of ${JSON.stringify([modulePath, env('QV_QVLIB_MODULE')])}) {
        try { out.push(typeof require(file).setLogCallback); } catch (e) { out.push(e.message); }
      }
      console.log(JSON.stringify(out));`, { LD_PRELOAD: preload });
    assert.deepStrictEqual(out, ['function', 'function'], name);
  }
});
