// Firmware package files for tests: the header words of the two component
// tables set from per-row versions, with each row's image placed after the
// header, and the image hash the fake library journals.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

// Word indexes of each row: version, data offset, data length, and the id sent.
const kEight = { version: [104, 111, 121, 132, 139, 145, 147, 109], offset: [151, 160, 179, 189, 215, 229, 242, 168],
  length: [162, 190, 184, 204, 224, 239, 248, 173], ids: [1, 2, 3, 5, 6, 7, 8, 9] };
const kSeven = { version: [104, 109, 121, 132, 139, 145, 147], offset: [151, 168, 179, 189, 215, 229, 242],
  length: [162, 173, 184, 204, 224, 239, 248], ids: [1, 2, 3, 5, 6, 7, 8] };

// makePackage(table, versions, {sizes, words, size}) writes a package into `dir`:
// row i gets versions[i] and an image of sizes[i] bytes (its first word the
// version, then a fill byte of its own) placed from byte 1024 on; `words` sets
// further header words afterwards (so it may override a row's); `size` cuts or
// pads the file.
function packageMaker(dir) {
  let packages = 0;
  return function makePackage(table, versions, { sizes = versions.map((_, i) => 16 + i), words = {}, size } = {}) {
    let at = 1024;
    const header = {};
    const images = [];
    versions.forEach((v, i) => {
      header[table.version[i]] = v;
      header[table.offset[i]] = at;
      header[table.length[i]] = sizes[i];
      const image = Buffer.alloc(sizes[i], (i * 37 + 11) & 0xff);
      if (image.length >= 4) image.writeUInt32BE(v, 0);
      images.push({ at, image });
      at += sizes[i];
    });
    Object.assign(header, words);
    const bytes = Buffer.alloc(size ?? at);
    for (const [k, v] of Object.entries(header)) if (4 * k + 4 <= bytes.length) bytes.writeUInt32BE(v >>> 0, 4 * k);
    for (const { at: o, image } of images) if (o + image.length <= bytes.length) image.copy(bytes, o);
    const file = path.join(dir, `package-${++packages}.bin`);
    fs.writeFileSync(file, bytes);
    return file;
  };
}

// FNV-1a 64, as the fake journals image hashes.
function fnv(buffer) {
  let h = 0xcbf29ce484222325n;
  for (const b of buffer) h = ((h ^ BigInt(b)) * 0x100000001b3n) & 0xffffffffffffffffn;
  return h.toString(16).padStart(16, '0');
}

module.exports = { kEight, kSeven, packageMaker, fnv };
