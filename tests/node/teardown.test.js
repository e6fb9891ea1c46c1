// Environments that end while printer operations run: a host that uses worker
// threads terminates a Worker before the printer has answered, or exits. Each
// scenario runs in a node child process of its own (teardown_child.js) with the
// shipped module and the real library against scripted network printers that
// answer late; the child must end with code 0 and write nothing to stderr.
'use strict';
const assert = require('node:assert');
const path = require('node:path');
const { describe, test } = require('node:test');
const { spawnPoisoned, lastJsonLine } = require('./helpers');

const CHILD = path.join(__dirname, 'teardown_child.js');

function child(args, nodeOptions = [], extraEnv = {}) {
  return spawnPoisoned(CHILD, args, { nodeOptions, env: extraEnv });
}


describe('teardown', { concurrency: true }, () => {
  test('a Worker terminated with an operation of each frame kind pending: the main thread then uses the printer', async () => {
    const out = lastJsonLine(await child(['terminate']));
    // The terminated operation finished on its worker and released the printer's lock.
    const { fileComplete, ...results } = out;
    assert.deepStrictEqual(Object.keys(results), ['hostName', 'carriageSpeed', 'logToMemory', 'logToFile',
      'logToListener', 'partsLogToListener']);
    for (const [kind, result] of Object.entries(results)) assert.deepStrictEqual(result, [0, ''], kind);
    assert.strictEqual(fileComplete, true);
  });

  test('process.exit() while operations of the main thread and of a Worker wait for the printer', async () => {
    assert.deepStrictEqual(lastJsonLine(await child(['exit'])), { exiting: true });
  });

  test('8 Workers per round with operations on two printers, terminated in random order, 50 rounds', async () => {
    // A fixed number of allocator arenas: how many the pool's threads open
    // depends on how busy the machine is, not on what the rounds leave behind.
    // Under the address sanitizer freed blocks wait in its quarantine (256 MiB by default) before
    // they are reused, so the resident set grows until the quarantine is full whatever the rounds
    // leave behind: a small quarantine fills during the warm-up rounds.
    const env = { MALLOC_ARENA_MAX: '2' };
    if (process.env.ASAN_OPTIONS) env.ASAN_OPTIONS = `${process.env.ASAN_OPTIONS}:quarantine_size_mb=16`;
    const out = lastJsonLine(await child(['stress', '50'], ['--expose-gc'], env));
    assert.deepStrictEqual(out.after, [[0, ''], 0]);
    const [first, last] = out.memory;
    // The sanitizer's allocator keeps what threads freed in per-thread caches and returns little to
    // the system, so under it the resident set measures the allocator more than the rounds: the
    // plain build holds the rounds to 10 %, the sanitizer build only catches a gross leak.
    const bound = process.env.ASAN_OPTIONS ? 1.5 : 1.1;
    assert.ok(last <= first * bound, `resident memory ${first} after the first round, ${last} after the last`);
  });

  test('a listener that holds its first chunk holds no printer lock and still gets every chunk in order', async () => {
    const out = lastJsonLine(await child(['slowListener']));
    assert.deepStrictEqual(out.next, [0, '']);
    // 300 chunks: the next operation had the printer while the listener still
    // held the first of them.
    assert.strictEqual(out.seenWhenFree, 1, `${out.seenWhenFree} chunks taken before the printer was free`);
    assert.strictEqual(out.chunks, 300);
    assert.strictEqual(out.inOrder, true);
    assert.deepStrictEqual(out.result, [0, null]);
  });
});
