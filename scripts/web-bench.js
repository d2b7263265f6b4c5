// scripts/web-test.sh OUT --bench: what the page costs beside what the native game costs, in
// the same run. Chromium's CPU over all its processes, by process type, on the title with
// music and in play (RETURN, then Z held); the native zebun the same way in a window of its
// own X server (Xvfb), with the X server's CPU counted as the game's. Both are driven by
// keys only, so the same measurement can be taken of an older build of the page.
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const path = require('path');

const SECONDS = 15;        // each measured stretch
const SETTLE_MS = 3000;    // the title's fade, or the game's opening walk-in, before it
const VIEWPORT = [1366, 768];  // the page's window
const TICKS = Number(childProcess.execSync('getconf CLK_TCK').toString().trim()) || 100;

function readProcs() {
  const procs = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync('/proc/' + name + '/stat', 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const cmdline = fs.readFileSync('/proc/' + name + '/cmdline', 'latin1')
        .split(/[\0 ]/);
      procs.set(Number(name), { ppid: Number(fields[1]), cpu: Number(fields[11]) +
                                Number(fields[12]), cmdline });
    } catch (e) {
      // gone meanwhile
    }
  }
  return procs;
}

// Chromium's own names for its processes: --type=renderer, gpu-process, utility with its
// service; the browser process has none.
function processKind(cmdline) {
  const type = cmdline.find((a) => a.startsWith('--type='));
  if (!type) return 'browser';
  const kind = type.slice(7);
  const sub = cmdline.find((a) => a.startsWith('--utility-sub-type='));
  if (kind === 'utility' && sub) return 'utility ' + sub.slice(19).replace(/\.mojom\..*/, '');
  return kind;
}

// CPU seconds of each thread of a process, by its name.
function threadCpu(pid, kind, out) {
  let tids = [];
  try {
    tids = fs.readdirSync('/proc/' + pid + '/task');
  } catch (e) {
    return;
  }
  for (const tid of tids) {
    try {
      const stat = fs.readFileSync('/proc/' + pid + '/task/' + tid + '/stat', 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const key = kind + ': ' + name;
      out[key] = (out[key] || 0) + (Number(fields[11]) + Number(fields[12])) / TICKS;
    } catch (e) {
      // gone meanwhile
    }
  }
}

// CPU seconds of a process tree, by kind (and by thread: the kind and the thread's name).
function treeCpu(rootPid, kindOf) {
  const procs = readProcs();
  const byKind = {};
  const byThread = {};
  const queue = [rootPid];
  while (queue.length > 0) {
    const pid = queue.pop();
    const p = procs.get(pid);
    if (p) {
      const kind = kindOf(p.cmdline);
      byKind[kind] = (byKind[kind] || 0) + p.cpu / TICKS;
      threadCpu(pid, kind, byThread);
    }
    for (const [child, c] of procs) if (c.ppid === pid) queue.push(child);
  }
  return { byKind, byThread };
}

// CPU in % of one core over `ms`, by kind, of each of the trees.
async function measure(trees, ms) {
  const before = trees.map((t) => treeCpu(t.pid, t.kindOf));
  const t0 = Date.now();
  await new Promise((resolve) => setTimeout(resolve, ms));
  const wall = (Date.now() - t0) / 1000;
  return trees.map((t, i) => {
    const after = treeCpu(t.pid, t.kindOf);
    const out = { total: 0, kinds: {}, threads: {} };
    for (const kind of Object.keys(after.byKind)) {
      const pct = 100 * (after.byKind[kind] - (before[i].byKind[kind] || 0)) / wall;
      out.kinds[kind] = pct;
      out.total += pct;
    }
    for (const name of Object.keys(after.byThread)) {
      out.threads[name] = 100 * (after.byThread[name] - (before[i].byThread[name] || 0)) / wall;
    }
    return out;
  });
}

function largest(table, count) {
  return Object.keys(table).sort((a, b) => table[b] - table[a]).slice(0, count)
    .filter((k) => table[k] >= 0.05).map((k) => k + ' ' + table[k].toFixed(1)).join(', ');
}

function describe(m) {
  return m.total.toFixed(1) + ' % of a core (' + largest(m.kinds, 8) + ')';
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The browser: the page's title with music, then a game with Z held.
async function measureBrowser(browser, base) {
  // A context of its own: none of the settings the test stored.
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport({ width: VIEWPORT[0], height: VIEWPORT[1] });
  await page.goto(base + '/index.html?test');
  await page.waitForFunction('window.zebunTest && zebunTest.probe("frames") > 1', { timeout: 60000 });
  await page.keyboard.press('ShiftLeft');  // sound starts with a key press
  await sleep(SETTLE_MS);
  const pid = browser.process().pid;
  const tree = [{ pid, kindOf: processKind }];
  const [title] = await measure(tree, SECONDS * 1000);
  const audio = await page.evaluate('zebunTest.test.audio');
  const picture = await page.evaluate(`zebunTest.picturePath() + ' ' +
    getComputedStyle(document.getElementById(zebunTest.picturePath() === 'gl' ? 'gl' :
      zebunTest.picturePath() === '2d' ? 'screen' : 'smooth')).width`);
  // Held for some frames: the game reads the keys once a frame.
  await page.keyboard.down('Enter');
  await sleep(100);
  await page.keyboard.up('Enter');
  await page.waitForFunction('zebunTest.probe("scene") === 1', { timeout: 60000 });
  await page.keyboard.down('KeyZ');
  await sleep(SETTLE_MS);
  const [play] = await measure(tree, SECONDS * 1000);
  const scene = await page.evaluate('zebunTest.probe("scene")');
  await page.keyboard.up('KeyZ');
  await context.close();
  return { title, play, note: 'picture ' + picture + ' wide, sound ' + audio.state + ', ' + audio.mixedFrames +
           ' frames mixed; scene ' + scene + ' at the end' };
}

function startXvfb() {
  return new Promise((resolve, reject) => {
    const child = childProcess.spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24',
                                              '-nolisten', 'tcp'],
                                     { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    let text = '';
    child.on('error', reject);
    child.stdio[3].on('data', (d) => {
      text += d;
      if (/\n/.test(text)) resolve({ child, display: ':' + text.trim() });
    });
    child.on('exit', (code) => reject(new Error('Xvfb ended with ' + code)));
  });
}

function xdotool(display, argv) {
  return childProcess.execFileSync('xdotool', argv, { env: Object.assign({}, process.env,
                                                                          { DISPLAY: display }) })
    .toString().trim();
}

// The native game in a window under Xvfb, its sound written to /dev/null at the device's pace.
// With `size` ([width, height]) the window is made that size once it is shown.
async function measureNative(zebun, gameDir, size) {
  for (const tool of ['Xvfb', 'xdotool']) {
    try {
      childProcess.execFileSync('sh', ['-c', 'command -v ' + tool], { stdio: 'ignore' });
    } catch (e) {
      return { skipped: tool + ' is missing (scripts/deps.sh test installs it)' };
    }
  }
  const x = await startXvfb();
  const game = childProcess.spawn(zebun, [], {
    cwd: gameDir, stdio: ['ignore', 'ignore', 'pipe'],
    env: Object.assign({}, process.env, { DISPLAY: x.display, ZEBUN_WINDOWED: '1',
                                         SDL_AUDIODRIVER: 'disk',
                                         SDL_DISKAUDIOFILE: '/dev/null', ZEBUN_TRACE: '1' }) });
  let trace = '';
  game.on('error', (e) => { trace += String(e); });
  game.stderr.on('data', (d) => { trace += d; });
  try {
    const waitFor = async (what, ok) => {
      for (let i = 0; i < 300 && !ok(); i++) await sleep(50);
      if (!ok()) throw new Error('the native game showed no ' + what + '; it said: ' + trace);
    };
    await waitFor('title', () => /music play/.test(trace));
    const window = xdotool(x.display, ['search', '--pid', String(game.pid)]).split('\n')[0];
    if (size) xdotool(x.display, ['windowsize', '--sync', window, String(size[0]), String(size[1])]);
    xdotool(x.display, ['windowfocus', '--sync', window]);
    const geometry = / (\d+x\d+)/.exec(xdotool(x.display, ['getwindowgeometry', window]));
    await sleep(SETTLE_MS);
    const trees = [{ pid: game.pid, kindOf: () => 'game' },
                   { pid: x.child.pid, kindOf: () => 'X server' }];
    const title = await measure(trees, SECONDS * 1000);
    // Through XTEST to the focused window (SDL ignores sent events), held for some frames.
    xdotool(x.display, ['keydown', 'Return']);
    await sleep(100);
    xdotool(x.display, ['keyup', 'Return']);
    await waitFor('game', () => /scene 1/.test(trace));
    xdotool(x.display, ['keydown', 'z']);
    await sleep(SETTLE_MS);
    const play = await measure(trees, SECONDS * 1000);
    xdotool(x.display, ['keyup', 'z']);
    const merge = (m) => ({ total: m[0].total + m[1].total,
                            kinds: Object.assign({}, m[0].kinds, m[1].kinds) });
    const left = /scene 0\n[^]*$/.test(trace.slice(trace.lastIndexOf('scene 1'))) ?
      'left the game' : 'still in the game';
    return { title: merge(title), play: merge(play),
             note: 'a ' + (geometry ? geometry[1] : '?') + ' window, ' + left + ' at the end' };
  } finally {
    game.kill('SIGTERM');
    await new Promise((resolve) => (game.exitCode !== null ? resolve() : game.on('exit', resolve)));
    x.child.kill('SIGTERM');
  }
}

async function runBench(options) {
  const web = await measureBrowser(options.browser, options.base);
  const zebun = path.resolve(path.dirname(options.replay), 'zebun');
  // Each in a working folder of its own: the first keeps the size it was made.
  const native = (name, size) => {
    const game = path.join(options.tmp, name);
    options.copyGame(options.game, game);
    return measureNative(zebun, game, size);
  };
  // The same window and picture as the page's (1366 x 768, the picture filled to 1024 x 768),
  // then the window the game opens by itself.
  const natives = [['in a window of the page\'s size', await native('bench-game', VIEWPORT)],
                   ['in its own window', await native('bench-game-2', null)]];
  for (const what of ['title', 'play']) {
    const label = what === 'title' ? 'the title with music' : 'in play (Z held)';
    console.log('bench: ' + label + ', ' + SECONDS + ' s: headless Chromium ' + describe(web[what]));
    console.log('bench:   its busiest threads: ' + largest(web[what].threads, 8));
    for (const [where, native] of natives) {
      if (native.skipped) {
        console.log('bench: no native figure: ' + native.skipped);
        continue;
      }
      console.log('bench: ' + label + ', ' + SECONDS + ' s: native zebun ' + where +
                  ' under Xvfb ' + describe(native[what]));
      console.log('bench: ' + label + ': Chromium / native ' + where + ' = ' +
                  (web[what].total / Math.max(0.01, native[what].total)).toFixed(2));
    }
  }
  console.log('bench: browser ' + web.note + '; native ' +
              natives.map(([, n]) => n.note || n.skipped).join('; then '));
}

module.exports = { runBench, measure, processKind, describe, largest };
