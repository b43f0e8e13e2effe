'use strict';
// The analysis service's own HTTP handling (analysis-service/server.js) with the pipeline that the
// trained tagger replaced, for bench_analysis_throughput's service_rate_vs_previous.
// Its modules: (cd bench/previous-analysis && npm ci).
const Module = require('module');
const path = require('path');

const analyzerPath = require.resolve(path.join(__dirname, '..', '..', 'analysis-service', 'lib', 'analyzer'));
const previous = new Module(analyzerPath, module);
previous.filename = analyzerPath;
previous.loaded = true;
previous.exports = require('./analyzer');
require.cache[analyzerPath] = previous;
require(path.join(__dirname, '..', '..', 'analysis-service', 'server.js'));
