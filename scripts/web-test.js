#!/usr/bin/env node
// The browser build in headless Chromium, beside the native headless build: serves the built
// page on 127.0.0.1, drives it through puppeteer-core and compares what it shows with
// zebun-replay's frames for the same script and seed. Run by scripts/web-test.sh, which
// gives every option; prints one line per check and last "N passed, N failed".
//
//   --out DIR        the built page (scripts/web.sh)
//   --browser FILE   Chromium
//   --replay FILE    the native zebun-replay
//   --game DIR       the native working folder (build/game)
//   --replays DIR    tests/replays
//   --shots DIR      keep screenshots of the page at several sizes there
//   --bench          also measure frame cost and CPU use beside the native game's
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const puppeteer = require('puppeteer-core');
const { runBench } = require('./web-bench');

const WIDTH = 640;
const HEIGHT = 480;
const WAIT_MS = 60000;  // the longest any one event is waited for
const TITLE_FRAME = 40;
const REPLAY_EVERY = 1000;
// Hard's enemies differ from Normal's within this many frames of its recorded clear.
const LEVEL_REPLAY_FRAMES = 3000;

function parseArgs(argv) {
  const args = { bench: false };
  for (let i = 2; i < argv.length; i++) {
    const name = argv[i].replace(/^--/, '');
    if (name === 'bench') {
      args.bench = true;
    } else if (i + 1 < argv.length) {
      args[name] = argv[++i];
    } else {
      throw new Error('missing value for ' + argv[i]);
    }
  }
  for (const need of ['out', 'browser', 'replay', 'game', 'replays']) {
    if (!args[need]) throw new Error('missing --' + need);
  }
  return args;
}

// --- Checks.

const results = { passed: 0, failed: 0 };

function check(name, ok, detail) {
  if (ok) {
    results.passed++;
    console.log('ok - ' + name);
  } else {
    results.failed++;
    console.log('FAILED - ' + name + (detail ? ': ' + detail : ''));
  }
  return ok;
}

// --- Pictures: zebun-replay's PNGs (8-bit RGB or RGBA) to RGB bytes.

function decodePng(file) {
  const data = fs.readFileSync(file);
  let pos = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const idat = [];
  while (pos < data.length) {
    const length = data.readUInt32BE(pos);
    const type = data.toString('latin1', pos + 4, pos + 8);
    const body = data.subarray(pos + 8, pos + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const depth = body[8];
      const colour = body[9];
      if (depth !== 8 || (colour !== 2 && colour !== 6) || body[12] !== 0) {
        throw new Error(file + ': only 8-bit RGB(A) without interlacing is read here');
      }
      channels = colour === 2 ? 3 : 4;
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    pos += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const out = Buffer.alloc(width * height * 3);
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? line[x - channels] : 0;
      const b = previous[x];
      const c = x >= channels ? previous[x - channels] : 0;
      let add = 0;
      if (filter === 1) add = a;
      else if (filter === 2) add = b;
      else if (filter === 3) add = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[x] = (line[x] + add) & 0xff;
    }
    for (let x = 0; x < width; x++) {
      line.copy(out, (y * width + x) * 3, x * channels, x * channels + 3);
    }
    previous = line;
  }
  return out;
}

// How two RGB pictures differ: null when they are the same.
function pictureDifference(expected, actual) {
  if (!actual) return 'no picture';
  if (actual.length !== expected.length) return 'size ' + actual.length;
  let count = 0;
  let first = -1;
  for (let i = 0; i < expected.length; i += 3) {
    if (expected[i] !== actual[i] || expected[i + 1] !== actual[i + 1] ||
        expected[i + 2] !== actual[i + 2]) {
      if (first < 0) first = i / 3;
      count++;
    }
  }
  if (count === 0) return null;
  const at = (first % WIDTH) + ',' + Math.floor(first / WIDTH);
  const rgb = (p, i) => p[i * 3] + '/' + p[i * 3 + 1] + '/' + p[i * 3 + 2];
  return count + ' pixels differ, the first at ' + at + ' (native ' + rgb(expected, first) +
    ', browser ' + rgb(actual, first) + ')';
}

// --- The native build.

function copyGame(from, to) {
  fs.mkdirSync(to, { recursive: true });
  for (const folder of ['image', 'oto', 'enemy']) {
    fs.cpSync(path.join(from, folder), path.join(to, folder), { recursive: true });
  }
}

// zebun-replay in a fresh copy of the working folder; resolves with what it wrote.
function nativeReplay(args, tmp, name, options) {
  const dir = path.join(tmp, name);
  const game = path.join(dir, 'game');
  const capture = path.join(dir, 'frames');
  copyGame(args.game, game);
  const argv = ['--workdir', game, '--time', String(options.time), '--capture', capture,
                '--capture-every', String(options.every), '--trace', path.join(dir, 'trace')];
  if (options.script) argv.push('--script', options.script);
  if (options.frames !== undefined) argv.push('--frames', String(options.frames));
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const child = childProcess.spawn(args.replay, argv, { stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    child.on('error', reject);
    child.on('exit', (code) => {
      const ms = Number(process.hrtime.bigint() - start) / 1e6;
      if (code !== 0) {
        reject(new Error('zebun-replay ended with ' + code + ': ' + stderr.trim()));
        return;
      }
      resolve({
        ms,
        frame: (n) => decodePng(path.join(capture, 'frame_' + String(n).padStart(6, '0') +
                                          '.png')),
        trace: fs.readFileSync(path.join(dir, 'trace'), 'utf8').split('\n').filter((l) => l),
        scores: fs.readFileSync(path.join(game, 'score.dat')),
      });
    });
  });
}

// --- The page: a static server of its own on a free port.

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.txt': 'text/plain; charset=utf-8',
  '.json': 'application/json',
};

function serve(root) {
  const base = path.resolve(root);
  const server = http.createServer((req, res) => {
    let file;
    try {
      file = path.resolve(base, '.' + decodeURIComponent(new URL(req.url, 'http://x').pathname));
    } catch (e) {
      res.writeHead(400);
      res.end();
      return;
    }
    if (file !== base && !file.startsWith(base + path.sep)) {
      res.writeHead(403);
      res.end();
      return;
    }
    if (file === base) file = path.join(base, 'index.html');
    fs.readFile(file, (err, body) => {
      if (err) {
        res.writeHead(404);
        res.end();
        return;
      }
      res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] ||
                                           'application/octet-stream' });
      res.end(body);
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

// Everything a page said that is a fault: console errors, uncaught exceptions, failed loads.
function watchPage(page, faults) {
  page.on('console', (m) => {
    if (m.type() === 'error') faults.push('console: ' + m.text());
  });
  page.on('pageerror', (e) => faults.push('exception: ' + e.message));
  page.on('requestfailed', (r) => faults.push('request failed: ' + r.url()));
  page.on('response', (r) => {
    if (r.status() >= 400) faults.push('HTTP ' + r.status() + ': ' + r.url());
  });
}

const STATE = `({
  frame: zebunTest.probe("frames"), scene: zebunTest.probe("scene"),
  phase: zebunTest.probe("phase"), x: zebunTest.probe("playerX"), y: zebunTest.probe("playerY"),
  audio: zebunTest.test.audio,
  saves: zebunTest.test.saves, exitCode: zebunTest.test.exitCode })`;

async function pageState(page) {
  try {
    return await page.evaluate('window.zebunTest ? ' + STATE + ' : null');
  } catch (e) {
    return { error: e.message };
  }
}

// Waits for `predicate` (a function of the page's state) within WAIT_MS; on failure says what
// was seen last.
async function waitFor(page, what, predicate) {
  const source = `(() => { if (!window.zebunTest) return false; const s = ${STATE};
                           return (${predicate.toString()})(s); })()`;
  try {
    await page.waitForFunction(source, { timeout: WAIT_MS, polling: 20 });
    return null;
  } catch (e) {
    return 'waited ' + WAIT_MS / 1000 + ' s for ' + what + '; saw ' +
      JSON.stringify(await pageState(page));
  }
}

// Holds a key for `frames` of the game's frames.
async function holdKey(page, key, frames) {
  const from = (await pageState(page)).frame;
  await page.keyboard.down(key);
  const failed = await waitFor(page, frames + ' frames', new Function('s',
    'return s.frame >= ' + (from + frames) + ';'));
  await page.keyboard.up(key);
  return failed;
}

function scriptTime(text) {
  const m = /--time (\d+)/.exec(text);
  return m ? Number(m[1]) : 1234;
}

function scriptScore(text) {
  const m = /^# score (\d+)/m.exec(text);
  return m ? Number(m[1]) : -1;
}

async function livePage(args, browser, base, native, faults) {
  const page = await browser.newPage();
  watchPage(page, faults);
  // A pad in the standard layout as the Gamepad API would show it, unplugged for now; and a
  // way to tell the page it is hidden.
  await page.evaluateOnNewDocument(() => {
    const buttons = Array.from({ length: 17 }, () => ({ pressed: false, value: 0 }));
    window.testPad = { connected: false, mapping: 'standard', axes: [0, 0, 0, 0], buttons };
    window.testPadAsked = 0;
    Object.defineProperty(Navigator.prototype, 'getGamepads', {
      value: () => {
        window.testPadAsked++;
        return [window.testPad.connected ? window.testPad : null];
      } });
    window.testHidden = false;
    Object.defineProperty(Document.prototype, 'visibilityState', {
      get: () => (window.testHidden ? 'hidden' : 'visible') });
  });
  await page.setViewport({ width: 1400, height: 1000 });
  await page.goto(base + '/index.html?test&capture=' + TITLE_FRAME);
  let failed = await waitFor(page, 'the title', (s) => s.frame >= 1);
  check('the page loads and the title runs, without errors on the console',
        !failed && faults.length === 0, failed || faults.join('; '));

  const sizes = JSON.parse(fs.readFileSync(path.join(args.out, 'files.json'), 'utf8'));
  const everything = Object.values(sizes).reduce((a, b) => a + b, 0);
  const loading = await page.evaluate('zebunTest.test.loading');
  check('one loading bar over every file the page fetches (' + Object.keys(sizes).length +
        ' files, ' + everything + ' bytes)', loading.total === everything &&
        loading.done === everything && Object.keys(sizes).length === 6, JSON.stringify(loading));

  failed = await waitFor(page, 'frame ' + TITLE_FRAME, (s) => s.frame > 40);
  const captured = await page.evaluate((f) => zebunTest.test.captures[f], TITLE_FRAME);
  check('the title fades in: frame ' + TITLE_FRAME + ' is the native build\'s, pixel for pixel',
        !failed && captured && !pictureDifference(native.title.frame(TITLE_FRAME),
                                                    Buffer.from(captured, 'base64')),
        failed || (captured ? pictureDifference(native.title.frame(TITLE_FRAME),
                                                Buffer.from(captured, 'base64')) : 'none kept'));

  const before = await pageState(page);
  check('no sound before the first key press',
        before.audio.wanted && !before.audio.started && before.audio.mixedFrames === 0,
        JSON.stringify(before.audio));

  // The title takes RETURN once its fade-in is over.
  failed = await waitFor(page, 'the title\'s menu', (s) => s.frame >= 60);
  failed = failed || await holdKey(page, 'Enter', 3);
  failed = failed || await waitFor(page, 'the game scene', (s) => s.scene === 1);
  check('RETURN on the title starts a game', !failed, failed);

  failed = await waitFor(page, 'sound', (s) => s.audio.state === 'running' &&
                         s.audio.mixedFrames > 0 && s.audio.heard);
  check('sound starts after the first key press', !failed, failed);

  failed = await waitFor(page, 'the end of the opening', (s) => s.phase === 1);
  let moved = failed;
  if (!failed) {
    const start = await pageState(page);
    const steps = [['ArrowRight', (a, b) => b.x > a.x], ['ArrowLeft', (a, b) => b.x < a.x],
                   ['ArrowDown', (a, b) => b.y > a.y], ['ArrowUp', (a, b) => b.y < a.y]];
    let at = start;
    for (const [key, ok] of steps) {
      const fail = await holdKey(page, key, 10);
      const now = await pageState(page);
      if (fail || !ok(at, now)) {
        moved = key + ' did not move the character: ' + JSON.stringify(at) + ' -> ' +
          JSON.stringify(now) + (fail ? ' ' + fail : '');
        break;
      }
      at = now;
    }
  }
  check('the arrow keys move the character', !moved, moved);

  // Plugged in while the game runs: the d-pad moves, and so does the stick.
  let padFailed = null;
  const padSteps = [
    ['d-pad right', 'testPad.buttons[15].pressed = true', (a, b) => b.x > a.x],
    ['stick left', 'testPad.axes[0] = -1', (a, b) => b.x < a.x],
    ['d-pad down', 'testPad.buttons[13].pressed = true', (a, b) => b.y > a.y],
  ];
  const askedBefore = await page.evaluate('testPadAsked');
  check('no pad is asked for while none is attached', askedBefore === 0,
        'asked ' + askedBefore + ' times');
  await page.evaluate(`testPad.connected = true;
                       window.dispatchEvent(new Event('gamepadconnected'));`);
  for (const [what, press, ok] of padSteps) {
    const at = await pageState(page);
    await page.evaluate(press);
    const fail = await waitFor(page, '10 frames', new Function('s',
      'return s.frame >= ' + (at.frame + 10) + ';'));
    await page.evaluate(`testPad.axes[0] = 0;
                         for (const b of testPad.buttons) b.pressed = false;`);
    const now = await pageState(page);
    if (fail || !ok(at, now)) {
      padFailed = what + ' did not move the character: ' + JSON.stringify(at) + ' -> ' +
        JSON.stringify(now) + (fail ? ' ' + fail : '');
      break;
    }
  }
  await page.evaluate(`testPad.connected = false;
                       window.dispatchEvent(new Event('gamepaddisconnected'));`);
  check('a game pad moves the character', !padFailed, padFailed);

  // Hidden: no frame runs until the page is shown again.
  await page.evaluate(`testHidden = true;
                       document.dispatchEvent(new Event('visibilitychange'));`);
  const hidden = await pageState(page);
  await new Promise((resolve) => setTimeout(resolve, 500));
  const stillHidden = await pageState(page);
  await page.evaluate(`testHidden = false;
                       document.dispatchEvent(new Event('visibilitychange'));`);
  const shownAgain = await waitFor(page, 'frames after the page was shown again',
                                   new Function('s', 'return s.frame > ' + stillHidden.frame +
                                                ';'));
  check('the game stands still while the page is hidden',
        stillHidden.frame === hidden.frame && !shownAgain,
        'frames ' + hidden.frame + ' -> ' + stillHidden.frame + ' while hidden' +
        (shownAgain ? '; ' + shownAgain : ''));

  return page;
}

async function replayPage(browser, base, native, script, faults) {
  const page = await browser.newPage();
  watchPage(page, faults);
  // WebGL at one device pixel a game pixel, read back as it was drawn.
  await page.setViewport({ width: 640, height: 480 });
  await page.goto(base + '/index.html?test&replay&picture=gl');
  await page.waitForFunction('window.zebunTest', { timeout: WAIT_MS });
  await page.evaluate('zebunTest.booted()');
  const frames = [];
  for (let f = 0; f < native.clearFrames; f += REPLAY_EVERY) frames.push(f);
  const result = await page.evaluate((options) => zebunTest.replay(options), {
    script: script.text, time: script.time, capture: frames, trace: true, keep: true });
  const pathUsed = await page.evaluate('zebunTest.picturePath()');
  check('the replay is drawn through WebGL', pathUsed === 'gl', pathUsed);
  check('the replay runs to its end', result.started && result.exitCode === 0 &&
        result.frames === native.clearFrames,
        JSON.stringify(result) + ', native frames ' + native.clearFrames);
  for (const f of frames) {
    const got = await page.evaluate((n) => zebunTest.test.captures[n], f);
    const diff = pictureDifference(native.clear.frame(f), got && Buffer.from(got, 'base64'));
    check('replay frame ' + f + ' is zebun-replay\'s, pixel for pixel', !diff, diff);
  }
  const trace = await page.evaluate('zebunTest.test.traceLines');
  let firstDiff = -1;
  for (let i = 0; i < Math.max(trace.length, native.clear.trace.length); i++) {
    if (trace[i] !== native.clear.trace[i]) {
      firstDiff = i;
      break;
    }
  }
  check('the replay\'s trace is zebun-replay\'s (' + native.clear.trace.length + ' lines)',
        firstDiff < 0, firstDiff < 0 ? '' : 'line ' + (firstDiff + 1) + ': browser "' +
        trace[firstDiff] + '", native "' + native.clear.trace[firstDiff] + '"');
  return { page, result };
}

// The first `frames` frames of a script: its header lines and as many steps as fit.
function scriptHead(text, frames) {
  const out = [];
  let left = frames;
  for (const line of text.split('\n')) {
    const m = /^\s*(\d+)(.*)$/.exec(line);
    if (!m) {
      out.push(line);
      continue;
    }
    if (left === 0) break;
    const n = Math.min(Number(m[1]), left);
    out.push(n + m[2]);
    left -= n;
  }
  return out.join('\n') + '\n';
}

// A recording made on another level replays on that level, as zebun-replay plays it: Hard's
// clear, far enough for Hard's enemies to differ from Normal's.
async function levelReplayCheck(args, browser, base, tmp, faults) {
  const text = scriptHead(fs.readFileSync(path.join(args.replays, 'clear_hard.txt'), 'utf8'),
                          LEVEL_REPLAY_FRAMES);
  const file = path.join(tmp, 'hard-head.txt');
  fs.writeFileSync(file, text);
  const time = scriptTime(text);
  const native = nativeReplay(args, tmp, 'hard', { time, every: LEVEL_REPLAY_FRAMES + 1,
                                                   script: file });
  const page = await browser.newPage();
  watchPage(page, faults);
  await page.goto(base + '/index.html?test&replay&nomusic');
  await page.waitForFunction('window.zebunTest', { timeout: WAIT_MS });
  await page.evaluate('zebunTest.booted()');
  await page.evaluate((options) => zebunTest.replay(options), { script: text, time, trace: true });
  const trace = await page.evaluate('zebunTest.test.traceLines');
  await page.close();
  const expected = (await native).trace;
  const firstDiff = expected.findIndex((line, i) => trace[i] !== line);
  check('a Hard recording replays on Hard (' + expected.length + ' trace lines)',
        firstDiff < 0 && trace.length === expected.length,
        firstDiff < 0 ? trace.length + ' lines' : 'line ' + (firstDiff + 1) + ': browser "' +
        trace[firstDiff] + '", native "' + expected[firstDiff] + '"');
}

// --- The page's layout: the picture's size for each window, the panel, touch.

// For each page size: the method, the scale (drawn in memory for the smooth fill) and the
// picture's size; the same table as the native game's rule is tested with.
const PICTURE_SIZES = [
  [640, 480, 'whole', 1, 640, 480], [800, 600, 'smooth', 2, 800, 600],
  [1024, 768, 'smooth', 2, 1024, 768], [1280, 720, 'smooth', 2, 960, 720],
  [1280, 800, 'smooth', 2, 1066, 800], [1366, 768, 'smooth', 2, 1024, 768],
  [1536, 864, 'smooth', 2, 1152, 864], [1920, 937, 'smooth', 2, 1249, 937],
  [1920, 1080, 'whole', 2, 1280, 960], [2560, 1440, 'whole', 3, 1920, 1440],
  [3840, 2160, 'whole', 4, 2560, 1920], [360, 640, 'smooth', 1, 360, 270],
  [640, 360, 'smooth', 1, 480, 360],
  // The width allows no more; just within and just past the share of the height.
  [640, 800, 'whole', 1, 640, 480], [1280, 1129, 'whole', 2, 1280, 960],
  [1600, 1130, 'smooth', 3, 1506, 1130],
];

async function pictureSizeChecks(page) {
  const wrong = [];
  for (const [w, h, method, scale, width, height] of PICTURE_SIZES) {
    const got = await page.evaluate((a, b) => zebunTest.pictureSize(a, b), w, h);
    if (got.method !== method || got.scale !== scale || got.width !== width ||
        got.height !== height) {
      wrong.push(w + 'x' + h + ': ' + JSON.stringify(got));
    }
  }
  check('the picture\'s size and method for ' + PICTURE_SIZES.length + ' window sizes',
        wrong.length === 0, wrong.join('; '));
}

const BOXES = `(() => {
  const box = (id) => {
    const e = document.getElementById(id);
    if (!e || e.hidden || getComputedStyle(e).display === 'none' ||
        getComputedStyle(e).visibility === 'hidden') return null;
    const r = e.getBoundingClientRect();
    return r.width > 0 ? { left: r.left, top: r.top, right: r.right, bottom: r.bottom } : null;
  };
  const shown = ['gl', 'screen', 'smooth'].map(box).filter((b) => b);
  return { picture: shown[0] || null, controls: box('controls'), needsKeys: box('needs-keys'),
           pad: box('pad'), fire: box('touch-fire'), weapon: box('touch-weapon'),
           pause: box('touch-pause'), width: innerWidth, height: innerHeight,
           scrollX: document.documentElement.scrollWidth };
})()`;

function inside(b, w, h) {
  return b !== null && b.left >= 0 && b.top >= 0 && b.right <= w + 0.5 && b.bottom <= h + 0.5;
}

async function shoot(page, args, name) {
  if (!args.shots) return;
  fs.mkdirSync(args.shots, { recursive: true });
  await page.screenshot({ path: path.join(args.shots, name) });
}

// The title in a page of its own, its settings none of the other pages'.
async function titlePage(browser, base, faults, viewport) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  watchPage(page, faults);
  await page.setViewport(viewport);
  await page.goto(base + '/index.html?test');
  const failed = await waitFor(page, 'the title\'s menu', (s) => s.frame >= 60);
  return { context, page, failed };
}

// The smooth fill the game draws beside the browser's own smooth shrink of the frame enlarged
// nearest-pixel: the same picture but for rounding.
const FILL_DIFFERENCE = `(() => {
  const f = zebunTest.filled();
  if (!f) return 'no filled picture: ' + zebunTest.picturePath();
  const big = new OffscreenCanvas(640 * f.scale, 480 * f.scale).getContext('2d');
  const small = new OffscreenCanvas(640, 480);
  small.getContext('2d').putImageData(f.frame, 0, 0);
  big.imageSmoothingEnabled = false;
  big.drawImage(small, 0, 0, 640 * f.scale, 480 * f.scale);
  const out = new OffscreenCanvas(f.picture.width, f.picture.height).getContext('2d');
  out.imageSmoothingQuality = 'low';
  out.drawImage(big.canvas, 0, 0, f.picture.width, f.picture.height);
  const want = out.getImageData(0, 0, f.picture.width, f.picture.height).data;
  const got = f.picture.data;
  let worst = 0;
  let at = 0;
  for (let i = 0; i < got.length; i++) {
    const d = Math.abs(got[i] - want[i]);
    if (d > worst) {
      worst = d;
      at = i;
    }
  }
  const p = at >> 2;
  return { worst, x: p % f.picture.width, y: Math.floor(p / f.picture.width),
           width: f.picture.width, height: f.picture.height };
})()`;

async function fillCheck(page) {
  const got = await page.evaluate(FILL_DIFFERENCE);
  check('at 1366 x 768: the filled picture (1024 x 768) is the browser\'s own smooth shrink ' +
        'of the enlarged frame, within 2 in each channel',
        got.worst !== undefined && got.worst <= 2 && got.width === 1024 && got.height === 768,
        JSON.stringify(got));
}

async function desktopChecks(args, browser, base, faults) {
  const { context, page, failed } = await titlePage(browser, base, faults,
                                                    { width: 1366, height: 768 });
  if (!failed) await pictureSizeChecks(page);
  const b = failed ? null : await page.evaluate(BOXES);
  check('at 1366 x 768: the picture 1024 x 768, the controls beside it without scrolling, ' +
        'no touch controls, a word that a keyboard or pad is needed',
        b !== null && inside(b.picture, 1366, 768) && b.picture.bottom - b.picture.top === 768 &&
        inside(b.controls, 1366, 768) && b.controls.left >= b.picture.right &&
        inside(b.needsKeys, 1366, 768) && b.pad === null && b.fire === null,
        failed || JSON.stringify(b));
  await shoot(page, args, 'page-1366x768.png');
  if (!failed) await fillCheck(page);
  await page.setViewport({ width: 1920, height: 937 });
  await page.waitForFunction('document.getElementById("smooth").style.height === "937px"',
                             { timeout: WAIT_MS }).catch(() => {});
  const wide = await page.evaluate(BOXES);
  check('at 1920 x 937: the picture fills the height beside the controls',
        inside(wide.picture, 1920, 937) && wide.picture.bottom - wide.picture.top === 937 &&
        inside(wide.controls, 1920, 937), JSON.stringify(wide));
  await shoot(page, args, 'page-1920x937.png');
  await context.close();
}

// On a phone, upright and on its side: the picture inside the screen, the touch controls on it,
// and each of them holds the game's key.
async function touchChecks(args, browser, base, faults, width, height) {
  const what = 'at ' + width + ' x ' + height + ' with touch';
  const { context, page, failed } = await titlePage(browser, base, faults,
    { width, height, hasTouch: true, isMobile: true, deviceScaleFactor: 2 });
  const b = failed ? null : await page.evaluate(BOXES);
  const boxes = b && [b.picture, b.pad, b.fire, b.weapon, b.pause];
  check(what + ': the picture and the touch controls within the screen, nothing cropped',
        b !== null && boxes.every((x) => inside(x, width, height)) && b.scrollX <= width &&
        b.needsKeys === null, failed || JSON.stringify(b));
  await shoot(page, args, 'page-' + width + 'x' + height + '.png');
  if (b === null || !boxes.every((x) => x !== null)) {
    await context.close();
    return;
  }
  const centre = (x) => [(x.left + x.right) / 2, (x.top + x.bottom) / 2];
  const frames = async (n) => {
    const from = (await pageState(page)).frame;
    return waitFor(page, n + ' frames', new Function('s', 'return s.frame >= ' + (from + n) + ';'));
  };
  const key = (dik) => page.evaluate((k) => zebunTest.probe('key', k), dik);
  // PAUSE is RETURN: on the title it starts the game.
  let touch = await page.touchscreen.touchStart(...centre(b.pause));
  let fault = await frames(3);
  const held = await key(0x1C);
  await touch.end();
  fault = fault || await waitFor(page, 'the game scene', (s) => s.scene === 1);
  fault = fault || await waitFor(page, 'the end of the opening', (s) => s.phase === 1);
  const results = ['pause: RETURN ' + held];
  if (!fault) {
    // The pad pushed right, then dragged left, with FIRE held by a second finger.
    const [cx, cy] = centre(b.pad);
    const r = (b.pad.right - b.pad.left) / 2;
    const start = await pageState(page);
    touch = await page.touchscreen.touchStart(cx + 0.7 * r, cy);
    const fire = await page.touchscreen.touchStart(...centre(b.fire));
    fault = await frames(10);
    const right = await pageState(page);
    const fireHeld = await key(0x2C);
    const rightHeld = await key(0xCD);
    await touch.move(cx - 0.7 * r, cy + 0.1 * r);
    fault = fault || await frames(10);
    const left = await pageState(page);
    await touch.end();
    await fire.end();
    fault = fault || await frames(2);
    const afterFire = await key(0x2C);
    const weapon = await page.touchscreen.touchStart(...centre(b.weapon));
    fault = fault || await frames(2);
    const weaponHeld = await key(0x2E);
    await weapon.end();
    results.push('x ' + start.x + ' -> ' + right.x + ' -> ' + left.x, 'Z ' + fireHeld + '/' +
                 afterFire, 'RIGHT ' + rightHeld, 'C ' + weaponHeld);
    fault = fault || (held === 0x80 && right.x > start.x && left.x < right.x &&
                      fireHeld === 0x80 && rightHeld === 0x80 && afterFire === 0 &&
                      weaponHeld === 0x80 ? null : 'keys seen: ' + results.join(', '));
  }
  check(what + ': the pad moves, FIRE holds Z, WEAPON holds C, PAUSE holds RETURN', !fault,
        fault);
  await context.close();
}

// QUIT on the title ends the program; the page offers the game again, which starts afresh.
async function playAgainCheck(args, browser, base, faults) {
  const { context, page, failed } = await titlePage(browser, base, faults,
                                                    { width: 1366, height: 768 });
  let fault = failed || await holdKey(page, 'ArrowUp', 2);  // the cursor wraps to quit
  fault = fault || await waitFor(page, 'the cursor', (s) => s.frame >= 70);
  fault = fault || await holdKey(page, 'Enter', 2);
  fault = fault || await waitFor(page, 'the end of the program', (s) => s.exitCode === 0);
  const shown = !fault && await page.evaluate('!document.getElementById("ended").hidden');
  await shoot(page, args, 'page-ended.png');
  if (!fault && shown) {
    await page.click('#again');
    fault = await waitFor(page, 'the title again', new Function('s',
      'return zebunTest.test.runs === 2 && s.scene === 0 && s.frame >= 45;'));
  }
  check('QUIT offers "Play again", which brings the title back', !fault && shown,
        fault || 'no "Play again" shown');
  await context.close();
}

// --- Measurements (--bench): figures beside the native build's, taken in the same run.

async function measureReplay(browser, base, script) {
  const page = await browser.newPage();
  await page.goto(base + '/index.html?test&replay&nomusic');
  await page.waitForFunction('window.zebunTest', { timeout: WAIT_MS });
  await page.evaluate('zebunTest.booted()');
  const result = await page.evaluate((options) => zebunTest.replay(options),
                                     { script: script.text, time: script.time });
  await page.close();
  return result;
}

function bundleSize(dir) {
  let total = 0;
  const lines = [];
  for (const name of fs.readdirSync(dir).sort()) {
    const stat = fs.statSync(path.join(dir, name));
    if (!stat.isFile()) continue;
    total += stat.size;
    lines.push(name + ' ' + (stat.size / 1024).toFixed(0) + ' KiB');
  }
  return (total / 1048576).toFixed(2) + ' MiB: ' + lines.join(', ');
}

async function main() {
  const args = parseArgs(process.argv);
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'zebun-web-test-'));
  const server = await serve(args.out);
  const base = 'http://127.0.0.1:' + server.address().port;
  const clearPath = path.join(args.replays, 'clear.txt');
  const text = fs.readFileSync(clearPath, 'utf8');
  const script = { text, time: scriptTime(text), score: scriptScore(text) };
  const faults = [];
  let browser = null;
  try {
    // The native references run beside the browser.
    const nativeTitle = nativeReplay(args, tmp, 'title', { time: 1234, every: TITLE_FRAME,
                                                           frames: TITLE_FRAME + 1 });
    const nativeClear = nativeReplay(args, tmp, 'clear', { time: script.time,
                                                           every: REPLAY_EVERY,
                                                           script: clearPath });
    const launch = (profile) => {
      const flags = ['--headless', '--disable-gpu', '--no-first-run',
                     '--no-default-browser-check', '--disable-background-networking',
                     '--disable-component-update', '--disable-sync', '--mute-audio',
                     '--autoplay-policy=user-gesture-required', '--enable-unsafe-swiftshader',
                     '--user-data-dir=' + path.join(tmp, profile)];
      if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
      return puppeteer.launch({ executablePath: args.browser, headless: true, args: flags,
                                protocolTimeout: 4 * WAIT_MS });
    };
    browser = await launch('profile');
    const native = { title: await nativeTitle };
    const live = await livePage(args, browser, base, native, faults);
    await live.close();
    await desktopChecks(args, browser, base, faults);
    await touchChecks(args, browser, base, faults, 360, 640);
    await touchChecks(args, browser, base, faults, 640, 360);
    await playAgainCheck(args, browser, base, faults);

    native.clear = await nativeClear;
    native.clearFrames = native.clear.trace.length > 0 ? Number(
      native.clear.trace[native.clear.trace.length - 1].split(" ")[0]) : 0;
    await levelReplayCheck(args, browser, base, tmp, faults);
    const { page, result } = await replayPage(browser, base, native, script, faults);
    console.log('web-test: the whole game, ' + result.frames + ' frames: browser ' +
                (result.busyMs / result.frames).toFixed(3) + ' ms a frame, native zebun-replay ' +
                (native.clear.ms / native.clearFrames).toFixed(3) +
                ' ms a frame (the whole process, in the same run)');

    // The scores the replay left are kept; the reloaded page reads them back.
    let failed = await waitFor(page, 'the saves to be stored', (s) => s.saves >= 1);
    if (!failed) {
      await page.goto(base + '/index.html?test');
      failed = await waitFor(page, 'the title after the reload', (s) => s.frame >= 1);
    }
    const best = failed ? -1 : await page.evaluate('zebunTest.probe("hiScore")');
    const nativeBest = native.clear.scores.readInt32LE(0);
    check('a score survives a reload of the page (' + nativeBest + ')',
          !failed && best === nativeBest && best === script.score,
          failed || 'best ' + best + ', native ' + nativeBest + ', script ' + script.score);

    // The volume page, as the title's own replay goes there: options, volume, music down.
    const walk = [['frame', 45], ['ArrowDown', 2], ['wait', 4], ['Enter', 2], ['wait', 160],
                  ['ArrowDown', 2], ['wait', 4], ['Enter', 2], ['wait', 160],
                  ['ArrowLeft', 10], ['wait', 4]];
    failed = failed || null;
    for (const [key, frames] of walk) {
      if (failed) break;
      if (key === 'frame' || key === 'wait') {
        const until = key === 'frame' ? frames : (await pageState(page)).frame + frames;
        failed = await waitFor(page, 'frame ' + until,
                               new Function('s', 'return s.frame >= ' + until + ';'));
      } else {
        failed = await holdKey(page, key, frames);
      }
    }
    const level = failed ? -1 : await page.evaluate('zebunTest.probe("musicLevel")');
    if (!failed) {
      failed = level > 0 && level < 211 ? null : 'the music level is ' + level;
    }
    failed = failed || await waitFor(page, 'the settings to be stored',
                                     new Function('s', 'return s.saves >= 1;'));
    if (!failed) {
      await page.goto(base + '/index.html?test');
      failed = await waitFor(page, 'the title after the reload', (s) => s.frame >= 1);
    }
    const levelAfter = failed ? -1 : await page.evaluate('zebunTest.probe("musicLevel")');
    check('a setting survives a reload of the page (the music level)',
          !failed && levelAfter === level,
          failed || 'level ' + level + ' before the reload, ' + levelAfter + ' after');
    await page.close();

    if (args.bench) {
      console.log('bench: the bundle, ' + bundleSize(args.out));
      const quiet = await measureReplay(browser, base, script);
      console.log('bench: the whole game without music in the browser: ' +
                  (quiet.busyMs / quiet.frames).toFixed(3) + ' ms a frame');
      // A browser of its own, as a player's would be: nothing of the pages tested before.
      const fresh = await launch('bench-profile');
      try {
        await runBench({ browser: fresh, base, tmp, game: args.game, replay: args.replay,
                         copyGame });
      } finally {
        await fresh.close();
      }
    }
  } catch (e) {
    check('the browser test ran', false, e && e.stack ? e.stack : String(e));
  } finally {
    check('no errors on the console in any page', faults.length === 0, faults.join('; '));
    if (browser) await browser.close();
    server.close();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
  console.log(results.passed + ' passed, ' + results.failed + ' failed');
  process.exitCode = results.failed === 0 ? 0 : 1;
}

main();
