// A listener's chunks are paced by the host's own event loop, not by anything
// the host may replace: under a test framework's fake setImmediate, with
// setImmediate deleted, or behind a getter that throws, every chunk reaches
// the listener, the fetch settles after the last one, the host's timers run
// between the turns and the host ends by itself. Each host is a child of its
// own, as what it does to its globals stays there.
'use strict';
const assert = require('node:assert');
const path = require('node:path');
const { test } = require('node:test');
const { runChild } = require('./helpers');

const session = JSON.stringify(path.join(__dirname, 'fake_session.js'));

// The host's change to its globals, made before the module delivers anything.
const hosts = {
  'node:test mock timers': `require('node:test').mock.timers.enable({ apis: ['setImmediate'] });`,
  'setImmediate deleted': `delete globalThis.setImmediate;`,
  'a getter that throws': `Object.defineProperty(globalThis, 'setImmediate', { configurable: true, get() { throw new Error('no setImmediate here'); } });`,
  'a setImmediate that throws': `globalThis.setImmediate = () => { throw new Error('refused'); };`,
};

for (const [name, change] of Object.entries(hosts)) {
  test(`a listener's backlog drains turn by turn under ${name}`, () => {
    const out = runChild(`
      const { fakeSession } = require(${session});
      const { m, script } = fakeSession();
      const count = 20000;
      script({ qvbidi_fetch_log: { generated_chunks: { count, size: 10 } } }, {});
      const uncaught = [];
      process.on('uncaughtException', (e) => uncaught.push(e.message));
      ${change}
      let chunks = 0;
      let longest = 0;
      let last = performance.now();
      const timer = setInterval(() => {
        const now = performance.now();
        longest = Math.max(longest, now - last);
        last = now;
      }, 1);
      // A guard that turns a fetch that never settles into an answer.
      const guard = setTimeout(() => {
        console.log(JSON.stringify({ settled: false, chunks, uncaught }));
        process.exit(0);
      }, 60000);
      const lg = new m.Log(false, () => {
        chunks += 1;
        const until = performance.now() + 0.1;
        while (performance.now() < until);
      });
      lg.fetchLog('P1').then((r) => {
        const atSettlement = chunks;
        longest = Math.max(longest, performance.now() - last);  // up to the settlement
        clearInterval(timer);
        clearTimeout(guard);
        // Nothing else keeps the host alive: it ends by itself after this line.
        console.log(JSON.stringify({ settled: true, r, chunks: atSettlement, longest, uncaught }));
      });
    `, {}, { timeout: 120000 });
    assert.strictEqual(out.settled, true, `the fetch never settled (${out.chunks} chunks delivered)`);
    assert.deepStrictEqual(out.r, [0, null]);
    assert.strictEqual(out.chunks, 20000, 'every chunk before the settlement');
    assert.deepStrictEqual(out.uncaught, []);
    // A turn lasts 5 ms; the bound leaves room for a busy machine, far below
    // the 2 s (at rest) the whole backlog takes, which a host loop that never
    // turned would wait.
    assert.ok(out.longest < 1000, `the host's timer waited ${out.longest.toFixed(1)} ms`);
  });
}

// Every turn runs in the fetch's own asynchronous context: the listener sees
// the AsyncLocalStorage store of the call at every chunk, over many turns.
test('the listener runs in the fetch\'s AsyncLocalStorage context at every turn', () => {
  const out = runChild(`
    const { AsyncLocalStorage } = require('node:async_hooks');
    const { fakeSession } = require(${session});
    const { m, script } = fakeSession();
    script({ qvbidi_fetch_log: { generated_chunks: { count: 3000, size: 10 } } }, {});
    const als = new AsyncLocalStorage();
    const stores = new Set();
    let chunks = 0;
    const lg = new m.Log(false, () => {
      chunks += 1;
      stores.add(als.getStore());
      const until = performance.now() + 0.05;
      while (performance.now() < until);
    });
    als.run('the call', () => lg.fetchLog('P1').then((r) => {
      console.log(JSON.stringify({ r, chunks, stores: [...stores], settled: als.getStore() }));
    }));
  `);
  assert.deepStrictEqual(out, { r: [0, null], chunks: 3000, stores: ['the call'], settled: 'the call' });
});
