// A static file server for the page, on the loopback address only.
//
//   node web/serve.mjs DIR [PORT]    serves DIR (port 8000 unless given; 0 picks one)
//
// Also imported by the page's tests and benchmark, which let it pick a port.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath, format } from 'node:url';

// application/wasm lets the browser compile the module while it loads.
const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
};

export function serve(dir, port = 0) {
  const root = resolve(dir);
  const server = createServer(async (request, response) => {
    let path;
    try {
      path = decodeURIComponent(request.url.split('?')[0]);
    } catch {
      // A malformed escape ("%" not followed by two hex digits, or bytes
      // that are not UTF-8) names no file.
      response.writeHead(400).end();
      return;
    }
    const file = normalize(join(root, path.endsWith('/') ? path + 'index.html' : path));
    if (!file.startsWith(root + '/') || (request.method !== 'GET' && request.method !== 'HEAD')) {
      response.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, {
        'Content-Type': types[extname(file)] || 'application/octet-stream',
        // A rebuilt page is seen at the next reload.
        'Cache-Control': 'no-store',
      });
      response.end(request.method === 'HEAD' ? undefined : body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(port, '127.0.0.1', () => {
      const url = format({ protocol: 'http', hostname: '127.0.0.1', port: server.address().port, pathname: '/' });
      done({ server, url });
    });
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [dir, portText = '8000'] = process.argv.slice(2);
  const port = Number(portText);
  if (!dir || !/^[0-9]+$/.test(portText) || port > 65535) {
    console.error('usage: node web/serve.mjs DIR [PORT]   (PORT: 0 to 65535)');
    process.exit(2);
  }
  try {
    const { url } = await serve(dir, port);
    console.log(`Velsidra is at ${url} (Ctrl-C stops the server)`);
  } catch (error) {
    // Most often the port is taken, by another server or an earlier one.
    console.error(`serve: cannot listen on 127.0.0.1 port ${port}: ${error.code ?? error.message}`);
    process.exit(1);
  }
}
