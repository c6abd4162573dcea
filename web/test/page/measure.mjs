// Figures for bench/README.md, measured in Debian's chromium against the site on 127.0.0.1:
// the first visit's bytes and time until a book can be converted, pages per second with
// previews beside leafloom-cli -j 1 (alternately), and the page thread's longest task while a
// long book converts.
//   node web/test/page/measure.mjs [leafloom-cli] [site folder] [rounds]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { serve } from '../../serve.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const [cli = join(root, 'build/cli/leafloom-cli'), siteFolder = join(root, 'build-web/site'), rounds = '3'] =
  process.argv.slice(2);
const face = '/usr/share/fonts/truetype/arphic/uming.ttc';
const work = mkdtempSync(join(tmpdir(), 'leafloom-measure-'));
const sample = readFileSync(join(root, 'samples/classics.txt'));
const book = (copies) => {
  const path = join(work, `book${copies}.txt`);
  writeFileSync(path, Buffer.concat(Array(copies).fill(sample)));
  return path;
};

const site = await serve(siteFolder);
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium' });
const newPage = async () => {
  const context = await browser.newContext({ locale: 'zh-CN' });
  return { context, page: await context.newPage() };
};

// The first visit, cold: everything until the worker has the module and the default face.
{
  const { context, page } = await newPage();
  site.requests.length = 0;
  site.bytesSent = 0;
  const started = Date.now();
  await page.goto(site.url);
  await page.waitForSelector('body[data-ready=yes]', { timeout: 120000 });
  const seconds = (Date.now() - started) / 1000;
  const sent = site.bytesSent;
  const raw = site.requests.reduce((sum, { path }) =>
    sum + statSync(join(siteFolder, path.endsWith('/') ? path + 'index.html' : path)).size, 0);
  console.log(`first visit: ${sent} bytes sent gzipped (${raw} raw) in ${site.requests.length} requests, ` +
              `ready after ${seconds.toFixed(2)} s`);
  for (const { path, bytes } of site.requests) console.log(`  ${path} ${bytes}`);
  await page.evaluate(() => navigator.serviceWorker.ready);
  await new Promise((done) => setTimeout(done, 2000));
  console.log(`  with the service worker's own copies: ${site.bytesSent} bytes`);
  await context.close();
}

/// Converts the book in the page; gives the worker's seconds and the page thread's longest task.
async function inPage(path) {
  const { context, page } = await newPage();
  await page.goto(site.url);
  await page.waitForSelector('body[data-ready=yes]', { timeout: 120000 });
  await page.evaluate(() => {
    window.longest = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.longest = Math.max(window.longest, entry.duration);
    }).observe({ type: 'longtask' });
  });
  await page.setInputFiles('#books', path);
  await page.waitForFunction(() => document.body.dataset.finished === '1', null, { timeout: 3600000, polling: 500 });
  const text = await page.textContent('#progress-text');
  const [pages, seconds] = text.match(/[\d.]+/g).map(Number);
  const longest = await page.evaluate(() => window.longest);
  const memory = await page.evaluate(() => performance.memory?.usedJSHeapSize ?? 0);
  await context.close();
  return { pages, seconds, longest, memory };
}

function native(path) {
  const started = process.hrtime.bigint();
  execFileSync(cli, ['-q', '-j', '1', '--font-file', face, '-o', join(work, 'out.gif'), path]);
  return Number(process.hrtime.bigint() - started) / 1e9;
}

// Pages per second, alternately.
const speedBook = book(50);
for (let round = 1; round <= Number(rounds); round++) {
  const browserRun = await inPage(speedBook);
  const nativeSeconds = native(speedBook);
  const nativeRate = browserRun.pages / nativeSeconds;
  console.log(`round ${round}: chromium ${browserRun.pages} pages in ${browserRun.seconds} s ` +
              `(${(browserRun.pages / browserRun.seconds).toFixed(0)} pages/s), leafloom-cli -j 1 ` +
              `${nativeSeconds.toFixed(2)} s (${nativeRate.toFixed(0)} pages/s): ` +
              `${(100 * browserRun.pages / browserRun.seconds / nativeRate).toFixed(0)} %`);
}

// The page thread during a long book.
const copies = Number(process.env.LONG_COPIES ?? 500);
const long = book(copies);
const run = await inPage(long);
console.log(`long book (${statSync(long).size} bytes): ${run.pages} pages in ${run.seconds} s, ` +
            `longest task on the page's thread ${run.longest.toFixed(0)} ms, page heap ${(run.memory / 1048576).toFixed(1)} MiB`);

await browser.close();
site.server.close();
rmSync(work, { recursive: true, force: true });
