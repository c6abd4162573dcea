// Pages per CPU second of the module (one worker) against leafloom-cli -j 1 on the generated
// 1.5 MB book of bench/GeneratedBook.h, run alternately, with the module's instantiate time, its
// wasm memory after the runs and the sizes of its files. Not a test: run it by hand.
//
//   node web/test/bench.mjs CLI DIST FONT [ROUNDS]

import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

import { generateBook } from './generated-book.mjs';

const [cli, dist, fontFile] = process.argv.slice(2, 5).map((path) => path && resolve(path));
const rounds = Number(process.argv[5] ?? 3);
const { loadLeafloom } = await import(pathToFileURL(join(dist, 'leafloom-api.mjs')).href);

const book = generateBook(1_500_000);
const font = readFileSync(fontFile);
const work = mkdtempSync(join(tmpdir(), 'leafloom-bench-'));
writeFileSync(join(work, 'book.txt'), book);

const started = performance.now();
const leafloom = await loadLeafloom();
const instantiateMs = performance.now() - started;

function runCli() {
  const result = spawnSync('/usr/bin/time', ['-f', '%U %S %M', cli, '-q', '-j', '1', '--font-file',
    fontFile, 'book.txt'], { cwd: work, encoding: 'utf8' });
  const [user, system, peakKb] = result.stderr.trim().split('\n').at(-1).split(' ').map(Number);
  const frames = Number(/(\d+) frames/.exec(result.stdout)[1]);
  return { seconds: user + system, pages: frames, peakMb: peakKb / 1024,
           gif: readFileSync(join(work, 'book.txt.gif')) };
}

function runModule() {
  const before = process.cpuUsage();
  let pages = 0;
  const { files } = leafloom.convert(book, 'book.txt', {}, font,
    { onProgress: (report) => { pages = report.pages; } });
  const used = process.cpuUsage(before);
  return { seconds: (used.user + used.system) / 1e6, pages, gif: files['book.txt.gif'] };
}

const rows = [];
for (let round = 0; round < rounds; ++round) {
  const native = runCli();
  const module = runModule();
  if (Buffer.compare(native.gif, Buffer.from(module.gif)) !== 0) throw new Error('the GIFs differ');
  rows.push({ native, module });
  console.log(`round ${round + 1}: leafloom-cli -j 1 ${(native.pages / native.seconds).toFixed(0)}` +
    ` pages/CPU s (${native.seconds.toFixed(2)} s, peak ${native.peakMb.toFixed(0)} MiB), module` +
    ` ${(module.pages / module.seconds).toFixed(0)} pages/CPU s (${module.seconds.toFixed(2)} s)`);
}
const best = (side) => Math.max(...rows.map((row) => row[side].pages / row[side].seconds));
console.log(`pages: ${rows[0].native.pages}; best: native ${best('native').toFixed(0)}, module` +
  ` ${best('module').toFixed(0)} pages/CPU s (${(100 * best('module') / best('native')).toFixed(0)} %)`);
console.log(`instantiate ${instantiateMs.toFixed(0)} ms; wasm memory after the runs` +
  ` ${(leafloom.module.HEAPU8.length / 1048576).toFixed(0)} MiB; leafloom.wasm` +
  ` ${statSync(join(dist, 'leafloom.wasm')).size} bytes, leafloom.js` +
  ` ${statSync(join(dist, 'leafloom.js')).size} bytes`);
rmSync(work, { recursive: true, force: true });
