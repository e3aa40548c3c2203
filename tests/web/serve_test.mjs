// The page's file server as any client on this machine may talk to it: the
// page's files are served, nothing outside the folder is, and a request it
// cannot read is answered, not allowed to end the server; and, started as
// script/web starts it, a port it cannot have is said in one line.
//
//   node tests/web/serve_test.mjs
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import test from 'node:test';
import { serve } from '../../web/serve.mjs';

const serveScript = join(dirname(fileURLToPath(import.meta.url)), '../../web/serve.mjs');

// A folder to serve, with a file beside it that must never be served.
const top = mkdtempSync(join(tmpdir(), 'velsidra-serve-'));
const served = join(top, 'web');
mkdirSync(served);
writeFileSync(join(served, 'index.html'), 'the page\n');
writeFileSync(join(top, 'secret.txt'), 'not for the page\n');

// The path is sent as written: no client-side normalising or escaping.
function get(port, path, method = 'GET') {
  return new Promise((done, fail) => {
    const req = request({ host: '127.0.0.1', port, path, method }, (response) => {
      let body = '';
      response.setEncoding('utf8');
      response.on('data', (chunk) => { body += chunk; });
      response.on('end', () => done({ status: response.statusCode, type: response.headers['content-type'], body }));
    });
    req.on('error', fail);
    // A server that died on the request never answers.
    req.setTimeout(5000, () => req.destroy(new Error(`no answer to ${method} ${path}`)));
    req.end();
  });
}

test('serves the folder and nothing else, and outlives requests it cannot read', async () => {
  const { server } = await serve(served);
  const { port } = server.address();
  try {
    const cases = [
      { path: '/', status: 200, body: 'the page\n' },
      { path: '/index.html?v=2', status: 200, body: 'the page\n' },
      { path: '/missing.js', status: 404 },
      { path: '/../secret.txt', status: 404 },
      { path: '/%2e%2e/secret.txt', status: 404 },
      { path: '/..%2fsecret.txt', status: 404 },
      { path: '/%E0%A4%A', status: 400 },
      { path: '/%', status: 400 },
      { path: '/', method: 'POST', status: 404 },
    ];
    for (const c of cases) {
      const got = await get(port, c.path, c.method);
      assert.equal(got.status, c.status, `${c.method ?? 'GET'} ${c.path}`);
      if (c.body !== undefined) {
        assert.equal(got.body, c.body, c.path);
        assert.match(got.type, /^text\/html/, c.path);
      }
      assert.ok(!got.body.includes('not for the page'), `${c.path} served the file outside the folder`);
    }
    // Still there after all of them.
    assert.equal((await get(port, '/')).status, 200);
  } finally {
    await new Promise((done) => server.close(done));
  }
});

test('run as script/web runs it, a port it cannot have is said in one line', async () => {
  const { server } = await serve(served);
  const taken = String(server.address().port);
  try {
    const cases = [
      { args: [served, taken], status: 1, says: `cannot listen on 127.0.0.1 port ${taken}: EADDRINUSE` },
      { args: [served, 'eighty'], status: 2, says: 'usage: node web/serve.mjs DIR [PORT]' },
      { args: [served, '70000'], status: 2, says: 'usage: node web/serve.mjs DIR [PORT]' },
      { args: [], status: 2, says: 'usage: node web/serve.mjs DIR [PORT]' },
    ];
    for (const c of cases) {
      const run = spawnSync(process.execPath, [serveScript, ...c.args], { encoding: 'utf8', timeout: 10000 });
      const what = `serve.mjs ${c.args.join(' ')}`;
      assert.equal(run.status, c.status, `${what}: ${run.stderr}`);
      assert.equal(run.stderr.trim().split('\n').length, 1, `${what} should say one line: ${run.stderr}`);
      assert.ok(run.stderr.includes(c.says), `${what}: ${run.stderr}`);
    }
  } finally {
    await new Promise((done) => server.close(done));
  }
});

test.after(() => rmSync(top, { recursive: true, force: true }));
