// The page's worker: every conversion, reading and optimisation runs here, so that the page's
// own thread only draws. The module is synchronous; the page cancels a run by ending this worker
// and starting a fresh one.
'use strict';
importScripts('leafloom.js');

let leafloomReady = null;
let fflateReady = null;
const faceCache = new Map(); // face file -> Promise of its bytes
let book = null;             // the GIF being read
let bookFile = null;         // its File or Blob
let countTimer = 0;

/// The module, loaded once per worker.
function leafloom() {
  leafloomReady ??= import('./leafloom-api.mjs').then(({ loadLeafloom }) =>
    loadLeafloom({ factory: self.createLeafloom }));
  return leafloomReady;
}

function fetchBytes(url) {
  if (!faceCache.has(url))
    faceCache.set(url, fetch(url).then((response) => {
      if (!response.ok) throw new Error(`${url}: HTTP ${response.status}`);
      return response.arrayBuffer();
    }).then((buffer) => new Uint8Array(buffer)).catch((error) => {
      faceCache.delete(url);
      throw error;
    }));
  return faceCache.get(url);
}

/// The default face for these settings: its small copy of bitmap strikes where that copy draws
/// the same pages (a size it serves, not smoothed), else the whole face.
async function defaultFace(settings) {
  let list = { full: 'faces/uming.ttc', small: [] };
  try {
    list = await (await fetch('faces.json')).json();
  } catch {
    // Without the list, the whole face serves every size.
  }
  const size = Number(settings['font-size'] ?? 12);
  if (!settings.smooth)
    for (const face of list.small ?? [])
      if ((face.sizes ?? []).includes(size)) return fetchBytes(face.file);
  return fetchBytes(list.full ?? 'faces/uming.ttc');
}

self.onmessage = async ({ data }) => {
  try {
    switch (data.type) {
      case 'load':
        // The module and the face a run at the defaults takes, fetched before the first book.
        await Promise.all([leafloom(), defaultFace(data.settings ?? {})]);
        post({ type: 'loaded' });
        break;
      case 'convert': await convert(data); break;
      case 'open': await open(data); break;
      case 'goTo': show(data.page); break;
      case 'shrink': await shrink(data); break;
      case 'close': closeBook(); break;
    }
  } catch (error) {
    post({ type: 'error', job: data.type, message: messageOf(error), id: data.id });
  }
};

function post(message, transfer = []) { self.postMessage(message, transfer); }

function messageOf(error) {
  return error instanceof Error ? error.message : String(error);
}

async function convert({ id, books, settings, font }) {
  const module = await leafloom();
  const fontBytes = font ? new Uint8Array(font) : await defaultFace(settings);
  const start = performance.now();
  let pagesBefore = 0;
  for (const [index, { name, bytes }] of books.entries()) {
    let pagesNow = 0;
    let result;
    try {
      result = module.convert(new Uint8Array(bytes), name, settings, fontBytes, {
        onProgress: ({ pages, bytes: written }) => {
          pagesNow = pages;
          post({ type: 'progress', id, book: index, name, pages, pagesAll: pagesBefore + pages,
                 bytes: Number(written), seconds: (performance.now() - start) / 1000 });
          return true;
        },
        onPreview: (width, height, rgba) => {
          const copy = new Uint8ClampedArray(rgba);
          post({ type: 'preview', id, width, height, rgba: copy }, [copy.buffer]);
        },
      });
    } catch (error) {
      post({ type: 'bookFailed', id, book: index, name, message: messageOf(error) });
      pagesBefore += pagesNow;
      continue;
    }
    pagesBefore += pagesNow;
    const names = Object.keys(result.files);
    let download;
    if (names.length === 1) {
      download = { name: names[0], bytes: result.files[names[0]], mime: 'image/gif' };
    } else {
      const { zipSync } = await (fflateReady ??= import('./fflate.mjs'));
      const entries = {};
      // The GIFs are compressed already: stored, the zip is made at once.
      for (const file of names.sort()) entries[file] = [result.files[file], { level: 0 }];
      const folder = names[0].split('/')[0];
      download = { name: `${folder}.zip`, bytes: zipSync(entries), mime: 'application/zip',
                   files: names.sort() };
    }
    // Made into a Blob here: copying a large book into one takes the page's thread half a second.
    const blob = new Blob([download.bytes], { type: download.mime });
    post({ type: 'made', id, book: index, warnings: result.warnings ?? [], name: download.name,
           files: download.files, blob });
  }
  post({ type: 'finished', id, pages: pagesBefore, seconds: (performance.now() - start) / 1000 });
}

function closeBook() {
  clearTimeout(countTimer);
  if (book) book.close();
  book = null;
  bookFile = null;
}

async function open({ id, file, name }) {
  const module = await leafloom();
  closeBook();
  bookFile = file;
  book = module.open(file, name);
  show(0, id);
  countSoon(id);
}

// Counts a chunk of frames at a time, so that paging stays quick while a long book is counted.
function countSoon(id) {
  countTimer = setTimeout(() => {
    if (!book) return;
    let more = false;
    try {
      more = book.countMore(256);
    } catch (error) {
      post({ type: 'damaged', id, message: messageOf(error), pages: book.pagesCounted });
      post({ type: 'count', id, pages: book.pagesCounted, known: true });
      return;
    }
    post({ type: 'count', id, pages: book.pagesCounted, known: book.countKnown && !more });
    if (more) countSoon(id);
    else if (book.countFault) {
      // A file that stops early is said as such in the page's language; other damage in the
      // reader's words.
      const cut = book.countFault === 'missing trailer' || book.countFault === 'Premature end of data';
      post({ type: 'damaged', id, message: cut ? null : book.countFault, pages: book.pagesCounted });
    }
  }, 0);
}

function show(page, id) {
  if (!book) return;
  let damage = null;
  let moved;
  try {
    moved = book.goTo(page);
  } catch (error) {
    damage = messageOf(error);
    moved = false;
  }
  const pixels = book.pixels();
  post({ type: 'page', id, page: book.page, moved, damage, width: book.width, height: book.height,
         pixels, delay: book.delay, loopCount: book.loopCount, pages: book.pagesCounted,
         known: book.countKnown }, [pixels.buffer]);
}

async function shrink({ id, level }) {
  const module = await leafloom();
  if (!bookFile) return;
  const bytes = new Uint8Array(await bookFile.arrayBuffer());
  const name = bookFile.name || 'book.gif';
  const result = module.optimise(bytes, name.includes('/') ? 'book.gif' : name, level);
  post({ type: 'shrunk', id, name, replaced: result.replaced, fault: result.fault ?? null,
         line: result.line, before: Number(result.bytesBefore ?? bytes.length),
         after: Number(result.bytesAfter ?? result.bytes.length),
         blob: new Blob([result.bytes], { type: 'image/gif' }) });
}
