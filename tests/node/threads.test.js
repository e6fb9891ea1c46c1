// The module's worker pool as a host sees it: calls on thousands of printer
// names at once, all waiting for one printer lock, run on a bounded number of
// threads; every call settles once the lock is free, and the threads started
// for the waits leave again. In a child of its own, whose threads are counted
// in /proc/self/task.
'use strict';
const assert = require('node:assert');
const path = require('node:path');
const { test } = require('node:test');
const { runChild } = require('./helpers');

test('3,000 names waiting for the lock one call holds take a bounded number of threads', () => {
  const out = runChild(`
    const fs = require('node:fs');
    const { fakeSession } = require(${JSON.stringify(path.join(__dirname, 'fake_session.js'))});
    const { m, script } = fakeSession();
    const threads = () => fs.readdirSync('/proc/self/task').length;
    (async () => {
      const before = threads();
      // P0 is no learned printer: its call holds the "" lock, which every call
      // on a name not learned yet takes too.
      script({ qvbidi_fetch_hostname: { text: 'h', delay_ms: 1500 },
               qvbidi_fetch_live_status_qvr800: { text: '{}' } });
      const holder = new m.HostName(false).fetchHostName('P0');
      const status = new m.LiveStatus(false);
      const waiting = [];
      for (let i = 0; i < 3000; i += 1) waiting.push(status.fetchLiveStatusQvr800('N' + i));
      let most = 0;
      const sampler = setInterval(() => { most = Math.max(most, threads()); }, 20);
      const held = await holder;
      const answers = await Promise.all(waiting);
      clearInterval(sampler);
      most = Math.max(most, threads());
      // The threads started for the waits leave once free.
      let after = threads();
      for (let i = 0; i < 300 && after > before + 16 + 4; i += 1) {
        await new Promise((r) => setTimeout(r, 10));
        after = threads();
      }
      console.log(JSON.stringify({ before, most, after, held, codes: [...new Set(answers.map((a) => a[0]))],
        settled: answers.length }));
    })();
  `, {}, { timeout: 120000 });
  assert.deepStrictEqual(out.held, [0, 'h']);
  assert.strictEqual(out.settled, 3000);
  assert.deepStrictEqual(out.codes, [0]);
  // The pool (its 16 threads and those started for waits) stays within its
  // ceiling of 256; the host's own threads are counted in "before".
  assert.ok(out.most - out.before <= 256 + 4, `${out.most - out.before} threads more than before the calls`);
  assert.ok(out.after <= out.before + 16 + 4, `${out.after} threads after the calls, ${out.before} before`);
});
