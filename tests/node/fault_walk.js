// Walks a road of a node child through the counting fault seam, as
// qvtest/fault_walk.h does for the C++ roads: the modules carry their own
// copies of the platform's archives, so each run is a child armed by
// QV_FAULT_PLAN, reporting what every copy of the seam counted through
// QV_FAULT_REPORT. The road runs once only counting, to learn its steps; then
// once for every step of a sample (all within the budget; else the first, the
// last, every step next to a sync, rename, link or unlink, and evenly spread
// ones) failing that call with each of the road's errors, and once for every
// step of a smaller sample killing the child there. After each armed run the
// road's check judges what it answered and left; then the road runs again
// unarmed, must succeed, and must leave no temporary behind.
//
// Every copy of the seam in a child counts its own calls, so the Nth call of
// each copy that makes N calls fails: a road's check accepts a failure of any
// of them. QV_WALK_STEP=N walks only step N; QV_WALK_TRACE=1 prints the steps.
'use strict';
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnPoisoned } = require('./helpers');

const KINDS = ['open', 'read', 'write', 'sync', 'rename', 'link', 'unlink', 'lock', 'connect', 'send', 'receive'];
const CHANGES = new Set(['sync', 'rename', 'link', 'unlink']);

// The lines of a report: one a copy of the seam.
function readReport(file) {
  let text = '';
  try { text = fs.readFileSync(file, 'latin1'); } catch { return []; }
  return text.split('\n').filter(Boolean).map((line) => {
    const [counted, failed, last, kinds = ''] = line.split(' ');
    return { counted: Number(counted), failed: Number(failed), last: KINDS[Number(last)],
      kinds: [...kinds].map((k) => KINDS[k.charCodeAt(0) - 97]) };
  });
}

// The steps to fail of a road whose longest copy made `trace`'s calls.
function sample(trace, budget) {
  const steps = trace.length;
  if (steps === 0 || budget === 0) return [];
  if (steps <= budget) return Array.from({ length: steps }, (_, i) => i + 1);
  const picked = new Set([1, steps]);
  for (let i = 0; i < steps && picked.size < budget; ++i) {
    if (!CHANGES.has(trace[i])) continue;
    for (const n of [i, i + 1, i + 2]) if (n >= 1 && n <= steps && picked.size < budget) picked.add(n);
  }
  for (let k = 1; picked.size < budget && k < budget; ++k) picked.add(Math.max(1, Math.round((k * steps) / budget)));
  return [...picked].sort((a, b) => a - b);
}

let serial = 0;
// One run of the road's child: armed with `plan` (text) or only counting.
async function runOnce(road, plan) {
  const report = path.join(os.tmpdir(), `qv-node-walk-${process.pid}-${++serial}`);
  const env = { QV_FAULT_PLAN: plan, QV_FAULT_REPORT: report, ...road.env() };
  const r = await spawnPoisoned(road.script, road.args, { env });
  const copies = readReport(report);
  fs.rmSync(report, { force: true });
  let answer = null;
  const last = r.stdout.trim().split('\n').pop();
  try { answer = JSON.parse(last); } catch { answer = null; }
  return { ...r, copies, answer, failed: copies.reduce((n, c) => n + c.failed, 0) };
}

// Asserts that a run ended by itself, wrote nothing to stderr and answered.
function ended(road, r, where) {
  assert.strictEqual(r.signal, null, `${road.name}: ${where} ended by ${r.signal}:\n${r.stderr}`);
  assert.strictEqual(r.code, 0, `${road.name}: ${where} exited ${r.code}:\n${r.stderr}`);
  assert.strictEqual(r.stderr, '', `${road.name}: ${where} wrote to stderr`);
  assert.ok(r.answer, `${road.name}: ${where} answered nothing:\n${r.stdout}`);
}

// The next run after an armed one: unarmed, whole, nothing left behind.
async function nextRun(road, where) {
  if (road.again) road.again();
  const r = await runOnce(road, `calls=${road.calls};nth=0`);
  ended(road, r, `the next run after ${where}`);
  road.check({ where: `the next run after ${where}`, armed: false, answer: r.answer });
  for (const folder of road.temporaries) {
    const left = fs.readdirSync(folder).filter((name) => !road.kept.includes(name));
    assert.deepStrictEqual(left, [], `${road.name}: left in ${folder} after the next run after ${where}`);
  }
}

// road: { name, script, args, env() (the child's own variables), calls (the
// plan's kinds), errors, budget, crashBudget, found (steps always walked),
// prepare() (the state every armed run starts from), again() (before a next
// run), check({ where, armed, answer, failedCalls }) (throws on a fault),
// temporaries (folders that must hold nothing but `kept` after a next run), kept }
async function walk(road) {
  road.prepare();
  const counting = await runOnce(road, `calls=${road.calls};nth=0`);
  ended(road, counting, 'the counting run');
  road.check({ where: 'the counting run', armed: false, answer: counting.answer });
  const trace = counting.copies.reduce((a, c) => (c.kinds.length > a.length ? c.kinds : a), []);
  assert.ok(trace.length > 0, `${road.name}: the counting run made no counted call`);
  if (process.env.QV_WALK_TRACE) process.stderr.write(`${road.name}: ${trace.join(' ')}\n`);
  const only = process.env.QV_WALK_STEP ? [Number(process.env.QV_WALK_STEP)] : null;
  const steps = only || [...new Set([...sample(trace, road.budget), ...(road.found || [])])].sort((a, b) => a - b);
  const report = { steps: trace.length, failed: 0, crashed: 0, unreached: 0 };
  for (const n of steps) {
    for (const error of road.errors) {
      const where = `step ${n} (${trace[n - 1]}, ${error})`;
      road.prepare();
      const r = await runOnce(road, `calls=${road.calls};nth=${n};error=${error}`);
      ended(road, r, where);
      if (r.failed === 0) ++report.unreached;
      road.check({ where, armed: true, answer: r.answer, failedCalls: r.failed });
      ++report.failed;
      await nextRun(road, where);
    }
  }
  const crashes = only || sample(trace, road.crashBudget);
  for (const n of crashes) {
    const where = `a kill at step ${n} (${trace[n - 1]})`;
    road.prepare();
    const r = await runOnce(road, `calls=${road.calls};nth=${n};action=end`);
    if (r.signal !== null) {
      assert.strictEqual(r.signal, 'SIGKILL', `${road.name}: ${where}: ${r.stderr}`);
      ++report.crashed;
    } else {
      ended(road, r, where);  // the road ended before step n
      ++report.unreached;
    }
    await nextRun(road, where);
  }
  return report;
}

module.exports = { walk, sample };
