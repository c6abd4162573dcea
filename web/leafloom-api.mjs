// The JavaScript API of the Leafloom module (leafloom.js + leafloom.wasm), meant for a Web Worker
// and for node. A conversion takes the book and the face as bytes and gives back the files the
// command line would write, under the same names; every fault raises an Error whose message is
// the command line's, and the module stays usable after it.
//
//   import { loadLeafloom } from './leafloom-api.mjs';
//   const leafloom = await loadLeafloom();
//   const { files } = leafloom.convert(bookBytes, 'book.txt', { palette: 'compact' }, fontBytes,
//                                      { onProgress: ({ pages, bytes }) => true });
//   // files: { 'book.txt.gif': Uint8Array } or { 'book/00001.gif': ..., 'book/contents.txt': ... }
//   const book = leafloom.open(fileOrBytes, 'book.gif');
//   while (book.countMore()) {}  // or a chunk at a time between frames of the page
//   book.goTo(1); draw(book.width, book.height, book.pixels()); book.close();

const isNode = typeof process === 'object' && typeof process.versions?.node === 'string';

/// Loads the module. In node the glue and the .wasm are read beside this file; in a browser
/// worker, load leafloom.js first (importScripts) or pass { factory: createLeafloom }, and
/// optionally { wasmBinary } or { locateFile } as emscripten's module options.
export async function loadLeafloom({ factory, ...moduleOptions } = {}) {
  let create = factory ?? globalThis.createLeafloom;
  if (isNode) {
    const { createRequire } = await import('node:module');
    const { readFileSync } = await import('node:fs');
    const here = new URL('.', import.meta.url);
    create ??= createRequire(import.meta.url)('./leafloom.js');
    // Given the bytes, the glue does not try node's fetch on a file path.
    moduleOptions.wasmBinary ??= readFileSync(new URL('leafloom.wasm', here));
  }
  if (typeof create !== 'function')
    throw new Error('leafloom.js is not loaded: importScripts it, or pass { factory }');
  return new Leafloom(await create(moduleOptions));
}

/// The command line's long option for a settings key: pagesPerVolume and pages-per-volume both
/// give --pages-per-volume.
function optionName(key) {
  return key.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase());
}

/// Settings as command-line arguments: true gives the flag alone, false, null and undefined
/// leave it out, anything else gives --name=value. An array is taken as the arguments.
export function settingsToArguments(settings = {}) {
  if (Array.isArray(settings)) return settings.map(String);
  const args = [];
  for (const [key, value] of Object.entries(settings)) {
    if (value === false || value === null || value === undefined) continue;
    const name = '--' + optionName(key);
    args.push(value === true ? name : `${name}=${value}`);
  }
  return args;
}

export class Leafloom {
  constructor(module) {
    this.module = module;
    this.runs = 0;
    this.fontBytes = null;
    this.fontPath = null;
    module.FS.mkdir('/faces');
  }

  /// Converts a book. bookBytes and fontBytes: Uint8Array (or ArrayBuffer); bookName: the book's
  /// file name, which names the results as it does on the command line; settings: the command
  /// line's long options as keys (see settingsToArguments). callbacks.onProgress({pages, bytes})
  /// comes at most every 100 ms and at each file written, and cancels the run when it returns
  /// false; callbacks.onPreview(width, height, rgba) shows a finished page (the pixels are only
  /// valid during the call). Returns { files: { name: Uint8Array }, warnings: [text] }.
  ///
  /// The streamed form, for books whose files should not all be held at once: with
  /// callbacks.onFileData(name, chunk), each file goes out as soon as it is complete (each
  /// volume while the next is made, contents.txt at the end), in chunks of at most 1 MiB, then
  /// callbacks.onFileDone(name), and leaves the module's memory. Returns { names, warnings }, the
  /// names in the order handed over. A run that fails after a volume has gone out still raises.
  convert(bookBytes, bookName, settings, fontBytes, callbacks = {}) {
    const { FS } = this.module;
    if (typeof bookName !== 'string' || bookName === '' || bookName === '.' ||
        bookName === '..' || bookName.includes('/'))
      throw new Error(`not a file name: ${bookName}`);
    const fontPath = this.#face(fontBytes);
    const folder = `/run${++this.runs}`;
    FS.mkdir(folder);
    const list = new this.module.StringList();
    try {
      FS.writeFile(`${folder}/${bookName}`, asBytes(bookBytes));
      for (const argument of settingsToArguments(settings)) list.push_back(argument);
      const streamed = typeof callbacks.onFileData === 'function';
      const names = [];
      const handOver = (path) => {
        const name = path.slice(folder.length + 1);
        sendFile(FS, path, name, callbacks);
        names.push(name);
      };
      const hooks = streamed ? { ...callbacks, fileWritten: handOver } : callbacks;
      const result = this.module.convert(`${folder}/${bookName}`, list, fontPath, hooks);
      if (result.error !== undefined) {
        const error = new Error(result.error);
        error.cancelled = result.cancelled;
        throw error;
      }
      if (streamed) {
        // What the run wrote without reporting it as a finished GIF: contents.txt.
        for (const name of listFiles(FS, folder, '', bookName)) handOver(`${folder}/${name}`);
        return { names, warnings: result.warnings };
      }
      const files = {};
      collect(FS, folder, '', files, bookName);
      return { files, warnings: result.warnings };
    } finally {
      list.delete();
      remove(FS, folder);
    }
  }

  /// --info: what the GIF holds, record by record. Returns { text, errors, intact }: the command
  /// line's standard output and standard error for the file under `name`, and whether the file
  /// was read to its end without damage (warnings alone leave it intact).
  info(gifBytes, name = 'book.gif') {
    return this.#inFolder(gifBytes, name, () => this.module.info(name));
  }

  /// --optimize-gif=LEVEL (crop, full or max): the GIF made smaller, kept unless read back the
  /// same. Returns { bytes, replaced, fault, bytesBefore, bytesAfter, line }: the file as it is
  /// after (the original when kept) and the command line's line for it.
  optimise(gifBytes, name = 'book.gif', level = 'full') {
    return this.#inFolder(gifBytes, name, () => {
      const result = this.module.optimise(name, String(level));
      if (result.error !== undefined) throw new Error(result.error);
      return { ...result, bytes: this.module.FS.readFile(name) };
    });
  }

  /// Opens a GIF book to page through. source: its bytes (Uint8Array or ArrayBuffer, copied into
  /// the module's file system, outside its memory), a Blob or File (in a Web Worker only: read a
  /// piece at a time, never whole) or, under node, a file's path (read from the disk the same
  /// way). Raises an Error with the reader's message when the head cannot be read.
  open(source, name = 'book.gif') {
    const { FS } = this.module;
    if (typeof name !== 'string' || name === '' || name === '.' || name === '..' ||
        name.includes('/'))
      throw new Error(`not a file name: ${name}`);
    const folder = `/read${++this.runs}`;
    FS.mkdir(folder);
    let path = `${folder}/${name}`;
    let mounted = false;
    try {
      if (typeof source === 'string') {
        if (!isNode) throw new Error('a path is read under node only: give a Blob or the bytes');
        const slash = source.lastIndexOf('/');
        const root = slash > 0 ? source.slice(0, slash) : slash === 0 ? '/' : '.';
        FS.mount(FS.filesystems.NODEFS, { root }, folder);
        mounted = true;
        path = `${folder}/${source.slice(slash + 1)}`;
      } else if (isBlob(source)) {
        // Read synchronously a slice at a time, which only workers can do (the glue stops for
        // good when asked elsewhere).
        if (typeof FileReaderSync !== 'function' || typeof importScripts !== 'function')
          throw new Error('a Blob is read in a Web Worker only: give the bytes here');
        FS.mount(FS.filesystems.WORKERFS, { blobs: [{ name, data: source }] }, folder);
        mounted = true;
      } else {
        FS.writeFile(path, asBytes(source));
      }
    } catch (error) {
      if (mounted) FS.unmount(folder);
      remove(FS, folder);
      throw error;
    }
    const reader = new this.module.BookReader(path);
    if (!reader.isOpen()) {
      const message = reader.lastError();
      reader.delete();
      if (mounted) FS.unmount(folder);
      remove(FS, folder);
      throw new Error(message);
    }
    return new Book(reader, () => {
      if (mounted) FS.unmount(folder);
      remove(FS, folder);
    });
  }

  // Runs `work` in a folder of its own holding the file as `name`, the current folder meanwhile.
  #inFolder(bytes, name, work) {
    const { FS } = this.module;
    if (typeof name !== 'string' || name === '' || name === '.' || name === '..' ||
        name.includes('/'))
      throw new Error(`not a file name: ${name}`);
    const folder = `/run${++this.runs}`;
    FS.mkdir(folder);
    FS.chdir(folder);
    try {
      FS.writeFile(name, asBytes(bytes));
      return work();
    } finally {
      FS.chdir('/');
      remove(FS, folder);
    }
  }

  // The face's file in the module's memory, written again only for other bytes.
  #face(fontBytes) {
    const bytes = asBytes(fontBytes);
    if (bytes === this.fontBytes) return this.fontPath;
    const { FS } = this.module;
    if (this.fontPath) FS.unlink(this.fontPath);
    this.fontPath = `/faces/face${this.runs}`;
    FS.writeFile(this.fontPath, bytes);
    this.fontBytes = bytes;
    return this.fontPath;
  }
}

/// A GIF book open for reading (Leafloom.open): one page shown at a time, counted as it goes.
export class Book {
  #reader;
  #release;

  constructor(reader, release) {
    this.#reader = reader;
    this.#release = release;
  }

  /// The screen, in pixels.
  get width() { return this.#live().width(); }
  get height() { return this.#live().height(); }
  /// The page shown, from 0.
  get page() { return this.#live().page(); }
  /// Pages counted so far (at least the pages walked); the count once countKnown.
  get pagesCounted() { return this.#live().pagesCounted(); }
  get countKnown() { return this.#live().countKnown(); }
  /// The shown page's delay in hundredths of a second (0 without a graphic control block).
  get delay() { return this.#live().delay(); }
  /// Why the shown page's image data stopped short ('Premature end of data' or 'Invalid LZW
  /// code', as --info says it): the page shows the pixels decoded before; null when whole.
  get fault() { return this.#live().fault() || null; }
  /// Once the count is known: why it ended before the file's trailer, in the reader's words (a
  /// frame that could not be read, "missing trailer", a stray byte); null for a whole file.
  get countFault() { return this.#live().countFault() || null; }
  /// The loop block's count read so far: null plays once, 0 forever, n n times more.
  get loopCount() {
    const count = this.#live().loopCount();
    return count < 0 ? null : count;
  }

  /// Counts up to `frames` more frames without decoding them; true while more remain.
  countMore(frames = 256) {
    if (!Number.isSafeInteger(frames) || frames < 0)
      throw new Error(`not a count of frames: ${frames}`);
    return this.#answer(this.#live().countMore(frames));
  }

  /// Shows the page (from 0); false, the page shown unchanged, where there is none. Raises an
  /// Error with the reader's message where the file is damaged; the book stays usable.
  goTo(page) {
    if (!Number.isSafeInteger(page)) throw new Error(`not a page number: ${page}`);
    return page < 0 ? false : this.#answer(this.#live().goTo(page));
  }

  /// The shown page's screen as RGBA bytes (width * height * 4), a copy of its own; alpha 0
  /// where nothing is drawn.
  pixels() {
    return new Uint8ClampedArray(this.#live().pixels());
  }

  /// Lets the file go (and its mount); the book is unusable after.
  close() {
    if (!this.#reader) return;
    this.#reader.delete();
    this.#reader = null;
    this.#release();
  }

  #live() {
    if (!this.#reader) throw new Error('the book is closed');
    return this.#reader;
  }

  #answer(code) {
    if (code < 0) throw new Error(this.#reader.lastError());
    return code === 1;
  }
}

function isBlob(data) {
  return typeof data === 'object' && data !== null && typeof data.size === 'number' &&
    typeof data.slice === 'function' && !ArrayBuffer.isView(data);
}

function asBytes(data) {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  throw new Error('bytes expected (Uint8Array or ArrayBuffer)');
}

// Every file below folder (but the book) as name -> bytes, names relative to the folder.
function collect(FS, folder, below, files, bookName) {
  for (const name of FS.readdir(folder + '/' + below)) {
    if (name === '.' || name === '..') continue;
    const relative = below ? `${below}/${name}` : name;
    const path = `${folder}/${relative}`;
    if (FS.isDir(FS.stat(path).mode)) collect(FS, folder, relative, files, bookName);
    else if (relative !== bookName) files[relative] = FS.readFile(path);
  }
}

// The names of every file below folder but the book, relative to the folder.
function listFiles(FS, folder, below, bookName, names = []) {
  for (const name of FS.readdir(folder + '/' + below)) {
    if (name === '.' || name === '..') continue;
    const relative = below ? `${below}/${name}` : name;
    const path = `${folder}/${relative}`;
    if (FS.isDir(FS.stat(path).mode)) listFiles(FS, folder, relative, bookName, names);
    else if (relative !== bookName) names.push(relative);
  }
  return names;
}

const kChunkBytes = 1 << 20;

// The file at path to callbacks.onFileData in chunks of its own (the caller may keep them), then
// onFileDone; the file is removed from the module's memory after.
function sendFile(FS, path, name, callbacks) {
  const stream = FS.open(path, 'r');
  try {
    const size = FS.stat(path).size;
    for (let at = 0; at < size; at += kChunkBytes) {
      const chunk = new Uint8Array(Math.min(kChunkBytes, size - at));
      FS.read(stream, chunk, 0, chunk.length, at);
      callbacks.onFileData(name, chunk);
    }
  } finally {
    FS.close(stream);
  }
  FS.unlink(path);
  callbacks.onFileDone?.(name);
}

function remove(FS, path) {
  if (FS.isDir(FS.stat(path).mode)) {
    for (const name of FS.readdir(path))
      if (name !== '.' && name !== '..') remove(FS, `${path}/${name}`);
    FS.rmdir(path);
  } else {
    FS.unlink(path);
  }
}
