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
