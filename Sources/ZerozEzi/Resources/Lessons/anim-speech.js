(function () {
  if (window.__rodazaSpeech) return;
  window.__rodazaSpeech = true;
  var d = document, playing = false, cur = 0, run = 0;
  var failed = { advance: false, spoken: false };
  function slides() { return Array.prototype.slice.call(d.querySelectorAll('.rodaza-slide')); }
  function speechOf(s) { return (s && s.getAttribute('data-speech')) || ''; }
  function titleOf(s) { return (s && s.getAttribute('data-title')) || d.title || ''; }
  function token() {
    var m = d.querySelector('meta[name="rodaza-cue-token"]');
    return (m && m.getAttribute('content')) || '';
  }
  function show(i) {
    var list = slides();
    cur = Math.max(0, Math.min(i, list.length - 1));
    list.forEach(function (s, k) {
      s.classList.toggle('rodaza-on', k === cur);
      if (d.documentElement.classList.contains('rodaza-paged')) s.classList.toggle('rodaza-slide-active', k === cur);
    });
  }
  function cue(i, action) {
    var s = slides()[i];
    try {
      return fetch('/anim-cue', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Rodaza-Cue-Token': token() },
        body: JSON.stringify({ index: i, speech: speechOf(s), action: action, title: titleOf(s) })
      }).then(function (r) { return r.ok ? r.json() : failed; }).catch(function () { return failed; });
    } catch (e) { return Promise.resolve(failed); }
  }
  function stop() { playing = false; run++; }
  function play() {
    playing = true;
    var mine = ++run;
    (function step(i) {
      show(i);
      cue(cur, 'speak').then(function (r) {
        if (!playing || mine !== run) return;
        if (r && r.advance === true && cur < slides().length - 1) step(cur + 1);
        else playing = false;
      });
    })(cur);
  }
  function arm() {
    var speaking = slides().some(function (s) { return speechOf(s).trim() !== ''; });
    if (!speaking) return;
    d.documentElement.classList.add('rodaza-speech');
    show(0);
    window.togglePlay = function () { if (playing) stop(); else play(); };
    window.prevStep = function () { stop(); show(cur - 1); return cue(cur, 'prev'); };
    window.nextStep = function () { stop(); show(cur + 1); return cue(cur, 'next'); };
    window.rodazaSpeakStep = function (i) { show(i); return cue(cur, 'speak'); };
  }
  var style = d.createElement('style');
  style.textContent = 'html.rodaza-speech .rodaza-slide{animation:none!important;visibility:hidden!important;opacity:0!important}' +
    'html.rodaza-speech .rodaza-slide.rodaza-on{visibility:visible!important;opacity:1!important}';
  (d.head || d.documentElement).appendChild(style);
  if (d.readyState === 'loading') d.addEventListener('DOMContentLoaded', arm);
  else setTimeout(arm, 0);
})();
