// A static file server for the page, on the loopback address only.
//
//   node web/serve.mjs DIR [PORT]    serves DIR (port 8000 unless given; 0 picks one)
//
// It serves the page's own files (pageFiles) from DIR and nothing else of
// it: the build folder it serves also holds CMake's cache, the compile
// commands and makefiles, which name paths of this machine. Only regular
// files whose real path lies in DIR are read; a link out of it, a FIFO or a
// device is refused before anything is read. It answers only requests
// addressed to 127.0.0.1 or localhost on its own port, so a page elsewhere
// that rebinds its own name to this machine is refused. A client that takes
// gzip gets the page compressed: once when the server starts, and again
// only when the file has changed (a rebuild).
//
// Also imported by the page's tests and benchmark, which let it pick a port.
import { constants, createReadStream } from 'node:fs';
import { open, realpath, stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, resolve } from 'node:path';
import { pipeline } from 'node:stream';
import { fileURLToPath, format } from 'node:url';
import { promisify } from 'node:util';
import { gzip } from 'node:zlib';
import { shown } from '../harness/shown/shown.mjs';

const gzipped = promisify(gzip);

// What the page build (web/CMakeLists.txt) writes into the top of its
// folder: the one page, its module and loader inline. A file the page comes
// to load goes here too, or it is not served.
export const pageFiles = ['index.html'];

// The address the server and the tests' own servers listen on, and the
// address of a path on one of them.
export const loopback = '127.0.0.1';
export function localUrl(port, pathname = '/') {
  return format({ protocol: 'http', hostname: loopback, port, pathname });
}

const usage = 'usage: node web/serve.mjs DIR [PORT]   (PORT: 0 to 65535, default 8000)';

// The type of each kind of file in pageFiles.
const types = {
  '.html': 'text/html; charset=utf-8',
};

function answer(response, status, text, headers = {}) {
  const body = `${text}\n`;
  response.writeHead(status, {
    'Content-Type': 'text/plain; charset=utf-8',
    'Content-Length': Buffer.byteLength(body),
    ...headers,
  });
  response.end(response.req.method === 'HEAD' ? undefined : body);
}

// The name of the page's file a request path asks for, or null.
function pageFileName(url, files) {
  let path;
  try {
    path = decodeURIComponent(url.split('?')[0]);
  } catch {
    // A malformed escape ("%" not followed by two hex digits, or bytes
    // that are not UTF-8) names no file.
    return undefined;
  }
  if (!path.startsWith('/')) {
    return undefined;
  }
  const name = path === '/' ? 'index.html' : path.slice(1);
  return files.includes(name) ? name : null;
}

// Whether a request's Accept-Encoding takes gzip: named, or by "*", with
// a weight other than 0.
export function takesGzip(header) {
  let gzipWeight = null;
  let anyWeight = null;
  for (const part of (header ?? '').split(',')) {
    const [coding, ...params] = part.trim().toLowerCase().split(';');
    const q = params.map((p) => /^\s*q\s*=\s*([0-9.]+)\s*$/.exec(p)).find(Boolean);
    const weight = q ? Number(q[1]) : 1;
    if (coding.trim() === 'gzip') gzipWeight = weight;
    if (coding.trim() === '*') anyWeight = weight;
  }
  return (gzipWeight ?? anyWeight ?? 0) > 0;
}

// The whole of an open file of `size` bytes.
async function readWhole(file, size) {
  const buffer = Buffer.alloc(size);
  let at = 0;
  while (at < size) {
    const { bytesRead } = await file.read(buffer, at, size - at, at);
    if (bytesRead === 0) break;
    at += bytesRead;
  }
  return buffer.subarray(0, at);
}

// Opens DIR/NAME for reading if it is a regular file whose real path lies in
// DIR, and returns the open file and its size; otherwise null. The type is
// looked at before the open, so a FIFO or a device is never opened, and again
// on what was opened, in case the name was swapped in between.
async function openPageFile(dir, name) {
  let root;
  let real;
  try {
    root = await realpath(dir);
    real = await realpath(join(root, name));
  } catch {
    return null;
  }
  if (!real.startsWith(root + '/')) {
    return null;
  }
  let before;
  try {
    before = await stat(real);
  } catch {
    return null;
  }
  if (!before.isFile()) {
    return null;
  }
  let file;
  try {
    file = await open(real, constants.O_RDONLY | constants.O_NOFOLLOW | constants.O_NONBLOCK);
    const opened = await file.stat();
    if (opened.isFile() && opened.ino === before.ino && opened.dev === before.dev) {
      return { file, size: opened.size, stamp: `${opened.dev}:${opened.ino}:${opened.size}:${opened.mtimeMs}` };
    }
  } catch {
    // Gone or swapped since the look: not served.
  }
  await file?.close();
  return null;
}

// Serves DIR on `port` (0 picks one); resolves to { server, url }. The
// browser harness gives `first`, which sees each request whose host passed
// the check before anything else does, and returns true if it answered it
// (a page with the harness's scripts put in, the page's own reports).
export async function serve(dir, port = 0, files = pageFiles, first = null) {
  const root = resolve(dir);
  let hosts = [];
  // Each page file's gzip form, by name, with the stamp of the file it was
  // made from.
  const compressed = new Map();
  async function compressedForm(name, opened) {
    const known = compressed.get(name);
    if (known?.stamp === opened.stamp) return known.body;
    const body = await gzipped(await readWhole(opened.file, opened.size), { level: 9 });
    compressed.set(name, { stamp: opened.stamp, body });
    return body;
  }
  for (const name of files) {
    const opened = await openPageFile(root, name);
    if (opened) {
      try {
        await compressedForm(name, opened);
      } finally {
        await opened.file.close();
      }
    }
  }
  const server = createServer(async (request, response) => {
    if (!hosts.includes(request.headers.host?.toLowerCase())) {
      answer(response, 421, `This server answers only to ${hosts[0]}.`);
      return;
    }
    if (first && (await first(request, response))) {
      return;
    }
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      answer(response, 405, 'Only GET and HEAD are answered.', { Allow: 'GET, HEAD' });
      return;
    }
    const name = pageFileName(request.url, files);
    if (name === undefined) {
      answer(response, 400, 'Bad request path.');
      return;
    }
    const opened = name && (await openPageFile(root, name));
    if (!opened) {
      answer(response, 404, 'Not found.');
      return;
    }
    const { file, size } = opened;
    const headers = {
      'Content-Type': types[extname(name)] || 'application/octet-stream',
      // A rebuilt page is seen at the next reload.
      'Cache-Control': 'no-store',
      // The answer depends on it, for any cache on the way.
      Vary: 'Accept-Encoding',
    };
    if (takesGzip(request.headers['accept-encoding'])) {
      let body;
      try {
        body = await compressedForm(name, opened);
      } finally {
        await file.close();
      }
      response.writeHead(200, { ...headers, 'Content-Encoding': 'gzip', 'Content-Length': body.length });
      response.end(request.method === 'HEAD' ? undefined : body);
      return;
    }
    response.writeHead(200, { ...headers, 'Content-Length': size });
    if (request.method === 'HEAD' || size === 0) {
      await file.close();
      response.end();
      return;
    }
    // No more than the size given in the header, even if the file grows.
    // A client that goes away ends the read and closes the file.
    const stream = createReadStream(null, { fd: file.fd, start: 0, end: size - 1, autoClose: false });
    pipeline(stream, response, () => file.close());
  });
  return new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(port, loopback, () => {
      const actual = server.address().port;
      hosts = [`${loopback}:${actual}`, `localhost:${actual}`];
      // A browser leaves out the port it would use anyway.
      if (actual === 80) {
        hosts.push(loopback, 'localhost');
      }
      done({ server, url: localUrl(actual) });
    });
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  if (args.length === 1 && (args[0] === '--help' || args[0] === '-h')) {
    console.log(usage);
    process.exit(0);
  }
  const [dir, portText = '8000'] = args;
  const port = Number(portText);
  if (!dir || dir.startsWith('-') || args.length > 2 || !/^[0-9]+$/.test(portText) || port > 65535) {
    console.error(usage);
    process.exit(2);
  }
  // A folder that is not there would be served as 404 to every request,
  // with the address announced as if all were well.
  const folder = await stat(dir).catch((error) => error);
  if (folder instanceof Error || !folder.isDirectory()) {
    console.error(`serve: ${shown(dir)}: ${folder instanceof Error ? `no such folder (${folder.code})` : 'not a folder'}`);
    process.exit(1);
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
