// The page: the canvas, the frame schedule's clock, the music and the
// controls around the module (web_main.cpp), which draws the scene.
(function () {
  'use strict';

  const scriptStartMs = performance.now();

  const OBJECTS_MIN = 10;
  const OBJECTS_MAX = 50;
  const OBJECTS_DEFAULT = 31;
  const VOLUME_MAX = 100; // per cent of the song's amplitude; the default
  const IDLE_MS = 3000; // the controls fade after this long without a move
  const SONG_RATE = 48000; // samples a second of song.ogg

  const $ = (id) => document.getElementById(id);
  const canvas = $('scene');
  const context = canvas.getContext('2d', { alpha: false });

  // --- settings: stored in the browser, overridden by the address --------

  const store = {
    get(key) {
      try { return window.localStorage.getItem(key); } catch (e) { return null; }
    },
    set(key, value) {
      try { window.localStorage.setItem(key, value); } catch (e) { /* not kept */ }
    },
  };

  // A whole number from text: the value brought into min..max and, when it
  // had to be changed, a line saying so; `name` says where a value came
  // from.
  function parseWhole(text, name, fallback, min, max) {
    if (!/^\s*[+-]?\d+\s*$/.test(text)) {
      return { value: fallback, note: `${name(text)} is not a whole number: using ${fallback}.` };
    }
    const n = parseInt(text, 10);
    if (n < min || n > max) {
      const value = n < min ? min : max;
      return { value, note: `${name(n)} is outside ${min}\u2013${max}: using ${value}.` };
    }
    return { value: n, note: '' };
  }
  const parseObjects = (text, name, fallback) => parseWhole(text, name, fallback, OBJECTS_MIN, OBJECTS_MAX);
  const parseVolume = (text, name, fallback) => parseWhole(text, name, fallback, 0, VOLUME_MAX);

  function parseMusic(text, name, fallback) {
    const t = text.trim().toLowerCase();
    if (['1', 'on', 'true', 'yes'].includes(t)) return { value: true, note: '' };
    if (['0', 'off', 'false', 'no'].includes(t)) return { value: false, note: '' };
    return { value: fallback, note: `${name(text)} is neither on nor off: music ${fallback ? 'on' : 'off'}.` };
  }

  function readSettings() {
    const notes = [];
    let objects = OBJECTS_DEFAULT;
    let music = true;
    let volume = VOLUME_MAX;
    const take = (parsed) => {
      if (parsed.note) notes.push(parsed.note);
      return parsed.value;
    };
    const storedObjects = store.get('mipo.objects');
    if (storedObjects !== null) objects = take(parseObjects(storedObjects, (v) => `The stored number of objects (${v})`, objects));
    const storedMusic = store.get('mipo.music');
    if (storedMusic !== null) music = take(parseMusic(storedMusic, (v) => `The stored music setting (${v})`, music));
    const storedVolume = store.get('mipo.volume');
    if (storedVolume !== null) volume = take(parseVolume(storedVolume, (v) => `The stored volume (${v})`, volume));
    const query = new URLSearchParams(window.location.search);
    if (query.has('objects')) objects = take(parseObjects(query.get('objects'), (v) => `objects=${v} in the address`, objects));
    if (query.has('music')) music = take(parseMusic(query.get('music'), (v) => `music=${v} in the address`, music));
    if (query.has('volume')) volume = take(parseVolume(query.get('volume'), (v) => `volume=${v} in the address`, volume));
    return { objects, music, volume, notes };
  }

  const settings = readSettings();

  // --- the module and the canvas -------------------------------------------

  const mipo = {};
  MipoModule(mipo);
  const memory = mipo.asm.memory;

  let width = 0;
  let height = 0;
  let laidOutDpi = 96;
  let image = null; // the module's RGBA pixels as the canvas's image data
  let framesDrawn = 0;
  let pixelsPut = 0;
  let firstFrameMs = null;

  // The screen's dots per inch as the module's whole-pixel rule takes it.
  const screenDpi = () => Math.round((window.devicePixelRatio || 1) * 96);

  function layOut(deviceWidth, deviceHeight) {
    width = Math.max(1, deviceWidth);
    height = Math.max(1, deviceHeight);
    laidOutDpi = screenDpi();
    if (!mipo._mipo_start(width, height, laidOutDpi, settings.objects)) {
      throw new Error('the art of the page cannot be read');
    }
    canvas.width = width;
    canvas.height = height;
    // Laying out may have grown the module's memory: look at it afresh.
    image = new ImageData(new Uint8ClampedArray(memory.buffer, mipo._mipo_rgba(), width * height * 4),
                          width, height);
  }

  // Puts the rectangles the module just listed into the canvas.
  function put(count) {
    const rects = new Int32Array(memory.buffer, mipo._mipo_rects(), count * 4);
    for (let i = 0; i < count; i++) {
      const left = rects[4 * i], top = rects[4 * i + 1];
      const w = rects[4 * i + 2] - left, h = rects[4 * i + 3] - top;
      context.putImageData(image, 0, 0, left, top, w, h);
      pixelsPut += w * h;
    }
  }

  function drawn(count) {
    put(count);
    framesDrawn++;
    if (firstFrameMs === null) firstFrameMs = performance.now();
  }

  // The canvas's size in device pixels, from its size in CSS pixels; the
  // resize observer below corrects it where the browser rounds otherwise.
  function deviceSize() {
    const box = canvas.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    return [Math.round(box.width * ratio), Math.round(box.height * ratio)];
  }

  // --- the frame schedule ---------------------------------------------------

  let animation = 0;
  let running = false;
  let frozen = false; // a test froze the picture (renderFrame)

  function onAnimationFrame(now) {
    animation = window.requestAnimationFrame(onAnimationFrame);
    const count = mipo._mipo_tick(now);
    if (count >= 0) drawn(count);
  }

  function start() {
    if (running || frozen || document.hidden) return;
    running = true;
    mipo._mipo_restart_clock(performance.now());
    // The first frame at once: it is due.
    onAnimationFrame(performance.now());
  }

  function stop() {
    if (!running) return;
    running = false;
    window.cancelAnimationFrame(animation);
  }

  // A new size or number of objects: the scene starts afresh.
  function restartScene(size) {
    stop();
    layOut(size[0], size[1]);
    start();
  }

  layOut(...deviceSize());
  start();

  // The browser knows the canvas's exact device pixels once it has laid it
  // out (at fractional ratios the rounding above may be off by one); it
  // also calls this when the window or the ratio changes.
  if (typeof ResizeObserver === 'function') {
    new ResizeObserver((entries) => {
      const entry = entries[entries.length - 1];
      let size;
      if (entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize.length) {
        const box = entry.devicePixelContentBoxSize[0];
        size = [box.inlineSize, box.blockSize];
      } else {
        size = deviceSize();
      }
      if (size[0] !== width || size[1] !== height || screenDpi() !== laidOutDpi) {
        restartScene(size);
      }
    }).observe(canvas);
  } else {
    window.addEventListener('resize', () => restartScene(deviceSize()));
  }

  // --- music ----------------------------------------------------------------

  const music = {
    wanted: settings.music,
    allowed: false, // the page had its first click or key press
    context: null,
    analyser: null,
    gain: null, // the volume
    buffer: null, // the decoded song
    bytes: null,
    starting: null,
    failure: null, // why the last start made no sound; the next click tries again
  };

  // The song's bytes, fetched once; a failed fetch is forgotten, so that
  // the next start asks again.
  function fetchSong() {
    if (!music.bytes) {
      music.bytes = fetch('song.ogg').then((r) => {
        if (!r.ok) throw new Error(`song.ogg: ${r.status} ${r.statusText}`.trim());
        return r.arrayBuffer();
      });
      music.bytes.catch(() => { music.bytes = null; });
    }
    return music.bytes;
  }

  // No sound this time: the reason is shown, and nothing of the failed
  // start is kept (the next click builds it all again). The picture goes on.
  function musicFailed(ctx, e) {
    const reason = (e && e.message) || String(e);
    console.warn('Mipomipo: no sound:', reason);
    if (ctx && music.context === ctx) {
      music.context = null;
      music.analyser = null;
      music.gain = null;
      music.buffer = null;
      ctx.close().catch(() => {});
    }
    music.failure = reason;
    showMusic();
  }

  // Builds the sound once: the song decoded, looping over its whole length
  // (it was rendered as one loop with its tail folded into its start).
  function startMusic() {
    if (music.context) {
      if (music.context.state !== 'running' && !document.hidden) music.context.resume();
      return;
    }
    music.failure = null;
    const Context = window.AudioContext || window.webkitAudioContext;
    let ctx;
    try {
      if (!Context) throw new Error('this browser has no Web Audio');
      // The song's own rate: the loop stays whole samples, and the browser
      // converts the one continuous stream to the device's rate.
      ctx = new Context({ sampleRate: SONG_RATE, latencyHint: 'playback' });
    } catch (e) {
      musicFailed(null, e);
      return;
    }
    music.context = ctx;
    music.analyser = ctx.createAnalyser();
    music.analyser.fftSize = 2048;
    music.analyser.connect(ctx.destination);
    // The volume before the analyser: what it sees is what is heard.
    music.gain = ctx.createGain();
    music.gain.gain.value = settings.volume / VOLUME_MAX;
    music.gain.connect(music.analyser);
    music.starting = fetchSong()
      .then((bytes) => ctx.decodeAudioData(bytes.slice(0)))
      .then((buffer) => {
        const source = ctx.createBufferSource();
        source.buffer = buffer;
        music.buffer = buffer;
        source.loop = true;
        source.connect(music.gain);
        source.start();
        // Switched off or hidden while the song was being read.
        if (!music.wanted || document.hidden) ctx.suspend();
      })
      .catch((e) => musicFailed(ctx, e));
  }

  function pauseMusic() {
    if (music.context && music.context.state === 'running') music.context.suspend();
  }

  function showMusic() {
    const button = $('music');
    const waiting = music.wanted && !music.allowed;
    const failed = music.wanted && music.allowed && music.failure !== null;
    button.textContent = waiting ? '\u266a click for music'
      : failed ? '\u266a no sound' : music.wanted ? '\u266a Music: on' : '\u266a Music: off';
    button.title = failed ? `No sound: ${music.failure}. Click to try again.` : '';
    button.classList.toggle('waiting', waiting);
    button.setAttribute('aria-pressed', String(music.wanted));
    $('music-on').checked = music.wanted;
  }

  function setMusic(on) {
    music.wanted = on;
    store.set('mipo.music', on ? '1' : '0');
    if (on && music.allowed) startMusic();
    if (!on) pauseMusic();
    showMusic();
  }

  // The first click or key press anywhere: browsers play sound only after
  // one. When it falls on the music switch, that click only lets the music
  // start.
  let switchClickStarts = false;
  function onGesture(event) {
    if (music.allowed) return;
    music.allowed = true;
    switchClickStarts = music.wanted && event.target === $('music');
    if (music.wanted) startMusic();
    showMusic();
    updateIdle();
  }
  window.addEventListener('pointerdown', onGesture, true);
  window.addEventListener('keydown', onGesture, true);

  $('music').addEventListener('click', () => {
    if (switchClickStarts) {
      switchClickStarts = false;
      return;
    }
    // After a start that made no sound, a click tries again.
    if (music.wanted && music.failure !== null) {
      startMusic();
      showMusic();
      return;
    }
    setMusic(!music.wanted);
  });

  // --- hidden tab: no frames, no sound ---------------------------------------

  // The last time the page was hidden, for its tests.
  let lastHidden = null;
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) {
      stop();
      pauseMusic();
      lastHidden = { hiddenAt: performance.now(), framesAtHide: framesDrawn, shownAt: null };
    } else {
      if (lastHidden) {
        lastHidden.framesWhileHidden = framesDrawn - lastHidden.framesAtHide;
        lastHidden.audioWhileHidden = music.context ? music.context.state : 'none';
        lastHidden.shownAt = performance.now();
      }
      start();
      if (music.wanted && music.allowed) startMusic();
    }
  });

  // --- full screen -----------------------------------------------------------

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch((e) => console.warn('Mipomipo: full screen:', e.message));
    }
  }
  $('fullscreen').addEventListener('click', toggleFullScreen);
  window.addEventListener('keydown', (event) => {
    if (event.target instanceof HTMLInputElement) return;
    if ((event.key === 'f' || event.key === 'F') && !event.ctrlKey && !event.metaKey && !event.altKey) {
      event.preventDefault();
      toggleFullScreen();
    }
  });

  // --- the settings panel ----------------------------------------------------

  const panel = $('settings');
  const objectsInput = $('objects');
  objectsInput.value = String(settings.objects);
  $('note').textContent = settings.notes.join(' ');

  function setObjects(text) {
    const parsed = parseObjects(text, (v) => `${v}`, settings.objects);
    $('note').textContent = parsed.note;
    objectsInput.value = String(parsed.value);
    store.set('mipo.objects', String(parsed.value));
    if (parsed.value !== settings.objects) {
      settings.objects = parsed.value;
      restartScene([width, height]);
    }
  }
  objectsInput.addEventListener('change', () => setObjects(objectsInput.value));

  // The slider sets the volume as it moves (a linear factor: half way is
  // half the amplitude).
  const volumeInput = $('volume');
  function showVolume() {
    volumeInput.value = String(settings.volume);
    $('volume-value').textContent = String(settings.volume);
  }
  volumeInput.addEventListener('input', () => {
    settings.volume = parseVolume(volumeInput.value, (v) => `${v}`, settings.volume).value;
    store.set('mipo.volume', String(settings.volume));
    if (music.gain) music.gain.gain.value = settings.volume / VOLUME_MAX;
    showVolume();
  });
  showVolume();
  $('music-on').addEventListener('change', () => setMusic($('music-on').checked));
  $('settings-open').addEventListener('click', () => { panel.hidden = !panel.hidden; updateIdle(); });
  $('settings-close').addEventListener('click', () => { panel.hidden = true; updateIdle(); });
  // A value from the address or the store that had to be changed: say so.
  if (settings.notes.length) panel.hidden = false;
  showMusic();

  // --- the controls fade while nobody moves -----------------------------------

  let idleTimer = 0;
  function updateIdle() {
    document.body.classList.remove('idle');
    window.clearTimeout(idleTimer);
    // They stay while they ask for something: the first click, an open panel.
    if ((music.wanted && !music.allowed) || !panel.hidden) return;
    idleTimer = window.setTimeout(() => document.body.classList.add('idle'), IDLE_MS);
  }
  window.addEventListener('pointermove', updateIdle);
  updateIdle();

  // --- what the page's tests look at ------------------------------------------

  window.mipoPage = {
    get framesDrawn() { return framesDrawn; },
    get pixelsPut() { return pixelsPut; },
    get firstFrameMs() { return firstFrameMs; },
    get scriptStartMs() { return scriptStartMs; },
    get running() { return running; },
    get width() { return width; },
    get height() { return height; },
    get scale() { return mipo._mipo_scale(); },
    get sceneWidth() { return mipo._mipo_scene_width(); },
    get sceneHeight() { return mipo._mipo_scene_height(); },
    get objects() { return settings.objects; },
    get musicWanted() { return music.wanted; },
    get volume() { return settings.volume; },
    // The audio graph's volume factor, null before the music is built.
    get gain() { return music.gain ? music.gain.gain.value : null; },
    get lastHidden() { return lastHidden; },
    // The decoded song: its length and rate.
    get song() { return music.buffer ? [music.buffer.length, music.buffer.sampleRate] : null; },
    get audioState() { return music.context ? music.context.state : 'none'; },
    // Why the last start made no sound, or null.
    get musicFailure() { return music.failure; },
    // The loudest sample the music sent out in the last analysis window.
    audioPeak() {
      if (!music.analyser) return 0;
      const samples = new Float32Array(music.analyser.fftSize);
      music.analyser.getFloatTimeDomainData(samples);
      return samples.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
    },
    // Stops the animation and shows frame n of a scene started afresh, drawn
    // frame by frame through the changed rectangles as the animation does.
    renderFrame(n) {
      frozen = true;
      stop();
      layOut(width, height);
      for (let i = 0; i < n; i++) drawn(mipo._mipo_frame());
    },
    // The canvas's pixels, RGBA, as base64.
    canvasPixels() {
      const bytes = context.getImageData(0, 0, width, height).data;
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) {
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      }
      return window.btoa(text);
    },
  };
})();
