// The first deployment of each module walked step by step (fault_walk.js):
// qvbidi_bindings writes qvbidi.dll, qvlib_bindings qvlib.lib and qvlib.dll,
// into a folder that is not there yet, then loads what it wrote. At every
// failed step the operation rejects with the deployment's message (it names
// the file or its folder) or answers through the loaded library; no name holds
// a cut library; the next load deploys whole and answers as an unarmed one;
// and a deployer killed at any step leaves nothing the next one does not sweep.
'use strict';
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');
const { tempDir } = require('./helpers');
const { walk } = require('./fault_walk');

const CHILD = path.join(__dirname, 'walk_child.js');
const root = tempDir();
const seams = process.env.QV_TEST_SEAMS === '1';

const modules = [
  { road: 'qvbidi', files: ['qvbidi.dll'] },
  { road: 'qvlib', files: ['qvlib.lib', 'qvlib.dll'] },
];

describe('first deployment walked', { concurrency: true }, () => {
  for (const { road, files } of modules) {
    test(`${road}: every step failed and killed`, { skip: !seams && 'this build\'s children do not read the plan' }, async () => {
      const parent = path.join(root, road);
      const folder = path.join(parent, 'deep', 'lib');
      let unarmed = null;  // the answer and the files of the counting run
      const read = (name) => { try { return fs.readFileSync(path.join(folder, name)); } catch { return null; } };
      const report = await walk({
        name: `${road} deployment`,
        script: CHILD,
        args: [road, folder],
        env: () => ({}),
        calls: 'file',
        errors: ['ENOSPC', 'EIO'],
        budget: 12,
        crashBudget: 8,
        prepare: () => fs.rmSync(parent, { recursive: true, force: true }),
        check: ({ where, armed, answer }) => {
          if (!unarmed) {
            assert.ok(answer.ok, `${road}: the counting run rejected: ${answer.message}`);
            unarmed = { value: answer.value, bytes: files.map(read) };
            unarmed.bytes.forEach((b, i) => assert.ok(b && b.length > 0, `${road}: the counting run left no ${files[i]}`));
            return;
          }
          if (!armed) assert.deepStrictEqual(answer, { ok: true, value: unarmed.value }, `${road}: ${where}`);
          if (!answer.ok) {
            assert.ok(answer.message.includes(parent), `${road}: ${where} rejected without naming the file: ${answer.message}`);
          } else {
            assert.ok(Array.isArray(answer.value) && Number.isInteger(answer.value[0]), `${road}: ${where}: ${JSON.stringify(answer)}`);
          }
          files.forEach((name, i) => {
            const now = read(name);
            // A load that answered has its library whole under its name; a failed one may have none.
            if (now === null && !answer.ok) return;
            assert.ok(now !== null && now.equals(unarmed.bytes[i]),
              `${road}: ${where} left ${name} ${now === null ? 'missing' : `cut or changed (${now.length} bytes)`}`);
          });
        },
        temporaries: [folder],
        kept: files,
      });
      assert.ok(report.failed > 0 && report.crashed > 0, JSON.stringify(report));
    });
  }
});
