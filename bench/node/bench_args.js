// The command line of the Node bench drivers: arguments in their places, each
// a file, a folder or a number, checked before anything runs. --help (-h)
// prints the usage, what the driver measures and its exit statuses. A missing
// or extra argument, a path that is not there or a number outside its range
// ends the driver with exit status 2 and names it. Paths are taken relative
// to the caller's current folder and handed on absolute.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

// spec: [{ name: '<module.node>' | '[seconds]' | '[entries...]', kind: 'file' | 'folder' | 'number',
//          min, max, integer, default }]; a name in <> is required, one in [] is not, "..." takes the rest.
function readArguments(script, purpose, spec, argv = process.argv.slice(2)) {
  const usage = `usage: node bench/node/${script} ${spec.map((s) => s.name).join(' ')}`;
  const fail = (reason) => {
    console.error(`${script}: ${reason}\n${usage}\n(${script} --help says more)`);
    process.exit(2);
  };
  if (argv.includes('--help') || argv.includes('-h')) {
    const lines = [usage, '', purpose, '', 'Arguments:'];
    for (const s of spec) {
      let what = s.kind === 'number' ? `a ${s.integer ? 'whole ' : ''}number` : `a ${s.kind}`;
      if (s.kind === 'number') what += ` from ${s.min} to ${s.max}`;
      if (s.default !== undefined) what += `, ${s.default} by default`;
      lines.push(`  ${s.name}  ${what}`);
    }
    lines.push('', 'Exit status:', '  0  measured', '  1  a measurement failed: the line before says why',
               '  2  a usage error: nothing was run');
    console.log(lines.join('\n'));
    process.exit(0);
  }
  const values = [];
  let i = 0;
  for (const s of spec) {
    const rest = s.name.includes('...');
    const taken = rest ? argv.slice(i) : argv.slice(i, i + 1);
    i += taken.length;
    if (taken.length === 0 && s.name.startsWith('<')) fail(`missing ${s.name}`);
    const read = taken.map((text) => {
      if (text.startsWith('-') && s.kind !== 'number') fail(`unknown option ${text}`);
      if (s.kind === 'number') {
        const n = Number(text);
        if (text.trim() === '' || !Number.isFinite(n) || n < s.min || n > s.max || (s.integer && !Number.isInteger(n)))
          fail(`${s.name}: "${text}" is not a ${s.integer ? 'whole ' : ''}number from ${s.min} to ${s.max}`);
        return n;
      }
      const full = path.resolve(text);
      let stat;
      try {
        stat = fs.statSync(full);
      } catch {
        fail(`${s.name}: ${text}: no such ${s.kind} in ${process.cwd()}`);
      }
      if (s.kind === 'file' ? !stat.isFile() : !stat.isDirectory()) fail(`${s.name}: ${text} is not a ${s.kind}`);
      return full;
    });
    values.push(rest ? read : (read.length ? read[0] : s.default));
  }
  if (i < argv.length) fail(`unexpected argument "${argv[i]}"`);
  return values;
}

module.exports = { readArguments };
