// The module writes what leafloom-cli writes: for each case the same book is converted by both
// with the same face file, and the files must have the same names and the same bytes. Faults
// must raise the command line's message, and the module must go on working after them.
//
//   node web/test/identity.mjs CLI DIST FONT BOOK
//   (CLI: leafloom-cli; DIST: build-web/dist; BOOK: a GBK book such as samples/classics.txt)

import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const [cli, dist, fontFile, bookFile] = process.argv.slice(2).map((path) => path && resolve(path));
if (!bookFile) {
  console.error('usage: node identity.mjs CLI DIST FONT BOOK');
  process.exit(2);
}
const { loadLeafloom, settingsToArguments } =
  await import(pathToFileURL(join(dist, 'leafloom-api.mjs')).href);

const started = performance.now();
const leafloom = await loadLeafloom();
const instantiateMs = performance.now() - started;
const font = readFileSync(fontFile);
const gbkBook = readFileSync(bookFile);
const work = mkdtempSync(join(tmpdir(), 'leafloom-web-'));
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

// The same book in another encoding, made by the C library's iconv as a user's tool would.
function reencoded(to, dropUnmappable = false) {
  return execFileSync('iconv', [...(dropUnmappable ? ['-c'] : []), '-f', 'GB18030', '-t', to], {
    input: gbkBook,
    maxBuffer: 1 << 30,
  });
}

// Every file below a folder but the book, as relative name -> bytes.
function filesIn(folder, bookName, below = '', files = {}) {
  for (const name of readdirSync(join(folder, below)).sort()) {
    const relative = below ? `${below}/${name}` : name;
    if (statSync(join(folder, relative)).isDirectory()) filesIn(folder, bookName, relative, files);
    else if (relative !== bookName) files[relative] = readFileSync(join(folder, relative));
  }
  return files;
}

// What leafloom-cli writes for the book: { files } or { error } (its message without the book's
// path in front, as the module gives it).
function runCli(caseName, book, bookName, settings) {
  const folder = join(work, caseName);
  mkdirSync(folder);
  writeFileSync(join(folder, bookName), book);
  const result = spawnSync(
    cli,
    ['-q', '--font-file', fontFile, ...settingsToArguments(settings), bookName],
    { cwd: folder, encoding: 'utf8' },
  );
  if (result.status === 0) return { files: filesIn(folder, bookName) };
  const line = result.stderr.split('\n')[0];
  return { error: line.startsWith(`${bookName}: `) ? line.slice(bookName.length + 2) : line };
}

function runModule(book, bookName, settings, callbacks) {
  try {
    return { files: leafloom.convert(book, bookName, settings, font, callbacks).files };
  } catch (error) {
    return { error: error.message, cancelled: error.cancelled };
  }
}

function compare(name, expected, actual) {
  if (expected.error !== undefined || actual.error !== undefined) {
    if (expected.error !== actual.error)
      fail(name, `command line: ${expected.error ?? 'no error'}; module: ${actual.error ?? 'no error'}`);
    else pass(`ok   ${name}: both refuse: ${actual.error}`);
    return;
  }
  const names = Object.keys(expected.files).sort();
  const got = Object.keys(actual.files).sort();
  if (names.join('\n') !== got.join('\n')) {
    fail(name, `files differ: command line [${names}], module [${got}]`);
    return;
  }
  for (const file of names)
    if (Buffer.compare(expected.files[file], Buffer.from(actual.files[file])) !== 0) {
      fail(name, `${file} differs (${expected.files[file].length} and ${actual.files[file].length} bytes)`);
      return;
    }
  const bytes = names.reduce((sum, file) => sum + expected.files[file].length, 0);
  pass(`ok   ${name}: ${names.length} file(s), ${bytes} bytes the same`);
}

const utf16 = reencoded('UTF-16');
const cases = [
  ['default', gbkBook, {}],
  ['palette compact', gbkBook, { palette: 'compact' }],
  ['encoder rle', gbkBook, { encoder: 'rle' }],
  // Fine grey levels show every smoothed edge pixel (the web cube would hide one level off).
  ['octree floyd-steinberg smooth', gbkBook,
    { reduction: 'octree', dither: 'floyd-steinberg', smooth: true }],
  ['gray-ramp smooth', gbkBook, { reduction: 'gray-ramp', smooth: true }],
  ['pages per volume', gbkBook, { pagesPerVolume: 10 }],
  ['max volume bytes', gbkBook, { maxVolumeBytes: '20k' }],
  ['volume per chapter', gbkBook, { volumePerChapter: true }],
  ['optimize max', gbkBook, { optimize: 'max' }],
  ['screen, seconds, layout, line breaking, font size', gbkBook,
    { width: 240, height: 320, seconds: 7, layout: 'compact', lineBreaking: 'chinese', fontSize: 16 }],
  ['GBK named', gbkBook, { encoding: 'gbk' }],
  ['UTF-8', reencoded('UTF-8'), {}],
  ['UTF-8 named', reencoded('UTF-8'), { encoding: 'utf-8' }],
  ['Big5', reencoded('BIG5', true), { encoding: 'big5' }],
  ['UTF-16 with its mark', utf16, {}],
  ['UTF-16 named', utf16, { encoding: 'utf-16' }],
  ['UTF-16BE', reencoded('UTF-16BE'), { encoding: 'utf-16be' }],
  ['GB18030 named', reencoded('GB18030'), { encoding: 'gb18030' }],
  // Faults: the same message as the command line's, and the module goes on.
  ['unknown encoding', gbkBook, { encoding: 'no-such-code' }],
  ['unknown option value', gbkBook, { palette: 'pastel' }],
  ['unknown option', gbkBook, { noSuchOption: 1 }],
  ['seconds out of range', gbkBook, { seconds: 700 }],
  ['screen too small', gbkBook, { width: 8, height: 8 }],
  ['empty book', Buffer.alloc(0), {}],
  ['binary book', Buffer.from([0x7f, 0x45, 0x4c, 0x46, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0]), {}],
  ['default again after the faults', gbkBook, {}],
];

// Other names the command line takes: the module knows them too and decodes alike, here on
// Latin bytes that most of them take as characters and the GB ones partly as bad sequences.
// Bad sequences of Big5, EUC-KR and EUC-JP are still skipped otherwise than glibc skips them.
const latinBook = Buffer.from('Caf\xe9 na\xefve, \xa0\xff \x80 end.\r\n'.repeat(40), 'latin1');
for (const encoding of ['cp936', 'gb2312', 'euc-cn', 'utf-16le', 'utf-32', 'ucs-2', 'latin1',
  'iso-8859-15', 'windows-1252', 'koi8-r', 'ascii', 'cp437'])
  cases.push([`encoding ${encoding}`, latinBook, { encoding }]);

for (const [name, book, settings] of cases) {
  const caseName = name.replace(/[^a-z0-9]+/gi, '-');
  compare(name, runCli(caseName, book, 'book.txt', settings), runModule(book, 'book.txt', settings));
}

// The page's small default face (the bitmap strike of the default size, and the outlines it
// lacks) draws what the whole file draws at each size faces.json gives for it, with any other
// settings: the module with the small face, the command line with the whole file. The default
// size must be one.
{
  const faces = JSON.parse(readFileSync(join(dist, 'faces.json'), 'utf8'));
  const [{ file, sizes }] = faces.small;
  const small = readFileSync(join(dist, file));
  if (!sizes.includes(12) || Buffer.compare(readFileSync(join(dist, faces.full)), font) !== 0)
    fail('faces.json', JSON.stringify(faces));
  const smallCases = sizes.map((size) => [`size ${size}`, { fontSize: size }]);
  smallCases.push(
    ['palette compact', { palette: 'compact' }],
    ['octree floyd-steinberg', { reduction: 'octree', dither: 'floyd-steinberg' }],
    ['screen, layout, line breaking, pages per volume',
      { width: 240, height: 320, layout: 'compact', lineBreaking: 'chinese', pagesPerVolume: 20 }],
  );
  for (const [name, settings] of smallCases) {
    let got;
    try {
      got = { files: leafloom.convert(gbkBook, 'book.txt', settings, small).files };
    } catch (error) {
      got = { error: error.message };
    }
    const caseName = `small-face-${name.replace(/[^a-z0-9]+/gi, '-')}`;
    compare(`small face, ${name}`, runCli(caseName, gbkBook, 'book.txt', settings), got);
  }
}

// The streamed form: the files put together from their chunks are the command line's; each
// is done after its last chunk and before the next file's first, and none stays behind in the
// module's memory file system.
for (const [name, settings] of [['default', {}], ['pages per volume', { pagesPerVolume: 10 }],
  ['volume per chapter', { volumePerChapter: true }]]) {
  const caseName = `streamed ${name}`;
  const chunks = {};
  const done = [];
  let order = '';
  let streamed;
  try {
    const result = leafloom.convert(gbkBook, 'book.txt', settings, font, {
      onFileData: (file, chunk) => {
        if (done.includes(file) || (chunks[file] === undefined && Object.keys(chunks).length > done.length))
          order = `${file} had data out of turn`;
        (chunks[file] ??= []).push(Buffer.from(chunk));
      },
      onFileDone: (file) => done.push(file),
    });
    streamed = { files: Object.fromEntries(Object.entries(chunks).map(([file, parts]) =>
      [file, Buffer.concat(parts)])) };
    if (result.names.join('\n') !== done.join('\n')) order = `names [${result.names}], done [${done}]`;
  } catch (error) {
    streamed = { error: error.message };
  }
  const left = leafloom.module.FS.readdir('/').filter((entry) => entry.startsWith('run'));
  if (order || left.length) fail(caseName, order || `left in the module: ${left}`);
  else compare(caseName, runCli(caseName.replace(/[^a-z0-9]+/gi, '-'), gbkBook, 'book.txt', settings),
    streamed);
}

// Progress, previews and cancelling.
{
  const reports = [];
  let previews = 0;
  let previewSize = '';
  const result = runModule(gbkBook, 'book.txt', {}, {
    onProgress: (report) => reports.push(report),
    onPreview: (width, height, rgba) => {
      previews += 1;
      previewSize = `${width}x${height}x${rgba.length}`;
    },
  });
  const last = reports.at(-1);
  const total = result.files ? result.files['book.txt.gif'].length : -1;
  if (!last || last.bytes !== total || !(last.pages > 0)) fail('progress', JSON.stringify(reports));
  else pass(`ok   progress: ${reports.length} reports, the last ${JSON.stringify(last)}`);
  if (previews === 0 || previewSize !== `144x176x${144 * 176 * 4}`)
    fail('previews', `${previews} previews of ${previewSize}`);
  else pass(`ok   previews: ${previews} of ${previewSize}`);

  // The first report comes with the first page; false there stops the run before its file.
  const seen = [];
  const cancelled = runModule(gbkBook, 'book.txt', {}, {
    onProgress: (report) => {
      seen.push(report.pages);
      return false;
    },
  });
  if (!cancelled.cancelled || cancelled.error !== 'cancelled' || seen.length !== 1 ||
      !(seen[0] < last.pages))
    fail('cancel', `${JSON.stringify(cancelled.error ?? 'not cancelled')} after pages ${seen}`);
  else pass(`ok   cancel: the run stops at page ${seen[0]} with "cancelled"`);
  compare('default after cancelling', runCli('after-cancel', gbkBook, 'book.txt', {}),
    runModule(gbkBook, 'book.txt', {}));
}

// The module's size_t has 32 bits: a page whose pixels pass 4 GiB (65535 x 16385 x 4 bytes would
// wrap to 256 KiB) is refused as an allocation that fails, never given a cut-down buffer.
for (const [width, height] of [[65535, 16385], [65535, 65535]]) {
  const got = runModule(gbkBook, 'book.txt', { width, height });
  if (got.error !== 'Out of system resources')
    fail(`page ${width} x ${height}`, got.error ?? 'converted');
  else pass(`ok   page ${width} x ${height}: refused with "${got.error}"`);
}

// --info and --optimize-gif: the same text, lines and bytes as the command line's, for a whole
// GIF, one cut short (damaged) and each level.
{
  const folder = join(work, 'gifs');
  mkdirSync(folder);
  const whole = runCli('gif-source', gbkBook, 'book.txt', {}).files['book.txt.gif'];
  const cut = whole.subarray(0, Math.floor(whole.length * 0.6));
  const run = (args) => spawnSync(cli, args, { cwd: folder, encoding: 'utf8' });
  for (const [name, bytes] of [['whole.gif', whole], ['cut.gif', cut]]) {
    writeFileSync(join(folder, name), bytes);
    const expected = run(['--info', name]);
    const got = leafloom.info(bytes, name);
    if (got.text !== expected.stdout || got.errors !== expected.stderr ||
        got.intact !== (expected.status === 0))
      fail(`info ${name}`, `command line ${expected.status}: ${expected.stderr.trim()}; module` +
        ` ${got.intact}: ${got.errors.trim()} (texts ${got.text === expected.stdout ? 'same' : 'differ'})`);
    else pass(`ok   info ${name}: ${got.text.split('\n').length - 1} lines the same, intact ${got.intact}`);
  }
  for (const [level, name, bytes] of [['crop', 'whole.gif', whole], ['full', 'whole.gif', whole],
    ['max', 'whole.gif', whole], ['full', 'cut.gif', cut], ['pastel', 'whole.gif', whole]]) {
    writeFileSync(join(folder, name), bytes);
    const expected = run([`--optimize-gif=${level}`, name]);
    let got;
    try {
      got = leafloom.optimise(bytes, name, level);
    } catch (error) {
      got = { error: error.message };
    }
    const caseName = `optimise ${name} at ${level}`;
    if (got.error !== undefined) {
      const line = expected.stderr.split('\n')[0];
      if (line !== got.error && line !== `${name}: ${got.error}`)
        fail(caseName, `command line: ${line}; module: ${got.error}`);
      else pass(`ok   ${caseName}: both refuse: ${got.error}`);
      continue;
    }
    const after = readFileSync(join(folder, name));
    if (got.line !== expected.stdout.trim() || Buffer.compare(after, Buffer.from(got.bytes)) !== 0)
      fail(caseName, `command line: ${expected.stdout.trim()}; module: ${got.line}`);
    else pass(`ok   ${caseName}: ${got.line}, the same bytes`);
  }
}

rmSync(work, { recursive: true, force: true });
console.log(`instantiate: ${instantiateMs.toFixed(0)} ms`);
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
