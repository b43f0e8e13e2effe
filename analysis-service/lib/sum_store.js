'use strict';
// Sums of feature weights kept for reuse, all in one block of integers with an open-addressing
// table of numeric keys (integers below 2^53), so that keeping tens of thousands of them costs
// the garbage collector nothing: cached sums held as small arrays each made every young-generation
// collection copy them, which cost more than the sums saved. A sum over few classes is kept as
// (sum << 8 | class) per class whose sum is not 0, one over many as the sum of every class; the
// row's first integer is its length, which tells the two apart. A full store starts afresh.

function slotOf(key, mask) {
  const low = key >>> 0;
  const high = (key / 4294967296) >>> 0;
  let h = Math.imul(low ^ Math.imul(high, 0x9e3779b1), 0x85ebca77);
  h ^= h >>> 15;
  return h & mask;
}

class SumStore {
  // width: the number of classes; rows: how many sums it keeps before it starts afresh.
  constructor(width, rows) {
    this.width = width;
    this.limit = Math.max(1, rows);
    let size = 16;
    while (size < this.limit * 2) size *= 2;
    this.mask = size - 1;
    this.keys = new Float64Array(size);
    // Per slot the row's offset + 1; 0 marks an empty slot.
    this.at = new Int32Array(size);
    this.pool = new Int32Array(Math.min(this.limit, 256) * (width + 1));
    this.used = 0;
    this.count = 0;
  }

  // The offset of the row kept under key, or -1.
  find(key) {
    const { mask, keys, at } = this;
    let slot = slotOf(key, mask);
    for (;;) {
      const a = at[slot];
      if (a === 0) return -1;
      if (keys[slot] === key) return a - 1;
      slot = (slot + 1) & mask;
    }
  }

  // Keeps dense (one sum per class) under key, which the store does not hold; gives its offset.
  // Any offset found before may be gone after this.
  put(key, dense) {
    const width = this.width;
    let count = 0;
    for (let c = 0; c < width; c++) if (dense[c] !== 0) count++;
    const length = count * 3 > width ? width : count;
    if (this.count >= this.limit) this.clear();
    if (this.used + 1 + length > this.pool.length) {
      const most = this.limit * (width + 1);
      if (this.pool.length >= most) this.clear();
      else {
        const grown = new Int32Array(Math.min(most, Math.max(this.pool.length * 2, this.used + 1 + length)));
        grown.set(this.pool.subarray(0, this.used));
        this.pool = grown;
      }
    }
    const pool = this.pool;
    const offset = this.used;
    pool[offset] = length;
    if (length === width) for (let c = 0; c < width; c++) pool[offset + 1 + c] = dense[c];
    else for (let c = 0, j = offset + 1; c < width; c++) if (dense[c] !== 0) pool[j++] = (dense[c] << 8) | c;
    this.used += 1 + length;
    const { mask, keys, at } = this;
    let slot = slotOf(key, mask);
    while (at[slot] !== 0) slot = (slot + 1) & mask;
    keys[slot] = key;
    at[slot] = offset + 1;
    this.count++;
    return offset;
  }

  clear() {
    this.at.fill(0);
    this.used = 0;
    this.count = 0;
  }

  // Adds the row at offset to scores[from, from + width).
  addTo(offset, scores, from) {
    const pool = this.pool;
    const width = this.width;
    const length = pool[offset];
    const first = offset + 1;
    if (length === width) {
      for (let c = 0; c < width; c++) scores[from + c] += pool[first + c];
      return;
    }
    for (let j = first, end = first + length; j < end; j++) {
      const e = pool[j];
      scores[from + (e & 0xff)] += e >> 8;
    }
  }

  // Sets scores[from, from + width) to the row at offset.
  copyTo(offset, scores, from) {
    const pool = this.pool;
    const width = this.width;
    const length = pool[offset];
    const first = offset + 1;
    if (length === width) {
      for (let c = 0; c < width; c++) scores[from + c] = pool[first + c];
      return;
    }
    scores.fill(0, from, from + width);
    for (let j = first, end = first + length; j < end; j++) {
      const e = pool[j];
      scores[from + (e & 0xff)] += e >> 8;
    }
  }
}

module.exports = { SumStore };
