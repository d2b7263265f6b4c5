// The page around the game: loads the game with its data, the music synthesizer with its
// soundfont and the saved files, then runs the game's loop on animation frames, and joins
// the canvas, the keys, the pads and Web Audio to it.
//
// index.html?test exposes window.zebunTest for the browser test; with &capture=N,M the
// pictures of those frames are kept; with &replay the game waits for a replay script; with
// &nomusic no synthesizer is loaded (to measure without it).
(function () {
  'use strict';

  const SCREEN_WIDTH = 640;
  const SCREEN_HEIGHT = 480;
  const MIXER_RATE = 44100;
  const AUDIO_BUFFER = 2048;  // frames per audio callback: about 46 ms
  const SAVE_DIR = '/save';
  const GAME_DIR = '/game';
  const SYNTH_GAIN = 0.2;  // FluidSynth's own default, as in the native build

  const params = new URLSearchParams(location.search);
  const testMode = params.has('test');
  const replayMode = testMode && params.has('replay');
  // For measurements: no music synthesizer at all.
  const noMusic = testMode && params.has('nomusic');
  const captureFrames = new Set((params.get('capture') || '').split(',')
    .filter((s) => /^\d+$/.test(s)).map(Number));

  const canvas = document.getElementById('screen');
  const context2d = canvas.getContext('2d', { alpha: false });
  let image = context2d.createImageData(SCREEN_WIDTH, SCREEN_HEIGHT);
  const statusLine = document.getElementById('status');

  let game = null;  // the Emscripten module once it runs
  let synth = null;
  let synthOk = false;
  let ended = false;

  // What the test reads.
  const test = {
    captures: {},
    traceLines: [],
    saves: 0,  // completed writes to the browser's storage
    presents: 0,
    presentTimes: [],  // the page's clock at each present, the first 20,000
    audio: { wanted: false, started: false, state: 'none', mixedFrames: 0, heard: false },
  };

  function setStatus(text) {
    statusLine.textContent = text;
  }

  // --- Music: FluidSynth for the web, its soundfont loaded before the title starts.

  async function loadSynth() {
    try {
      if (typeof JSSynth === 'undefined') throw new Error('js-synthesizer is missing');
      await JSSynth.waitForReady();
      const s = new JSSynth.Synthesizer();
      s.init(MIXER_RATE, { initialGain: SYNTH_GAIN });
      const response = await fetch('soundfont.sf2');
      if (!response.ok) throw new Error('soundfont.sf2: ' + response.status);
      const bytes = await response.arrayBuffer();
      // Loading goes through file calls this build only stubs, each of which complains.
      JSSynth.disableLogging(JSSynth.LogLevel.Error);
      try {
        await s.loadSFont(bytes);
      } finally {
        // From then on warnings and errors are said, information and debug chatter is not.
        JSSynth.restoreLogging();
        JSSynth.disableLogging(JSSynth.LogLevel.Info);
      }
      synth = s;
      synthOk = true;
    } catch (e) {
      console.warn('zebun: no General MIDI synthesizer (' + e.message + '): music is silent');
    }
  }

  // --- Sound: Web Audio, started by the first key press (browsers allow it only then).

  let audio = null;

  function startAudio() {
    if (!test.audio.wanted || audio !== null || ended) return;
    const Context = window.AudioContext || window.webkitAudioContext;
    let ctx;
    try {
      ctx = new Context({ sampleRate: MIXER_RATE, latencyHint: 'interactive' });
    } catch (e) {
      ctx = new Context();
    }
    const node = ctx.createScriptProcessor(AUDIO_BUFFER, 0, 2);
    // A context that will not run at the mixer's rate gets the nearest sample.
    const step = MIXER_RATE / ctx.sampleRate;
    let phase = 0;
    let lastLeft = 0;
    let lastRight = 0;
    node.onaudioprocess = (event) => {
      const out = event.outputBuffer;
      const left = out.getChannelData(0);
      const right = out.getChannelData(1);
      const n = out.length;
      if (game === null || ended) {
        left.fill(0);
        right.fill(0);
        return;
      }
      const frames = step === 1 ? n : Math.floor(phase + (n - 1) * step) + 1;
      const ptr = game._WebMix(frames) >> 2;
      const mixedLeft = game.HEAPF32.subarray(ptr, ptr + frames);
      const mixedRight = game.HEAPF32.subarray(ptr + frames, ptr + 2 * frames);
      if (step === 1) {
        left.set(mixedLeft);
        right.set(mixedRight);
      } else {
        for (let i = 0; i < n; i++) {
          const k = Math.floor(phase + i * step);
          left[i] = k < 0 ? lastLeft : mixedLeft[k];
          right[i] = k < 0 ? lastRight : mixedRight[k];
        }
        phase = phase + n * step - frames;
        lastLeft = mixedLeft[frames - 1];
        lastRight = mixedRight[frames - 1];
      }
      for (let i = 0; i < n && !test.audio.heard; i++) {
        test.audio.heard = left[i] !== 0 || right[i] !== 0;
      }
      test.audio.mixedFrames += frames;
    };
    node.connect(ctx.destination);
    audio = { ctx, node };
    test.audio.started = true;
    const update = () => { test.audio.state = ctx.state; };
    ctx.onstatechange = update;
    ctx.resume().then(update, () => {});
    update();
  }

  function stopAudio() {
    if (audio === null) return;
    audio.node.disconnect();
    audio.node.onaudioprocess = null;
    audio.ctx.close().catch(() => {});
    test.audio.state = 'closed';
    audio = null;
  }

  // --- Files: the working folder comes with the page; what the game writes is copied into
  // the browser's storage (IndexedDB) and put back at the next visit.

  let saveWanted = false;
  let saving = false;
  let keeping = false;

  function syncfs(populate) {
    return new Promise((resolve, reject) => {
      game.FS.syncfs(populate, (err) => (err ? reject(err) : resolve()));
    });
  }

  function flushSaves() {
    if (!saveWanted || saving) return;
    saveWanted = false;
    saving = true;
    game.FS.syncfs(false, (err) => {
      saving = false;
      if (err) {
        console.warn('zebun: the browser did not store the saved files: ' + err);
      } else {
        test.saves++;
      }
      flushSaves();
    });
  }

  // Only plain names at the top of the working folder: scores, settings, table caches.
  function keptName(name) {
    return /^[^/]+$/.test(name) && name !== '.' && name !== '..';
  }

  function fileWritten(path) {
    if (!keeping || !keptName(path)) return;
    try {
      game.FS.writeFile(SAVE_DIR + '/' + path, game.FS.readFile(GAME_DIR + '/' + path));
    } catch (e) {
      console.warn('zebun: ' + path + ' could not be kept: ' + e);
      return;
    }
    saveWanted = true;
    flushSaves();
  }

  async function openSaves(restore) {
    const FS = game.FS;
    FS.mkdir(SAVE_DIR);
    FS.mount(FS.filesystems.IDBFS, {}, SAVE_DIR);
    try {
      await syncfs(true);
    } catch (e) {
      console.warn('zebun: no browser storage (' + e + '): scores last until the page closes');
      return false;
    }
    if (!restore) return true;
    for (const name of FS.readdir(SAVE_DIR)) {
      if (!keptName(name)) continue;
      const from = SAVE_DIR + '/' + name;
      if (!FS.isFile(FS.stat(from).mode)) continue;
      FS.writeFile(GAME_DIR + '/' + name, FS.readFile(from));
    }
    return true;
  }

  // --- Picture: the palette-converted frame on the canvas, whole multiples of its pixels.

  function present(bytes) {
    image.data.set(bytes);
    context2d.putImageData(image, 0, 0);
    if (testMode && test.presents < 20000) test.presentTimes.push(performance.now());
    test.presents++;
  }

  function fitCanvas() {
    const full = document.fullscreenElement != null;
    const ratio = window.devicePixelRatio || 1;
    const width = full ? window.screen.width : window.innerWidth;
    const height = full ? window.screen.height : window.innerHeight;
    const scale = Math.max(1, Math.floor(Math.min(width * ratio / SCREEN_WIDTH,
                                                  height * ratio / SCREEN_HEIGHT)));
    canvas.style.width = (SCREEN_WIDTH * scale / ratio) + 'px';
    canvas.style.height = (SCREEN_HEIGHT * scale / ratio) + 'px';
  }

  function toggleFullscreen() {
    const stage = document.getElementById('stage');
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (stage.requestFullscreen) {
      stage.requestFullscreen().catch(() => {});
    }
  }

  function rgbBase64(rgba) {
    const rgb = new Uint8Array(SCREEN_WIDTH * SCREEN_HEIGHT * 3);
    for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
      rgb[j] = rgba[i];
      rgb[j + 1] = rgba[i + 1];
      rgb[j + 2] = rgba[i + 2];
    }
    let text = '';
    for (let i = 0; i < rgb.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }

  // The test sees what the canvas shows, read back from it.
  function frameDone(frame) {
    if (!captureFrames.has(frame)) return;
    test.captures[frame] = rgbBase64(
      context2d.getImageData(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT).data);
  }

  // --- Keys, pads and the page's focus.

  const keyTable = new Map();
  let focused = true;
  let active = false;

  function pageActive() {
    return document.visibilityState === 'visible' && focused;
  }

  function updateActive() {
    const now = pageActive();
    if (now === active || game === null || replayMode) return;
    active = now;
    if (!now) game._WebClearKeys();
    game._WebSetActive(now ? 1 : 0);
  }

  function onKey(event, down) {
    if (game === null || replayMode) return;
    if (down) startAudio();
    const enter = event.code === 'Enter' || event.code === 'NumpadEnter';
    if (down && enter && event.altKey) {
      if (!event.repeat) toggleFullscreen();
      game._WebSuppressReturn();
      event.preventDefault();
      return;
    }
    const dik = keyTable.get(event.code);
    if (dik === undefined) return;
    // The page does not scroll under the game; the browser keeps its own shortcuts.
    if (!event.ctrlKey && !event.metaKey && !/^F\d+$/.test(event.code)) event.preventDefault();
    if (down && event.repeat) return;
    game._WebKey(dik, down ? 1 : 0);
  }

  function stickAxis(value) {
    const v = Math.round((Number(value) || 0) * 32767);
    return Math.max(-32768, Math.min(32767, v));
  }

  // The first pad attached: attached, standard layout, axis count, two axes, button count,
  // then the buttons.
  function readPad(words) {
    const pads = navigator.getGamepads ? navigator.getGamepads() : [];
    for (const pad of pads) {
      if (!pad || !pad.connected) continue;
      const buttons = Math.min(pad.buttons.length, words.length - 6);
      words[0] = 1;
      words[1] = pad.mapping === 'standard' ? 1 : 0;
      words[2] = pad.axes.length;
      words[3] = stickAxis(pad.axes[0]);
      words[4] = stickAxis(pad.axes[1]);
      words[5] = buttons;
      for (let b = 0; b < buttons; b++) words[6 + b] = pad.buttons[b].pressed ? 1 : 0;
      return 1;
    }
    return 0;
  }

  function messageBox(caption, text) {
    console.error(caption + ': ' + text);
    document.getElementById('message-caption').textContent = caption;
    document.getElementById('message-text').textContent = text;
    document.getElementById('message').hidden = false;
  }

  // --- The game's side (Module.page).

  const page = {
    present,
    frameDone,
    messageBox,
    readPad,
    fileWritten,
    isActive: () => replayMode || pageActive(),
    setCursorVisible: (visible) => { canvas.style.cursor = visible ? '' : 'none'; },
    audioAvailable: () => {
      if (!(window.AudioContext || window.webkitAudioContext)) return 0;
      test.audio.wanted = true;
      return 1;
    },
    audioClose: stopAudio,
    trace: (line) => { test.traceLines.push(line); },
    synthReady: () => synthOk,
    synthStart: (bytes, loop) => {
      synth.resetPlayer();
      synth.addSMFDataToPlayer(bytes.buffer).catch(() => {});
      synth.setPlayerLoop(loop ? -1 : 1);
      synth.playPlayer().catch(() => {});
    },
    synthStop: () => {
      synth.closePlayer();
      // No program, controller or reverb tail left for the next song, then every voice cut.
      synth.midiSystemReset();
      synth.midiAllSoundsOff(-1);
    },
    synthRender: (left, right) => { synth.render([left, right]); },
  };

  function gameOver() {
    if (ended) return;
    ended = true;
    stopAudio();
    flushSaves();
    test.exitCode = game._WebExitCode();
    setStatus('The game has ended. Reload the page to play again.');
  }

  // The loop: a pass on every animation frame, and one more when a frame falls due between
  // two of them; the game itself runs a frame at most every 20 ms and never two to catch up.
  // No animation frames come while the page is hidden.
  function runLoop() {
    let timer = 0;
    const pass = () => {
      if (timer !== 0) {
        clearTimeout(timer);
        timer = 0;
      }
      if (ended) return false;
      const wait = game._WebStep();
      if (wait < 0) {
        gameOver();
        return false;
      }
      if (wait > 0) timer = setTimeout(pass, wait);
      return true;
    };
    const onAnimationFrame = () => {
      if (pass()) requestAnimationFrame(onAnimationFrame);
    };
    requestAnimationFrame(onAnimationFrame);
  }

  function withString(text, use) {
    const size = game.lengthBytesUTF8(text) + 1;
    const ptr = game._malloc(size);
    try {
      game.stringToUTF8(text, ptr, size);
      return use(ptr);
    } finally {
      game._free(ptr);
    }
  }

  // A replay, as fast as it runs; yields to the page between slices so it stays alive.
  async function replay(options) {
    if (game === null || !replayMode || test.replayed) throw new Error('no replay here');
    test.replayed = true;
    for (const f of options.capture || []) captureFrames.add(f);
    if (options.keep) keeping = await openSaves(false);
    game.FS.chdir(GAME_DIR);
    const started = withString(options.script, (ptr) =>
      game._WebStartReplay(ptr, options.time || 0, keeping ? 1 : 0, options.trace ? 1 : 0));
    let busy = 0;
    if (started) {
      const slice = options.slice || 50;
      for (;;) {
        const t0 = performance.now();
        const more = game._WebRunReplay(slice);
        busy += performance.now() - t0;
        if (!more) break;
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
    }
    gameOver();
    return { started: !!started, exitCode: test.exitCode, frames: game._WebProbe(3),
             busyMs: busy };
  }

  async function boot() {
    const synthLoaded = noMusic ? Promise.resolve() : loadSynth();
    game = await createZebun({
      page,
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
      setStatus: (text) => {
        const m = /\((\d+)\/(\d+)\)/.exec(text || '');
        if (m) setStatus('Loading… ' + Math.floor(100 * m[1] / Math.max(1, m[2])) + ' %');
      },
    });
    for (let i = 0; ; i++) {
      const code = game._WebKeyCode(i);
      if (code === 0) break;
      keyTable.set(game.UTF8ToString(code), game._WebKeyDik(i));
    }
    await synthLoaded;
    setStatus('');
    if (replayMode) return;

    keeping = await openSaves(true);
    game.FS.chdir(GAME_DIR);
    active = pageActive();
    if (game._WebStartLive(keeping ? 1 : 0)) {
      runLoop();
    } else {
      gameOver();
    }
  }

  window.addEventListener('keydown', (e) => onKey(e, true));
  window.addEventListener('keyup', (e) => onKey(e, false));
  window.addEventListener('mousedown', startAudio);
  window.addEventListener('touchstart', startAudio);
  window.addEventListener('blur', () => { focused = false; updateActive(); });
  window.addEventListener('focus', () => { focused = true; updateActive(); });
  document.addEventListener('visibilitychange', () => {
    updateActive();
    if (game !== null) flushSaves();
  });
  window.addEventListener('resize', fitCanvas);
  document.addEventListener('fullscreenchange', fitCanvas);
  document.getElementById('fullscreen').addEventListener('click', () => {
    toggleFullscreen();
    // Keys go to the game again, not to the button.
    canvas.focus();
  });
  document.getElementById('message-ok').addEventListener('click', () => {
    document.getElementById('message').hidden = true;
  });
  // A canvas whose pixels the browser dropped is drawn again by the game's restore path.
  canvas.addEventListener('contextrestored', () => {
    image = context2d.createImageData(SCREEN_WIDTH, SCREEN_HEIGHT);
    if (game !== null) game._WebDisplayLost();
  });
  fitCanvas();

  const booted = boot().catch((e) => {
    console.error('zebun: the game could not start: ' + (e && e.message ? e.message : e));
    setStatus('The game could not start in this browser.');
    throw e;
  });

  if (testMode) {
    window.zebunTest = {
      test,
      booted: () => booted.then(() => true),
      probe: (what) => (game === null ? -1 : game._WebProbe(what)),
      replay,
    };
  }
})();
