// A small static server for the built page: 127.0.0.1 only, gzip where the browser takes it (as
// a static host would), no caching headers so a reload always sees the latest build.
//   node web/serve.mjs build-web/site [port]
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve } from 'node:path';
import { gzipSync } from 'node:zlib';

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.json': 'application/json', '.webmanifest': 'application/manifest+json',
  '.wasm': 'application/wasm', '.png': 'image/png', '.gif': 'image/gif', '.txt': 'text/plain; charset=utf-8',
  '.ttf': 'font/ttf', '.ttc': 'font/collection', '.otf': 'font/otf',
};
const compressible = new Set(['.html', '.js', '.mjs', '.css', '.json', '.webmanifest', '.wasm', '.txt', '.ttf', '.ttc', '.otf']);

/// Serves root on 127.0.0.1; resolves to { server, url, bytesSent } once listening. bytesSent
/// counts the bodies sent, as they went over the wire.
export function serve(root, port = 0) {
  root = resolve(root);
  const gzipped = new Map(); // path -> { mtime, body }
  const state = { bytesSent: 0, requests: [] };
  const server = createServer(async (request, response) => {
    try {
      let path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
      if (path.endsWith('/')) path += 'index.html';
      const file = normalize(join(root, path));
      if (!file.startsWith(root)) throw Object.assign(new Error('outside'), { code: 'ENOENT' });
      const info = await stat(file);
      const extension = extname(file);
      let body = await readFile(file);
      const headers = { 'Content-Type': types[extension] ?? 'application/octet-stream', 'Cache-Control': 'no-cache' };
      if (compressible.has(extension) && /\bgzip\b/.test(request.headers['accept-encoding'] ?? '')) {
        const cached = gzipped.get(file);
        if (cached?.mtime === info.mtimeMs) body = cached.body;
        else gzipped.set(file, { mtime: info.mtimeMs, body: (body = gzipSync(body, { level: 9 })) });
        headers['Content-Encoding'] = 'gzip';
        headers.Vary = 'Accept-Encoding';
      }
      headers['Content-Length'] = body.length;
      response.writeHead(200, headers);
      response.end(request.method === 'HEAD' ? undefined : body);
      state.bytesSent += body.length;
      state.requests.push({ path, bytes: body.length });
    } catch (error) {
      response.writeHead(error.code === 'ENOENT' || error.code === 'EISDIR' ? 404 : 500);
      response.end();
    }
  });
  return new Promise((done) => server.listen(port, '127.0.0.1', () => {
    state.server = server;
    state.url = `http://127.0.0.1:${server.address().port}/`;
    done(state);
  }));
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [root = 'build-web/site', port = '8080'] = process.argv.slice(2);
  const { url } = await serve(root, Number(port));
  console.log(`Leafloom: ${url}  (Ctrl+C ends it)`);
}
