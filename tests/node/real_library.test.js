// The shipped module over the real communication library against scripted
// network printers at a printer's pace (real_library_child.js, one node child
// per case): hosts that end mid-operation, a log of one-byte blocks to a
// listener, a slow listener on one printer beside operations on another, and
// printers that answer a log request with fillers only. Each child must end
// with 0 and write nothing to stderr; the children run with the poisoned heap
// (and under the ASan step with the sanitizer runtime).
'use strict';
const assert = require('node:assert');
const path = require('node:path');
const { describe, test } = require('node:test');
const { spawnPoisoned, lastJsonLine } = require('./helpers');

const CHILD = path.join(__dirname, 'real_library_child.js');
const child = (args, nodeOptions = [], env = {}) => spawnPoisoned(CHILD, args, { nodeOptions, env });

// The fake preloaded for its exit handler alone: registered before anything the
// host loads later, it runs after their exit handlers and pauses 200 ms, so the
// pool's operations go on after the libraries' exit handlers ran.
function exitPause() {
  const preload = [process.env.LD_PRELOAD, process.env.QV_FAKE_QVBIDI].filter(Boolean).join(' ');
  return { LD_PRELOAD: preload, QV_FAKE_EXIT_PAUSE_MS: '200' };
}

describe('real library', { concurrency: true }, () => {
  for (const where of ['main', 'worker']) {
    test(`the host ends 300 ms into 200 logged operations on four printers (${where}), 20 rounds`, async () => {
      for (let batch = 0; batch < 5; ++batch) {
        const runs = await Promise.all(Array.from({ length: 4 }, () => child(['exit', where], [], exitPause())));
        for (const r of runs) assert.deepStrictEqual(lastJsonLine(r), { ending: true });
      }
    });
  }

  // 'one': a single host-name fetch; 'main' and 'worker': a few of each kind.
  const few = [0, ...Array(2).fill([0, true, 0, 0]).flat()];
  for (const [where, expected] of [['one', [0]], ['main', few], ['worker', few]]) {
    test(`the host ends by itself after real-library operations (${where}), 8 rounds`, async () => {
      const runs = await Promise.all(Array.from({ length: 8 }, () => child(['selfEnd', where])));
      for (const r of runs) assert.deepStrictEqual(lastJsonLine(r), expected);
    });
  }

  test('2,000,000 one-byte log blocks to a listener: resident memory within the budget and 64 MiB', async () => {
    // Under the address sanitizer freed blocks wait in its quarantine (256 MiB by
    // default) before they are used again; a small one keeps the figure about the stream.
    const env = process.env.ASAN_OPTIONS ? { ASAN_OPTIONS: `${process.env.ASAN_OPTIONS}:quarantine_size_mb=16` } : {};
    const out = lastJsonLine(await child(['tinyChunks'], ['--expose-gc'], env));
    assert.deepStrictEqual([out.result, out.chunks], [0, 2000000]);
    assert.ok(out.growthMiB <= 32 + 64, `resident memory up by ${out.growthMiB} MiB`);
  });

  test('a listener on printer A holding its first chunk, A polled every 50 ms: operations on printer B do not wait', async () => {
    const out = lastJsonLine(await child(['twoPrinters']));
    // 40 MB: past the stream's memory budget, so the later chunks came through its file, in order.
    assert.deepStrictEqual([out.result, out.chunks, out.bytes, out.inOrder], [0, 40000, 40000 * 1000, true]);
    // Ten host names of B, all while the listener still held A's first chunk.
    assert.strictEqual(out.answersB.length, 10);
    for (const answer of out.answersB) assert.strictEqual(answer[0], 0);
    assert.strictEqual(out.heldWhenBEnded, 1);
  });

  test('a printer sending fillers or answers of another stamp past the log limit: 1006 at the limit', async () => {
    const out = lastJsonLine(await child(['fillers']));
    for (const name of ['ZEROS', 'OTHER']) {
      assert.deepStrictEqual([out[name].result, out[name].chunks], [1006, 0], name);
      // The limit is 256 MiB; the printer would send 1024.
      assert.ok(out[name].sentMiB < 512, `${name}: the printer sent ${out[name].sentMiB} MiB`);
    }
  });
});
