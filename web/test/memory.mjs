// Peak wasm memory of converting generated books (bench/GeneratedBook.h) of the sizes given, in
// megabytes: each book in a fresh instance of the module, whose memory only grows, so that its
// size after the run is the run's peak. The streamed form hands the files over as they are done;
// the chunks are counted and dropped. Not a test: run it by hand.
//
//   node web/test/memory.mjs DIST FONT [MB ...] [-- SETTING=VALUE ...]

import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

import { generateBook } from './generated-book.mjs';

const args = process.argv.slice(2);
const split = args.indexOf('--');
const [dist, fontFile, ...sizes] = (split < 0 ? args : args.slice(0, split)).map(
  (value, i) => (i < 2 ? resolve(value) : Number(value)));
const settings = Object.fromEntries(
  (split < 0 ? [] : args.slice(split + 1)).map((pair) => pair.split('=')));
const { loadLeafloom } = await import(pathToFileURL(join(dist, 'leafloom-api.mjs')).href);
const font = readFileSync(fontFile);

for (const megabytes of sizes.length ? sizes : [1.5, 50]) {
  const book = generateBook(Math.round(megabytes * 1e6));
  const leafloom = await loadLeafloom();
  const before = leafloom.module.HEAPU8.length;
  let bytes = 0;
  let pages = 0;
  const started = performance.now();
  const { names } = leafloom.convert(book, 'book.txt', settings, font, {
    onProgress: (report) => { pages = report.pages; },
    onFileData: (name, chunk) => { bytes += chunk.length; },
  });
  const seconds = (performance.now() - started) / 1000;
  const mib = (n) => (n / 1048576).toFixed(0);
  console.log(`${(book.length / 1e6).toFixed(1)} MB book: ${pages} pages, ${names.length} files,` +
    ` ${mib(bytes)} MiB out in ${seconds.toFixed(0)} s; wasm memory ${mib(before)} MiB at the` +
    ` start, ${mib(leafloom.module.HEAPU8.length)} MiB at the end (the peak)`);
}
