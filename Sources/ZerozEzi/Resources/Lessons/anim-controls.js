(function () {
  if (window.__rodazaAnim) return;
  window.__rodazaAnim = true;
  var d = document, root = d.documentElement, STEP = 800;
  var st = { playing: false, cursor: 0, step: 0, page: 0, pageCount: 1 };
  function safe(f) { try { return f(); } catch (e) { return undefined; } }
  function clamp(v, lo, hi) { return Math.max(lo, Math.min(hi, v)); }
  function byId(id) { return d.getElementById(id); }

  // Frame callbacks wait while the page is held and run once play starts.
  var realRAF = window.requestAnimationFrame ? window.requestAnimationFrame.bind(window) : null;
  var realCAF = window.cancelAnimationFrame ? window.cancelAnimationFrame.bind(window) : null;
  var queued = {}, seq = 0;
  if (realRAF) {
    window.requestAnimationFrame = function (cb) {
      if (st.playing) return realRAF(cb);
      seq += 1;
      queued[seq] = cb;
      return seq;
    };
    window.cancelAnimationFrame = function (n) {
      delete queued[n];
      if (realCAF) safe(function () { realCAF(n); });
    };
  }
  function releaseFrames() {
    var q = queued;
    queued = {};
    Object.keys(q).forEach(function (k) { safe(function () { realRAF(q[k]); }); });
  }

  function anims() {
    return safe(function () {
      if (root.getAnimations) return root.getAnimations({ subtree: true });
      return d.getAnimations ? d.getAnimations() : [];
    }) || [];
  }
  function svgs() { return Array.prototype.slice.call(d.querySelectorAll('svg')); }
  function eachSvg(f) { svgs().forEach(function (s) { safe(function () { f(s); }); }); }
  function maxTime() {
    var m = 0;
    anims().forEach(function (a) { var t = Number(a.currentTime) || 0; if (t > m) m = t; });
    return m;
  }

  function findSlides() {
    var rules = ['.rodaza-slide, .slide, [data-slide]',
                 'body > section, body > main > section, body > div > section',
                 '.step, .step-card, .step-box, .anim-step'];
    var first = [];
    for (var i = 0; i < rules.length; i++) {
      var found = Array.prototype.slice.call(d.querySelectorAll(rules[i]));
      if (i === 0) first = found;
      if (found.length >= 2) return found;
    }
    return first;
  }
  function chars(text) {
    if (window.Intl && Intl.Segmenter) {
      return Array.from(new Intl.Segmenter('zh', { granularity: 'grapheme' }).segment(text), function (s) { return s.segment; });
    }
    return Array.from(text);
  }
  function slideTitle(s, i) {
    var t = s && (s.getAttribute('data-title') || s.getAttribute('title'));
    if (t) return t;
    var h = s && s.querySelector('h1, h2, h3, .step-title, .title');
    var text = h ? (h.textContent || '').trim() : '';
    if (text) {
      var c = chars(text);
      return c.length > 14 ? c.slice(0, 14).join('') + '\u2026' : text;
    }
    return '\u7b2c ' + (i + 1) + ' \u9875';
  }

  function firstContent() {
    for (var c = d.body && d.body.firstElementChild; c; c = c.nextElementSibling) {
      if (c.id !== 'rodaza-anim-bar' && c.tagName !== 'SCRIPT' && c.tagName !== 'STYLE') return c;
    }
    return null;
  }
  function fit() {
    var list = findSlides();
    var target = list.length > 1 ? list[clamp(st.page, 0, list.length - 1)] : firstContent();
    if (!target) return;
    target.style.transform = '';
    target.style.transformOrigin = 'top center';
    var availH = Math.max(180, window.innerHeight - 86), availW = Math.max(240, window.innerWidth - 28);
    var r = target.getBoundingClientRect();
    var h = Math.max(r.height, target.scrollHeight || 0), w = Math.max(r.width, target.scrollWidth || 0);
    if (h > availH || w > availW) {
      var s = Math.min(availH / h, availW / w, 1);
      if (s > 0.35 && s < 0.99) target.style.transform = 'scale(' + s.toFixed(3) + ')';
    }
  }

  function sync() {
    var list = findSlides();
    st.pageCount = Math.max(1, list.length);
    st.page = clamp(st.page, 0, st.pageCount - 1);
    var dots = byId('rodaza-anim-dots');
    if (list.length > 1) {
      root.classList.add('rodaza-paged');
      list.forEach(function (s, i) {
        s.classList.add('rodaza-slide-item');
        s.classList.toggle('rodaza-slide-active', i === st.page);
      });
      if (dots) {
        dots.textContent = '';
        list.forEach(function (s, i) {
          var dot = d.createElement('span');
          dot.className = 'rodaza-dot' + (i === st.page ? ' active' : '');
          dot.setAttribute('data-index', String(i));
          dot.addEventListener('click', function () { goTo(i); });
          dots.appendChild(dot);
        });
      }
    } else {
      root.classList.remove('rodaza-paged');
      if (dots) dots.textContent = '';
    }
    setTimeout(fit, 20);
  }

  function paint() {
    var play = byId('rodaza-anim-play');
    if (play) play.textContent = st.playing ? '\u6682\u505c' : '\u64ad\u653e';
    var label = byId('rodaza-anim-step');
    if (!label) return;
    var list = findSlides();
    if (list.length > 1) {
      var t = slideTitle(list[st.page], st.page);
      label.textContent = (st.page + 1) + ' / ' + list.length + (t ? ' \u00b7 ' + t : '');
    } else {
      label.textContent = st.playing ? '\u64ad\u653e\u4e2d' : '\u7b2c ' + st.step + ' \u6b65';
    }
  }

  function pause() {
    st.playing = false;
    anims().forEach(function (a) { safe(function () { a.pause(); }); });
    var m = maxTime();
    if (m > 0) st.cursor = m;
    st.step = Math.round(st.cursor / STEP);
    eachSvg(function (s) { s.pauseAnimations(); });
    root.classList.add('rodaza-hold');
    paint();
  }
  function play() {
    st.playing = true;
    root.classList.remove('rodaza-hold');
    eachSvg(function (s) { s.unpauseAnimations(); });
    anims().forEach(function (a) { safe(function () { a.play(); }); });
    releaseFrames();
    paint();
  }
  function seek(t) {
    root.classList.remove('rodaza-hold');
    anims().forEach(function (a) { safe(function () { a.currentTime = t; a.pause(); }); });
    eachSvg(function (s) { s.setCurrentTime(t / 1000); s.pauseAnimations(); });
    st.cursor = t;
    st.step = Math.round(t / STEP);
    st.playing = false;
    root.classList.add('rodaza-hold');
    paint();
  }
  function restartAnimations() {
    anims().forEach(function (a) { safe(function () { a.currentTime = 0; }); });
    play();
  }
  function goTo(i) {
    st.page = i;
    sync();
    restartAnimations();
  }
  function stepBy(delta) {
    sync();
    if (findSlides().length > 1) {
      st.page = clamp(st.page + delta, 0, st.pageCount - 1);
      st.cursor = Math.max(0, st.cursor + delta * STEP);
      st.step = Math.round(st.cursor / STEP);
      sync();
      restartAnimations();
      return;
    }
    var base = st.cursor;
    if (st.playing) { var m = maxTime(); if (m > 0) base = m; }
    seek(Math.max(0, base + delta * STEP));
  }
  function replay() {
    st.cursor = 0;
    st.step = 0;
    st.page = 0;
    sync();
    st.playing = true;
    root.classList.remove('rodaza-hold');
    eachSvg(function (s) { s.setCurrentTime(0); s.unpauseAnimations(); });
    anims().forEach(function (a) { safe(function () { a.currentTime = 0; a.play(); }); });
    releaseFrames();
    paint();
  }
  function closePage() {
    safe(pause);
    safe(function () { root.classList.add('rodaza-dismissed'); });
    safe(function () { byId('rodaza-anim-note').textContent = '\u5df2\u5173\u95ed\u3002\u53ef\u4ee5\u5173\u6389\u8fd9\u4e2a\u7a97\u53e3\u3002'; });
    safe(function () { console.log('rodaza-anim-close'); });
    safe(function () { window.webkit.messageHandlers.zizivizo.postMessage('close'); });
    safe(function () { window.close(); });
  }

  window.togglePlay = function () { if (st.playing) pause(); else play(); };
  window.prevStep = function () { stepBy(-1); };
  window.nextStep = function () { stepBy(1); };
  window.replayAnim = replay;
  window.rodazaAnimState = function () {
    var playBtn = byId('rodaza-anim-play'), label = byId('rodaza-anim-step');
    var list = anims();
    return {
      playing: st.playing,
      hold: root.classList.contains('rodaza-hold'),
      cursor: st.cursor,
      step: st.step,
      page: st.page,
      pageCount: st.pageCount,
      label: playBtn ? playBtn.textContent : '',
      stepLabel: label ? label.textContent : '',
      dismissed: root.classList.contains('rodaza-dismissed'),
      times: list.map(function (a) { return a.currentTime; }),
      modes: list.map(function (a) { return a.playState; })
    };
  };

  var lastWheel = 0;
  function mount() {
    if (!d.body || byId('rodaza-anim-bar')) return;
    var bar = d.createElement('div');
    bar.id = 'rodaza-anim-bar';
    function button(id, text, action) {
      var b = d.createElement('button');
      b.id = id;
      b.type = 'button';
      b.textContent = text;
      b.addEventListener('click', function (e) { e.preventDefault(); action(); });
      bar.appendChild(b);
    }
    button('rodaza-anim-prev', '\u4e0a\u4e00\u6b65', function () { window.prevStep(); });
    button('rodaza-anim-play', '\u64ad\u653e', function () { window.togglePlay(); });
    button('rodaza-anim-next', '\u4e0b\u4e00\u6b65', function () { window.nextStep(); });
    button('rodaza-anim-replay', '\u91cd\u64ad', function () { window.replayAnim(); });
    button('rodaza-anim-close', '\u5173\u95ed', closePage);
    var dots = d.createElement('span');
    dots.id = 'rodaza-anim-dots';
    dots.className = 'rodaza-anim-dots';
    bar.appendChild(dots);
    var label = d.createElement('span');
    label.id = 'rodaza-anim-step';
    label.textContent = '\u7b2c 0 \u6b65';
    bar.appendChild(label);
    var note = d.createElement('span');
    note.id = 'rodaza-anim-note';
    bar.appendChild(note);
    d.body.appendChild(bar);

    d.addEventListener('keydown', function (e) {
      var tag = e.target && e.target.tagName;
      if (tag === 'INPUT' || tag === 'TEXTAREA') return;
      var act = null;
      if (e.key === ' ' || e.code === 'Space') act = function () { window.togglePlay(); };
      else if (e.key === 'ArrowRight' || e.key === 'PageDown') act = function () { window.nextStep(); };
      else if (e.key === 'ArrowLeft' || e.key === 'PageUp') act = function () { window.prevStep(); };
      if (!act) return;
      e.preventDefault();
      act();
    });
    window.addEventListener('wheel', function (e) {
      if (findSlides().length < 2) return;
      var now = Date.now();
      if (now - lastWheel < 260) return;
      if (Math.abs(e.deltaY) < 12 && Math.abs(e.deltaX) < 12) return;
      lastWheel = now;
      if (e.deltaY > 0 || e.deltaX > 0) window.nextStep(); else window.prevStep();
    }, { passive: true });
    window.addEventListener('resize', fit);
    sync();
    if (!st.playing) pause();
  }

  safe(function () {
    new MutationObserver(function () {
      if (!st.playing) eachSvg(function (s) { s.pauseAnimations(); });
    }).observe(d, { childList: true, subtree: true, attributes: true });
  });
  if (d.readyState === 'complete') mount();
  else window.addEventListener('load', mount);
})();
