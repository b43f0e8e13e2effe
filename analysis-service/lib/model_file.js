'use strict';
// The model file: gzip over "ORVT", a format number, a JSON header (class names, word lists,
// quantisation scales) and per classifier its feature numbers and weights as 8-bit integers.

const zlib = require('zlib');
const { LinearModel } = require('./linear_model');

const MAGIC = 'ORVT';
const FORMAT = 2;

function u32(value) {
  const b = Buffer.alloc(4);
  b.writeUInt32LE(value >>> 0);
  return b;
}

// weights: [[feature number, Float64Array by class]] in a fixed order. Each weight becomes
// round(w / scale) with scale = largest |w| / 127; weights that round to 0 are dropped.
function quantise(weights) {
  let largest = 0;
  for (const [, row] of weights) for (const w of row) largest = Math.max(largest, Math.abs(w));
  const scale = largest > 0 ? largest / 127 : 1;
  const names = [];
  const counts = [];
  const classes = [];
  const values = [];
  for (const [name, row] of weights) {
    let count = 0;
    for (let c = 0; c < row.length; c++) {
      const q = Math.round(row[c] / scale);
      if (q === 0) continue;
      classes.push(c);
      values.push(q);
      count++;
    }
    if (count === 0) continue;
    names.push(name);
    counts.push(count);
  }
  return { scale, names, counts, classes, values };
}

function encodeModel(header, classifiers) {
  const parts = [Buffer.from(MAGIC, 'latin1'), u32(FORMAT)];
  const fullHeader = { ...header, classifiers: {} };
  const blobs = [];
  for (const [key, { classes, weights }] of Object.entries(classifiers)) {
    const q = quantise(weights);
    fullHeader.classifiers[key] = { classes, scale: q.scale, features: q.names.length, entries: q.values.length };
    blobs.push(Buffer.from(Uint32Array.from(q.names).buffer));
    blobs.push(Buffer.from(Uint8Array.from(q.counts)));
    blobs.push(Buffer.from(Uint8Array.from(q.classes)));
    blobs.push(Buffer.from(Int8Array.from(q.values).buffer));
  }
  const headerBytes = Buffer.from(JSON.stringify(fullHeader), 'utf8');
  parts.push(u32(headerBytes.length), headerBytes);
  for (const blob of blobs) parts.push(u32(blob.length), blob);
  return zlib.gzipSync(Buffer.concat(parts), { level: 9 });
}

// { header, classifiers: { key: LinearModel } }. Throws on a file of another kind or format.
function decodeModel(bytes) {
  const data = zlib.gunzipSync(bytes);
  if (data.toString('latin1', 0, 4) !== MAGIC) throw new Error('not a tagger model');
  if (data.readUInt32LE(4) !== FORMAT) throw new Error('tagger model of another format');
  let at = 8;
  const next = () => {
    const length = data.readUInt32LE(at);
    const slice = data.subarray(at + 4, at + 4 + length);
    if (slice.length !== length) throw new Error('tagger model cut short');
    at += 4 + length;
    return slice;
  };
  const header = JSON.parse(next().toString('utf8'));
  const classifiers = {};
  for (const [key, info] of Object.entries(header.classifiers)) {
    const rawKeys = Buffer.from(next());
    const keys = new Uint32Array(rawKeys.buffer, rawKeys.byteOffset, rawKeys.length / 4);
    const counts = next();
    const classes = Uint8Array.from(next());
    const raw = next();
    const values = new Int8Array(raw.buffer, raw.byteOffset, raw.length);
    if (keys.length !== info.features || counts.length !== info.features || classes.length !== info.entries ||
        values.length !== info.entries) {
      throw new Error('tagger model is inconsistent');
    }
    const starts = new Int32Array(keys.length + 1);
    for (let i = 0; i < counts.length; i++) starts[i + 1] = starts[i] + counts[i];
    for (let k = 0; k < values.length; k++)
      if (classes[k] >= info.classes.length || values[k] === -128) throw new Error('tagger model is inconsistent');
    classifiers[key] = new LinearModel(info.classes, keys, starts, classes, values, info.scale);
  }
  return { header, classifiers };
}

module.exports = { encodeModel, decodeModel };
