// The module's lifetime in the shapes hosts take: loaded only by Workers,
// Workers ended while they load it, a host ending while the pool still works
// and logs, and log listeners of long logs. Each scenario runs in a node child
// of its own (lifetime_child.js) with the shipped module over the fake library;
// the child must end with code 0 and write nothing to stderr.
//
// Use after free in the plain build: the children run with glibc's per-thread
// cache off and freed blocks overwritten (GLIBC_TUNABLES tcache_count=0 and
// perturb), so a block freed at exit and read afterwards holds garbage; the
// exit cases also preload the fake with an exit handler that pauses, so the
// pool keeps running after the module's own exit handlers would have run. The
// ASan step runs the same children with the sanitizer runtime preloaded.
'use strict';
const assert = require('node:assert');
const path = require('node:path');
const { describe, test } = require('node:test');
const { spawnPoisoned, lastJsonLine } = require('./helpers');

const CHILD = path.join(__dirname, 'lifetime_child.js');

function child(args, extraEnv = {}) {
  return spawnPoisoned(CHILD, args, { env: extraEnv });
}


// The fake ahead of everything the host loads later (after the sanitizer
// runtime, which must come first), its exit handler pausing 200 ms.
function exitPause() {
  const preload = [process.env.LD_PRELOAD, process.env.QV_FAKE_QVBIDI].filter(Boolean).join(' ');
  return { LD_PRELOAD: preload, QV_FAKE_EXIT_PAUSE_MS: '200' };
}

describe('module lifetime', { concurrency: true }, () => {
  test('a module only a Worker loaded: the Worker ends while the pool runs its operation', async () => {
    assert.deepStrictEqual(lastJsonLine(await child(['workerOnly'])), { loadedByMain: false });
  });

  test('five Workers in turn: one pool for the process, the first Worker\'s settings kept', async () => {
    const out = lastJsonLine(await child(['workersInTurn']));
    assert.deepStrictEqual(out.results, Array(5).fill([0, 'host']));
    assert.ok(out.counts.every((n) => n === out.counts[0]), `thread counts ${out.counts}`);
  });

  for (const [which, after] of [['qvbidi', [0, 'host']], ['qvlib', 'function']]) {
    test(`Workers terminated while they load the ${which} module: nothing escapes, the module still works`,
      async () => {
        assert.deepStrictEqual(lastJsonLine(await child(['terminateDuringLoad', which])), { after });
      });
  }

  for (const where of ['main', 'worker']) {
    test(`the host ends while the pool runs logged operations (callback registered on the ${where} thread)`,
      async () => {
        assert.deepStrictEqual(lastJsonLine(await child(['exitWhileLogging', where], exitPause())), { ending: true });
      });
  }
});

describe('log listener', { concurrency: true }, () => {
  test('Workers ended while their listener\'s backlog drains a turn at a time: the printer is free after', async () => {
    assert.deepStrictEqual(lastJsonLine(await child(['terminatedDuringBacklog'])), { results: [[0, 'host']] });
  });

  test('a fetch of 5000 chunks awaited, then the host ends: every chunk, all before the promise settles', async () => {
    const out = lastJsonLine(await child(['listenerTail']));
    assert.deepStrictEqual(out, { result: [0, null], atSettle: 5000, chunks: 5000, bytes: 500000 });
  });

  test('a printer log above 256 MiB: 1006, the first 256 MiB delivered', async () => {
    assert.deepStrictEqual(lastJsonLine(await child(['overLimit'])), { result: [1006, null], bytes: 256 * 1048576 });
  });

  // Past the memory budget the chunks wait in a temporary file; without one
  // (TMPDIR a missing folder) the worker waits for the listener instead.
  for (const [what, args] of [['', []], [', no temporary file', ['noTemporaryFile']]]) {
    test(`200 MiB to a listener taking 50 us a chunk${what}: every chunk, resident memory up by at most 64 MiB`,
      async () => {
        const out = lastJsonLine(await child(['slowListener', ...args]));
        assert.deepStrictEqual([out.result, out.chunks, out.bytes], [[0, null], 3200, 3200 * 65536]);
        assert.ok(out.growthMiB <= 64, `resident memory up by ${out.growthMiB} MiB`);
      });
  }
});
