/*
 * Serves a single self-contained HTML page for spelling practice, whose logic and state live in
 * the browser. While loading, the page asks the application for its data through
 * window.hostHandler, and later takes pushed messages through receiveHostData and the hostData
 * event. It records these exchanges in window.typingLog, which is created before anything can
 * write to it. Without the bridge it reports that it was not opened in the application, and typing
 * still works.
 */
#include "stand_in_typing.h"

namespace orvan::test {
namespace {
// Accuracy counts input events, not letters. Typing "apx" for "apple" and deleting the x makes
// four events with one mistake, shown as 75%. An exact match raises the done count and moves on,
// while Enter moves on without counting; after the last word the list starts again. Clearing the
// field from script fires no input event, so moving on leaves the accuracy alone. The full-screen
// display follows the getData answer and fullScreenChange messages; the answer to the button's own
// request is just logged. The raw string ends at its HTML delimiter, so that sequence must not
// occur in the page.
const char* kSpellPage = R"HTML(<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>Quillow打字</title>
<style>
  * { box-sizing: border-box; }
  body { margin: 0; background: #121212; color: #EDEDED; min-height: 100vh;
         font-family: "Noto Sans CJK SC", "Noto Sans SC", sans-serif; }
  body.light { background: #F5F5F7; color: #1C1C1E; }
  header { display: flex; align-items: center; justify-content: space-between; padding: 14px 28px;
           border-bottom: 1px solid #2A2A2C; }
  header .title { font-size: 18px; font-weight: 600; }
  header .title small { color: #8E8E93; font-weight: 400; margin-left: 10px; font-size: 14px; }
  #status { color: #8E8E93; font-size: 13px; margin-right: 16px; }
  button { background: #4285FE; color: #FFF; border: none; border-radius: 6px; padding: 7px 16px;
           font-size: 14px; cursor: pointer; font-family: inherit; }
  button:focus { outline: 2px solid #8AB4FF; }
  main { display: flex; flex-direction: column; align-items: center; padding-top: 9vh; gap: 18px; }
  #meaning { color: #8E8E93; font-size: 20px; }
  #word { font-family: "Roboto Mono", "DejaVu Sans Mono", monospace; font-size: 60px; letter-spacing: 6px; }
  #word .ok { color: #4CD964; }
  #word .bad { color: #FF453A; text-decoration: underline; }
  #word .next { color: #EDEDED; border-bottom: 3px solid #4285FE; }
  #word .rest { color: #5A5A5E; }
  input { width: 420px; font-size: 28px; padding: 10px 16px; border-radius: 8px; border: 1px solid #3A3A3C;
          background: #1C1C1E; color: #EDEDED; text-align: center; font-family: "Roboto Mono", monospace; }
  input:focus { outline: none; border-color: #4285FE; }
  .hint { color: #6E6E73; font-size: 13px; }
  .score { display: flex; gap: 36px; margin-top: 20px; color: #8E8E93; font-size: 15px; }
  .score b { color: #EDEDED; font-size: 22px; margin-left: 6px; }
</style>
</head>
<body>
<header id="header">
  <div class="title">Quillow打字<small>拼写练习</small></div>
  <div><span id="status">正在连接应用…</span><button id="full" type="button">全屏</button></div>
</header>
<main>
  <div id="meaning"></div>
  <div id="word"></div>
  <input id="answer" autocomplete="off" spellcheck="false" placeholder="在这里输入上面的单词">
  <div class="hint">拼对后自动进入下一个 · 回车跳过</div>
  <div class="score">
    <span>已完成<b id="done">0</b></span>
    <span>正确率<b id="rate">100%</b></span>
    <span>全屏<b id="screen">否</b></span>
  </div>
</main>
<script>
(function () {
  'use strict';
  var log = window.typingLog = [];
  var params = new URLSearchParams(location.search);
  if (params.get('isShowHeader') === 'false') document.getElementById('header').style.display = 'none';
  if (params.get('isDarkMode') === 'false') document.body.className = 'light';
  var words = [
    ['apple', '苹果'], ['river', '河流'], ['window', '窗户'], ['morning', '早晨'], ['garden', '花园'],
    ['teacher', '老师'], ['bridge', '桥'], ['yellow', '黄色'], ['travel', '旅行'], ['kitchen', '厨房'],
    ['mountain', '山'], ['library', '图书馆'], ['weather', '天气'], ['friend', '朋友'], ['question', '问题']
  ];
  var index = 0, done = 0, keys = 0, mistakes = 0;
  var input = document.getElementById('answer');
  var status = document.getElementById('status');
  function render() {
    var word = words[index][0], typed = input.value, html = '';
    for (var i = 0; i < word.length; ++i) {
      var cls = i < typed.length ? (typed[i] === word[i] ? 'ok' : 'bad') : (i === typed.length ? 'next' : 'rest');
      html += '<span class="' + cls + '">' + word[i] + '</span>';
    }
    document.getElementById('word').innerHTML = html;
    document.getElementById('meaning').textContent = words[index][1];
    document.getElementById('done').textContent = done;
    document.getElementById('rate').textContent =
      (keys === 0 ? 100 : Math.round(100 * (keys - mistakes) / keys)) + '%';
  }
  function next() { index = (index + 1) % words.length; input.value = ''; render(); }
  input.addEventListener('input', function () {
    var word = words[index][0], typed = input.value;
    keys += 1;
    if (typed.length > 0 && typed[typed.length - 1] !== word[typed.length - 1]) mistakes += 1;
    if (typed === word) { done += 1; next(); } else render();
  });
  input.addEventListener('keydown', function (e) { if (e.key === 'Enter') next(); });
  function showFullScreen(on) {
    document.getElementById('full').textContent = on ? '退出全屏' : '全屏';
    document.getElementById('screen').textContent = on ? '是' : '否';
  }
  window.receiveHostData = function (data) {
    log.push({ kind: 'receiveHostData', data: data });
    if (data && data.type === 'fullScreenChange') showFullScreen(data.isFullScreen);
  };
  window.addEventListener('hostData', function (e) { log.push({ kind: 'hostData', data: e.detail }); });
  document.getElementById('full').addEventListener('click', function () {
    window.hostHandler('fullScreen').then(function (answer) { log.push({ kind: 'fullScreen', data: answer }); });
    input.focus();
  });
  if (typeof window.hostHandler === 'function') {
    // Asked at once, before the page has finished loading: the bridge holds the call until
    // its channel is ready.
    window.hostHandler('getData').then(function (data) {
      log.push({ kind: 'getData', data: data });
      status.textContent = data ? '已连接应用' : '未连接应用';
      console.info(status.textContent);
      if (data) showFullScreen(data.isFullScreen);
    });
  } else {
    status.textContent = '未在应用中打开';
  }
  render();
  input.focus();
})();
</script>
</body>
</html>
)HTML";
} // namespace

// The page is a fixed response, so each load gets the same bytes and begins with fresh counters
// and an empty log.
void installTypingRoutes(StandInServer& server) {
    ScriptedResponse page;
    page.body = kSpellPage;
    // The type must replace the JSON default, or a browser would not render the page and run its
    // script. The charset matters for the Chinese text.
    page.contentType = "text/html; charset=utf-8";
    // Routes ignore the query, so one route serves each variant: the page's script reads
    // isShowHeader and isDarkMode itself, and just the value "false" changes the look. The path is
    // built from the same constant that tests can use for the site's base address, which keeps the
    // two in agreement.
    server.route("GET", std::string(kTypingSitePath) + "/spell", page);
}

} // namespace orvan::test
