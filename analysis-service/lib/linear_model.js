'use strict';
// A linear classifier over numbered features: each feature holds weights for some of the classes,
// and a token takes the class with the highest sum (the first such class on a tie). Weights are
// small integers of one common scale, which the choice of the best class does not need. The
// features sit in an open-addressing table of (number, offset) pairs; at the offset, the
// feature's count of weights and then each as (class << 8 | weight + 128), so a feature costs
// two memory reads.

class LinearModel {
  // classes: names; keys: feature numbers; starts: keys.length + 1 offsets into the entries;
  // entryClass: class index per entry; entryWeight: 8-bit weight per entry; scale: what one unit
  // of weight stands for, to weigh one classifier's scores against another's.
  constructor(classes, keys, starts, entryClass, entryWeight, scale = 1) {
    this.classes = classes;
    this.scale = scale;
    let size = 1;
    while (size < keys.length * 2) size *= 2;
    this.mask = size - 1;
    this.slots = new Uint32Array(size * 2);
    this.entries = new Uint16Array(keys.length + entryClass.length + 1);
    let at = 1; // offset 0 marks an empty slot
    for (let i = 0; i < keys.length; i++) {
      let slot = keys[i] & this.mask;
      while (this.slots[slot * 2 + 1] !== 0 && this.slots[slot * 2] !== keys[i]) slot = (slot + 1) & this.mask;
      this.slots[slot * 2] = keys[i];
      this.slots[slot * 2 + 1] = at;
      this.entries[at++] = starts[i + 1] - starts[i];
      for (let e = starts[i]; e < starts[i + 1]; e++) this.entries[at++] = (entryClass[e] << 8) | (entryWeight[e] + 128);
    }
    this.scratch = new Int32Array(classes.length);
  }

  // Adds the weights of the features to scores (one integer per class).
  add(features, scores) {
    return this.addAt(features, scores, 0);
  }

  // The same into scores[from, from + classes).
  addAt(features, scores, from) {
    const { mask, slots, entries } = this;
    for (let f = 0; f < features.length; f++) {
      const key = features[f];
      let slot = key & mask;
      let at;
      while ((at = slots[slot * 2 + 1]) !== 0 && slots[slot * 2] !== key) slot = (slot + 1) & mask;
      if (at === 0) continue;
      for (let end = at + 1 + entries[at], e = at + 1; e < end; e++) {
        const entry = entries[e];
        scores[from + (entry >> 8)] += (entry & 0xff) - 128;
      }
    }
    return scores;
  }

  static best(scores) {
    let best = 0;
    for (let c = 1; c < scores.length; c++) if (scores[c] > scores[best]) best = c;
    return best;
  }

  predict(features) {
    this.scratch.fill(0);
    return LinearModel.best(this.add(features, this.scratch));
  }
}

module.exports = { LinearModel };
