// Preloaded into every node test (qv_node_test, `node --require`): the
// process gets a private machine root of its own (a fresh folder under the
// temporary directory, QVR_MACHINE_ROOT pointed at it) before the test file
// runs, which the processes it starts inherit and which goes when it ends. A
// test that wants another root sets QVR_MACHINE_ROOT itself.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'qvr-machine-'));
process.env.QVR_MACHINE_ROOT = root;
process.on('exit', () => fs.rmSync(root, { recursive: true, force: true }));
