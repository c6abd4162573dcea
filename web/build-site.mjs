// Builds the page into one folder of static files: the page, the module, the zip writer, the
// icons and the default face (its small copy of bitmap strikes, and the whole face for the sizes
// and smoothing that copy does not serve), and the service worker's list of what to keep offline.
//   node web/build-site.mjs build-web/dist build-web/site
import { createHash } from 'node:crypto';
import { copyFileSync, cpSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync,
         writeFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = dirname(fileURLToPath(import.meta.url));
const root = join(web, '..');
const [dist = join(root, 'build-web/dist'), out = join(root, 'build-web/site')] = process.argv.slice(2);
const fullFace = process.env.LEAFLOOM_FACE ?? '/usr/share/fonts/truetype/arphic/uming.ttc';

for (const needed of ['leafloom.js', 'leafloom.wasm', 'leafloom-api.mjs'])
  if (!existsSync(join(dist, needed))) throw new Error(`${join(dist, needed)} is missing: run scripts/build-web`);
if (!existsSync(fullFace)) throw new Error(`${fullFace} is missing: apt-get install fonts-arphic-uming`);

rmSync(out, { recursive: true, force: true });
mkdirSync(join(out, 'faces'), { recursive: true });
mkdirSync(join(out, 'icons'));
cpSync(join(web, 'site'), out, { recursive: true });
for (const file of ['leafloom.js', 'leafloom.wasm', 'leafloom-api.mjs']) copyFileSync(join(dist, file), join(out, file));
copyFileSync(join(web, 'node_modules/fflate/esm/browser.js'), join(out, 'fflate.mjs'));
copyFileSync(join(web, 'node_modules/fflate/LICENSE'), join(out, 'fflate-LICENSE.txt'));
for (const size of [16, 32, 48, 64, 128, 256])
  copyFileSync(join(root, `packaging/icons/${size}x${size}/leafloom.png`), join(out, `icons/leafloom-${size}.png`));
copyFileSync(fullFace, join(out, 'faces/uming.ttc'));

// The small face and the sizes it draws the same as the whole face, as the module's build lists
// them in faces.json: "small" is a file or a list of { file, sizes }, "sizes" the sizes of a
// lone file, files in dist/faces (named with or without "faces/").
const faces = { full: 'faces/uming.ttc', small: [] };
const listed = join(dist, 'faces.json');
if (existsSync(listed)) {
  const given = JSON.parse(readFileSync(listed, 'utf8'));
  const small = typeof given.small === 'string' ? [{ file: given.small, sizes: given.sizes }] : given.small ?? [];
  for (const { file, sizes } of small) {
    const name = file.replace(/^faces\//, '');
    const from = join(dist, 'faces', name);
    if (!existsSync(from)) throw new Error(`faces.json names ${file}, which is not in ${join(dist, 'faces')}`);
    copyFileSync(from, join(out, 'faces', name));
    faces.small.push({ file: `faces/${name}`, sizes: sizes.map(Number) });
  }
}
writeFileSync(join(out, 'faces.json'), JSON.stringify(faces, null, 2) + '\n');

// What the service worker keeps: everything but the whole face, which it keeps once asked for,
// unless there is no small face and the whole face is the default's only copy.
const files = [];
const walk = (folder) => {
  for (const name of readdirSync(folder).sort()) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) walk(path);
    else files.push(relative(out, path).split('\\').join('/'));
  }
};
walk(out);
const kept = ['./', ...files.filter((f) => f !== 'sw.js' && f !== 'index.html' &&
                                           (f !== 'faces/uming.ttc' || faces.small.length === 0))];
const hash = createHash('sha256');
for (const file of files) hash.update(file).update(readFileSync(join(out, file)));
const sw = readFileSync(join(out, 'sw.js'), 'utf8')
  .replace('__VERSION__', hash.digest('hex').slice(0, 16))
  .replace('__FILES__', JSON.stringify(kept));
writeFileSync(join(out, 'sw.js'), sw);
console.log(`build-site: ${out} (${files.length} files; offline: ${kept.length})`);
