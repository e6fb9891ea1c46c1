// The deployment table: every scenario is a first load in a process of its own.
'use strict';
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { env, tempDir, sha256, runChild, readJournal, placeLibrary } = require('./helpers');

const testModule = env('QV_BIDI_TEST_MODULE');
const embedded = env('QV_EMBEDDED_QVBIDI');
const fake = env('QV_FAKE_QVBIDI');
const root = tempDir();
fs.chmodSync(root, 0o755);  // the unprivileged scenario reads below it
let serial = 0;
const newDir = () => path.join(root, `case-${++serial}`);

// The child: the settings of the scenario, then the loads it asks for.
const child = `
  const m = require(process.env.QV_CHILD_MODULE || ${JSON.stringify(testModule)});
  const s = JSON.parse(process.env.SCENARIO);
  const out = {};
  const summary = (o) => ({ ok: o.ok, code: o.code, message: o.message, table: o.table });
  if ('overwrite' in s) m.setQvbidiOverwriteDll(s.overwrite);
  if ('dir' in s) m.setQvbidiDllOutputDir(s.dir);
  if (s.concurrent) {
    out.all = m.test.loadQvbidiLibraryConcurrently(s.concurrent).map(summary);
  } else {
    out.first = summary(m.test.loadQvbidiLibrary());
  }
  if (s.openClose && out.first.ok) out.openClose = m.test.openClose(s.openClose);
  if ('thenDir' in s) {
    m.setQvbidiDllOutputDir(s.thenDir);
    out.second = summary(m.test.loadQvbidiLibrary());
  }
  out.counters = m.test.deploymentCounters();
  process.stdout.write(JSON.stringify(out));`;

function run(scenario, extraEnv = {}, options = {}) {
  return runChild(child, { SCENARIO: JSON.stringify(scenario), ...extraEnv }, options);
}

const deployed = (dir) => path.join(dir, 'qvbidi.dll');

test('no output directory: "output dir has not been set." and nothing on disk', () => {
  for (const scenario of [{}, { dir: '' }]) {
    const cwd = newDir();
    fs.mkdirSync(cwd);
    const out = run(scenario, {}, { cwd });
    assert.deepStrictEqual([out.first.ok, out.first.message, out.first.code], [false, 'output dir has not been set.', 0]);
    assert.deepStrictEqual(fs.readdirSync(cwd), []);
  }
});

test('three missing levels are made and the file holds the embedded bytes', () => {
  const dir = path.join(newDir(), 'a', 'b', 'c');
  const machine = newDir();
  fs.mkdirSync(machine);
  // The loaded library answers through the table: open and close of an unknown printer.
  const out = run({ dir, openClose: 'NoSuchPrinter' }, { QVR_MACHINE_ROOT: machine });
  assert.ok(out.first.ok, out.first.message);
  assert.ok([0, 1001].includes(out.openClose), String(out.openClose));
  assert.equal(sha256(deployed(dir)), sha256(embedded));
  assert.equal(fs.statSync(deployed(dir)).mode & 0o777, 0o644);
  assert.deepStrictEqual(out.counters, { attempts: 1, writes: 1, loads: 1 });
});

test('an identical file keeps its inode and modification time', () => {
  const dir = newDir();
  const file = placeLibrary(embedded, dir);
  fs.utimesSync(file, 946684800, 946684800);
  const before = fs.statSync(file);
  const out = run({ dir });
  assert.ok(out.first.ok, out.first.message);
  const after = fs.statSync(file);
  assert.deepStrictEqual([after.ino, after.mtimeMs], [before.ino, before.mtimeMs]);
  assert.equal(out.counters.writes, 0);
});

test('overwrite on replaces a differing file with the embedded bytes', () => {
  const dir = newDir();
  fs.mkdirSync(dir);
  fs.writeFileSync(deployed(dir), 'an older library');
  const out = run({ dir, overwrite: true });
  assert.ok(out.first.ok, out.first.message);
  assert.equal(sha256(deployed(dir)), sha256(embedded));
});

test('a differing file that cannot be replaced is never loaded', () => {
  const dir = newDir();
  placeLibrary(fake, dir);
  fs.appendFileSync(deployed(dir), 'tail');  // differs from the embedded bytes
  fs.chmodSync(dir, 0o555);
  // Root may delete in a read-only folder: the scenario runs unprivileged then,
  // with copies of the module and of the platform library it links, so it can
  // read them whatever the build folder's rights are.
  let extraEnv = {};
  let options = {};
  if (process.getuid() === 0) {
    const copy = path.join(root, 'test_module.node');
    const platform = path.join(root, path.basename(env('QV_PLATFORM_LIBRARY')));
    if (!fs.existsSync(copy)) fs.copyFileSync(testModule, copy);
    if (!fs.existsSync(platform)) fs.copyFileSync(env('QV_PLATFORM_LIBRARY'), platform);
    fs.chmodSync(copy, 0o755);
    fs.chmodSync(platform, 0o755);
    const searched = [root, process.env.LD_LIBRARY_PATH].filter(Boolean).join(':');
    extraEnv = { QV_CHILD_MODULE: copy, LD_LIBRARY_PATH: searched };
    options = { uid: 65534, gid: 65534, cwd: root };
  }
  const out = run({ dir }, extraEnv, options);
  fs.chmodSync(dir, 0o755);
  assert.equal(out.first.ok, false);
  assert.equal(out.first.code, 577, out.first.message);
  assert.match(out.first.message, /differs from the embedded library/);
  assert.ok(fs.readFileSync(deployed(dir)).toString('latin1').endsWith('tail'));
});

test('overwrite off: the file present is the host\'s choice and is loaded as it stands', () => {
  const dir = newDir();
  placeLibrary(fake, dir);
  const journal = path.join(dir, 'journal.jsonl');
  const out = run({ dir, overwrite: false }, { QV_FAKE_QVBIDI_JOURNAL: journal });
  assert.ok(out.first.ok, out.first.message);
  assert.equal(readJournal(journal).filter((l) => l.event === 'loaded').length, 1);
  assert.equal(sha256(deployed(dir)), sha256(fake));
});

test('files that are refused or cannot be loaded carry their codes', () => {
  const rows = [
    { what: 'group-writable', content: fake, mode: 0o664, code: 5, message: /writable by group or others/ },
    { what: 'not a library', text: 'plain text', mode: 0o644, code: 193, message: /193/ },
  ];
  for (const row of rows) {
    const dir = newDir();
    fs.mkdirSync(dir);
    if (row.content) fs.copyFileSync(row.content, deployed(dir));
    else fs.writeFileSync(deployed(dir), row.text);
    fs.chmodSync(deployed(dir), row.mode);
    const out = run({ dir, overwrite: false });
    assert.equal(out.first.ok, false, row.what);
    assert.equal(out.first.code, row.code, `${row.what}: ${out.first.message}`);
    assert.match(out.first.message, row.message, row.what);
  }
});

// A deployed library another user owns counts as one others may write: that
// user could rewrite it, also in place under the host's mapping. With
// overwrite off it is refused (5); with overwrite on even an identical copy
// is replaced by one of the host's own before the load.
test('a deployed library owned by another user is refused, or replaced with overwrite on', {
  skip: process.getuid() !== 0 && 'a file of a second user (nobody) needs root to be made',
}, () => {
  const nobody = 65534;
  const off = newDir();
  placeLibrary(fake, off);
  fs.chownSync(deployed(off), nobody, nobody);
  const journal = path.join(off, 'journal.jsonl');
  let out = run({ dir: off, overwrite: false }, { QV_FAKE_QVBIDI_JOURNAL: journal });
  assert.equal(out.first.ok, false);
  assert.equal(out.first.code, 5, out.first.message);
  assert.match(out.first.message, /owned by another user/);
  assert.equal(readJournal(journal).filter((l) => l.event === 'loaded').length, 0, 'never loaded');
  assert.equal(fs.statSync(deployed(off)).uid, nobody, 'the host\'s explicit choice stays on disk');

  const on = newDir();
  placeLibrary(embedded, on);
  fs.chownSync(deployed(on), nobody, nobody);
  out = run({ dir: on, overwrite: true });
  assert.ok(out.first.ok, out.first.message);
  const after = fs.statSync(deployed(on));
  assert.equal(after.uid, process.getuid(), 'a copy of the host\'s own');
  assert.equal(sha256(deployed(on)), sha256(embedded));
  assert.equal(out.counters.writes, 1);
});

test('setQvbidiDllOutputDir after the load changes nothing', () => {
  const dir = newDir();
  const later = newDir();
  const out = run({ dir, thenDir: later });
  assert.ok(out.first.ok && out.second.ok);
  assert.equal(out.second.table, out.first.table);
  assert.equal(fs.existsSync(later), false);
  assert.deepStrictEqual(out.counters, { attempts: 1, writes: 1, loads: 1 });
});

test('eight first loads at once: one write, one load, one table', () => {
  const out = run({ dir: newDir(), concurrent: 8 });
  assert.ok(out.all.every((o) => o.ok));
  assert.equal(new Set(out.all.map((o) => o.table)).size, 1);
  assert.deepStrictEqual(out.counters, { attempts: 1, writes: 1, loads: 1 });
});

test('a failed first load is tried again once the directory is set', () => {
  const dir = newDir();
  const out = run({ thenDir: dir });
  assert.equal(out.first.message, 'output dir has not been set.');
  assert.ok(out.second.ok, out.second.message);
  assert.deepStrictEqual(out.counters, { attempts: 2, writes: 1, loads: 1 });
});
