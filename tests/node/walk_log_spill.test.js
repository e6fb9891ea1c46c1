// A log fetch whose stream spills, walked step by step (fault_walk.js): 48 MiB
// of log from the fake library to a listener that holds its first chunk, so
// the worker goes past the 32 MiB memory budget to its unnamed temporary file.
// At every failed step the fetch rejects, or settles with a code, or answers 0
// with every chunk delivered: never 0 with chunks lost. No spill file is left
// in the temporary folder after the next fetch.
'use strict';
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { env, tempDir, placeLibrary } = require('./helpers');
const { walk } = require('./fault_walk');

const CHILD = path.join(__dirname, 'walk_child.js');
const seams = process.env.QV_TEST_SEAMS === '1';
const count = 768;
const size = 65536;

test('a fetch that spills: every step failed', { skip: !seams && 'this build\'s children do not read the plan' }, async () => {
  const dir = tempDir();
  const libDir = path.join(dir, 'lib');
  const spill = path.join(dir, 'tmp');
  const scriptFile = path.join(dir, 'script.json');
  placeLibrary(env('QV_FAKE_QVBIDI'), libDir);
  fs.writeFileSync(scriptFile, JSON.stringify({
    functions: { qvbidi_fetch_log: { generated_chunks: { count, size } } }, printers: {} }));
  const report = await walk({
    name: 'log spill',
    script: CHILD,
    args: ['spill', libDir],
    env: () => ({ TMPDIR: spill, QV_FAKE_QVBIDI_SCRIPT: scriptFile, QV_FAKE_QVBIDI_JOURNAL: path.join(dir, 'journal.jsonl') }),
    calls: 'open,read,write,unlink',
    errors: ['ENOSPC', 'EIO'],
    budget: 10,
    crashBudget: 0,
    prepare: () => {
      fs.rmSync(spill, { recursive: true, force: true });
      fs.mkdirSync(spill);
    },
    check: ({ where, armed, answer }) => {
      if (answer.ok && answer.value[0] === 0) {
        assert.deepStrictEqual([answer.chunks, answer.bytes], [count, count * size], `log spill: ${where} answered 0`);
      } else {
        assert.ok(armed, `log spill: ${where} failed: ${JSON.stringify(answer)}`);
      }
    },
    temporaries: [spill],
    kept: [],
  });
  assert.ok(report.failed > 0, JSON.stringify(report));
});
