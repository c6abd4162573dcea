// The README's pictures of the page: making a book, reading one, and both on a phone's screen.
//   node web/test/page/screenshots.mjs [site folder] [docs folder]
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { chromium } from 'playwright-core';
import { serve } from '../../serve.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const [siteFolder = join(root, 'build-web/site'), docs = join(root, 'docs')] = process.argv.slice(2);
const sample = join(root, 'samples/classics.txt');
const site = await serve(siteFolder);
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium' });

async function shoot(viewport, name, isMobile = false) {
  const context = await browser.newContext({ locale: 'zh-CN', viewport, isMobile, hasTouch: isMobile,
                                             deviceScaleFactor: 1 });
  const page = await context.newPage();
  await page.goto(site.url);
  await page.waitForSelector('body[data-ready=yes]', { state: 'attached' });
  await page.setInputFiles('#books', sample);
  await page.waitForFunction(() => document.body.dataset.finished === '1');
  await page.screenshot({ path: join(docs, `page-making${name}.png`) });
  // The book just made, read on the phone at its sixth page.
  const folder = mkdtempSync(join(tmpdir(), 'leafloom-shot-'));
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#results a')]);
  const gif = join(folder, 'classics.txt.gif');
  await download.saveAs(gif);
  await page.setInputFiles('#gif', gif);
  await page.waitForFunction(() => document.getElementById('page-number').textContent === '1 / 61');
  for (let i = 0; i < 5; i++) await page.keyboard.press('ArrowRight');
  await page.waitForFunction(() => document.getElementById('page-number').textContent === '6 / 61');
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: join(docs, `page-reading${name}.png`) });
  rmSync(folder, { recursive: true, force: true });
  await context.close();
}

await shoot({ width: 1024, height: 720 }, '');
await shoot({ width: 360, height: 740 }, '-phone', true);
await browser.close();
site.server.close();
execFileSync('ls', ['-l', ...['', '-phone'].flatMap((n) => [`page-making${n}.png`, `page-reading${n}.png`])],
             { cwd: docs, stdio: 'inherit' });
