// The page in a real browser: Debian's chromium, headless, driven by puppeteer-core. Each
// case drives the page as a person would (its controls, the mouse, files and links) and
// compares what it shows and saves with the batch runner's outputs for the same run.
//
//   node tests/web/page_test.mjs SITE BATCH WINDOW_SESSION
//
// SITE is the built page (build/web), BATCH the native trelvash-batch, WINDOW_SESSION a
// session saved by the window (tests/ui/window_session.cpp, which scripts/web-test.sh runs). Prints a line per case
// and exits with status 1 when any failed; TRELVASH_WEB_CASES=REGEX runs only the cases whose
// names match.
import {execFileSync, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';

const [siteArg, batch, windowSession] = process.argv.slice(2);
const site = siteArg && path.resolve(siteArg);
if (!siteArg || !batch || !windowSession) {
  console.error('usage: node page_test.mjs SITE BATCH WINDOW_SESSION');
  process.exit(2);
}
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'trelvash-web-'));

// --- a static server for the folder, as any static host serves it --------------------------

const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
};
const server = http.createServer((req, res) => {
  const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  const file = path.join(site, name === '/' ? 'index.html' : name);
  if (
    !file.startsWith(path.resolve(site)) ||
    !fs.existsSync(file) ||
    fs.statSync(file).isDirectory()
  ) {
    res.writeHead(404);
    res.end();
    return;
  }
  res.writeHead(200, {'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream'});
  fs.createReadStream(file).pipe(res);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}/`;
// The same folder opened from the disk, without a server.
const fileFolder = pathToFileURL(site).href + '/';
const fileOrigin = fileFolder + 'index.html';

const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox'],
});

// --- helpers ---------------------------------------------------------------------------------

/// A page at `url` with every console error, page error, failed request and request for
/// anything outside the page's folder collected, and the addresses it asked for; in a view
/// of 1280 x 800 unless `viewport` says otherwise. Without `waitReady` it returns before the
/// page is ready; `beforeStart` ([function, argument]) runs in the page before its scripts.
async function openPage(
  url = origin,
  {viewport = {width: 1280, height: 800}, waitReady = true, beforeStart = null} = {},
) {
  const page = await browser.newPage();
  // Scripts the tests add (axe-core) run whatever the page's security policy allows.
  await page.setBypassCSP(true);
  await page.setViewport(viewport);
  page.problems = [];
  page.requested = [];
  page.on('request', (r) => {
    const address = r.url();
    page.requested.push(address);
    // The page's own folder, over http or on disk; its worker's own text and WebAssembly.
    if (!(
      address.startsWith(origin) ||
      address.startsWith(fileFolder) ||
      /^(blob|data):/.test(address)
    )) {
      page.problems.push("fetched from outside the page's folder: " + address.slice(0, 100));
    }
  });
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warn')
      page.problems.push(`console ${m.type()}: ${m.text()}`);
  });
  page.on('pageerror', (e) => page.problems.push('page error: ' + e.message));
  page.on('requestfailed', (r) => page.problems.push('request failed: ' + r.url()));
  page.on('response', (r) => {
    if (r.status() >= 400) page.problems.push(`${r.status()}: ${r.url()}`);
  });
  page.downloads = fs.mkdtempSync(path.join(work, 'downloads-'));
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: page.downloads});
  if (beforeStart) await page.evaluateOnNewDocument(...beforeStart);
  await page.goto(url);
  if (!waitReady) return page;
  await page.waitForSelector('body[data-ready="true"]', {timeout: 30000}).catch((e) => {
    throw new Error(e.message + ': ' + page.problems.join('; '));
  });
  return page;
}

async function text(page, id) {
  return page.$eval('#' + id, (e) => e.value ?? e.textContent);
}

async function setField(page, id, value) {
  await page.$eval(
    '#' + id,
    (e, v) => {
      e.value = v;
      e.dispatchEvent(new Event('input'));
    },
    value,
  );
}

async function request(page, type, args = {}) {
  return page.evaluate(
    (t, a) =>
      window.trelvash.request(t, a).then((r) => {
        const {blob, ...rest} = r;
        return rest;
      }),
    type,
    args,
  );
}

/// Stops the run if it runs.
async function stop(page) {
  const s = await request(page, 'state');
  if (s.running) await page.click('#start-stop');
  await page.waitForFunction(() => window.trelvash.request('state').then((s) => !s.running));
}

/// A seeded setup from the setup fields, then on to `steps` by "Go to step".
async function seededRun(page, {seed, agents = '175', cellSize = '7', steps}) {
  await stop(page);
  await setField(page, 'agents', agents);
  await setField(page, 'cell-size', cellSize);
  await setField(page, 'seed', String(seed));
  await page.click('#new-setup-seed');
  await page.waitForFunction(() => document.getElementById('steps').textContent === '0');
  if (steps > 0) await goTo(page, steps);
}

async function goTo(page, steps) {
  await setField(page, 'go-to-step', String(steps));
  await page.click('#go');
  await page.waitForFunction(
    (n) => document.getElementById('steps').textContent === n,
    {},
    String(steps),
  );
}

/// Clicks a save button and returns the downloaded file's bytes.
async function download(page, id, name) {
  const file = path.join(page.downloads, name);
  if (fs.existsSync(file)) fs.unlinkSync(file);
  await page.click('#' + id);
  for (let i = 0; i < 200; i++) {
    if (fs.existsSync(file) && !fs.existsSync(file + '.crdownload')) {
      return fs.readFileSync(file);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('no download ' + name);
}

function runBatch(args) {
  return execFileSync(batch, args, {encoding: 'utf8', maxBuffer: 1 << 28});
}

/// A PNG's scanlines (inflated) and its text chunks.
function readPng(bytes) {
  const idat = [];
  const texts = {};
  let at = 8;
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IDAT') idat.push(data);
    if (type === 'tEXt') {
      const zero = data.indexOf(0);
      texts[data.toString('latin1', 0, zero)] = data.toString('latin1', zero + 1);
    }
    at += 12 + length;
  }
  return {pixels: zlib.inflateSync(Buffer.concat(idat)), texts};
}

function assert(condition, what) {
  if (!condition) throw new Error(what);
}

function assertSame(actual, expected, what, [now, then] = ['page', 'batch']) {
  if (actual === expected) return;
  const a = String(actual).split('\n');
  const e = String(expected).split('\n');
  let i = 0;
  while (i < a.length && a[i] === e[i]) i++;
  throw new Error(
    `${what} differ at line ${i + 1}: ${now} '${(a[i] ?? '').slice(0, 80)}', ` +
      `${then} '${(e[i] ?? '').slice(0, 80)}'`,
  );
}

function assertSamePicture(pagePng, batchPng, what) {
  const p = readPng(pagePng);
  const b = readPng(batchPng);
  assert(p.pixels.equals(b.pixels), what + ': the pixels differ');
  for (const key of Object.keys(b.texts)) {
    if (key === 'Software') continue;
    assert(
      p.texts[key] === b.texts[key],
      `${what}: text ${key} is '${p.texts[key]}', the batch runner's '${b.texts[key]}'`,
    );
  }
}

/// The page's outputs (pageOutputs) against trelvash-batch --replay of the session `file`:
/// the chart data, the marks and the picture. Returns the replay's CSV.
function assertTheReplay(out, file) {
  const marks = path.join(work, 'marks.txt');
  const png = path.join(work, 'field.png');
  const csv = runBatch(['--replay', file, '--marks-out', marks, '--png', png]);
  assertSame(out.csv, csv, 'the chart data and the replay CSV');
  assertSame(out.marks, fs.readFileSync(marks, 'utf8'), 'the marks');
  assertSamePicture(out.png, fs.readFileSync(png), 'the picture');
  return csv;
}

/// The page's world as files: chart data, marks, picture, session.
async function pageOutputs(page) {
  return {
    csv: (await download(page, 'save-chart-data', 'chart-data.csv')).toString(),
    marks: (await request(page, 'marks')).text,
    png: await download(page, 'save-picture', 'trelvash.png'),
  };
}

/// Paints (left button) or erases (right button) along the panel pixels `points`: pressed at
/// the first, which the press does not paint, then moved to each of the others in 4 moves.
async function drag(page, points, button) {
  const box = await (await page.$('#field')).boundingBox();
  const at = ([x, y]) => [
    box.x + ((x + 0.5) * box.width) / 404,
    box.y + ((y + 0.5) * box.height) / 404,
  ];
  await page.mouse.move(...at(points[0]));
  await page.mouse.down({button});
  for (const p of points.slice(1)) await page.mouse.move(...at(p), {steps: 4});
  await page.mouse.up({button});
  // The worker has the marks once it answers a later request.
  await request(page, 'state');
}

// --- the cases -------------------------------------------------------------------------------

const cases = [];
const test = (name, fn) => cases.push({name, fn});

test('the page loads with no console error, every control labelled', async () => {
  const page = await openPage();
  await new Promise((r) => setTimeout(r, 1000));
  const step = Number(await text(page, 'steps'));
  assert(step > 0, 'the world does not run at once: step ' + step);
  const unlabelled = await page.evaluate(() =>
    [...document.querySelectorAll('input, button, select, canvas')]
      .filter(
        (e) =>
          !(
            e.labels?.length ||
            e.getAttribute('aria-label') ||
            e.textContent.trim() ||
            e.closest('label') ||
            e.type === 'hidden'
          ),
      )
      .map((e) => e.id || e.outerHTML.slice(0, 40)),
  );
  assert(unlabelled.length === 0, 'controls without a name: ' + unlabelled.join(', '));
  for (const id of [
    'field',
    'chart',
    'steps',
    'new-setup',
    'start-stop',
    'one-step',
    'agents',
    'cell-size',
    'open-session',
    'save-picture',
    'save-chart-data',
    'save-session',
    'copy-link',
    'share-link',
  ]) {
    assert(await page.$('#' + id), 'no element #' + id);
  }
  // Served, the page is its modules and the worker's WebAssembly file, not the script made
  // for the disk.
  for (const name of [
    'page.js',
    'chart.js',
    'link.js',
    'worker.js',
    'trelvash.js',
    'trelvash.wasm',
  ]) {
    assert(page.requested.includes(origin + name), 'the served page did not load ' + name);
  }
  assert(
    !page.requested.some((u) => u.endsWith('/trelvash-file.js')),
    'the served page loaded the script made for the disk',
  );
  assert(page.problems.length === 0, page.problems.join('; '));
  await page.close();
});

// A browser without WebAssembly's vectors cannot compile the core: the page says so and
// starts nothing, rather than failing in its worker.
test('a browser without WebAssembly SIMD is told so, and nothing starts', async () => {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  page.on('request', (r) => {
    if (/\/(page|worker|trelvash(-file)?)\.(js|wasm)$/.test(r.url()))
      problems.push('loaded ' + r.url());
  });
  // Such a browser finds no module with a vector in it valid.
  await page.evaluateOnNewDocument(() => {
    const validate = WebAssembly.validate;
    WebAssembly.validate = (bytes) => !new Uint8Array(bytes).includes(0x7b) && validate(bytes);
  });
  await page.goto(origin);
  await page.waitForFunction(() => document.getElementById('message').textContent !== '', {
    timeout: 10000,
  });
  const message = await text(page, 'message');
  assert(/no WebAssembly with 128-bit vectors \(SIMD\)/.test(message), 'message: ' + message);
  await new Promise((r) => setTimeout(r, 500));
  assert(
    (await page.evaluate(() => document.body.dataset.ready)) === undefined,
    'the page started',
  );
  assert(problems.length === 0, problems.join('; '));
  await page.close();
});

// Opened from the folder on disk, with no server: the page is one classic script with its
// worker inside, and runs the same world.
test('opened from the disk (file:): a seeded setup and steps as trelvash-batch', async () => {
  const page = await openPage(fileOrigin);
  assert(
    page.requested.includes(fileFolder + 'trelvash-file.js') &&
      !page.requested.some((u) => /\/(page|worker|trelvash)\.(js|wasm)$/.test(u)),
    'the page on disk loaded other files: ' + page.requested.map((u) => u.slice(0, 60)).join(', '),
  );
  await new Promise((r) => setTimeout(r, 300));
  assert(Number(await text(page, 'steps')) > 0, 'the world does not run at once');
  await seededRun(page, {seed: 31, agents: '90', cellSize: '5', steps: 260});
  const out = await pageOutputs(page);
  const marks = path.join(work, 'marks.txt');
  const png = path.join(work, 'field.png');
  const csv = runBatch([
    '--seed',
    '31',
    '--agents',
    '90',
    '--cell-size',
    '5',
    '--steps',
    '260',
    '--marks-out',
    marks,
    '--png',
    png,
  ]);
  assertSame(out.csv, csv, 'the chart data and the batch CSV');
  assertSame(out.marks, fs.readFileSync(marks, 'utf8'), 'the marks');
  assertSamePicture(out.png, fs.readFileSync(png), 'the picture');
  // Going back, and a session opened from a file, as over http.
  await goTo(page, 100);
  const session = path.join(work, 'from-disk.jsonl');
  fs.writeFileSync(session, await download(page, 'save-session', 'session.jsonl'));
  const other = await openPage(fileOrigin);
  await (await other.$('#open-session')).uploadFile(session);
  await other.waitForFunction(() => document.getElementById('steps').textContent === '100');
  assertSame(
    (await request(other, 'marks')).text,
    (await request(page, 'marks')).text,
    'the marks of the session opened on disk',
  );
  assert(
    page.problems.length === 0 && other.problems.length === 0,
    [...page.problems, ...other.problems].join('; '),
  );
  await page.close();
  await other.close();
});

// The page on a laptop's screen and on tablets: the form in view without scrolling sideways.
const SCREENS = [
  {name: 'laptop 1280 x 800', width: 1280, height: 800, whole: true},
  {name: 'tablet 1024 x 768', width: 1024, height: 768, whole: false},
  {name: 'tablet upright 768 x 1024', width: 768, height: 1024, whole: true},
];
test('the page fits a laptop and a tablet', async () => {
  const page = await openPage();
  for (const screen of SCREENS) {
    await page.setViewport({width: screen.width, height: screen.height});
    const fit = await page.evaluate(() => {
      const box = (id) => {
        const r = document.getElementById(id).getBoundingClientRect();
        return {left: r.left, right: r.right, top: r.top, bottom: r.bottom};
      };
      return {
        scrollWidth: document.documentElement.scrollWidth,
        field: box('field'),
        chart: box('chart'),
        controls: box('controls'),
      };
    });
    assert(fit.scrollWidth <= screen.width, `${screen.name}: ${fit.scrollWidth} pixels wide`);
    for (const part of ['field', 'chart', 'controls']) {
      assert(
        fit[part].right <= screen.width,
        `${screen.name}: the ${part} goes past the right edge: ${JSON.stringify(fit[part])}`,
      );
    }
    if (screen.whole) {
      assert(
        fit.chart.bottom <= screen.height,
        `${screen.name}: the chart ends at ${fit.chart.bottom}, below the screen`,
      );
    }
    // Every placeholder whole inside its field, in the field's own font.
    const cut = await page.evaluate(() => {
      const g = document.createElement('canvas').getContext('2d');
      return [...document.querySelectorAll('input[placeholder]')].flatMap((e) => {
        const style = getComputedStyle(e);
        g.font = style.font;
        const room = e.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        const needed = g.measureText(e.placeholder).width;
        return needed <= room ? [] : [`#${e.id} has ${room} pixels for ${needed}`];
      });
    });
    assert(cut.length === 0, `${screen.name}: placeholders cut off: ${cut.join(', ')}`);
  }
  await page.close();
});

// Setups and steps as the batch runner runs them: counts, marks and picture.
const RUNS = [
  {name: 'default world, 300 steps', seed: 7, steps: 300, args: []},
  {
    name: 'cell size 3, 40 agents, 200 steps',
    seed: 4242,
    agents: '40',
    cellSize: '3',
    steps: 200,
    args: ['--agents', '40', '--cell-size', '3'],
  },
  {
    name: 'roulette wheel, no diffusion, evaporate 0.25',
    seed: 99,
    steps: 250,
    controls: {rule: 'rule-roulette', diffuse: false, evaporate: 25},
    args: ['--rule', 'roulette', '--no-diffuse', '--evaporate', '0.25'],
  },
];
for (const run of RUNS) {
  test('setup and steps as trelvash-batch: ' + run.name, async () => {
    const page = await openPage();
    await stop(page);
    if (run.controls) {
      await page.click('#' + run.controls.rule);
      if (!run.controls.diffuse) await page.click('#diffuse');
      await page.$eval(
        '#evaporate',
        (e, v) => {
          e.value = v;
          e.dispatchEvent(new Event('input'));
        },
        run.controls.evaporate,
      );
      assert(
        (await text(page, 'evaporate-value')) === String(run.controls.evaporate / 100),
        'the evaporate label',
      );
    }
    await seededRun(page, run);
    const out = await pageOutputs(page);
    const marks = path.join(work, 'marks.txt');
    const png = path.join(work, 'field.png');
    const csv = runBatch([
      '--seed',
      String(run.seed),
      '--steps',
      String(run.steps),
      ...run.args,
      '--marks-out',
      marks,
      '--png',
      png,
    ]);
    assertSame(out.csv, csv, 'the chart data and the batch CSV');
    assertSame(out.marks, fs.readFileSync(marks, 'utf8'), 'the marks');
    assertSamePicture(out.png, fs.readFileSync(png), 'the picture');
    assert(page.problems.length === 0, page.problems.join('; '));
    await page.close();
  });
}

test('painting and erasing give the marks, counts and picture of the replayed session', async () => {
  const page = await openPage();
  await seededRun(page, {seed: 11, steps: 40});
  await drag(
    page,
    [
      [20, 20],
      [120, 30],
      [200, 150],
      [300, 300],
    ],
    'left',
  );
  await page.click('#one-step');
  await page.waitForFunction(() => document.getElementById('steps').textContent === '41');
  await drag(
    page,
    [
      [100, 100],
      [390, 100],
    ],
    'left',
  );
  await goTo(page, 80);
  await drag(
    page,
    [
      [25, 20],
      [210, 150],
    ],
    'right',
  );
  // A parameter changed on the way, as the scroll bar changes it.
  await page.$eval('#angle', (e) => {
    e.value = 90;
    e.dispatchEvent(new Event('input'));
  });
  assert((await text(page, 'angle-value')) === '90 Grad', 'the angle label');
  await request(page, 'state');
  await goTo(page, 120);
  const out = await pageOutputs(page);
  const session = await download(page, 'save-session', 'session.jsonl');
  assert(
    /"type":"paint"/.test(session.toString()) &&
      /"type":"erase"/.test(session.toString()) &&
      /"step":80,"angle":90/.test(session.toString()),
    'the session records no paint, erase or change of the angle',
  );
  const file = path.join(work, 'painted.jsonl');
  fs.writeFileSync(file, session);
  assertTheReplay(out, file);
  const png = path.join(work, 'field.png');

  // The same session opened in a fresh page: the same world, paused.
  const other = await openPage();
  const input = await other.$('#open-session');
  await input.uploadFile(file);
  await other.waitForFunction(() => document.getElementById('steps').textContent === '120');
  const state = await request(other, 'state');
  assert(!state.running, 'an opened session runs');
  assertSame((await request(other, 'marks')).text, out.marks, "the opened session's marks");
  assertSamePicture(
    await download(other, 'save-picture', 'trelvash.png'),
    fs.readFileSync(png),
    "the opened session's picture",
  );
  assert(
    page.problems.length === 0 && other.problems.length === 0,
    [...page.problems, ...other.problems].join('; '),
  );
  await page.close();
  await other.close();
});

// The mouse as the window's: painting and erasing by the moves after a press, ended by the
// release of any button. Each case acts on a paused world without agents, cell size 7, at
// panel pixels that are the corners of cells (x / 7 is the cell's column), and lists the
// paints (P) and erases (E) that the session then records, as [kind, column, row].
const OUT = [-40, 35]; // left of the field
const MOUSE_CASES = [
  {
    name: 'a press and release without a move paint nothing',
    acts: [
      ['move', 5, 5],
      ['down', 'left'],
      ['up', 'left'],
      ['down', 'right'],
      ['up', 'right'],
    ],
    marks: [],
  },
  {
    name: 'the left button paints at the moves after the press, not at the press',
    acts: [
      ['move', 5, 5],
      ['down', 'left'],
      ['move', 10, 5],
      ['move', 15, 6],
      ['up', 'left'],
      ['move', 20, 5],
    ],
    marks: [
      ['P', 10, 5],
      ['P', 15, 6],
    ],
  },
  {
    name: 'the right button erases',
    acts: [
      ['move', 5, 5],
      ['down', 'right'],
      ['move', 10, 7],
      ['up', 'right'],
      ['move', 20, 5],
    ],
    marks: [['E', 10, 7]],
  },
  {
    name: 'both buttons paint, the right one pressed first',
    acts: [
      ['move', 5, 5],
      ['down', 'right'],
      ['move', 6, 5],
      ['down', 'left'],
      ['move', 10, 5],
      ['up', 'left'],
      ['move', 11, 5],
      ['up', 'right'],
    ],
    marks: [
      ['E', 6, 5],
      ['P', 10, 5],
    ],
  },
  {
    name: 'the release of one of two buttons ends painting',
    acts: [
      ['move', 5, 5],
      ['down', 'left'],
      ['down', 'right'],
      ['move', 10, 5],
      ['up', 'right'],
      ['move', 15, 5],
      ['up', 'left'],
    ],
    marks: [['P', 10, 5]],
  },
  {
    name: 'the middle button paints nothing, and its release ends painting',
    acts: [
      ['move', 5, 5],
      ['down', 'middle'],
      ['move', 10, 5],
      ['down', 'left'],
      ['move', 12, 5],
      ['up', 'middle'],
      ['move', 15, 5],
      ['up', 'left'],
    ],
    marks: [['P', 12, 5]],
  },
  {
    name: "a press elsewhere is not the field's",
    acts: [
      ['move', ...OUT],
      ['down', 'left'],
      ['move', 10, 5],
      ['down', 'right'],
      ['move', 12, 5],
      ['up', 'right'],
      ['up', 'left'],
    ],
    marks: [],
  },
  {
    name: 'the field keeps the pointer it was pressed over, and a release outside ends painting',
    acts: [
      ['move', 5, 5],
      ['down', 'left'],
      ['move', ...OUT],
      ['move', 10, 5],
      ['move', ...OUT],
      ['up', 'left'],
      ['move', 15, 5],
    ],
    marks: [['P', 10, 5]],
  },
];
test('the mouse paints and erases as in the window', async () => {
  const page = await openPage();
  const box = await (await page.$('#field')).boundingBox();
  const problems = [];
  for (const c of MOUSE_CASES) {
    await seededRun(page, {seed: 1, agents: '0', steps: 3});
    for (const [act, ...a] of c.acts) {
      if (act === 'move') await page.mouse.move(box.x + a[0] * 7 + 0.5, box.y + a[1] * 7 + 0.5);
      else if (act === 'down') await page.mouse.down({button: a[0]});
      else await page.mouse.up({button: a[0]});
    }
    await request(page, 'state');
    const session = (await download(page, 'save-session', 'session.jsonl')).toString();
    const marks = session
      .split('\n')
      .filter((l) => /"type":"(paint|erase)"/.test(l))
      .map((l) => {
        const e = JSON.parse(l);
        return [e.type === 'paint' ? 'P' : 'E', e.x, e.y];
      });
    if (JSON.stringify(marks) !== JSON.stringify(c.marks)) {
      problems.push(`${c.name}: ${JSON.stringify(marks)}, not ${JSON.stringify(c.marks)}`);
    }
  }
  assert(problems.length === 0, problems.join('; '));
  assert(page.problems.length === 0, page.problems.join('; '));
  await page.close();
});

/// What the chart holds: its segments, its ranges, its last value and its stride.
async function chartState(page) {
  return page.evaluate(() => {
    const c = window.trelvash.chart;
    return JSON.stringify({
      lines: c.lines,
      xLow: c.xLow,
      xHigh: c.xHigh,
      yHigh: c.yHigh,
      lastPlotted: c.lastPlotted,
      stride: c.stride,
    });
  });
}

/// Runs the world (start / stop) until it stands at `step` or later, stops it, and returns
/// the step it stopped at.
async function runUntil(page, step) {
  await page.click('#start-stop');
  await page.waitForFunction(
    (n) => Number(document.getElementById('steps').textContent) >= n,
    {timeout: 60000},
    step,
  );
  await stop(page);
  return Number(await text(page, 'steps'));
}

/// The chart the window shows after `steps` steps plotted every `stride`-th, from the batch
/// runner's CSV: the segments since the latest reset every 999 plotted steps.
function chartFromCsv(csv, steps, stride) {
  const counts = csv
    .trim()
    .split('\n')
    .slice(1)
    .map((row) => Number(row.split(',')[1]));
  const page = 999 * stride;
  const last = Math.floor((steps - 1) / stride) * stride;
  const start = Math.floor(last / page) * page;
  const lines = [];
  for (let step = start; step <= last; step += stride) {
    lines.push([step - stride, step >= stride ? counts[step - stride] : 0, step, counts[step]]);
  }
  return {lines, xLow: start, xHigh: start + 1000 * stride};
}

// After going to another step the chart is what it was when the run stood at that step, as
// the window's: at the default pace (every step) and at 10,000 steps a second (every 10th),
// going back (Go to step..., step back) and on again, and in a session opened at that pace.
const CHART_RUNS = [
  {name: 'every step', pace: '3', agents: '60', cellSize: '7', first: 1100, more: 1100, stride: 1},
  {
    name: 'every 10th step',
    pace: '4',
    agents: '20',
    cellSize: '10',
    first: 10100,
    more: 2000,
    stride: 10,
  },
];
for (const run of CHART_RUNS) {
  test('the chart after going to a step is the chart as it stood there: ' + run.name, async () => {
    const page = await openPage();
    await stop(page);
    await page.select('#pace', run.pace);
    await seededRun(page, {seed: 17, agents: run.agents, cellSize: run.cellSize, steps: 0});
    const s1 = await runUntil(page, run.first);
    const at1 = await chartState(page);
    const s2 = await runUntil(page, s1 + run.more);
    const at2 = await chartState(page);
    // What the run drew is the batch runner's counts, the page since the latest reset.
    const csv = runBatch([
      '--seed',
      '17',
      '--agents',
      run.agents,
      '--cell-size',
      run.cellSize,
      '--steps',
      String(s2),
    ]);
    for (const [state, steps] of [
      [at1, s1],
      [at2, s2],
    ]) {
      const drawn = JSON.parse(state);
      const expected = chartFromCsv(csv, steps, run.stride);
      assert(drawn.stride === run.stride, 'the stride ' + drawn.stride);
      assertSame(
        drawn.lines.map(String).join('\n'),
        expected.lines.map(String).join('\n'),
        `the chart's segments at step ${steps} and the batch runner's counts`,
      );
      assert(
        drawn.xLow === expected.xLow && drawn.xHigh === expected.xHigh,
        `the chart at step ${steps} shows ${drawn.xLow}..${drawn.xHigh}`,
      );
    }
    await goTo(page, s1);
    assertSame(await chartState(page), at1, 'the chart back at step ' + s1, [
      'now',
      'when the run stood there',
    ]);
    await goTo(page, s2);
    assertSame(await chartState(page), at2, 'the chart on again at step ' + s2, [
      'now',
      'when the run stood there',
    ]);
    // A step on, and a step back (the button, then Alt+Left): the chart at step s2 again.
    await page.click('#one-step');
    await page.waitForFunction(
      (n) => document.getElementById('steps').textContent === n,
      {},
      String(s2 + 1),
    );
    await page.click('#step-back');
    await page.waitForFunction(
      (n) => document.getElementById('steps').textContent === n,
      {},
      String(s2),
    );
    assertSame(await chartState(page), at2, 'the chart a step back at ' + s2, [
      'now',
      'when the run stood there',
    ]);
    await page.keyboard.down('Alt');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.up('Alt');
    await page.waitForFunction(
      (n) => document.getElementById('steps').textContent === n,
      {},
      String(s2 - 1),
    );
    const back = JSON.parse(await chartState(page));
    const expected = chartFromCsv(csv, s2 - 1, run.stride);
    assertSame(
      back.lines.map(String).join('\n'),
      expected.lines.map(String).join('\n'),
      "the chart's segments after Alt+Left",
    );
    // The session saved at s2, opened in a page at the same pace: the same chart.
    await goTo(page, s2);
    const file = path.join(work, 'chart-session.jsonl');
    fs.writeFileSync(file, await download(page, 'save-session', 'session.jsonl'));
    const other = await openPage();
    await other.select('#pace', run.pace);
    await (await other.$('#open-session')).uploadFile(file);
    await other.waitForFunction(
      (n) => document.getElementById('steps').textContent === n,
      {},
      String(s2),
    );
    assertSame(await chartState(other), at2, 'the chart of the session opened', [
      'now',
      'when the run stood there',
    ]);
    assert(
      page.problems.length === 0 && other.problems.length === 0,
      [...page.problems, ...other.problems].join('; '),
    );
    await page.close();
    await other.close();
  });
}

// A session in the window's format, written outside the page (the gallery's painted wall:
// a panel of 200 pixels, the roulette wheel, no diffusion, paints and an erase).
const WINDOW_SESSION = path.resolve(
  path.dirname(new URL(import.meta.url).pathname),
  '../../docs/gallery/painted-wall.jsonl',
);
test('on a touch screen one finger paints, and erases with the toggle on; a second does nothing', async () => {
  const page = await openPage();
  await seededRun(page, {seed: 2, steps: 10});
  const box = await (await page.$('#field')).boundingBox();
  const swipe = async (from, to) => {
    await page.touchscreen.touchStart(box.x + from[0], box.y + from[1]);
    await page.touchscreen.touchMove(box.x + (from[0] + to[0]) / 2, box.y + (from[1] + to[1]) / 2);
    await page.touchscreen.touchMove(box.x + to[0], box.y + to[1]);
    await page.touchscreen.touchEnd();
    await request(page, 'state');
  };
  await swipe([30, 200], [370, 200]);
  await page.click('#one-step');
  await page.waitForFunction(() => document.getElementById('steps').textContent === '11');
  await page.click('#erase-touch');
  await swipe([200, 200], [300, 200]);
  await goTo(page, 20);
  // Two fingers: the first erases where it touches (the toggle is still on), the second,
  // which touched after it, neither there nor where it moves.
  const first = await page.touchscreen.touchStart(box.x + 40, box.y + 40);
  const second = await page.touchscreen.touchStart(box.x + 300, box.y + 300);
  await second.move(box.x + 350, box.y + 310);
  await second.end();
  await first.end();
  await request(page, 'state');
  const session = (await download(page, 'save-session', 'session.jsonl')).toString();
  assert(/"type":"paint","step":10/.test(session), 'a finger painted nothing');
  assert(/"type":"erase","step":11/.test(session), 'a finger with the toggle erased nothing');
  const atTwenty = session
    .split('\n')
    .filter((l) => /"step":20,"x"/.test(l))
    .map((l) => JSON.parse(l));
  assert(
    atTwenty.length > 0 && atTwenty.every((e) => e.type === 'erase' && e.x === 6 && e.y === 6),
    'two fingers at step 20: ' + JSON.stringify(atTwenty),
  );
  const file = path.join(work, 'touched.jsonl');
  fs.writeFileSync(file, session);
  const marks = path.join(work, 'marks.txt');
  runBatch(['--replay', file, '--marks-out', marks]);
  assertSame((await request(page, 'marks')).text, fs.readFileSync(marks, 'utf8'), 'the marks');
  await page.close();
});

test("a window session opened in the page: the replay's picture, marks and chart data", async () => {
  const page = await openPage();
  await (await page.$('#open-session')).uploadFile(WINDOW_SESSION);
  await page.waitForFunction(() => document.getElementById('steps').textContent === '600');
  assert(!(await request(page, 'state')).running, 'the opened session runs');
  assert(
    (await text(page, 'agents')) === '60' && (await text(page, 'cell-size')) === '4',
    "the setup fields do not show the session's setup",
  );
  assert(
    (await page.$eval('#rule-roulette', (e) => e.checked)) &&
      !(await page.$eval('#diffuse', (e) => e.checked)),
    'the controls show other parameters',
  );
  const out = await pageOutputs(page);
  const csv = assertTheReplay(out, WINDOW_SESSION);
  const marks = path.join(work, 'marks.txt');
  // Saved again from the page: a session that replays to the same world.
  const saved = path.join(work, 'saved-again.jsonl');
  fs.writeFileSync(saved, await download(page, 'save-session', 'session.jsonl'));
  assertSame(runBatch(['--replay', saved, '--marks-out', marks]), csv, "the saved session's CSV");
  assertSame(out.marks, fs.readFileSync(marks, 'utf8'), "the saved session's marks");
  assert(page.problems.length === 0, page.problems.join('; '));
  await page.close();
});

// A session that the window saved itself (New setup with seed..., steps, paints and erases
// with the mouse, the scroll bars, the rule and diffusion changed, Go to step... back and a
// new branch painted): the page opens it to the replay's world, chart and controls.
test("a session saved by the window opens in the page: the replay's picture, chart data and chart", async () => {
  const saved = fs.readFileSync(windowSession, 'utf8');
  assert(
    /"type":"paint"/.test(saved) && /"type":"erase"/.test(saved) && /"rule":"roulette"/.test(saved),
    "the window's session holds no paint, erase or change of the rule",
  );
  const steps = Number(/"type":"end","steps":(\d+)/.exec(saved)?.[1]);
  const page = await openPage();
  await (await page.$('#open-session')).uploadFile(windowSession);
  await page.waitForFunction(
    (n) => document.getElementById('steps').textContent === n,
    {},
    String(steps),
  );
  assert(!(await request(page, 'state')).running, 'the opened session runs');
  assert(
    (await text(page, 'agents')) === '120' && (await text(page, 'cell-size')) === '5',
    "the setup fields do not show the session's setup",
  );
  assert(
    (await page.$eval('#rule-roulette', (e) => e.checked)) &&
      !(await page.$eval('#diffuse', (e) => e.checked)) &&
      (await text(page, 'evaporate-value')) === '0.25' &&
      (await text(page, 'angle-value')) === '70 Grad',
    "the controls do not show the session's last parameters",
  );
  const out = await pageOutputs(page);
  const csv = assertTheReplay(out, windowSession);
  const chart = JSON.parse(await chartState(page));
  const expected = chartFromCsv(csv, steps, 1);
  assertSame(
    chart.lines.map(String).join('\n'),
    expected.lines.map(String).join('\n'),
    "the chart's segments and the replay's counts",
  );
  assert(chart.xLow === expected.xLow, 'the chart starts at ' + chart.xLow);
  assert(page.problems.length === 0, page.problems.join('; '));
  await page.close();
});

test('a session file dropped on the page opens, as a picked one does', async () => {
  const page = await openPage();
  const content = fs.readFileSync(WINDOW_SESSION, 'utf8');
  await page.evaluate((text) => {
    const data = new DataTransfer();
    data.items.add(new File([text], 'painted-wall.jsonl', {type: 'text/plain'}));
    document
      .getElementById('field')
      .dispatchEvent(new DragEvent('drop', {dataTransfer: data, bubbles: true, cancelable: true}));
  }, content);
  await page.waitForFunction(() => document.getElementById('steps').textContent === '600');
  const marks = path.join(work, 'marks.txt');
  runBatch(['--replay', WINDOW_SESSION, '--marks-out', marks]);
  assertSame((await request(page, 'marks')).text, fs.readFileSync(marks, 'utf8'), 'the marks');
  await page.close();
});

test('a link carries the run: opened, the same world at that step, paused', async () => {
  const page = await openPage();
  await seededRun(page, {seed: 5, steps: 60});
  await drag(
    page,
    [
      [50, 50],
      [150, 60],
    ],
    'left',
  );
  await goTo(page, 90);
  await page.click('#copy-link');
  await page.waitForFunction(() => document.getElementById('share-link').value.includes('#'));
  const link = await text(page, 'share-link');
  const marks = (await request(page, 'marks')).text;
  const other = await openPage(link);
  assert(
    (await text(other, 'steps')) === '90',
    'the link opens at step ' + (await text(other, 'steps')),
  );
  assert(!(await request(other, 'state')).running, "the link's world runs");
  assertSame((await request(other, 'marks')).text, marks, "the link's marks");
  assert((await text(other, 'message')) === '', 'a message: ' + (await text(other, 'message')));
  // A link of another version opens with a notice.
  const older = link.replace(/version=[^&]*/, 'version=0.0.1');
  const third = await openPage(older);
  assert(
    (await text(third, 'steps')) === '90',
    'the older link opens at ' + (await text(third, 'steps')),
  );
  assert(/may differ/.test(await text(third, 'message')), 'no notice for another version');
  await page.close();
  await other.close();
  await third.close();
});

test('a link past 32 KB is not made: the page offers the file', async () => {
  const page = await openPage();
  await seededRun(page, {seed: 8, steps: 0});
  // Thousands of marks at scattered cells, each recorded by the session.
  let state = 12345;
  const points = [];
  for (let i = 0; i < 12000; i++) {
    state = (state * 1103515245 + 12345) % 2147483648;
    points.push([state % 404, Math.floor(state / 404) % 404]);
  }
  await request(page, 'mark', {points, erase: false});
  await page.click('#copy-link');
  await page.waitForFunction(() => document.getElementById('message').textContent !== '');
  const message = await text(page, 'message');
  assert(
    /more than 32768/.test(message) && /Save session/.test(message),
    'the message: ' + message,
  );
  assert((await text(page, 'share-link')) === '', 'a link was made');
  await page.close();
});

// Damaged input is refused with a message, and the world on screen stays.
const BAD_FILES = [
  {name: 'a foreign file', content: '<html>not a session</html>\n'},
  {name: 'a cut session', cut: true},
  {name: 'an empty file', content: ''},
];
test('damaged session files are refused with the world kept', async () => {
  const page = await openPage();
  await seededRun(page, {seed: 3, steps: 30});
  const session = (await download(page, 'save-session', 'session.jsonl')).toString();
  const marks = (await request(page, 'marks')).text;
  for (const bad of BAD_FILES) {
    const file = path.join(work, 'bad.jsonl');
    fs.writeFileSync(
      file,
      bad.cut ? session.slice(0, Math.floor(session.length / 2)) : bad.content,
    );
    await page.$eval('#message', (e) => {
      e.textContent = '';
    });
    await (await page.$('#open-session')).uploadFile(file);
    await page.waitForFunction(() => document.getElementById('message').textContent !== '');
    const message = await text(page, 'message');
    assert(/bad\.jsonl/.test(message), `${bad.name}: the message names no file: ${message}`);
    assert((await text(page, 'steps')) === '30', `${bad.name}: the step changed`);
    assertSame((await request(page, 'marks')).text, marks, `${bad.name}: the marks`);
  }
  await page.close();
});

const BAD_LINKS = [
  {
    name: 'an unknown format',
    fragment: 'trelvash=9&version=0.1.0&session=AAAA',
    message: /unknown format/,
  },
  {name: 'damaged data', fragment: 'trelvash=1&version=0.1.0&session=eJzz!!', message: /damaged/},
  {name: 'no session', fragment: 'trelvash=1&version=0.1.0', message: /damaged/},
  {name: 'a session that is not one', fragment: null, message: /link/},
];
test('damaged links are refused with a message', async () => {
  for (const bad of BAD_LINKS) {
    let fragment = bad.fragment;
    if (fragment === null) {
      // Well packed, but no session inside.
      const packed = zlib.deflateSync(Buffer.from('{"not":"a session"}\n')).toString('base64url');
      fragment = 'trelvash=1&version=0.1.0&session=' + packed;
    }
    const page = await openPage(origin + '#' + fragment);
    const message = await text(page, 'message');
    assert(bad.message.test(message), `${bad.name}: the message is '${message}'`);
    await page.close();
  }
});

// Bad values typed into the fields: a message, and the world as it was.
const BAD_FIELDS = [
  {
    name: 'cell size no number',
    field: 'cell-size',
    value: 'seven',
    button: 'new-setup',
    message: /'seven' is not a valid integer value/,
  },
  {
    name: 'seed negative',
    field: 'seed',
    value: '-1',
    button: 'new-setup-seed',
    message: /'-1' is no seed: a seed is a whole number from 0 to 4294967295/,
  },
  {
    name: 'seed too large',
    field: 'seed',
    value: '4294967296',
    button: 'new-setup-seed',
    message: /is no seed/,
  },
  {
    name: 'step no number',
    field: 'go-to-step',
    value: '1e3',
    button: 'go',
    message: /'1e3' is no step: a step is a whole number from 0 to 2147483647/,
  },
  // Last: it leaves a field without agents.
  {
    name: 'agents no number',
    field: 'agents',
    value: 'many',
    button: 'new-setup',
    message: /'many' is not a valid integer value/,
  },
];
test('bad values typed into the fields are reported', async () => {
  const page = await openPage();
  await seededRun(page, {seed: 21, steps: 15});
  for (const bad of BAD_FIELDS) {
    const steps = await text(page, 'steps');
    const marks = (await request(page, 'marks')).text;
    await page.$eval('#message', (e) => {
      e.textContent = '';
    });
    await setField(page, bad.field, bad.value);
    await page.click('#' + bad.button);
    await page.waitForFunction(() => document.getElementById('message').textContent !== '');
    const message = await text(page, 'message');
    assert(bad.message.test(message), `${bad.name}: the message is '${message}'`);
    await setField(
      page,
      bad.field,
      bad.field === 'agents' ? '175' : bad.field === 'cell-size' ? '7' : '',
    );
    // A setup that fails at the agents leaves its field without agents, as the window's.
    if (bad.field === 'agents') continue;
    assert((await text(page, 'steps')) === steps, `${bad.name}: the step changed`);
    assertSame((await request(page, 'marks')).text, marks, `${bad.name}: the marks`);
  }
  await page.close();
});

// --- long work: a way out of everything -----------------------------------------------------

/// Waits for the Stop button of long work under way, and returns the message line then.
async function progressShown(page) {
  await page.waitForFunction(() => !document.getElementById('cancel').hidden, {timeout: 30000});
  return text(page, 'message');
}

async function cancelledShown(page) {
  await page.waitForFunction(() =>
    /was cancelled/.test(document.getElementById('message').textContent),
  );
  return text(page, 'message');
}

/// A link (its fragment) to the session `text` made by `version`, its end moved to `steps`.
function linkEndingAt(text, version, steps) {
  const moved = text.replace(/\{"type":"end","steps":\d+\}/, `{"type":"end","steps":${steps}}`);
  return (
    'trelvash=1&version=' +
    encodeURIComponent(version) +
    '&session=' +
    zlib.deflateSync(Buffer.from(moved)).toString('base64url')
  );
}

test('Stop and Escape end the longest go to step with the world as it was', async () => {
  const page = await openPage();
  await seededRun(page, {seed: 4, steps: 40});
  const marks = (await request(page, 'marks')).text;
  for (const way of ['Stop', 'Escape']) {
    await page.$eval('#message', (e) => {
      e.textContent = '';
    });
    await setField(page, 'go-to-step', '2147483647');
    await page.click('#go');
    const progress = await progressShown(page);
    assert(
      /^Going to step 2,147,483,647: step [\d,]+ reached, [\d,]+ to go/.test(progress),
      way + ': the progress: ' + progress,
    );
    assert(/^Going to step/.test(await page.title()), way + ': the title: ' + (await page.title()));
    // What would change the world waits for the work to end.
    await page.click('#one-step');
    await page.click('#step-back');
    if (way === 'Stop') await page.click('#cancel');
    else await page.keyboard.press('Escape');
    const message = await cancelledShown(page);
    assert(
      message ===
        'Going to step 2,147,483,647 was cancelled: the world stays at step 40, as it was.',
      way + ': the message: ' + message,
    );
    assert(await page.$eval('#cancel', (e) => e.hidden), way + ': Stop still shows');
    assert(
      (await text(page, 'steps')) === '40',
      way + ': the step is ' + (await text(page, 'steps')),
    );
    assertSame((await request(page, 'marks')).text, marks, way + ': the marks');
    assert((await page.title()) === 'Trelvash', way + ': the title: ' + (await page.title()));
  }
  // And it goes on from there.
  await page.click('#one-step');
  await page.waitForFunction(() => document.getElementById('steps').textContent === '41');
  await page.close();
});

test('a long link gives way to Stop, and a refused link or file keeps the world', async () => {
  const page = await openPage();
  await seededRun(page, {seed: 6, steps: 25});
  const session = (await download(page, 'save-session', 'session.jsonl')).toString();
  const version = (await request(page, 'version')).version;
  const far = linkEndingAt(session, version, 2147483647);
  const marks = (await request(page, 'marks')).text;
  // A link opened on the world shown: stopped, the world stays.
  await page.evaluate((f) => {
    location.hash = f;
  }, far);
  const progress = await progressShown(page);
  assert(
    /^Opening 'link': step [\d,]+ reached, [\d,]+ to go/.test(progress),
    'the progress: ' + progress,
  );
  await page.click('#cancel');
  const message = await cancelledShown(page);
  assert(
    /^Opening 'link' was cancelled: the world stays at step 25, as it was\.$/.test(message),
    'the message: ' + message,
  );
  assert((await text(page, 'steps')) === '25', 'the step is ' + (await text(page, 'steps')));
  assertSame((await request(page, 'marks')).text, marks, 'the marks after Stop');
  // A damaged link, then a link whose setup is too large for the memory: refused, the
  // world stays.
  // No events: the marks of the session would lie outside no grid, but its steps need none.
  const huge = session
    .replace(/"panel_width":\d+/, '"panel_width":1000000')
    .replace(/"panel_height":\d+/, '"panel_height":1000000')
    .replace(/"cell_size":\d+/, '"cell_size":1');
  for (const [name, fragment, expected] of [
    ['damaged', 'trelvash=1&version=0.1.0&session=eJzz!!', /damaged/],
    ['too large', linkEndingAt(huge, version, 25), /^link:2: Out of memory: .*MiB/],
  ]) {
    await page.$eval('#message', (e) => {
      e.textContent = '';
    });
    await page.evaluate((f) => {
      location.hash = f;
    }, fragment);
    await page.waitForFunction(() => document.getElementById('message').textContent !== '');
    const said = await text(page, 'message');
    assert(expected.test(said), name + ': the message: ' + said);
    assert(
      (await text(page, 'steps')) === '25',
      name + ': the step is ' + (await text(page, 'steps')),
    );
    assertSame((await request(page, 'marks')).text, marks, name + ': the marks');
  }
  // A file of the same kind.
  const file = path.join(work, 'huge.jsonl');
  fs.writeFileSync(file, huge);
  await page.$eval('#message', (e) => {
    e.textContent = '';
  });
  await (await page.$('#open-session')).uploadFile(file);
  await page.waitForFunction(() => document.getElementById('message').textContent !== '');
  assert(
    /^huge\.jsonl:2: Out of memory: /.test(await text(page, 'message')),
    'the file: ' + (await text(page, 'message')),
  );
  assertSame((await request(page, 'marks')).text, marks, 'the marks after the file');
  // The page opened at the long link: Stop, and it makes its first world as ever.
  const other = await openPage(origin + '#' + far, {waitReady: false});
  await progressShown(other);
  await other.click('#cancel');
  await other.waitForSelector('body[data-ready="true"]');
  assert(
    /was cancelled/.test(await text(other, 'message')),
    'the message: ' + (await text(other, 'message')),
  );
  assert((await request(other, 'state')).hasWorld, 'no world after the link was stopped');
  await page.close();
  await other.close();
});

test('Stop ends the reading of a large session file with the world as it was', async () => {
  const page = await openPage();
  await seededRun(page, {seed: 9, steps: 30});
  const session = (await download(page, 'save-session', 'session.jsonl')).toString();
  const marks = (await request(page, 'marks')).text;
  // A million paints after the run (about 50 MB): its reading alone runs past the half second
  // after which the progress shows.
  const lines = [session.replace(/\{"type":"end","steps":\d+\}\n$/, '')];
  for (let i = 0; i < 1000000; i++) {
    lines.push(
      `{"type":"paint","step":30,"x":${i % 50},"y":${Math.floor(i / 50) % 50},"value":${i % 200}}\n`,
    );
  }
  lines.push('{"type":"end","steps":2147483647}\n');
  const file = path.join(work, 'large.jsonl');
  fs.writeFileSync(file, lines.join(''));
  await page.$eval('#message', (e) => {
    e.textContent = '';
  });
  await (await page.$('#open-session')).uploadFile(file);
  const progress = await progressShown(page);
  assert(
    /^Opening 'large\.jsonl': line [\d,]+ read, [\d,]+ of [\d,]+ bytes$/.test(progress),
    'the progress: ' + progress,
  );
  await page.click('#cancel');
  const message = await cancelledShown(page);
  assert(
    message === "Opening 'large.jsonl' was cancelled: the world stays at step 30, as it was.",
    'the message: ' + message,
  );
  assert(await page.$eval('#cancel', (e) => e.hidden), 'Stop still shows');
  assert((await text(page, 'steps')) === '30', 'the step is ' + (await text(page, 'steps')));
  assertSame((await request(page, 'marks')).text, marks, 'the marks after Stop');
  fs.rmSync(file);
  await page.close();
});

test('a session opened before the page is ready is opened, not replaced by the first world', async () => {
  const content = fs.readFileSync(WINDOW_SESSION, 'utf8');
  // Dropped as the page's script has just run: its worker cannot have answered yet.
  const page = await openPage(origin, {
    waitReady: false,
    beforeStart: [
      (text) => {
        let value;
        Object.defineProperty(window, 'trelvash', {
          configurable: true,
          get: () => value,
          set: (v) => {
            value = v;
            const data = new DataTransfer();
            data.items.add(new File([text], 'early.jsonl', {type: 'text/plain'}));
            document.dispatchEvent(
              new DragEvent('drop', {dataTransfer: data, bubbles: true, cancelable: true}),
            );
          },
        });
      },
      content,
    ],
  });
  await page.waitForSelector('body[data-ready="true"]');
  await page.waitForFunction(() => document.getElementById('steps').textContent === '600');
  const marks = path.join(work, 'early-marks.txt');
  runBatch(['--replay', WINDOW_SESSION, '--marks-out', marks]);
  assertSame((await request(page, 'marks')).text, fs.readFileSync(marks, 'utf8'), 'the marks');
  assert(!(await request(page, 'state')).running, 'the opened world runs');
  await page.close();
});

// --- the shared tables: help, About, tooltips -------------------------------------------------

test('Help (F1 and its button) lists the keys and the parameters; About names the libraries', async () => {
  const page = await openPage();
  await stop(page);
  const tables = await page.evaluate(
    () =>
      new Promise((resolve) => {
        // The tables as the core has them, through a worker of its own.
        const worker = new Worker(new URL('./worker.js', location.href), {type: 'module'});
        worker.onmessage = (e) => {
          if (e.data.type === 'ready') {
            resolve({parameters: e.data.parameters, actions: e.data.actions});
            worker.terminate();
          }
        };
      }),
  );
  for (const way of ['F1', 'button']) {
    if (way === 'F1') await page.keyboard.press('F1');
    else await page.click('#help');
    await page.waitForFunction(() => document.getElementById('help-dialog').open);
    const help = await text(page, 'help-text');
    for (const action of tables.actions) {
      if (!action.key) continue;
      assert(help.includes('  ' + action.key + ': '), `${way}: the help lacks ${action.key}`);
    }
    assert(help.includes('  Escape: '), way + ': the help lacks Escape');
    for (const row of tables.parameters) {
      assert(help.includes(row.label + ': ' + row.about), `${way}: the help lacks ${row.name}`);
    }
    assert(!help.includes('Ctrl+G'), way + ': the page records no GIF');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.getElementById('help-dialog').open);
  }
  await page.click('#about');
  await page.waitForFunction(() => document.getElementById('about-dialog').open);
  const about = await text(page, 'about-text');
  const version = (await request(page, 'version')).version;
  for (const part of [
    'Trelvash ' + version,
    'MIT licence',
    'libpng',
    'zlib',
    'giflib',
    'nlohmann/json',
    'Emscripten',
  ]) {
    assert(about.includes(part), 'About lacks ' + part + ': ' + about);
  }
  // Every parameter control: its range and default from the table, its sentence as its
  // tooltip and accessible description.
  const controls = {
    angleThreshold: 'angle',
    wiggleThreshold: 'wiggle',
    markStrength: 'strength',
    sniffThreshold: 'sniff',
    visibilityThreshold: 'visibility',
    evaporateRate: 'evaporate',
    cellSize: 'cell-size',
    agentCount: 'agents',
  };
  for (const row of tables.parameters) {
    const shown = await page.$eval('#' + controls[row.name], (e) => ({
      title: e.title,
      description: e.getAttribute('aria-description'),
      min: e.min,
      max: e.max,
      type: e.type,
      value: e.getAttribute('value'),
    }));
    assert(
      shown.title === row.about && shown.description === row.about,
      row.name + ': its sentence',
    );
    assert(shown.value === String(row.defaultValue), row.name + ': its default ' + shown.value);
    if (shown.type === 'range') {
      assert(
        shown.min === String(row.min) && shown.max === String(row.max),
        row.name + ': its range',
      );
    }
  }
  // The keys of the table work: Ctrl+2 sets the pace of 100 steps/s.
  await page.keyboard.down('Control');
  await page.keyboard.press('2');
  await page.keyboard.up('Control');
  await page.waitForFunction(() => document.getElementById('pace').value === '2');
  await page.close();
});

// --- accessibility -------------------------------------------------------------------------

const AXE = path.resolve(
  path.dirname(new URL(import.meta.url).pathname),
  'node_modules/axe-core/axe.min.js',
);

/// axe-core's violations of the WCAG 2.1 A and AA rules on the page as it stands, one line
/// each with the elements concerned.
async function accessibilityViolations(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) {
    await page.addScriptTag({path: AXE});
  }
  const result = await page.evaluate(() =>
    window.axe.run(document, {
      runOnly: {type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa']},
    }),
  );
  return result.violations
    .map((v) => `${v.id} (${v.impact}): ` + v.nodes.map((n) => n.target.join(' ')).join(', '))
    .concat(result.passes.length === 0 ? ['axe-core checked nothing'] : []);
}

const VIEWS = [
  {name: 'laptop 1280 x 800', viewport: {width: 1280, height: 800}},
  {
    name: 'phone 390 x 844',
    viewport: {width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2},
  },
];
test("the page passes axe-core's WCAG 2.1 A and AA rules on a laptop and on a phone", async () => {
  for (const view of VIEWS) {
    const page = await openPage(origin, {viewport: view.viewport});
    const found = await accessibilityViolations(page);
    // With a message on the message line and a link in the link field.
    await stop(page);
    await setField(page, 'seed', 'none');
    await page.click('#new-setup-seed');
    await page.waitForFunction(() => document.getElementById('message').textContent !== '');
    await page.$eval('#share-link', (e) => {
      e.value = location.href + '#trelvash=1';
    });
    found.push(...(await accessibilityViolations(page)));
    assert(found.length === 0, `${view.name}: ` + found.join('; '));
    assert(page.problems.length === 0, page.problems.join('; '));
    await page.close();
  }
});

// --- hostile files and links -----------------------------------------------------------------

/// What trelvash-batch --replay says of the file `name` in the work folder: its message
/// without the program's name, or null when it replays the file.
function batchVerdict(name) {
  const run = spawnSync(path.resolve(batch), ['--replay', name], {
    cwd: work,
    encoding: 'utf8',
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  if (run.status === 0) return null;
  assert(
    run.status === 2,
    `trelvash-batch --replay ${name} ended with ${run.status}: ${run.stderr}`,
  );
  return run.stderr.trim().replace(/^trelvash-batch: /, '');
}

/// Opens `file` with "Open session..." and returns the message it leaves ('' when the
/// session opened): every opening ends by writing the message line.
async function openFile(page, file) {
  await page.$eval('#message', (e) => {
    e.textContent = 'opening';
  });
  await (await page.$('#open-session')).uploadFile(file);
  await page.waitForFunction(() => document.getElementById('message').textContent !== 'opening');
  return text(page, 'message');
}

/// The message line holds text only: no element came of a message's text.
async function assertPlainMessage(page, what) {
  const elements = await page.$eval('#message', (e) => e.children.length);
  assert(elements === 0, `${what}: the message line holds ${elements} elements`);
}

// Each a change of a session saved by the page (at step 30): its bytes as the file holds them.
const HOSTILE_FILES = [
  {
    name: 'markup in the rule',
    edit: (s) => s.replace('"rule":"hill"', '"rule":"<b>BOLD</b>"'),
    shows: '<b>BOLD</b>',
  },
  {
    name: 'an image of /dev/zero as the rule',
    edit: (s) => s.replace('"rule":"hill"', '"rule":"<img src=/dev/zero>"'),
    shows: '<img src=/dev/zero>',
  },
  {
    name: 'invalid UTF-8 in a string',
    edit: (s) =>
      Buffer.concat([
        Buffer.from(s.slice(0, s.indexOf('"hill"') + 1)),
        Buffer.from([0xff, 0xfe]),
        Buffer.from(s.slice(s.indexOf('"hill"') + 1)),
      ]),
  },
  {
    name: 'invalid UTF-8 outside a string',
    edit: (s) => Buffer.concat([Buffer.from(s), Buffer.from([0xc3, 0x28, 0x0a])]),
  },
  {name: 'a byte order mark on the second line', edit: (s) => s.replace('\n', '\n\ufeff')},
  {name: 'a byte order mark on the first line', edit: (s) => '\ufeff' + s},
  {name: 'a session cut in a line', edit: (s) => s.slice(0, s.lastIndexOf('\n') - 5)},
  {
    name: 'a session cut after a line',
    edit: (s) => s.slice(0, s.indexOf('\n', s.indexOf('\n') + 1) + 1),
  },
  {
    name: 'control characters in the rule',
    edit: (s) => s.replace('"rule":"hill"', '"rule":"a\\u001b[31m\\r\\n"'),
    shows: 'a\\x1B[31m\\x0D\\x0A',
  },
  {name: 'an empty file', edit: () => ''},
];
test('hostile session files: the page refuses and accepts them as the batch runner, with its message, as plain text', async () => {
  const page = await openPage();
  await seededRun(page, {seed: 3, steps: 30});
  const session = (await download(page, 'save-session', 'session.jsonl')).toString();
  for (const hostile of HOSTILE_FILES) {
    await goTo(page, 45);
    const marks = (await request(page, 'marks')).text;
    fs.writeFileSync(path.join(work, 'hostile.jsonl'), hostile.edit(session));
    const expected = batchVerdict('hostile.jsonl');
    const message = await openFile(page, path.join(work, 'hostile.jsonl'));
    if (expected === null) {
      assert(
        message === '',
        `${hostile.name}: the batch runner replays it, the page says '${message}'`,
      );
      continue;
    }
    assert(
      message === expected,
      `${hostile.name}: the page says '${message}', the batch runner '${expected}'`,
    );
    if (hostile.shows) assert(message.includes(hostile.shows), `${hostile.name}: '${message}'`);
    assert(
      !/empty/.test(message) || hostile.name === 'an empty file',
      `${hostile.name}: '${message}'`,
    );
    await assertPlainMessage(page, hostile.name);
    assert((await text(page, 'steps')) === '45', `${hostile.name}: the step changed`);
    assertSame((await request(page, 'marks')).text, marks, `${hostile.name}: the marks`);
  }
  // A file's name of markup and a line break, quoted as written, the line break escaped.
  const named = path.join(work, '<b>x<i>\n.jsonl');
  fs.writeFileSync(named, '{oops\n');
  const message = await openFile(page, named);
  assert(message.startsWith('<b>x<i>\\x0A.jsonl:1: '), 'the named file: ' + message);
  await assertPlainMessage(page, 'the named file');
  fs.unlinkSync(named);
  assert(page.problems.length === 0, page.problems.join('; '));
  await page.close();
});

test('a file larger than the page reads is refused before it is read, and is not called empty', async () => {
  const page = await openPage();
  await seededRun(page, {seed: 4, steps: 12});
  const file = path.join(work, 'huge.jsonl');
  const limit = 64 * 1024 * 1024;
  // A session's first line, then blanks up to a byte past the limit.
  const fd = fs.openSync(file, 'w');
  fs.writeSync(fd, '{"format":"trelvash-session","version":1}\n');
  fs.ftruncateSync(fd, limit + 1);
  fs.closeSync(fd);
  try {
    const message = await openFile(page, file);
    assert(
      message ===
        'huge.jsonl: the file is too large: 67,108,865 bytes, at most 67,108,864 ' +
          'open in the page.',
      'the message: ' + message,
    );
    assert((await text(page, 'steps')) === '12', 'the step changed');
  } finally {
    fs.unlinkSync(file);
  }
  await page.close();
});

// Each the fragment of a link, made from a session saved by the page.
const HOSTILE_LINKS = [
  {
    name: 'a link that unpacks past the limit',
    make: () => zlib.deflateSync(Buffer.alloc(64 * 1024 * 1024 + 1, 0x20)),
    message:
      /^The link is too large: its session unpacks to more than 67,108,864 bytes, the most the page reads\.$/,
  },
  {
    name: 'a cut link',
    make: (s) => {
      const whole = zlib.deflateSync(Buffer.from(s));
      return whole.subarray(0, whole.length >> 1);
    },
    message:
      /^The link is damaged: its session cannot be unpacked \(it may have been cut short\)\.$/,
  },
  // Chromium's decoder refuses bytes after the stream's end (Node's ignores them).
  {
    name: 'a link with data after its session',
    make: (s) => Buffer.concat([zlib.deflateSync(Buffer.from(s)), Buffer.from('junk')]),
    message: /^The link is damaged/,
  },
  {
    name: 'markup in the rule of a link',
    make: (s) => zlib.deflateSync(Buffer.from(s.replace('"rule":"hill"', '"rule":"<b>BOLD</b>"'))),
    batch: true,
  },
  {
    name: 'invalid UTF-8 in a link',
    make: (s) =>
      zlib.deflateSync(Buffer.concat([Buffer.from(s), Buffer.from([0xed, 0xa0, 0x80, 0x0a])])),
    batch: true,
  },
  {name: 'an empty session in a link', make: () => zlib.deflateSync(Buffer.alloc(0)), batch: true},
  // Opened, with a notice that quotes the version as written, control characters escaped.
  {
    name: 'markup and a line break as the version',
    make: (s) => zlib.deflateSync(Buffer.from(s)),
    version: encodeURIComponent('<img src=x>\n' + 'y'.repeat(100)),
    message: /^This link was made by Trelvash <img src=x>\\x0Ay{28}\.\.\., this is /,
  },
];
test('hostile links: refused with a message that names the fault, as plain text, never "empty" for a cut or large one', async () => {
  const first = await openPage();
  await seededRun(first, {seed: 6, steps: 20});
  const session = (await download(first, 'save-session', 'session.jsonl')).toString();
  await first.close();
  for (const hostile of HOSTILE_LINKS) {
    const packed = hostile.make(session);
    const page = await openPage(
      origin +
        '#trelvash=1&version=' +
        (hostile.version ?? '0.1.0') +
        '&session=' +
        packed.toString('base64url'),
    );
    const message = await text(page, 'message');
    if (hostile.batch) {
      // The link's session as a file named "link": the batch runner's message.
      fs.writeFileSync(path.join(work, 'link'), zlib.inflateSync(packed));
      const expected = batchVerdict('link');
      assert(
        message === expected,
        `${hostile.name}: the page says '${message}', the batch runner '${expected}'`,
      );
    } else {
      assert(hostile.message.test(message), `${hostile.name}: the message is '${message}'`);
    }
    await assertPlainMessage(page, hostile.name);
    await page.close();
  }
});

// --- running them ----------------------------------------------------------------------------

// TRELVASH_WEB_CASES=REGEX runs only the cases whose names match it.
const only = process.env.TRELVASH_WEB_CASES ? new RegExp(process.env.TRELVASH_WEB_CASES) : null;
const chosen = cases.filter((c) => !only || only.test(c.name));
let failed = 0;
for (const c of chosen) {
  const start = Date.now();
  try {
    await c.fn();
    console.log(`ok   ${c.name} (${Date.now() - start} ms)`);
  } catch (e) {
    failed++;
    console.log(`FAIL ${c.name}: ${e.message}`);
  }
}
await browser.close();
server.close();
fs.rmSync(work, {recursive: true, force: true});
console.log(failed ? `${failed} of ${chosen.length} failed` : `all ${chosen.length} passed`);
process.exit(failed ? 1 : 0);
