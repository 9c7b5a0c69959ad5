// The page's speed in headless chromium beside the native batch runner, in one run:
//   node bench/web_speed.mjs SITE BATCH [SECONDS]
// (after bash scripts/web-test.sh, which builds both and installs puppeteer-core:
//  node bench/web_speed.mjs build/web build/test/tools/trelvash-batch)
// Prints the steps a second of the page's "as fast as possible" pace on the default world
// (seed 1), those of the native batch runner on the same world (from a short and a long run,
// so that the start and the setup drop out), their ratio, and at the default pace the
// frames drawn a second and the frames later than 1.5 frame times.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import {createRequire} from 'node:module';
import path from 'node:path';

const require = createRequire(new URL('../tests/web/package.json', import.meta.url));
const {default: puppeteer} = await import(require.resolve('puppeteer-core'));

const [siteArg, batch, secondsArg] = process.argv.slice(2);
if (!siteArg || !batch) {
  console.error('usage: node bench/web_speed.mjs SITE BATCH [SECONDS]');
  process.exit(2);
}
const site = path.resolve(siteArg);
const seconds = Number(secondsArg ?? 10);

const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
};
const server = http.createServer((req, res) => {
  const name = new URL(req.url, 'http://x').pathname;
  const file = path.join(site, name === '/' ? 'index.html' : name);
  if (!file.startsWith(site) || !fs.existsSync(file)) {
    res.writeHead(404);
    res.end();
    return;
  }
  res.writeHead(200, {'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream'});
  fs.createReadStream(file).pipe(res);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox'],
});
const page = await browser.newPage();
await page.goto(`http://127.0.0.1:${server.address().port}/`);
await page.waitForSelector('body[data-ready="true"]');
const req = (type, args = {}) =>
  page.evaluate(
    (t, a) => window.trelvash.request(t, a).then(({blob, ...rest}) => rest),
    type,
    args,
  );
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The default pace: frames drawn, measured by the page's animation frames.
await sleep(1000);
const frames = await page.evaluate(
  (ms) =>
    new Promise((resolve) => {
      const times = [];
      const start = performance.now();
      const tick = (t) => {
        times.push(t);
        if (t - start < ms) requestAnimationFrame(tick);
        else resolve(times);
      };
      requestAnimationFrame(tick);
    }),
  5000,
);
const gaps = frames.slice(1).map((t, i) => t - frames[i]);
const frameTime = gaps.slice().sort((a, b) => a - b)[Math.floor(gaps.length / 2)];
const late = gaps.filter((g) => g > 1.5 * frameTime).length;
const defaultPace = await req('state');

// As fast as possible on the default world from seed 1.
await req('run', {on: false});
await page.$eval('#seed', (e) => {
  e.value = '1';
});
await page.click('#new-setup-seed');
await page.waitForFunction(() => document.getElementById('steps').textContent === '0');
await page.select('#pace', '5');
await req('pace', {index: 5});
const before = await req('state');
const t0 = Date.now();
await req('run', {on: true});
await sleep(seconds * 1000);
const after = await req('state');
const t1 = Date.now();
await req('run', {on: false});
const pageRate = (after.step - before.step) / ((t1 - t0) / 1000);
await browser.close();
server.close();

function timed(steps) {
  const start = process.hrtime.bigint();
  execFileSync(batch, ['--seed', '1', '--steps', String(steps)], {stdio: 'ignore'});
  return Number(process.hrtime.bigint() - start) / 1e9;
}
const long = Math.max(20000, Math.round(pageRate * seconds * 2));
const nativeRate = (long - 1000) / (timed(long) - timed(1000));

console.log(
  `default pace: ${(frames.length / 5).toFixed(1)} animation frames/s, median ` +
    `${frameTime.toFixed(1)} ms, ${late} of ${gaps.length} later than 1.5 frame times; ` +
    `the world at step ${defaultPace.step}`,
);
console.log(
  `as fast as possible: ${Math.round(pageRate)} steps/s in the page, ` +
    `${Math.round(nativeRate)} steps/s native: ${((100 * pageRate) / nativeRate).toFixed(1)} %`,
);
