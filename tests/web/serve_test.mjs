// The page's file server as any client on this machine may talk to it: the
// page's files are served and nothing else of the folder, not what a link
// planted there leads to, nor a FIFO or a device; a request for another host
// or with another method is refused; and whatever it is asked, it answers at
// once and goes on serving; a client that takes gzip gets the same bytes
// compressed. Started as script/web starts it, a port it cannot have is said
// in one line.
//
//   node tests/web/serve_test.mjs
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import test from 'node:test';
import { gunzipSync } from 'node:zlib';
import { pageFiles, serve } from '../../web/serve.mjs';

const serveScript = join(dirname(fileURLToPath(import.meta.url)), '../../web/serve.mjs');

// A build folder to serve, with what CMake leaves there beside the page,
// and a file beside the folder that must never be served.
const top = mkdtempSync(join(tmpdir(), 'velsidra-serve-'));
const served = join(top, 'web');
mkdirSync(join(served, 'CMakeFiles'), { recursive: true });
writeFileSync(join(served, 'index.html'), 'the page\n');
writeFileSync(join(served, 'velsidra.js'), 'the script\n');
for (const name of ['CMakeCache.txt', 'compile_commands.json', 'Makefile', 'CMakeFiles/Makefile.cmake']) {
  writeFileSync(join(served, name), 'not for the page\n');
}
writeFileSync(join(top, 'secret.txt'), 'not for the page\n');
// What is planted there, each under a name the server is told to serve.
symlinkSync('/etc/passwd', join(served, 'passwd'));
symlinkSync('../secret.txt', join(served, 'secret.txt'));
symlinkSync('/dev/zero', join(served, 'zero'));
symlinkSync('index.html', join(served, 'inside-link.html'));
execFileSync('mkfifo', [join(served, 'fifo')]);
mkdirSync(join(served, 'folder'));
const planted = ['passwd', 'secret.txt', 'zero', 'inside-link.html', 'fifo', 'folder'];

// The request as written (no client-side normalising or escaping). At most
// a megabyte of body is taken and the whole answer must come within five
// seconds: an endless file or a wedged server fails the case, not the run.
// With `encoding`, sent as Accept-Encoding; a gzip answer is decoded into
// body, and its bytes as sent are in `sent`.
function get(port, path, { method = 'GET', host = `127.0.0.1:${port}`, encoding } = {}) {
  return new Promise((done, fail) => {
    const headers = { Host: host, ...(encoding === undefined ? {} : { 'Accept-Encoding': encoding }) };
    const req = request({ host: '127.0.0.1', port, path, method, headers }, (response) => {
      const chunks = [];
      let size = 0;
      response.on('data', (chunk) => {
        size += chunk.length;
        chunks.push(chunk);
        if (size > 1 << 20) {
          req.destroy(new Error(`${method} ${path} sent more than a megabyte`));
        }
      });
      response.on('end', () => {
        clearTimeout(timer);
        const sent = Buffer.concat(chunks);
        const gzipped = response.headers['content-encoding'] === 'gzip' && sent.length > 0;
        const bytes = gzipped ? gunzipSync(sent) : sent;
        done({ status: response.statusCode, headers: response.headers, sent, bytes, body: bytes.toString() });
      });
    });
    const timer = setTimeout(() => req.destroy(new Error(`no whole answer to ${method} ${path} in 5 s`)), 5000);
    req.on('error', (error) => {
      clearTimeout(timer);
      fail(error);
    });
    req.end();
  });
}

test('serves the page\'s files and nothing else, refuses other hosts and methods, and goes on serving', async () => {
  const { server } = await serve(served, 0, [...pageFiles, ...planted]);
  const { port } = server.address();
  const page = { status: 200, body: 'the page\n', type: /^text\/html/ };
  const notFound = { status: 404 };
  try {
    const cases = [
      { path: '/', ...page },
      { path: '/index.html?v=2', ...page },
      { path: '/inside-link.html', ...page },
      { path: '/', method: 'HEAD', status: 200, body: '', length: 9, type: /^text\/html/ },
      { path: '/', host: `localhost:${port}`, ...page },
      // Compressed for a client that takes gzip, and only then.
      { path: '/', encoding: 'gzip, deflate, br', ...page, gzip: true },
      { path: '/', encoding: '*', ...page, gzip: true },
      { path: '/', encoding: 'gzip;q=0, deflate', ...page },
      { path: '/', encoding: 'br', ...page },
      { path: '/', encoding: 'identity', ...page },
      { path: '/', method: 'HEAD', encoding: 'gzip', status: 200, body: '', gzip: true, type: /^text\/html/ },
      // A module and its wasm beside the page, as a build without
      // -sSINGLE_FILE writes them: not the page's, so not served.
      { path: '/velsidra.js', ...notFound },
      { path: '/velsidra.wasm', ...notFound },
      // The rest of the build folder.
      { path: '/CMakeCache.txt', ...notFound },
      { path: '/compile_commands.json', ...notFound },
      { path: '/Makefile', ...notFound },
      { path: '/CMakeFiles/Makefile.cmake', ...notFound },
      // Out of the folder by the path, and by a link planted in it.
      { path: '/../secret.txt', ...notFound },
      { path: '/%2e%2e/secret.txt', ...notFound },
      { path: '/..%2fsecret.txt', ...notFound },
      { path: '/passwd', ...notFound },
      { path: '/secret.txt', ...notFound },
      // Not regular files: asked more than once, as a wedged server showed
      // only by the fourth.
      ...Array(5).fill({ path: '/fifo', ...notFound }),
      { path: '/zero', ...notFound },
      { path: '/folder', ...notFound },
      { path: '/%E0%A4%A', status: 400 },
      { path: '/%', status: 400 },
      { path: '/', method: 'POST', status: 405, allow: 'GET, HEAD' },
      { path: '/index.html', method: 'DELETE', status: 405, allow: 'GET, HEAD' },
      // A page that rebinds its own name to 127.0.0.1, or another port's.
      { path: '/', host: `attacker.example:${port}`, status: 421 },
      { path: '/', host: `127.0.0.1:${port + 1}`, status: 421 },
    ];
    for (const c of cases) {
      const what = `${c.method ?? 'GET'} ${c.path}${c.host !== undefined ? ` (Host ${c.host})` : ''}`;
      const got = await get(port, c.path, c);
      assert.equal(got.status, c.status, what);
      assert.equal(got.headers['content-encoding'], c.gzip ? 'gzip' : undefined, `${what}: Content-Encoding`);
      if (c.status === 200) {
        assert.equal(got.headers.vary, 'Accept-Encoding', `${what}: Vary`);
      }
      if (c.gzip && c.method === 'HEAD') {
        const whole = await get(port, c.path, { encoding: c.encoding });
        assert.equal(Number(got.headers['content-length']), whole.sent.length, `${what}: length`);
      } else {
        assert.equal(Number(got.headers['content-length']), c.length ?? got.sent.length, `${what}: length`);
      }
      if (c.body !== undefined) {
        assert.equal(got.body, c.body, what);
      }
      if (c.type) {
        assert.match(got.headers['content-type'], c.type, what);
      }
      if (c.status >= 400) {
        assert.match(got.headers['content-type'], /^text\/plain/, what);
        assert.match(got.body, /^[^\n]{1,80}\n$/, `${what}: a short text`);
      }
      assert.equal(got.headers.allow, c.allow, `${what}: Allow`);
      assert.ok(!got.body.includes('not for the page') && !got.body.includes('root:'), `${what} served what it must not`);
    }
    assert.equal((await get(port, '/')).status, 200, 'still serving after all of them');
    // A read of /dev/zero would have grown the server; this one must not have.
    assert.ok(process.memoryUsage().rss < 512 << 20, `the server holds ${process.memoryUsage().rss} bytes`);
  } finally {
    await new Promise((done) => server.close(done));
  }
});

test('a page rebuilt while the server runs is served anew, compressed and not', async () => {
  const dir = join(top, 'rebuilt');
  mkdirSync(dir);
  writeFileSync(join(dir, 'index.html'), 'the first build\n');
  const { server } = await serve(dir);
  const { port } = server.address();
  try {
    const rebuilt = `the second build, longer than the first\n${'x'.repeat(5000)}\n`;
    writeFileSync(join(dir, 'index.html'), rebuilt);
    for (const encoding of ['gzip', undefined]) {
      const got = await get(port, '/', { encoding });
      assert.equal(got.body, rebuilt, `Accept-Encoding ${encoding}`);
    }
  } finally {
    await new Promise((done) => server.close(done));
  }
});

test('run as script/web runs it, a port it cannot have or a folder that is not there is said in one line', async () => {
  const { server } = await serve(served);
  const taken = String(server.address().port);
  const usage = 'usage: node web/serve.mjs DIR [PORT]';
  try {
    const cases = [
      { args: ['--help'], status: 0, out: usage },
      { args: [served, taken], status: 1, says: `cannot listen on 127.0.0.1 port ${taken}: EADDRINUSE` },
      { args: [served, 'eighty'], status: 2, says: usage },
      { args: [served, '70000'], status: 2, says: usage },
      { args: [], status: 2, says: usage },
      // Refused at start, not served as 404 to every request.
      { args: [join(top, 'missing'), '0'], status: 1, says: `${join(top, 'missing')}: no such folder` },
      { args: [join(served, 'index.html'), '0'], status: 1, says: 'not a folder' },
      // What was typed is repeated escaped: one line, nothing sent to the terminal.
      { args: [join(top, 'missing\nserve: \x1b[2J'), '0'], status: 1, says: 'missing\\nserve: \\x1b[2J: no such folder' },
    ];
    for (const c of cases) {
      const run = spawnSync(process.execPath, [serveScript, ...c.args], { encoding: 'utf8', timeout: 10000 });
      const what = `serve.mjs ${c.args.join(' ')}`;
      assert.equal(run.status, c.status, `${what}: ${run.stderr}`);
      const [said, other] = c.out ? [run.stdout, run.stderr] : [run.stderr, run.stdout];
      assert.equal(said.trim().split('\n').length, 1, `${what} should say one line: ${said}`);
      assert.ok(said.includes(c.out ?? c.says), `${what}: ${said}`);
      assert.equal(other, '', `${what}`);
    }
  } finally {
    await new Promise((done) => server.close(done));
  }
});

test.after(() => rmSync(top, { recursive: true, force: true }));
