'use strict';
// Sums of feature weights kept for reuse, all in one block of 16-bit integers with an
// open-addressing table of numeric keys (integers below 2^53). Cached sums held as small arrays
// each made every young-generation collection copy them, which cost more than the sums saved; and
// every page of memory touched for the first time costs, so the block is kept small. A row is its
// length and then either the sum of every class (length = the number of classes) or, for a sum
// over few classes, (class, sum) per class whose sum is not 0. Sums are of a few dozen 8-bit
// weights and fit 16 bits; a store that meets one that does not moves to 32-bit integers. A full
// store starts afresh.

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
    // The table grows with the rows it holds (at most half full), so a store that keeps few
    // stays small enough to be quick to search. Its arrays and the block are replaced as they
    // grow; made twice here, they are fields that the compiled code reads anew each time, which
    // spares a recompiling of everything that uses the store when they first grow.
    this.table(32);
    this.table(64);
    this.pool = new Int16Array(0);
    this.pool = new Int16Array(Math.min(this.limit, 256) * (width + 1));
    this.used = 0;
    this.count = 0;
  }

  // An empty table of size slots (a power of 2).
  table(size) {
    this.mask = size - 1;
    this.keys = new Float64Array(size);
    // Per slot the row's offset + 1; 0 marks an empty slot.
    this.at = new Int32Array(size);
  }

  // The table twice as large, with the rows it held.
  grow() {
    const { keys, at } = this;
    this.table(keys.length * 2);
    for (let slot = 0; slot < keys.length; slot++) if (at[slot] !== 0) this.place(keys[slot], at[slot]);
  }

  place(key, a) {
    const { mask, keys, at } = this;
    let slot = slotOf(key, mask);
    while (at[slot] !== 0) slot = (slot + 1) & mask;
    keys[slot] = key;
    at[slot] = a;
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
    let fits = true;
    for (let c = 0; c < width; c++) {
      const v = dense[c];
      if (v !== 0) count++;
      if (v > 32767 || v < -32768) fits = false;
    }
    if (!fits && this.pool instanceof Int16Array) this.pool = Int32Array.from(this.pool);
    const length = count * 3 > width ? width : count;
    const size = 1 + (length === width ? width : 2 * length);
    if (this.count >= this.limit) this.clear();
    if (this.used + size > this.pool.length) {
      const most = this.limit * (width + 1);
      if (this.pool.length >= most) this.clear();
      else {
        const grown = new this.pool.constructor(Math.min(most, Math.max(this.pool.length * 2, this.used + size)));
        grown.set(this.pool.subarray(0, this.used));
        this.pool = grown;
      }
    }
    const pool = this.pool;
    const offset = this.used;
    pool[offset] = length;
    if (length === width) for (let c = 0; c < width; c++) pool[offset + 1 + c] = dense[c];
    else {
      for (let c = 0, j = offset + 1; c < width; c++) {
        if (dense[c] === 0) continue;
        pool[j++] = c;
        pool[j++] = dense[c];
      }
    }
    this.used += size;
    if ((this.count + 1) * 2 > this.keys.length) this.grow();
    this.place(key, offset + 1);
    this.count++;
    return offset;
  }

  clear() {
    if (this.keys.length > 64) this.table(64);
    else this.at.fill(0);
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
    for (let j = first, end = first + 2 * length; j < end; j += 2) scores[from + pool[j]] += pool[j + 1];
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
    for (let j = first, end = first + 2 * length; j < end; j += 2) scores[from + pool[j]] += pool[j + 1];
  }
}

module.exports = { SumStore };
