// The page: settings, the phone's screen, and the two workers (one makes books, one reads them),
// so that this thread only draws and answers the reader.
import { strings } from './strings.js';

const $ = (id) => document.getElementById(id);
const store = {
  get(key) { try { return JSON.parse(localStorage.getItem('leafloom.' + key)); } catch { return null; } },
  set(key, value) { try { localStorage.setItem('leafloom.' + key, JSON.stringify(value)); } catch { /* private mode */ } },
};

// ---------------------------------------------------------------- language

let language = store.get('language') ??
  (/^zh\b/i.test(navigator.language) || !/^en\b/i.test(navigator.language) ? 'zh' : 'en');
const t = (key, ...args) => {
  const text = strings[language][key];
  return typeof text === 'function' ? text(...args) : text;
};

function applyLanguage() {
  document.documentElement.lang = language === 'zh' ? 'zh-CN' : 'en';
  for (const element of document.querySelectorAll('[data-t]')) element.textContent = t(element.dataset.t);
  for (const element of document.querySelectorAll('[data-t-label]')) {
    element.setAttribute('aria-label', t(element.dataset.tLabel));
    element.title = t(element.dataset.tLabel);
  }
  fillPresets();
  showFaceName();
  showPageNumber();
  $('play').textContent = reading.playing ? t('pause') : t('play');
  for (const redo of relabel) redo();
}
const relabel = new Set(); // messages shown now, said again in the other language

/// Shows a message in the page's language, and again when the language changes.
function say(element, key, ...args) {
  const render = () => { element.textContent = key ? t(key, ...args) : ''; };
  if (element.relabel) relabel.delete(element.relabel);
  element.relabel = render;
  relabel.add(render);
  render();
}

$('language').addEventListener('click', () => {
  language = language === 'zh' ? 'en' : 'zh';
  store.set('language', language);
  applyLanguage();
});
$('about-button').addEventListener('click', () => $('about').showModal());

// ---------------------------------------------------------------- settings

// The phone screens the command line's table recommends; the first is the window's own.
const presets = [[144, 176], [128, 128], [128, 160], [176, 208], [176, 220], [240, 320], [320, 240]];
const defaults = {
  seconds: 5, width: 144, height: 176, pagesPerVolume: 0, compactPalette: false, compactLayout: false,
  chineseBreaking: false, chapters: false, volumePerChapter: false, smooth: false, optimize: '',
  maxVolumeBytes: '', encoding: 'auto', fontSize: 12, encoder: 'lzw', reduction: 'web-cube',
  dither: 'none', colourBits: 8,
};
let settings = { ...defaults, ...(store.get('settings') ?? {}) };
let fontFile = null; // { name, bytes } of a face the reader chose

function fillPresets() {
  const select = $('preset');
  select.replaceChildren(...presets.map(([w, h]) => new Option(`${w} × ${h}`, `${w}x${h}`)),
    new Option(t('custom'), 'custom'));
  const value = `${settings.width}x${settings.height}`;
  select.value = presets.some(([w, h]) => `${w}x${h}` === value) ? value : 'custom';
}

function showSettings() {
  for (const [key, value] of Object.entries(settings)) {
    const input = $(key);
    if (!input) continue;
    if (input.type === 'checkbox') input.checked = value; else input.value = value;
  }
  fillPresets();
}

function readSettings() {
  for (const key of Object.keys(defaults)) {
    const input = $(key);
    if (input.type === 'checkbox') settings[key] = input.checked;
    else if (typeof defaults[key] === 'number') settings[key] = input.value === '' ? '' : Number(input.value);
    else settings[key] = input.value.trim();
  }
  store.set('settings', settings);
  fillPresets();
}

for (const key of Object.keys(defaults)) $(key).addEventListener('change', readSettings);
$('preset').addEventListener('change', () => {
  const [w, h] = $('preset').value.split('x').map(Number);
  if (w) { $('width').value = w; $('height').value = h; readSettings(); }
});
$('reset').addEventListener('click', () => {
  settings = { ...defaults };
  store.set('settings', settings);
  showSettings();
  fontFile = null;
  showFaceName();
});

/// The settings as the command line's long options, each left out where it is the default, so
/// that a run at the defaults is the command line's run without options.
function commandLine() {
  const bad = [];
  const integer = (key, min, max) => {
    const value = settings[key];
    if (!Number.isInteger(value) || value < min || value > max) bad.push(key);
    return value;
  };
  const options = {};
  const seconds = integer('seconds', 1, 655);
  if (seconds !== 5) options.seconds = seconds;
  const width = integer('width', 1, 65535), height = integer('height', 1, 65535);
  if (width !== 144) options.width = width;
  if (height !== 176) options.height = height;
  const perVolume = integer('pagesPerVolume', 0, 2 ** 31 - 1);
  if (perVolume) options['pages-per-volume'] = perVolume;
  if (settings.compactPalette) options.palette = 'compact';
  if (settings.compactLayout) options.layout = 'compact';
  if (settings.chineseBreaking) options['line-breaking'] = 'chinese';
  if (settings.chapters) options.chapters = true;
  if (settings.volumePerChapter) options['volume-per-chapter'] = true;
  if (settings.smooth) options.smooth = true;
  if (settings.optimize) options.optimize = settings.optimize;
  if (settings.maxVolumeBytes !== '') {
    if (!/^\d+[kKmM]?$/.test(settings.maxVolumeBytes) || /^0+[kKmM]?$/.test(settings.maxVolumeBytes))
      bad.push('maxVolumeBytes');
    options['max-volume-bytes'] = settings.maxVolumeBytes;
  }
  if (settings.encoding !== 'auto') options.encoding = settings.encoding;
  const size = integer('fontSize', 1, 256);
  if (size !== 12) options['font-size'] = size;
  if (settings.encoder !== 'lzw') options.encoder = settings.encoder;
  if (settings.reduction !== 'web-cube') options.reduction = settings.reduction;
  if (settings.dither !== 'none') options.dither = settings.dither;
  const bits = integer('colourBits', 1, 8);
  if (bits !== 8) options['colour-bits'] = bits;
  return { options, bad };
}

// ---------------------------------------------------------------- the face

function showFaceName() {
  $('face-name').textContent = fontFile ? fontFile.name : t('defaultFaceName');
  $('default-face').hidden = !fontFile;
}

/// Whether the bytes start as a TrueType, OpenType or collection file does.
function looksLikeFont(bytes) {
  const tag = String.fromCharCode(...bytes.subarray(0, 4));
  return ['\0\x01\0\0', 'true', 'typ1', 'OTTO', 'ttcf'].includes(tag);
}

$('fontFile').addEventListener('change', async () => {
  const file = $('fontFile').files[0];
  $('fontFile').value = '';
  if (!file) return;
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (!looksLikeFont(bytes)) { say($('make-message'), 'notFont'); return; }
  say($('make-message'), null);
  fontFile = { name: file.name, bytes };
  showFaceName();
});
$('default-face').addEventListener('click', () => { fontFile = null; showFaceName(); });

// ---------------------------------------------------------------- the phone's screen

const canvas = $('canvas');
const context = canvas.getContext('2d');
canvas.classList.add('empty');

function draw(width, height, rgba) {
  if (canvas.width !== width || canvas.height !== height) { canvas.width = width; canvas.height = height; }
  // Where the page draws nothing, the screen's white shows, as on a phone.
  const pixels = new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, width * height * 4);
  for (let i = 3; i < pixels.length; i += 4) {
    const alpha = pixels[i];
    if (alpha === 255) continue;
    for (let c = i - 3; c < i; c++) pixels[c] = (pixels[c] * alpha + 255 * (255 - alpha)) / 255;
    pixels[i] = 255;
  }
  context.putImageData(new ImageData(pixels, width, height), 0, 0);
  const room = $('screen').clientWidth;
  const scale = Math.max(1, Math.floor(room / width));
  canvas.style.width = `${width * scale}px`;
  canvas.classList.remove('empty');
  $('screen-hint').hidden = true;
}

// ---------------------------------------------------------------- making books

let maker = null;
let making = null; // the run under way: { id, books, started }
let runs = 0;

function startMaker() {
  maker = new Worker('worker.js');
  maker.onmessage = ({ data }) => {
    if (data.type === 'loaded') document.body.dataset.ready = 'yes';
    else if (data.type === 'error' && data.job === 'load') say($('make-message'), 'failed', 'Leafloom', data.message);
    else onMade(data);
  };
  maker.onerror = (event) => {
    event.preventDefault();
    say($('make-message'), 'workerLost');
    stopMaking();
    restartMaker();
  };
  maker.postMessage({ type: 'load', settings: commandLine().options });
}
function restartMaker() { maker.terminate(); startMaker(); }

// On a first visit the service worker fetches the module and the face into its cache; the
// workers start once it serves the page, so that those bytes come over the network once.
const controlled = (async () => {
  if (!('serviceWorker' in navigator) || location.protocol === 'file:') return;
  try {
    const registration = await navigator.serviceWorker.register('sw.js');
    if (navigator.serviceWorker.controller) return;
    await new Promise((done) => {
      navigator.serviceWorker.addEventListener('controllerchange', done, { once: true });
      const installing = registration.installing ?? registration.waiting;
      installing?.addEventListener('statechange', () => { if (installing.state === 'redundant') done(); });
      setTimeout(done, 30000);
    });
  } catch {
    // The page works without it, online.
  }
})();
const makerStarted = controlled.then(startMaker);

function stopMaking() {
  making = null;
  $('progress-area').hidden = true;
  $('books').disabled = false;
  document.body.classList.remove('making');
  document.body.dataset.finished = String(runs);
}

const sizeText = (n) => n < 1024 * 1024 ? `${(n / 1024).toFixed(1)} KB` : `${(n / 1048576).toFixed(2)} MB`;

/// Whether the bytes look like text: no NUL and few control bytes, UTF-16 allowed by its mark.
function looksLikeText(bytes) {
  if (bytes.length >= 2 && ((bytes[0] === 0xff && bytes[1] === 0xfe) || (bytes[0] === 0xfe && bytes[1] === 0xff)))
    return true;
  const head = bytes.subarray(0, 65536);
  let control = 0;
  for (const byte of head) {
    if (byte === 0) return false;
    if (byte < 9 || (byte > 13 && byte < 32 && byte !== 26 && byte !== 27)) control++;
  }
  return control <= head.length / 100;
}

let preparing = false; // the books being read before a run starts

async function make(files) {
  if (making || preparing) { say($('make-message'), 'working'); return; }
  preparing = true;
  try {
    await prepareAndMake(files);
  } finally {
    preparing = false;
  }
}

async function prepareAndMake(files) {
  const chosen = [...files];
  if (!chosen.length) { say($('make-message'), 'noBooks'); return; }
  const { options, bad } = commandLine();
  if (bad.length) {
    $('advanced').open ||= !['seconds', 'width', 'height', 'pagesPerVolume'].includes(bad[0]);
    const label = $(bad[0]).closest('label').querySelector('span').textContent;
    say($('make-message'), 'badSetting', label);
    $(bad[0]).focus();
    return;
  }
  const books = [];
  const problems = [];
  for (const file of chosen) {
    if (file.size > 1024 ** 3) { problems.push(['tooBig', file.name]); continue; }
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (bytes.length === 0) problems.push(['emptyBook', file.name]);
    else if (settings.encoding === 'auto' && !looksLikeText(bytes)) problems.push(['notText', file.name]);
    else books.push({ name: file.name.replace(/[/\\]/g, '_'), bytes: bytes.buffer });
  }
  showProblems(problems);
  if (!books.length) return;
  making = { id: ++runs, books: books.map((b) => b.name), started: performance.now(), problems };
  $('results').replaceChildren();
  $('progress-area').hidden = false;
  $('cancel').hidden = false;
  $('progress').removeAttribute('value');
  say($('progress-text'), null);
  $('books').disabled = true;
  document.body.classList.add('making');
  stopPlaying();
  await makerStarted;
  const font = fontFile ? fontFile.bytes.slice().buffer : null;
  maker.postMessage({ type: 'convert', id: making.id, books, settings: options, font },
                    [...books.map((b) => b.bytes), ...(font ? [font] : [])]);
}

function showProblems(problems) {
  const render = () => {
    $('make-message').textContent = problems.map(([key, ...args]) => t(key, ...args)).join('\n');
  };
  if ($('make-message').relabel) relabel.delete($('make-message').relabel);
  $('make-message').relabel = render;
  relabel.add(render);
  render();
}

function onMade(data) {
  if (!making || data.id !== making.id) return;
  switch (data.type) {
    case 'progress': {
      const rate = data.seconds > 0 ? (data.pagesAll / data.seconds).toFixed(1) : '0';
      $('progress-text').textContent = t('progress', { name: data.name, pages: data.pages, rate });
      const share = making.books.length > 1 ? (data.book + 0.5) / making.books.length : null;
      if (share !== null) $('progress').value = share;
      break;
    }
    case 'preview': draw(data.width, data.height, data.rgba); break;
    case 'bookFailed':
      making.problems.push(['failed', data.name, localise(data.message)]);
      showProblems(making.problems);
      break;
    case 'made': offer(data); break;
    case 'finished': {
      const done = { pages: data.pages, seconds: data.seconds.toFixed(1) };
      stopMaking();
      say($('progress-text'), 'finished', done);
      $('progress-area').hidden = false;
      $('cancel').hidden = true;
      $('progress').value = 1;
      break;
    }
    case 'error':
      making.problems.push(['failed', making.books.join(', '), localise(data.message)]);
      showProblems(making.problems);
      stopMaking();
      break;
  }
}

/// The module's message, with the page's words before the ones a reader most often meets.
function localise(message) {
  if (language !== 'zh') return message;
  const known = [
    [/too small/i, '屏幕太小，放不下一页字'], [/unknown encoding/i, '不认识的文本编码'],
    [/cancel/i, '已取消'], [/font|face/i, '字体无法使用'], [/empty/i, '这本书是空的'],
  ];
  const hit = known.find(([pattern]) => pattern.test(message));
  return hit ? `${hit[1]}（${message}）` : message;
}

function offer(data) {
  const url = URL.createObjectURL(data.blob);
  const item = document.createElement('li');
  const link = document.createElement('a');
  link.href = url;
  link.download = data.name;
  const render = () => {
    link.textContent = t('download', { name: data.name, size: sizeText(data.blob.size) });
    if (note) note.textContent = ` ${t('zipHolds', data.files.length)}`;
  };
  const note = data.files ? document.createElement('span') : null;
  item.append(link, ...(note ? [note] : []));
  // The command line's warnings (a line too long for the screen, say), as it prints them.
  for (const warning of data.warnings ?? []) {
    const line = document.createElement('div');
    line.className = 'note';
    line.textContent = warning;
    item.append(line);
  }
  relabel.add(render);
  render();
  $('results').append(item);
  // A single GIF can be read at once, as the window's 查看刚做好的书 does.
  if (!data.files) item.dataset.gif = data.name;
}

$('books').addEventListener('change', () => {
  const files = [...$('books').files];
  $('books').value = '';
  make(files);
});
$('cancel').addEventListener('click', () => {
  if (!making) return;
  restartMaker();
  stopMaking();
  $('progress-area').hidden = false;
  $('cancel').hidden = true;
  say($('progress-text'), 'cancelled');
});

// ---------------------------------------------------------------- reading books

let reader = null;
const reading = { id: 0, file: null, page: 0, pages: 0, known: false, delay: 0, loopCount: null,
                  playing: false, loopsLeft: 0, timer: 0, open: false };

function startReader() {
  reader = new Worker('worker.js');
  reader.onmessage = ({ data }) => onRead(data);
  reader.onerror = (event) => {
    event.preventDefault();
    say($('read-message'), 'workerLost');
    reader.terminate();
    startReader();
  };
}

async function openGif(file) {
  stopPlaying();
  say($('read-message'), null);
  say($('shrink-message'), null);
  $('shrink-result').replaceChildren();
  const head = new Uint8Array(await file.slice(0, 6).arrayBuffer());
  const signature = String.fromCharCode(...head);
  if (signature !== 'GIF87a' && signature !== 'GIF89a') {
    say($('read-message'), 'notGif', file.name);
    return;
  }
  await controlled;
  reader ??= (startReader(), reader);
  Object.assign(reading, { id: reading.id + 1, file, page: 0, wanted: 0, pages: 0, known: false, open: false });
  $('shrink').disabled = false;
  reader.postMessage({ type: 'open', id: reading.id, file, name: file.name });
}

function onRead(data) {
  if (data.id !== undefined && data.id !== reading.id && data.type !== 'shrunk') return;
  switch (data.type) {
    case 'page':
      reading.open = true;
      reading.page = data.page;
      if (!data.moved || data.page === reading.wanted) reading.wanted = data.page;
      reading.pages = Math.max(reading.pages, data.pages);
      reading.known ||= data.known;
      reading.delay = data.delay;
      reading.loopCount = data.loopCount;
      draw(data.width, data.height, data.pixels);
      if (data.damage) { say($('read-message'), 'damaged', data.damage); reading.known = true; reading.pages = data.pages; }
      showPageNumber();
      if (reading.playing) schedulePlay();
      break;
    case 'count':
      reading.pages = data.pages;
      reading.known = data.known;
      showPageNumber();
      break;
    case 'damaged':
      say($('read-message'), data.message ? 'damaged' : 'truncated', data.message);
      break;
    case 'shrunk': showShrunk(data); break;
    case 'error':
      if (data.job === 'open') {
        const file = reading.file;
        reading.file = null;
        $('shrink').disabled = true;
        say($('read-message'), 'failed', file?.name ?? '', data.message);
      } else if (data.job === 'shrink') {
        say($('shrink-message'), 'failed', reading.file?.name ?? '', data.message);
      } else {
        say($('read-message'), 'damaged', data.message);
      }
      break;
  }
}

function showPageNumber() {
  const output = $('page-number');
  if (!reading.open) { output.textContent = ''; return; }
  output.textContent = `${reading.page + 1} / ${reading.known ? reading.pages : t('counting')}`;
}

// The page asked for runs ahead of the page shown, so that quick taps each count.
function goTo(page) {
  if (!reading.open || page < 0) return;
  if (reading.known && page >= reading.pages) return;
  reading.wanted = page;
  reader.postMessage({ type: 'goTo', id: reading.id, page });
}
const step = (by) => goTo(reading.wanted + by);

function stopPlaying() {
  reading.playing = false;
  clearTimeout(reading.timer);
  $('play').textContent = t('play');
  $('play').setAttribute('aria-pressed', 'false');
}
function togglePlay() {
  if (!reading.open) return;
  if (reading.playing) { stopPlaying(); return; }
  reading.playing = true;
  reading.loopsLeft = reading.loopCount ?? 0;
  $('play').textContent = t('pause');
  $('play').setAttribute('aria-pressed', 'true');
  schedulePlay();
}
// Plays at the file's own delays; at the end it loops as the file asks (null: once, 0: ever).
function schedulePlay() {
  clearTimeout(reading.timer);
  const wait = (reading.delay || 10) * 10;
  reading.timer = setTimeout(() => {
    const last = reading.known && reading.page >= reading.pages - 1;
    if (!last) { step(1); return; }
    if (reading.loopCount === 0 || reading.loopsLeft > 0) {
      if (reading.loopCount !== 0) reading.loopsLeft--;
      goTo(0);
    } else {
      stopPlaying();
    }
  }, wait);
}

$('gif').addEventListener('change', () => {
  const file = $('gif').files[0];
  $('gif').value = '';
  if (file) openGif(file);
});
$('previous').addEventListener('click', () => step(-1));
$('next').addEventListener('click', () => step(1));
$('play').addEventListener('click', togglePlay);

document.addEventListener('keydown', (event) => {
  if (event.altKey || event.ctrlKey || event.metaKey) return;
  const target = event.target;
  if (target.closest?.('input, select, textarea, dialog')) return;
  const onButton = target.closest?.('button, summary, a, label');
  const keys = {
    ArrowRight: () => step(1), ArrowDown: () => step(1), PageDown: () => step(1),
    ArrowLeft: () => step(-1), ArrowUp: () => step(-1), PageUp: () => step(-1),
    Home: () => goTo(0), End: () => goTo(Math.max(0, reading.pages - 1)),
    ' ': () => togglePlay(),
  };
  const action = keys[event.key];
  if (!action || !reading.open || (onButton && event.key === ' ')) return;
  event.preventDefault();
  action();
});

// Taps on either half page back or forward; a swipe to the left goes forward.
let pointerStart = null;
$('screen').addEventListener('pointerdown', (event) => {
  pointerStart = { x: event.clientX, y: event.clientY };
});
$('screen').addEventListener('pointerup', (event) => {
  if (!pointerStart) return;
  const dx = event.clientX - pointerStart.x, dy = event.clientY - pointerStart.y;
  pointerStart = null;
  if (Math.abs(dx) > 30 && Math.abs(dx) > Math.abs(dy)) { step(dx < 0 ? 1 : -1); return; }
  if (Math.abs(dx) > 10 || Math.abs(dy) > 10) return;
  const box = $('screen').getBoundingClientRect();
  step(event.clientX < box.left + box.width / 2 ? -1 : 1);
});
$('screen').addEventListener('pointercancel', () => { pointerStart = null; });

// ---------------------------------------------------------------- making a GIF smaller

$('shrink').addEventListener('click', () => {
  if (!reading.file) { say($('shrink-message'), 'shrinkFirst'); return; }
  say($('shrink-message'), null);
  $('shrink-result').replaceChildren();
  $('shrink').disabled = true;
  reader.postMessage({ type: 'shrink', id: reading.id, level: $('level').value });
});

function showShrunk(data) {
  $('shrink').disabled = false;
  const before = data.before, after = data.after;
  if (data.replaced) {
    say($('shrink-message'), 'shrunk', { before, after, percent: (100 * (1 - after / before)).toFixed(1) });
    const link = document.createElement('a');
    link.href = URL.createObjectURL(data.blob);
    link.download = data.name;
    const render = () => { link.textContent = t('takeAway', data.name); };
    relabel.add(render);
    render();
    $('shrink-result').replaceChildren(link);
  } else {
    say($('shrink-message'), 'kept', { before, why: data.fault || data.line || t('keptNotSmaller') });
  }
}

// ---------------------------------------------------------------- dropping files

let dragDepth = 0;
document.addEventListener('dragenter', (event) => {
  if (!event.dataTransfer?.types.includes('Files')) return;
  dragDepth++;
  $('drop-cover').hidden = false;
});
document.addEventListener('dragleave', () => { if (--dragDepth <= 0) { dragDepth = 0; $('drop-cover').hidden = true; } });
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('drop', (event) => {
  event.preventDefault();
  dragDepth = 0;
  $('drop-cover').hidden = true;
  const files = [...(event.dataTransfer?.files ?? [])];
  const gifs = files.filter((f) => /\.gif$/i.test(f.name));
  const books = files.filter((f) => !/\.gif$/i.test(f.name));
  if (gifs.length) openGif(gifs[0]);
  if (books.length) make(books);
});

// ---------------------------------------------------------------- start

showSettings();
applyLanguage();
