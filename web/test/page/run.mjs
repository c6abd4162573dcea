// The page in Debian's chromium, headless, served on 127.0.0.1 by this script: what it makes is
// what leafloom-cli makes, it reads GIFs as giflib decodes them, it works offline and on a phone's
// screen, and every bad input gets its message without stopping the page.
//   node web/test/page/run.mjs [leafloom-cli] [site folder]
// Ends with "N passed, N failed"; exits non-zero on a failure.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { unzipSync } from 'fflate';
import { serve } from '../../serve.mjs';
import { strings } from '../../site/strings.js';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const [cli = join(root, 'build/cli/leafloom-cli'), siteFolder = join(root, 'build-web/site')] = process.argv.slice(2);
const face = '/usr/share/fonts/truetype/arphic/uming.ttc';
const sample = join(root, 'samples/classics.txt');
const work = mkdtempSync(join(tmpdir(), 'leafloom-page-'));
const zh = strings.zh;

// ------------------------------------------------------------------ what the others make

/// leafloom-cli's files for the sample book with these options: name -> bytes, named as the page
/// names its downloads' contents.
function cliFiles(options) {
  const folder = mkdtempSync(join(work, 'cli-'));
  copyFileSync(sample, join(folder, 'classics.txt'));
  execFileSync(cli, ['-q', '--font-file', face, ...options, join(folder, 'classics.txt')]);
  const files = {};
  const walk = (below) => {
    for (const name of readdirSync(join(folder, below), { withFileTypes: true })) {
      const relative = below ? `${below}/${name.name}` : name.name;
      if (name.isDirectory()) walk(relative);
      else if (relative !== 'classics.txt') files[relative] = readFileSync(join(folder, relative));
    }
  };
  walk('');
  return files;
}

const decoder = join(work, 'screen-after-frame');
execFileSync('cc', ['-O1', '-o', decoder, join(root, 'web/test/page/screen-after-frame.c'), '-lgif']);
/// The screen after frame n as giflib decodes it, with white where nothing is drawn, as RGBA.
function giflibScreen(file, n) {
  const out = execFileSync(decoder, [file, String(n)], { maxBuffer: 1 << 28 });
  const width = out.readUInt32LE(0), height = out.readUInt32LE(4);
  const rgba = out.subarray(8);
  for (let i = 0; i < rgba.length; i += 4)
    if (rgba[i + 3] === 0) rgba.fill(255, i, i + 4);
  return { width, height, rgba };
}

// ------------------------------------------------------------------ the page

const site = await serve(siteFolder);
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium' });

async function open(options = {}) {
  const context = await browser.newContext({ acceptDownloads: true, locale: 'zh-CN', ...options });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(site.url);
  return { context, page, errors };
}

/// Sets the page's settings through its own controls.
async function setControls(page, controls) {
  for (const [id, value] of Object.entries(controls)) {
    if (await page.locator(`#advanced #${id}`).count() && !(await page.locator('#advanced').evaluate((d) => d.open)))
      await page.click('#advanced summary');
    if (typeof value === 'boolean') await page.setChecked(`#${id}`, value);
    else if (await page.locator(`#${id}`).evaluate((e) => e.tagName === 'SELECT')) await page.selectOption(`#${id}`, String(value));
    else await page.fill(`#${id}`, String(value));
    await page.dispatchEvent(`#${id}`, 'change');
  }
}

/// Chooses the books and waits for the run to end; gives the downloads offered, name -> bytes.
async function convert(page, books) {
  const before = await page.evaluate(() => Number(document.body.dataset.finished ?? 0));
  await page.setInputFiles('#books', books);
  await page.waitForFunction((n) => Number(document.body.dataset.finished ?? 0) > n, before, { timeout: 120000 });
  const downloads = {};
  for (const link of await page.locator('#results a').all()) {
    const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
    downloads[download.suggestedFilename()] = readFileSync(await download.path());
  }
  return downloads;
}

function sameFiles(actual, expected) {
  assert.deepEqual(Object.keys(actual).sort(), Object.keys(expected).sort());
  for (const name of Object.keys(expected))
    assert.ok(Buffer.compare(Buffer.from(actual[name]), expected[name]) === 0, `${name} differs`);
}

const pageNumber = (page) => page.locator('#page-number');
async function screenPixels(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('canvas');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    return { width: canvas.width, height: canvas.height, rgba: Array.from(data) };
  });
}
async function sameScreen(page, gif, frame) {
  const want = giflibScreen(gif, frame);
  const have = await screenPixels(page);
  assert.deepEqual([have.width, have.height], [want.width, want.height]);
  const differing = have.rgba.findIndex((value, i) => value !== want.rgba[i]);
  assert.equal(differing, -1, `frame ${frame}: pixel ${differing >> 2} differs`);
}

// ------------------------------------------------------------------ tests

const tests = [];
const test = (name, run) => tests.push({ name, run });

const defaultsGif = cliFiles([])['classics.txt.gif'];
const defaultsPath = join(work, 'classics.gif');
writeFileSync(defaultsPath, defaultsGif);

test('the sample book at the defaults and with advanced settings is leafloom-cli\'s GIF', async () => {
  site.requests.length = 0;
  const { context, page, errors } = await open();
  sameFiles(await convert(page, sample), { 'classics.txt.gif': defaultsGif });
  assert.match(await page.textContent('#progress-text'), /61/);
  // The defaults take the small face alone; the whole face only once a setting asks for it.
  const wholeFace = () => site.requests.some(({ path }) => path === '/faces/uming.ttc');
  const smallFace = JSON.parse(readFileSync(join(siteFolder, 'faces.json'), 'utf8')).small.length > 0;
  assert.equal(wholeFace(), !smallFace);
  // Each a setting of the advanced menu; smoothing and size 14 also take the whole face.
  const cases = [
    [{ compactPalette: true }, ['--palette', 'compact']],
    [{ compactPalette: false, smooth: true, fontSize: 14 }, ['--smooth', '--font-size', '14']],
  ];
  for (const [controls, options] of cases) {
    await setControls(page, controls);
    sameFiles(await convert(page, sample), cliFiles(options));
  }
  assert.ok(wholeFace());
  // Remembered on the next visit, and back to the defaults on request.
  await page.reload();
  assert.equal(await page.isChecked('#smooth'), true);
  await page.click('#reset');
  assert.equal(await page.isChecked('#smooth'), false);
  assert.equal(await page.inputValue('#fontSize'), '12');
  assert.deepEqual(errors, []);
  await context.close();
});

test('volumes come as one zip holding every file leafloom-cli writes', async () => {
  const { context, page } = await open();
  await setControls(page, { pagesPerVolume: 20 });
  const downloads = await convert(page, sample);
  assert.deepEqual(Object.keys(downloads), ['classics.zip']);
  const inside = unzipSync(new Uint8Array(downloads['classics.zip']));
  const expected = cliFiles(['-p', '20']);
  assert.equal(Object.keys(expected).length, 4);
  sameFiles(inside, expected);
  await context.close();
});

test('Cancel stops a long run; several books, chosen or dropped, each come as their own file', async () => {
  const { context, page, errors } = await open();
  const long = join(work, 'long.txt');
  writeFileSync(long, Buffer.concat(Array(300).fill(readFileSync(sample))));
  await page.setInputFiles('#books', long);
  await page.waitForFunction(() => /第 \d+ 页/.test(document.getElementById('progress-text').textContent));
  await page.click('#cancel');
  await assertText(page.locator('#progress-text'), zh.cancelled);
  assert.equal(await page.locator('#results li').count(), 0);
  const other = join(work, 'other.txt');
  copyFileSync(sample, other);
  sameFiles(await convert(page, [sample, other]), { 'classics.txt.gif': defaultsGif, 'other.txt.gif': defaultsGif });
  // Dropped on the page: books are made, a GIF is opened.
  await page.evaluate(async ([text, gif]) => {
    const bytes = (base64) => Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes(text)], 'dropped.txt'));
    transfer.items.add(new File([bytes(gif)], 'dropped.gif'));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, [readFileSync(sample).toString('base64'), defaultsGif.toString('base64')]);
  await assertText(pageNumber(page), '1 / 61');
  await page.waitForFunction(() => document.body.dataset.finished === '3');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#results a')]);
  assert.equal(download.suggestedFilename(), 'dropped.txt.gif');
  assert.ok(readFileSync(await download.path()).equals(defaultsGif));
  assert.deepEqual(errors, []);
  await context.close();
});

test('reading: keys and clicks page through, the screen is giflib\'s, Space plays', async () => {
  const { context, page, errors } = await open();
  await page.setInputFiles('#gif', defaultsPath);
  await assertText(pageNumber(page), '1 / 61');
  await sameScreen(page, defaultsPath, 0);
  const steps = [
    ['ArrowRight', '2 / 61', 1], ['PageDown', '3 / 61', 2], ['ArrowDown', '4 / 61', 3],
    ['ArrowLeft', '3 / 61', 2], ['PageUp', '2 / 61', 1], ['End', '61 / 61', 60],
    ['ArrowRight', '61 / 61', 60], ['Home', '1 / 61', 0], ['ArrowUp', '1 / 61', 0],
  ];
  for (const [key, shown, frame] of steps) {
    await page.keyboard.press(key);
    await assertText(pageNumber(page), shown);
    await sameScreen(page, defaultsPath, frame);
  }
  await page.locator('#screen').scrollIntoViewIfNeeded();
  const box = await page.locator('#screen').boundingBox();
  await page.mouse.click(box.x + box.width * 0.8, box.y + box.height / 2);
  await page.mouse.click(box.x + box.width * 0.8, box.y + box.height / 2);
  await assertText(pageNumber(page), '3 / 61');
  await page.mouse.click(box.x + box.width * 0.2, box.y + box.height / 2);
  await assertText(pageNumber(page), '2 / 61');
  await sameScreen(page, defaultsPath, 1);

  // Played at the file's one second a page: the next page comes after it, not before.
  const fast = join(work, 'fast.gif');
  writeFileSync(fast, cliFiles(['-s', '1'])['classics.txt.gif']);
  await page.setInputFiles('#gif', fast);
  await assertText(pageNumber(page), '1 / 61');
  await page.locator('#screen').focus();
  const started = Date.now();
  await page.keyboard.press(' ');
  await assertText(pageNumber(page), '2 / 61', 8000);
  const waited = Date.now() - started;
  await assertText(pageNumber(page), '3 / 61', 8000);
  // Far from ten seconds (a delay taken for tenths) and not at once; a busy machine is slow.
  assert.ok(waited >= 900 && waited < 5000, `the second page came after ${waited} ms`);
  await page.keyboard.press(' ');
  assert.equal(await page.getAttribute('#play', 'aria-pressed'), 'false');
  assert.deepEqual(errors, []);
  await context.close();
});

test('making a GIF smaller gives --optimize-gif\'s file, or says why it was kept', async () => {
  const { context, page, errors } = await open();
  const optimised = join(work, 'optimised.gif');
  writeFileSync(optimised, defaultsGif);
  execFileSync(cli, ['--optimize-gif=full', optimised]);
  await page.setInputFiles('#gif', defaultsPath);
  await assertText(pageNumber(page), '1 / 61');
  await page.click('#shrink');
  const after = readFileSync(optimised);
  await assertText(page.locator('#shrink-message'), `${defaultsGif.length} 字节 → ${after.length} 字节`, 30000, true);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#shrink-result a')]);
  assert.equal(download.suggestedFilename(), 'classics.gif');
  assert.ok(readFileSync(await download.path()).equals(after));
  // Optimised already: kept, with the command line's reason, and nothing offered.
  await page.setInputFiles('#gif', optimised);
  await page.click('#shrink');
  await assertText(page.locator('#shrink-message'), `文件保持原样（${after.length} 字节）`, 30000, true);
  assert.match(await page.textContent('#shrink-message'), /no smaller/);
  assert.equal(await page.locator('#shrink-result a').count(), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test('each bad input gets its message in the page\'s language, and a book converts after them', async () => {
  const { context, page, errors } = await open();
  const file = (name, bytes) => ({ name, mimeType: 'application/octet-stream', buffer: Buffer.from(bytes) });
  const damaged = defaultsGif.subarray(0, Math.floor(defaultsGif.length * 0.6));
  const cases = [
    ['#books', file('binary.txt', [0x7f, 0x45, 0x4c, 0x46, 2, 1, 1, 0, 0, 0]), '#make-message', zh.notText('binary.txt')],
    ['#books', file('empty.txt', []), '#make-message', zh.emptyBook('empty.txt')],
    ['#fontFile', file('face.ttf', 'not a face at all'), '#make-message', zh.notFont],
    ['#gif', file('renamed.gif', readFileSync(sample)), '#read-message', zh.notGif('renamed.gif')],
    ['#gif', file('damaged.gif', damaged), '#read-message', zh.truncated],
  ];
  for (const [input, given, where, message] of cases) {
    await page.setInputFiles(input, given);
    await assertText(page.locator(where), message, 10000, true);
  }
  // The damaged book: the pages before the damage, counted, and paged through.
  await page.waitForFunction(() => /^\d+ \/ \d+$/.test(document.getElementById('page-number').textContent));
  const [shown, total] = (await pageNumber(page).textContent()).split(' / ').map(Number);
  assert.equal(shown, 1);
  assert.ok(total > 1 && total < 61, `${total} pages of the damaged book`);
  await page.keyboard.press('End');
  await assertText(pageNumber(page), `${total} / ${total}`);

  // A screen too small for the face: the module's own words, after the page's.
  await setControls(page, { height: 50 });
  await convert(page, sample);
  assert.match(await page.textContent('#make-message'), /屏幕太小.*Phone screen too small/);
  await setControls(page, { height: 176 });
  sameFiles(await convert(page, sample), { 'classics.txt.gif': defaultsGif });
  assert.equal(await page.textContent('#make-message'), '');
  assert.deepEqual(errors, []);
  await context.close();
});

test('offline after one visit: the page loads and converts', async () => {
  const { context, page } = await open();
  await page.evaluate(() => navigator.serviceWorker.ready);
  await context.setOffline(true);
  await page.reload();
  assert.equal(await page.textContent('h1'), 'Leafloom');
  const made = await convert(page, sample);
  assert.equal(await page.textContent('#make-message'), '');
  sameFiles(made, { 'classics.txt.gif': defaultsGif });
  await context.close();
});

test('a 360 x 740 touch screen fits the page, converts, and pages with taps and swipes', async () => {
  // The browser's language picks the page's; the button picks the other.
  const { context, page } = await open({ viewport: { width: 360, height: 740 }, hasTouch: true, isMobile: true,
                                         locale: 'en-US' });
  assert.equal(await page.textContent('#make-title'), strings.en.makeTitle);
  await page.click('#language');
  assert.equal(await page.textContent('#make-title'), zh.makeTitle);
  await page.click('#language');
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 360);
  const unnamed = await page.evaluate(() => [...document.querySelectorAll('button, input, select, output, progress')]
    .filter((e) => !(e.labels?.length && e.labels[0].textContent.trim()) && !e.getAttribute('aria-label') && !e.textContent.trim()
                   && e.id !== 'page-number')
    .map((e) => e.id || e.outerHTML));
  assert.deepEqual(unnamed, []);
  const small = await page.evaluate(() => [...document.querySelectorAll('button, select, input[type=number], input[type=text], label.check, .file-button, summary')]
    .filter((e) => e.offsetParent !== null && !e.closest('dialog'))
    .map((e) => [e.id || e.textContent.trim(), e.getBoundingClientRect()])
    .filter(([, box]) => box.height < 44 || (box.width < 44 && box.width > 0))
    .map(([name, box]) => `${name} ${Math.round(box.width)}x${Math.round(box.height)}`));
  assert.deepEqual(small, []);
  sameFiles(await convert(page, sample), { 'classics.txt.gif': defaultsGif });
  await page.setInputFiles('#gif', defaultsPath);
  await assertText(pageNumber(page), '1 / 61');
  await page.locator('#screen').scrollIntoViewIfNeeded();
  const box = await page.locator('#screen').boundingBox();
  const y = box.y + box.height / 2;
  await page.touchscreen.tap(box.x + box.width * 0.8, y);
  await assertText(pageNumber(page), '2 / 61');
  const touch = await context.newCDPSession(page);
  const swipe = async (from, to) => {
    await touch.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: from, y }] });
    for (let i = 1; i <= 5; i++)
      await touch.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [{ x: from + (to - from) * i / 5, y }] });
    await touch.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  };
  await swipe(box.x + box.width * 0.9, box.x + box.width * 0.1);
  await assertText(pageNumber(page), '3 / 61');
  await swipe(box.x + box.width * 0.1, box.x + box.width * 0.9);
  await assertText(pageNumber(page), '2 / 61');
  await page.touchscreen.tap(box.x + box.width * 0.2, y);
  await assertText(pageNumber(page), '1 / 61');
  await sameScreen(page, defaultsPath, 0);
  await context.close();
});

/// Waits until the element's text is (or, with `starts`, begins with) the given one.
async function assertText(locator, text, timeout = 10000, starts = false) {
  const deadline = Date.now() + timeout;
  let seen;
  while (Date.now() < deadline) {
    seen = (await locator.textContent()) ?? '';
    if (starts ? seen.startsWith(text) : seen === text) return;
    await new Promise((done) => setTimeout(done, 50));
  }
  assert.fail(`expected "${text}", saw "${seen}"`);
}

let passed = 0, failed = 0;
for (const { name, run } of tests.filter((t) => !process.env.ONLY || t.name.includes(process.env.ONLY))) {
  const started = Date.now();
  try {
    await run();
    passed++;
    console.log(`ok   ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
  } catch (error) {
    failed++;
    console.log(`FAIL ${name}\n     ${error.stack ?? error}`);
  }
}
await browser.close();
site.server.close();
rmSync(work, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
