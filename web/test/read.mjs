// The module pages through GIF books as an independent decoder shows them: books made by
// leafloom-cli (whole pages, and pages built on the ones before), read forward, backward and by
// jumps, from bytes, from a file on the disk and from a Blob, each page compared with ImageMagick's
// coalesced frame; delays and loop counts as identify and gifsicle read them; a damaged file gives
// its pages and then the reader's message; a large file is read in pieces within a small memory.
//
//   node web/test/read.mjs CLI DIST FONT BOOK
//   (CLI: leafloom-cli; DIST: build-web/dist; BOOK: a book such as samples/classics.txt)
//   READ_BIG_MB=N sets the size of the large file (80 by default).

import { execFileSync, spawnSync } from 'node:child_process';
import {
  closeSync, mkdtempSync, openSync, readFileSync, readSync, rmSync, statSync, writeFileSync, writeSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const [cli, dist, fontFile, bookFile] = process.argv.slice(2).map((path) => path && resolve(path));
if (!bookFile) {
  console.error('usage: node read.mjs CLI DIST FONT BOOK');
  process.exit(2);
}
// Blobs are mounted in workers only; node runs the glue as in one, with the reader below.
globalThis.importScripts ??= () => {};
const { loadLeafloom } = await import(pathToFileURL(join(dist, 'leafloom-api.mjs')).href);
const leafloom = await loadLeafloom();
const work = mkdtempSync(join(tmpdir(), 'leafloom-read-'));
let failures = 0;
let passes = 0;

function pass(text) {
  passes += 1;
  console.log(text);
}

function fail(name, text) {
  failures += 1;
  console.log(`FAIL ${name}: ${text}`);
}

function run(program, args) {
  return execFileSync(program, args, { cwd: work, maxBuffer: 1 << 30 });
}

// What an independent decoder makes of a GIF: each frame composited over the ones before, RGBA;
// the delays in hundredths; the loop as gifsicle reads the application block (null: none).
function reference(path) {
  const [width, height] = run('identify', ['-format', '%W %H\n', path]).toString()
    .split('\n')[0].split(' ').map(Number);
  const delays = run('identify', ['-format', '%T\n', path]).toString().trim().split('\n').map(Number);
  const rgba = run('convert', [path, '-coalesce', '-depth', '8', 'rgba:-']);
  const size = width * height * 4;
  const frames = [];
  for (let at = 0; at < rgba.length; at += size) frames.push(rgba.subarray(at, at + size));
  const info = run('gifsicle', ['-I', path]).toString();
  const loop = /loop forever/.test(info) ? 0 : /loop count (\d+)/.exec(info)?.[1];
  return { width, height, delays, frames, loopCount: loop === undefined ? null : Number(loop) };
}

// The first page whose pixels differ, as text; empty when they are the same.
function differs(book, expected) {
  const got = book.pixels();
  if (got.length !== expected.length) return `${got.length} bytes for ${expected.length}`;
  for (let i = 0; i < got.length; i += 1)
    if (got[i] !== expected[i]) {
      const pixel = i >> 2;
      return `pixel ${pixel % book.width},${Math.floor(pixel / book.width)} byte ${i & 3}: ` +
        `${got[i]} for ${expected[i]}`;
    }
  return '';
}

// Pages in the order given: each must be shown and equal its frame. Returns the first fault.
function walk(book, ref, order) {
  for (const page of order) {
    if (!book.goTo(page) || book.page !== page) return `page ${page} not shown (at ${book.page})`;
    const fault = differs(book, ref.frames[page]);
    if (fault) return `page ${page}: ${fault}`;
    if (book.delay !== ref.delays[page]) return `page ${page}: delay ${book.delay} for ${ref.delays[page]}`;
  }
  return '';
}

function countAll(book) {
  let rounds = 0;
  while (book.countMore(16)) rounds += 1;
  return rounds;
}

function attempt(work) {
  try {
    return { value: work() };
  } catch (error) {
    return { error: error.message };
  }
}

// A Blob as a browser worker hands it over, and the synchronous reader that only workers have,
// over a file on the disk: WORKERFS reads it through these a slice at a time.
class DiskBlob {
  constructor(path, start = 0, end = statSync(path).size) {
    Object.assign(this, { path, start, end, size: end - start });
  }
  slice(from = 0, to = this.size) {
    return new DiskBlob(this.path, this.start + from, this.start + Math.min(to, this.size));
  }
}
globalThis.FileReaderSync ??= class {
  readAsArrayBuffer(blob) {
    const bytes = new Uint8Array(blob.size);
    const fd = openSync(blob.path, 'r');
    try {
      readSync(fd, bytes, 0, blob.size, blob.start);
    } finally {
      closeSync(fd);
    }
    DiskBlob.read += blob.size;
    DiskBlob.largest = Math.max(DiskBlob.largest, blob.size);
    return bytes.buffer;
  }
};
DiskBlob.read = 0;
DiskBlob.largest = 0;

function cliBook(name, args) {
  const path = join(work, name);
  const result = spawnSync(cli, ['-q', '--font-file', fontFile, ...args, '-o', path, bookFile]);
  if (result.status !== 0) throw new Error(`${cli}: ${result.stderr}`);
  return path;
}

const whole = cliBook('whole.gif', []);
// Frames that draw only what changed, over the pages before: paging back must rebuild them.
const optimised = cliBook('optimised.gif', ['--optimize=max']);
const looped = join(work, 'looped.gif');
run('gifsicle', ['--loopcount=3', '--delay=7', whole, '-o', looped]);
const once = join(work, 'once.gif');
run('gifsicle', ['--no-loopcount', '--delay=250', optimised, '-o', once]);

// Each book from its bytes: the screen, the count, the loop, every page forward, then backward
// and by jumps.
for (const [name, path] of [['whole', whole], ['optimised', optimised], ['loop count 3', looped],
  ['no loop block', once]]) {
  const ref = reference(path);
  const book = leafloom.open(readFileSync(path), `${name}.gif`);
  const faults = [];
  if (book.width !== ref.width || book.height !== ref.height)
    faults.push(`screen ${book.width} x ${book.height} for ${ref.width} x ${ref.height}`);
  if (book.page !== 0 || book.countKnown)
    faults.push(`opens at page ${book.page}, count known ${book.countKnown}`);
  const rounds = countAll(book);
  if (!book.countKnown || book.pagesCounted !== ref.frames.length || rounds < 2)
    faults.push(`counted ${book.pagesCounted} (known ${book.countKnown}, ${rounds} rounds) ` +
      `for ${ref.frames.length}`);
  if (book.loopCount !== ref.loopCount) faults.push(`loop ${book.loopCount} for ${ref.loopCount}`);
  if (book.countKnown && book.countFault !== null) faults.push(`count's fault ${book.countFault}`);
  const forward = ref.frames.map((_, page) => page);
  const fault = walk(book, ref, forward) || walk(book, ref, forward.slice().reverse()) ||
    walk(book, ref, [40, 3, 59, 0, 31, 30, 60, 1]);
  if (fault) faults.push(fault);
  const last = book.page;
  if (book.goTo(ref.frames.length) !== false || book.goTo(-1) !== false || book.page !== last)
    faults.push(`a page past the end is shown, or moves the book from ${last} to ${book.page}`);
  book.close();
  if (faults.length) fail(`read ${name}`, faults.join('; '));
  else pass(`ok   read ${name}: ${ref.frames.length} pages forward, back and by jumps, delay ` +
    `${ref.delays[0]}, loop ${ref.loopCount}`);
}

// The same book from the disk (node's file system, mounted) and from a Blob (WORKERFS).
{
  const ref = reference(optimised);
  for (const [name, source] of [['from a path', optimised], ['from a Blob', new DiskBlob(optimised)]]) {
    const book = leafloom.open(source, 'optimised.gif');
    const fault = walk(book, ref, [0, 1, 2, 50, 49, 60, 10]);
    countAll(book);
    const counted = book.pagesCounted;
    book.close();
    if (fault || counted !== ref.frames.length) fail(`read ${name}`, fault || `counted ${counted}`);
    else pass(`ok   read ${name}: pages the same, ${counted} counted`);
  }
}

// Files cut short, as --info reads them. Cut inside a frame's image data: the pages before it,
// then that page with what was decoded and its fault, and no page after. Cut inside a block:
// the pages before it, then the reader's message where the walk reaches the cut before the
// count does, and the book still shows the pages it has.
{
  const bytes = readFileSync(whole);
  const ref = reference(whole);
  const frameStarts = [];
  for (let at = bytes.indexOf('\x21\xf9\x04', 0, 'latin1'); at >= 0;
    at = bytes.indexOf('\x21\xf9\x04', at + 1, 'latin1'))
    frameStarts.push(at);
  for (const [name, cut, lastPage] of [
    ['cut in image data', Math.floor(bytes.length * 0.45), true],
    ['cut in a block', frameStarts[30] + 5, false],
  ]) {
    const path = join(work, 'cut.gif');
    writeFileSync(path, bytes.subarray(0, cut));
    const info = spawnSync(cli, ['--info', path], { encoding: 'utf8' });
    const frames = (info.stdout.match(/^frame \d+: at /gm) ?? []).length;
    const message = info.stderr.trim().split('\n').at(-1).replace(`${path}: `, '')
      .replace(/^frame \d+: /, '');
    const book = leafloom.open(readFileSync(path), 'cut.gif');
    if (lastPage) countAll(book);
    const drawn = lastPage ? frames - 1 : frames;  // pages drawn in full
    const faults = [];
    const before = walk(book, ref, Array.from({ length: drawn }, (_, page) => page));
    if (before) faults.push(before);
    else if (book.fault !== null) faults.push(`page ${drawn - 1} has the fault ${book.fault}`);
    if (lastPage) {
      const shown = attempt(() => book.goTo(drawn));
      if (shown.value !== true || book.fault !== message)
        faults.push(`the cut page: ${shown.error ?? shown.value}, fault ${book.fault}`);
      if (attempt(() => book.goTo(drawn + 1)).value !== false) faults.push('a page after the cut page');
    } else {
      const broken = attempt(() => book.goTo(drawn));
      if (broken.error !== message) faults.push(`page ${drawn}: ${broken.error ?? 'shown'}`);
    }
    countAll(book);
    const counted = book.pagesCounted;
    if (counted !== frames) faults.push(`counted ${counted}`);
    if (book.countFault !== 'Premature end of data') faults.push(`count's fault ${book.countFault}`);
    const after = walk(book, ref, [2, drawn - 1, 0]);
    if (after) faults.push(`after: ${after}`);
    book.close();
    if (!(frames > 2) || info.status === 0 || faults.length)
      fail(name, `--info: ${frames} frames, ${message}; module: ${faults.join('; ')}`);
    else pass(`ok   ${name}: ${drawn} pages, then "${message}"; ${counted} counted, pages again after`);
  }
}

// Not a GIF, or nothing at all: open refuses with the reader's message, and the module goes on.
// A head with no frame has nothing to page through, which --info does not count as a fault.
for (const [name, bytes, known] of [['text', Buffer.from('just some text, not a picture\n')],
  ['empty', Buffer.alloc(0)],
  ['head only', Buffer.concat([readFileSync(whole).subarray(0, 13), Buffer.from([0x3b])]),
    'The GIF holds no image']]) {
  const path = join(work, `${name.replace(/ /g, '-')}.gif`);
  writeFileSync(path, bytes);
  const info = spawnSync(cli, ['--info', path], { encoding: 'utf8' });
  const expected = known ?? info.stderr.split('\n')[0].replace(`${path}: `, '');
  const got = attempt(() => leafloom.open(bytes, 'bad.gif'));
  if (got.error === undefined || got.error !== expected || (!known && info.status === 0))
    fail(`refused ${name}`, `--info: ${expected}; module: ${got.error ?? 'opened'}`);
  else pass(`ok   refused ${name}: ${got.error}`);
}

// A file far larger than the module's memory, read in pieces through each mount: the memory
// stays within 64 MiB, however far the count and the pages go.
{
  const bigMb = Number(process.env.READ_BIG_MB ?? 80);
  const ref = reference(whole);
  // The book's frames (each with its own table) over and over between its head and trailer.
  const bytes = readFileSync(whole);
  const first = bytes.indexOf('\x21\xf9\x04', 0, 'latin1');
  const frames = bytes.subarray(first, bytes.length - 1);
  const copies = Math.ceil((bigMb << 20) / frames.length);
  const big = join(work, 'big.gif');
  const fd = openSync(big, 'w');
  writeSync(fd, bytes.subarray(0, first));
  for (let i = 0; i < copies; i += 1) writeSync(fd, frames);
  writeSync(fd, bytes.subarray(bytes.length - 1));
  closeSync(fd);
  const size = statSync(big).size;
  const pages = copies * ref.frames.length;
  for (const [name, source] of [['path', big], ['Blob', new DiskBlob(big)]]) {
    const started = performance.now();
    const book = leafloom.open(source, 'big.gif');
    countAll(book);
    const counted = book.pagesCounted;
    const jumps = [pages - 1, Math.floor(pages / 2) + 7, 5, pages - 2];
    const fault = jumps.map((page) => {
      if (!book.goTo(page)) return `page ${page} not shown`;
      return differs(book, ref.frames[page % ref.frames.length]) && `page ${page} differs`;
    }).find(Boolean);
    book.close();
    const memory = leafloom.module.HEAPU8.length;
    const seconds = (performance.now() - started) / 1000;
    const line = `${(size / 2 ** 20).toFixed(0)} MiB, ${counted} pages counted, memory ` +
      `${(memory / 2 ** 20).toFixed(0)} MiB, ${seconds.toFixed(1)} s`;
    if (fault || counted !== pages || memory > 64 * 2 ** 20) fail(`large file from a ${name}`, fault || line);
    else pass(`ok   large file from a ${name}: ${line}`);
  }
  console.log(`Blob slices: ${(DiskBlob.read / 2 ** 20).toFixed(0)} MiB read, the largest ` +
    `${(DiskBlob.largest / 1024).toFixed(0)} KiB`);
}

rmSync(work, { recursive: true, force: true });
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
