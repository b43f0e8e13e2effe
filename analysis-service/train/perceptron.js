'use strict';
// Averaged perceptron training over string features. Weights of a feature are kept only for the
// classes an update touched; the averages are kept lazily (each weight remembers when it last
// changed). Features seen only once in the training data can be left out: they make the model
// larger and slower to load and do not make it better.

class AveragedPerceptron {
  // kept(feature): whether the feature may get weights; the others are never learned.
  constructor(classCount, kept = () => true) {
    this.classCount = classCount;
    this.kept = kept;
    this.rows = new Map(); // feature -> { w, total, stamp }
    this.time = 0;
    this.scores = new Float64Array(classCount);
  }

  predict(features) {
    const scores = this.scores;
    scores.fill(0);
    for (const f of features) {
      const row = this.rows.get(f);
      if (!row) continue;
      const w = row.w;
      for (let c = 0; c < w.length; c++) scores[c] += w[c];
    }
    let best = 0;
    for (let c = 1; c < scores.length; c++) if (scores[c] > scores[best]) best = c;
    return best;
  }

  // One training step: when the guess is wrong, the truth's weights go up and the guess's down.
  update(features, truth, guess) {
    this.time++;
    if (truth === guess) return;
    for (const f of features) {
      let row = this.rows.get(f);
      if (!row) {
        if (!this.kept(f)) continue;
        row = {
          w: new Float64Array(this.classCount),
          total: new Float64Array(this.classCount),
          stamp: new Int32Array(this.classCount),
        };
        this.rows.set(f, row);
      }
      this.step(row, truth, 1);
      this.step(row, guess, -1);
    }
  }

  step(row, c, v) {
    row.total[c] += (this.time - row.stamp[c]) * row.w[c];
    row.stamp[c] = this.time;
    row.w[c] += v;
  }

  // The averaged weights as [[feature, Float64Array]] in the order of the feature numbers.
  averaged() {
    const out = [];
    const names = [...this.rows.keys()].sort((a, b) => a - b);
    for (const name of names) {
      const row = this.rows.get(name);
      const avg = new Float64Array(this.classCount);
      let any = false;
      for (let c = 0; c < this.classCount; c++) {
        const total = row.total[c] + (this.time - row.stamp[c]) * row.w[c];
        avg[c] = total / this.time;
        if (avg[c] !== 0) any = true;
      }
      if (any) out.push([name, avg]);
    }
    return out;
  }
}

// A small seeded generator (mulberry32), so shuffles repeat from run to run.
function seededRandom(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function shuffle(list, random) {
  for (let i = list.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [list[i], list[j]] = [list[j], list[i]];
  }
  return list;
}

module.exports = { AveragedPerceptron, seededRandom, shuffle };
