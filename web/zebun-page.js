// The page around the game: loads the game, its data, the music synthesizer and its soundfont
// behind one progress bar, restores the saved files, then runs the game's loop on timers as
// its frames fall due, and joins the canvas, the keys, the pads, the touch controls and Web
// Audio to it.
//
// index.html?test exposes window.zebunTest for the browser test; with &capture=N,M the
// pictures of those frames are kept; with &replay the game waits for a replay script; with
// &nomusic no synthesizer is loaded. ?picture=gl, css or enlarged chooses another path for the
// picture.
(function () {
  'use strict';

  const SCREEN_WIDTH = 640;
  const SCREEN_HEIGHT = 480;
  const MIXER_RATE = 44100;
  const AUDIO_BUFFER = 2048;  // frames per audio callback: about 46 ms
  const SAVE_DIR = '/save';
  const GAME_DIR = '/game';
  // As the native game's synth: FluidSynth's own gain, at most 64 voices, linear
  // interpolation (the 4th-order default and 256 voices cost twice as much).
  const SYNTH_GAIN = 0.2;
  const SYNTH_VOICES = 64;
  const SYNTH_LINEAR = 1;
  // Whole-number scales until they leave more than this share of the height unused.
  const UNUSED_HEIGHT_PERCENT = 15;
  const SCALE_MAX = 16;

  const params = new URLSearchParams(location.search);
  const testMode = params.has('test');
  const replayMode = testMode && params.has('replay');
  // For measurements: no music synthesizer at all.
  const noMusic = testMode && params.has('nomusic');
  // For tests and measurements: 'gl' draws through WebGL, 'css' the 640 x 480 canvas scaled by
  // the browser, 'enlarged' the smooth fill as a whole-number enlargement the browser shrinks.
  // Without it the picture goes through the 2D canvas, the smooth fill drawn by the game: where
  // WebGL runs in software (no GPU) it costs Chromium three times as much.
  const pictureMode = params.get('picture');
  const captureFrames = new Set((params.get('capture') || '').split(',')
    .filter((s) => /^\d+$/.test(s)).map(Number));

  // What the page fetches, in the order the scripts run; files.json (written with the page)
  // gives their sizes so that the bar knows the whole before the first byte.
  const FILES = [
    { name: 'libfluidsynth.js', music: true, script: true },
    { name: 'js-synthesizer.min.js', music: true, script: true },
    { name: 'zebun.js', script: true },
    { name: 'zebun.wasm' },
    { name: 'zebun.data' },
    { name: 'soundfont.sf2', music: true, optional: true },
  ].filter((f) => !noMusic || !f.music);

  const stage = document.getElementById('stage');
  const canvas = document.getElementById('screen');
  // An OffscreenCanvas of this thread where the browser has one, as the fill's canvas below.
  const screenSurface = canvas.transferControlToOffscreen ? canvas.transferControlToOffscreen() :
    canvas;
  const context2d = screenSurface.getContext('2d', { alpha: false });
  // The game's own frame buffer seen as an image: no copy a frame. Made again when the
  // game's memory grows (the old view is then empty) or another run of it starts.
  let image = null;
  // A whole-number enlargement that the browser then shrinks smoothly to the picture's size.
  const smoothCanvas = document.getElementById('smooth');
  // Its pixels as an OffscreenCanvas of this thread where the browser has one: it hands each
  // picture to the compositor itself, not through a commit of the page's layers, which costs
  // Chromium a few points of a core less at 50 pictures a second.
  const smoothSurface = smoothCanvas.transferControlToOffscreen ?
    smoothCanvas.transferControlToOffscreen() : smoothCanvas;
  const smoothContext = smoothSurface.getContext('2d', { alpha: false });
  let smoothScale = 0;  // 0: not in use

  let game = null;  // the Emscripten module once it runs
  let loaded = null;  // the fetched files by name
  let synth = null;
  let synthOk = false;
  let ended = false;

  // What the test reads.
  const test = {
    captures: {},
    traceLines: [],
    saves: 0,  // completed writes to the browser's storage
    presents: 0,
    runs: 0,  // games started in this page (a second after "Play again")
    loading: { done: 0, total: 0 },  // bytes, as the bar last showed them
    audio: { wanted: false, started: false, state: 'none', mixedFrames: 0, heard: false },
  };

  // --- Loading: every file behind one bar.

  function megabytes(bytes) {
    return (bytes / 1e6).toFixed(1) + ' MB';
  }

  function showProgress(done, total) {
    test.loading = { done, total };
    const share = total > 0 ? Math.min(1, done / total) : 0;
    document.getElementById('bar-fill').style.width = (100 * share).toFixed(1) + '%';
    document.getElementById('bar').setAttribute('aria-valuenow', String(Math.floor(100 * share)));
    document.getElementById('loading-text').textContent = total > 0 ?
      'Loading ' + megabytes(total) + '… ' + Math.floor(100 * share) + ' %' : 'Loading…';
  }

  function showLoadingText(text) {
    document.getElementById('loading-text').textContent = text;
  }

  async function fileSizes() {
    try {
      const response = await fetch('files.json');
      if (!response.ok) return {};
      const sizes = await response.json();
      return sizes && typeof sizes === 'object' ? sizes : {};
    } catch (e) {
      return {};
    }
  }

  // Every file at once; resolves with their bytes by name (null for a missing optional one).
  async function fetchAll() {
    const sizes = await fileSizes();
    const got = new Map();
    const expected = new Map();
    const update = () => {
      let done = 0;
      let total = 0;
      for (const f of FILES) {
        done += got.get(f.name) || 0;
        total += expected.get(f.name) || 0;
      }
      showProgress(done, total);
    };
    for (const f of FILES) {
      if (Number.isFinite(sizes[f.name])) expected.set(f.name, sizes[f.name]);
    }
    update();
    const one = async (f) => {
      const response = await fetch(f.name);
      if (!response.ok) {
        if (f.optional) {
          expected.delete(f.name);
          update();
          return null;
        }
        throw new Error(f.name + ': ' + response.status);
      }
      if (!expected.has(f.name)) {
        const length = Number(response.headers.get('Content-Length'));
        if (length > 0 && !response.headers.get('Content-Encoding')) expected.set(f.name, length);
      }
      if (!response.body || !response.body.getReader) {
        const bytes = await response.arrayBuffer();
        got.set(f.name, bytes.byteLength);
        update();
        return bytes;
      }
      const reader = response.body.getReader();
      const parts = [];
      let size = 0;
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        parts.push(value);
        size += value.length;
        got.set(f.name, size);
        update();
      }
      const bytes = new Uint8Array(size);
      let at = 0;
      for (const part of parts) {
        bytes.set(part, at);
        at += part.length;
      }
      return bytes.buffer;
    };
    const all = await Promise.all(FILES.map(one));
    const out = {};
    FILES.forEach((f, i) => { out[f.name] = all[i]; });
    return out;
  }

  function runScript(name, bytes) {
    return new Promise((resolve, reject) => {
      const url = URL.createObjectURL(new Blob([bytes], { type: 'text/javascript' }));
      const script = document.createElement('script');
      script.src = url;
      script.onload = () => {
        URL.revokeObjectURL(url);
        resolve();
      };
      script.onerror = () => reject(new Error(name + ' did not run'));
      document.head.appendChild(script);
    });
  }

  // --- Music: FluidSynth for the web, its soundfont loaded before the title starts.

  async function loadSynth(soundfont) {
    try {
      if (typeof JSSynth === 'undefined') throw new Error('js-synthesizer is missing');
      if (!soundfont) throw new Error('no soundfont.sf2');
      await JSSynth.waitForReady();
      const s = new JSSynth.Synthesizer();
      s.init(MIXER_RATE, { initialGain: SYNTH_GAIN, polyphony: SYNTH_VOICES });
      s.setInterpolation(SYNTH_LINEAR);
      // Loading goes through file calls this build only stubs, each of which complains.
      JSSynth.disableLogging(JSSynth.LogLevel.Error);
      try {
        await s.loadSFont(soundfont);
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

  let savedWaiters = [];

  // Resolves once nothing is waiting to be stored.
  function savesStored() {
    if (!saveWanted && !saving) return Promise.resolve();
    return new Promise((resolve) => savedWaiters.push(resolve));
  }

  function flushSaves() {
    if (!saveWanted || saving) {
      if (!saveWanted && !saving) {
        const waiters = savedWaiters;
        savedWaiters = [];
        for (const w of waiters) w();
      }
      return;
    }
    saveWanted = false;
    saving = true;
    const fs = game.FS;
    fs.syncfs(false, (err) => {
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

  // --- Picture: the palette-converted frame on the canvas, then onto the page at a size the
  // window allows: whole multiples of its pixels, or when those leave too much of the height
  // unused, the next whole multiple shrunk smoothly to the largest 4:3 picture that fits.

  // The picture for a box of `width` x `height` device pixels: its size and its method, by
  // the native game's rule (FitSharpPicture). A whole-number scale where it uses the height
  // well or the width allows no more, else the largest 4:3 picture that fits, filled.
  function pictureSize(width, height) {
    if (width <= 0 || height <= 0) return { width: 0, height: 0, method: 'whole', scale: 1 };
    const whole = Math.min(Math.floor(width / SCREEN_WIDTH), Math.floor(height / SCREEN_HEIGHT),
                           SCALE_MAX);
    let fitWidth = width;
    let fitHeight = height;
    if (width * SCREEN_HEIGHT > height * SCREEN_WIDTH) {
      fitWidth = Math.floor(height * SCREEN_WIDTH / SCREEN_HEIGHT);
    } else {
      fitHeight = Math.floor(width * SCREEN_HEIGHT / SCREEN_WIDTH);
    }
    if (whole >= 1) {
      const unused = height - whole * SCREEN_HEIGHT;
      if (unused * 100 <= height * UNUSED_HEIGHT_PERCENT || fitHeight <= whole * SCREEN_HEIGHT ||
          whole === SCALE_MAX) {
        return { width: whole * SCREEN_WIDTH, height: whole * SCREEN_HEIGHT, method: 'whole',
                 scale: whole };
      }
    }
    return { width: fitWidth, height: fitHeight, method: 'smooth', scale: whole + 1 };
  }


  // The picture through WebGL: the frame as a texture, drawn at the picture's size in device
  // pixels so that the browser composes it unscaled. Whole scales sample the nearest texel;
  // the smooth method blends only across the edge of each texel as a whole-number
  // enlargement shrunk smoothly would.
  const GL_VERTEX = 'attribute vec2 corner; varying vec2 at;' +
    'void main() { at = vec2(0.5 + 0.5 * corner.x, 0.5 - 0.5 * corner.y);' +
    ' gl_Position = vec4(corner, 0.0, 1.0); }';
  const GL_FRAGMENT = '#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\n' +
    'precision mediump float;\n#endif\n' +
    'uniform sampler2D frame; uniform vec2 size; uniform float enlarge; varying vec2 at;' +
    'void main() { vec2 texel = at * size; vec2 off = fract(texel) - 0.5;' +
    ' float inner = 0.5 - 0.5 / enlarge;' +
    ' vec2 blend = (off - clamp(off, -inner, inner)) * enlarge + 0.5;' +
    ' gl_FragColor = texture2D(frame, (floor(texel) + blend) / size); }';

  function makeGlPresenter(target) {
    const gl = target.getContext('webgl', { alpha: false, antialias: false, depth: false,
                                            stencil: false, preserveDrawingBuffer: false,
                                            failIfMajorPerformanceCaveat: false });
    if (!gl) return null;
    const shader = (type, source) => {
      const s = gl.createShader(type);
      gl.shaderSource(s, source);
      gl.compileShader(s);
      return s;
    };
    const program = gl.createProgram();
    gl.attachShader(program, shader(gl.VERTEX_SHADER, GL_VERTEX));
    gl.attachShader(program, shader(gl.FRAGMENT_SHADER, GL_FRAGMENT));
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return null;
    gl.useProgram(program);
    gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]),
                  gl.STATIC_DRAW);
    const corner = gl.getAttribLocation(program, 'corner');
    gl.enableVertexAttribArray(corner);
    gl.vertexAttribPointer(corner, 2, gl.FLOAT, false, 0, 0);
    gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, SCREEN_WIDTH, SCREEN_HEIGHT, 0, gl.RGBA,
                  gl.UNSIGNED_BYTE, null);
    gl.uniform2f(gl.getUniformLocation(program, 'size'), SCREEN_WIDTH, SCREEN_HEIGHT);
    const enlarge = gl.getUniformLocation(program, 'enlarge');
    const rows = new Uint8Array(SCREEN_WIDTH * SCREEN_HEIGHT * 4);
    return {
      lost: () => gl.isContextLost(),
      resize(size) {
        target.width = size.width;
        target.height = size.height;
        gl.viewport(0, 0, size.width, size.height);
        const filter = size.method === 'whole' ? gl.NEAREST : gl.LINEAR;
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, filter);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, filter);
        gl.uniform1f(enlarge, size.method === 'whole' ? 1 : size.scale);
      },
      draw(bytes) {
        gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, gl.RGBA,
                         gl.UNSIGNED_BYTE, bytes);
        gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
      },
      // What was drawn, at one device pixel a game pixel (a whole scale of 1), top row first.
      read() {
        if (target.width !== SCREEN_WIDTH || target.height !== SCREEN_HEIGHT) return null;
        gl.readPixels(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, gl.RGBA, gl.UNSIGNED_BYTE, rows);
        const out = new Uint8Array(rows.length);
        const stride = SCREEN_WIDTH * 4;
        for (let y = 0; y < SCREEN_HEIGHT; y++) {
          out.set(rows.subarray((SCREEN_HEIGHT - 1 - y) * stride, (SCREEN_HEIGHT - y) * stride),
                  y * stride);
        }
        return out;
      },
    };
  }

  const glCanvas = document.getElementById('gl');
  let glPresenter = pictureMode === 'gl' ? makeGlPresenter(glCanvas) : null;
  let glSize = '';
  let lastFrame = null;  // the game's own buffer: drawn again when the canvas is resized

  // The smooth fill as the game draws it, at the picture's size in device pixels: shown
  // unscaled, which costs the browser's compositor far less than shrinking an enlargement.
  let filling = false;
  let fillKey = '';  // the fill the game was last asked for, and which game
  let fillGame = null;

  // The picture: the 640 x 480 frame, or the filled picture at its size; of which the part
  // from (left, top), across x down, is new (the rest is as last shown).
  function present(bytes, width, height, left, top, across, down) {
    if (glPresenter !== null) {
      lastFrame = bytes;
      glPresenter.draw(bytes);
      test.presents++;
      return;
    }
    if (image === null || image.data.buffer !== bytes.buffer ||
        image.data.byteOffset !== bytes.byteOffset || image.width !== width ||
        image.height !== height) {
      image = new ImageData(new Uint8ClampedArray(bytes.buffer, bytes.byteOffset, bytes.length),
                            width, height);
    }
    if (filling) {
      smoothContext.putImageData(image, 0, 0, left, top, across, down);
      test.presents++;
      return;
    }
    context2d.putImageData(image, 0, 0, left, top, across, down);
    if (smoothScale > 1) {
      smoothContext.drawImage(screenSurface, 0, 0, smoothSurface.width, smoothSurface.height);
    }
    test.presents++;
  }

  // Asks the game for the fill `size` (null: the frame itself); it shows its last frame again
  // at once. False when the game does not draw it.
  function setFill(size) {
    const key = size === null ? '' : size.width + 'x' + size.height + 'x' + size.scale;
    if (key === fillKey && game === fillGame) return filling;
    fillKey = key;
    fillGame = game;
    if (size !== null && (smoothSurface.width !== size.width ||
                          smoothSurface.height !== size.height)) {
      smoothSurface.width = size.width;
      smoothSurface.height = size.height;
    }
    smoothScale = 0;
    filling = size !== null;
    if (game === null) return filling;  // asked again when the game starts
    if (filling && game._WebSetFill(size.width, size.height, size.scale) === 1) return true;
    filling = false;
    game._WebSetFill(0, 0, 0);
    return false;
  }

  function place(element, left, top, width, height) {
    element.style.left = left + 'px';
    element.style.top = top + 'px';
    element.style.width = width + 'px';
    element.style.height = height + 'px';
  }

  function fitCanvas() {
    const ratio = window.devicePixelRatio || 1;
    const boxWidth = stage.clientWidth;
    const boxHeight = stage.clientHeight;
    const size = pictureSize(Math.floor(boxWidth * ratio), Math.floor(boxHeight * ratio));
    const width = size.width / ratio;
    const height = size.height / ratio;
    const left = Math.max(0, Math.floor((boxWidth - width) / 2));
    // An upright phone keeps the room below the picture for the touch controls.
    const upright = document.body.classList.contains('touch') && boxHeight > boxWidth;
    const top = upright ? 0 : Math.max(0, Math.floor((boxHeight - height) / 2));
    glCanvas.hidden = glPresenter === null;
    if (glPresenter !== null) {
      const key = JSON.stringify(size);
      if (key !== glSize) {
        glSize = key;
        glPresenter.resize(size);
        // A resized canvas starts blank; a grown heap leaves the old view empty.
        if (lastFrame !== null && lastFrame.length > 0) glPresenter.draw(lastFrame);
      }
      place(glCanvas, left, top, width, height);
      setFill(null);
      canvas.style.visibility = 'hidden';
      smoothCanvas.hidden = true;
      return;
    }
    const smooth = size.method === 'smooth' && pictureMode !== 'css';
    canvas.classList.toggle('smooth', size.method === 'smooth');
    const fill = setFill(smooth && pictureMode !== 'enlarged' ? size : null);
    // Else a whole-number enlargement that the browser shrinks.
    const enlarged = smooth && !fill && size.scale > 1;
    smoothCanvas.hidden = !fill && !enlarged;
    canvas.style.visibility = fill || enlarged ? 'hidden' : '';
    if (enlarged) {
      if (smoothScale !== size.scale) {
        smoothSurface.width = SCREEN_WIDTH * size.scale;
        smoothSurface.height = SCREEN_HEIGHT * size.scale;
        smoothContext.imageSmoothingEnabled = false;
        smoothContext.drawImage(screenSurface, 0, 0, smoothSurface.width, smoothSurface.height);
      }
      smoothScale = size.scale;
    }
    if (fill || enlarged) place(smoothCanvas, left, top, width, height);
    place(canvas, left, top, width, height);
  }

  function toggleFullscreen() {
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

  // The test sees what the canvas shows, read back from it; while the game draws the fill,
  // the frame it fills from.
  function frameDone(frame) {
    if (!captureFrames.has(frame)) return;
    let shown;
    if (glPresenter !== null) {
      // A frame like the one before draws nothing, and WebGL keeps no picture once shown.
      if (lastFrame !== null && lastFrame.length > 0) glPresenter.draw(lastFrame);
      shown = glPresenter.read();
    } else if (filling) {
      const at = game._WebFramePixels();
      shown = game.HEAPU8.subarray(at, at + SCREEN_WIDTH * SCREEN_HEIGHT * 4);
    } else {
      shown = context2d.getImageData(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT).data;
    }
    test.captures[frame] = shown ? rgbBase64(shown) : null;
  }

  // --- Keys, pads, touch and the page's focus.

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
    if (!now) {
      game._WebClearKeys();
      releaseTouch();
    }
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

  // Asking the browser for pads keeps it polling them: only while one is attached.
  let padsAttached = 0;

  // The first pad attached: attached, standard layout, axis count, two axes, button count,
  // then the buttons.
  function readPad(words) {
    if (padsAttached === 0 || !navigator.getGamepads) return 0;
    for (const pad of navigator.getGamepads()) {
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

  // Touch: the pad and the buttons hold the game's keys as long as a finger is on them. A key
  // counts its holders, so that a finger and the keyboard do not release each other's key.
  const touchHeld = new Map();  // key name -> fingers on it

  function touchKey(code, down) {
    const before = touchHeld.get(code) || 0;
    const after = Math.max(0, before + (down ? 1 : -1));
    touchHeld.set(code, after);
    if ((before > 0) === (after > 0) || game === null || replayMode) return;
    const dik = keyTable.get(code);
    if (dik !== undefined) game._WebKey(dik, after > 0 ? 1 : 0);
  }

  function releaseTouch() {
    for (const [code, count] of touchHeld) {
      if (count > 0) {
        touchHeld.set(code, 1);
        touchKey(code, false);
      }
    }
    setPadKeys(null, 0, 0);
    for (const key of document.querySelectorAll('.touch-key.down')) key.classList.remove('down');
  }

  const pad = document.getElementById('pad');
  const padKnob = document.getElementById('pad-knob');
  let padFinger = null;
  let padKeys = new Set();

  // Eight ways from the pad's centre; a dead zone in the middle holds nothing.
  function setPadKeys(finger, dx, dy) {
    padFinger = finger;
    const radius = pad.clientWidth / 2 || 1;
    const length = Math.hypot(dx, dy);
    const next = new Set();
    if (finger !== null && length > 0.25 * radius) {
      const slope = Math.tan(Math.PI / 8);  // the diagonals take the middle 45 degrees
      if (dx > Math.abs(dy) * slope) next.add('ArrowRight');
      if (-dx > Math.abs(dy) * slope) next.add('ArrowLeft');
      if (dy > Math.abs(dx) * slope) next.add('ArrowDown');
      if (-dy > Math.abs(dx) * slope) next.add('ArrowUp');
    }
    for (const code of padKeys) if (!next.has(code)) touchKey(code, false);
    for (const code of next) if (!padKeys.has(code)) touchKey(code, true);
    padKeys = next;
    const reach = Math.min(1, length / radius) * 0.6 * radius;
    const shift = length > 0 && finger !== null ? reach / length : 0;
    padKnob.style.transform = 'translate(' + (dx * shift) + 'px, ' + (dy * shift) + 'px)';
  }

  function padPointer(event) {
    const rect = pad.getBoundingClientRect();
    setPadKeys(event.pointerId, event.clientX - (rect.left + rect.width / 2),
               event.clientY - (rect.top + rect.height / 2));
  }

  function showTouch() {
    if (document.body.classList.contains('touch')) return;
    document.body.classList.add('touch');
    fitCanvas();
  }

  function wireTouch() {
    const coarse = window.matchMedia && window.matchMedia('(any-pointer: coarse)').matches;
    if (navigator.maxTouchPoints > 0 || coarse) showTouch();
    window.addEventListener('touchstart', showTouch, { passive: true });
    pad.addEventListener('pointerdown', (event) => {
      event.preventDefault();
      if (padFinger !== null) return;
      pad.setPointerCapture(event.pointerId);
      padPointer(event);
    });
    pad.addEventListener('pointermove', (event) => {
      if (event.pointerId === padFinger) padPointer(event);
    });
    const padUp = (event) => {
      if (event.pointerId === padFinger) setPadKeys(null, 0, 0);
    };
    pad.addEventListener('pointerup', padUp);
    pad.addEventListener('pointercancel', padUp);
    for (const key of document.querySelectorAll('.touch-key')) {
      const fingers = new Set();
      key.addEventListener('pointerdown', (event) => {
        event.preventDefault();
        key.setPointerCapture(event.pointerId);
        if (fingers.has(event.pointerId)) return;
        fingers.add(event.pointerId);
        key.classList.add('down');
        touchKey(key.dataset.code, true);
      });
      const up = (event) => {
        if (!fingers.delete(event.pointerId)) return;
        if (fingers.size === 0) key.classList.remove('down');
        touchKey(key.dataset.code, false);
      };
      key.addEventListener('pointerup', up);
      key.addEventListener('pointercancel', up);
    }
    // No long-press menu or text selection under a finger.
    stage.addEventListener('contextmenu', (event) => {
      if (document.body.classList.contains('touch')) event.preventDefault();
    });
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
    setCursorVisible: (visible) => { stage.style.cursor = visible ? '' : 'none'; },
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
      // No program, controller or reverb tail left for the next song, then every voice cut;
      // the reset brings back FluidSynth's default interpolation.
      synth.midiSystemReset();
      synth.setInterpolation(SYNTH_LINEAR);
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
    releaseTouch();
    if (!replayMode) {
      document.getElementById('ended').hidden = false;
      document.getElementById('again').focus();
    }
  }

  // The loop: a pass when the next frame falls due, as the native game waits for it; the game
  // itself runs a frame at most every 20 ms and never two to catch up. Not on animation frames:
  // asking for one at every refresh of the screen keeps the browser's compositor busy at 60 Hz
  // (several points of a core without a GPU), while a changed picture is shown at the next
  // refresh anyway.
  function runLoop() {
    const pass = () => {
      if (ended) return;
      let wait = game._WebStep();
      if (wait === 0) wait = game._WebStep();  // the time left until the next frame
      if (wait < 0) {
        gameOver();
        return;
      }
      setTimeout(pass, wait);
    };
    pass();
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
    return { started: !!started, exitCode: test.exitCode, frames: game._WebProbe(PROBE.frames),
             busyMs: busy };
  }

  // A new instance of the program from the bytes already fetched: each run starts as the
  // native game starts, with nothing left of the one before.
  async function createGame() {
    const module = await createZebun({
      page,
      wasmBinary: loaded['zebun.wasm'],
      getPreloadedPackage: () => loaded['zebun.data'].slice(0),
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
    });
    if (keyTable.size === 0) {
      for (let i = 0; ; i++) {
        const code = module._WebKeyCode(i);
        if (code === 0) break;
        keyTable.set(module.UTF8ToString(code), module._WebKeyDik(i));
      }
    }
    return module;
  }

  async function startLive() {
    game = await createGame();
    fitCanvas();
    ended = false;
    keeping = await openSaves(true);
    game.FS.chdir(GAME_DIR);
    active = pageActive();
    test.runs++;
    if (game._WebStartLive(keeping ? 1 : 0)) {
      runLoop();
    } else {
      gameOver();
    }
  }

  async function playAgain() {
    document.getElementById('ended').hidden = true;
    await savesStored();
    await startLive();
    // The button's press allows the sound to start again.
    startAudio();
    canvas.focus();
  }

  async function boot() {
    loaded = await fetchAll();
    showLoadingText('Starting…');
    for (const f of FILES) {
      if (f.script) await runScript(f.name, loaded[f.name]);
    }
    if (!noMusic) await loadSynth(loaded['soundfont.sf2']);
    delete loaded['soundfont.sf2'];  // FluidSynth holds its own copy
    if (replayMode) {
      game = await createGame();
      fitCanvas();
    } else {
      await startLive();
    }
    document.getElementById('loading').hidden = true;
    canvas.focus();
  }

  window.addEventListener('keydown', (e) => onKey(e, true));
  window.addEventListener('keyup', (e) => onKey(e, false));
  // The events that let a page start its sound.
  for (const name of ['mousedown', 'pointerup', 'touchend']) {
    window.addEventListener(name, startAudio);
  }
  window.addEventListener('blur', () => { focused = false; updateActive(); });
  window.addEventListener('focus', () => { focused = true; updateActive(); });
  window.addEventListener('gamepadconnected', () => { padsAttached++; });
  window.addEventListener('gamepaddisconnected', () => {
    padsAttached = Math.max(0, padsAttached - 1);
  });
  document.addEventListener('visibilitychange', () => {
    updateActive();
    if (game !== null) flushSaves();
  });
  window.addEventListener('resize', fitCanvas);
  document.addEventListener('fullscreenchange', fitCanvas);
  if (window.ResizeObserver) new ResizeObserver(fitCanvas).observe(stage);
  document.getElementById('fullscreen').addEventListener('click', () => {
    toggleFullscreen();
    // Keys go to the game again, not to the button.
    canvas.focus();
  });
  document.getElementById('again').addEventListener('click', () => {
    playAgain().catch((e) => {
      console.error('zebun: the game could not start again: ' + (e && e.message ? e.message : e));
    });
  });
  document.getElementById('message-ok').addEventListener('click', () => {
    document.getElementById('message').hidden = true;
  });
  // A canvas whose pixels the browser dropped is drawn again by the game's restore path.
  for (const c of [screenSurface, smoothSurface]) {
    c.addEventListener('contextrestored', () => {
      image = null;
      if (game !== null) game._WebDisplayLost();
    });
  }
  glCanvas.addEventListener('webglcontextlost', (event) => event.preventDefault());
  glCanvas.addEventListener('webglcontextrestored', () => {
    glPresenter = makeGlPresenter(glCanvas);
    glSize = '';
    fitCanvas();
    if (game !== null) game._WebDisplayLost();
  });
  wireTouch();
  fitCanvas();

  const booted = boot().catch((e) => {
    console.error('zebun: the game could not start: ' + (e && e.message ? e.message : e));
    showLoadingText('The game could not start in this browser.');
    throw e;
  });

  // The questions _WebProbe answers, as WebProbeCode in shell/web/web_main.cpp numbers them;
  // hiScore + i is the i-th high score, key + k what the game read of key k.
  const PROBE = Object.freeze({
    scene: 0, playerX: 1, playerY: 2, frames: 3, peak: 4, phase: 5, musicLevel: 6,
    hiScore: 10, key: 256,
  });

  if (testMode) {
    window.zebunTest = {
      test,
      booted: () => booted.then(() => true),
      // probe('frames'), probe('key', k): a question by its name, and the index of a range.
      probe: (name, index = 0) => (game === null ? -1 : game._WebProbe(PROBE[name] + index)),
      pictureSize,
      picturePath: () => (glPresenter !== null ? 'gl' : filling ? '2d filled' :
        smoothScale > 1 ? '2d enlarged' : '2d'),
      // The filled picture as its canvas holds it, and the frame it was filled from.
      filled: () => (!filling ? null : {
        picture: smoothContext.getImageData(0, 0, smoothSurface.width, smoothSurface.height),
        frame: new ImageData(new Uint8ClampedArray(game.HEAPU8.buffer, game._WebFramePixels(),
                                                   SCREEN_WIDTH * SCREEN_HEIGHT * 4).slice(),
                             SCREEN_WIDTH, SCREEN_HEIGHT),
        scale: Number(fillKey.split('x')[2]),
      }),
      replay,
    };
  }
})();
