// What the page's file must be without a browser: one file, small enough to
// load at once, served compressed to a client that takes it as the same
// bytes as plain; and a lock file that names no address to fetch from.
//
//   node tests/web/files_test.mjs BUILD_DIR SOURCE_DIR
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { get } from 'node:http';
import { join } from 'node:path';
import test from 'node:test';
import { gunzipSync, gzipSync } from 'node:zlib';

import { pageFiles, serve } from '../../web/serve.mjs';

const [webDir, sourceDir] = process.argv.slice(2);
const limit = 20000;

test(`the page is one file of at most ${limit} bytes gzipped, its module and loader inline`, () => {
  assert.deepEqual(pageFiles, ['index.html'], 'the server should give out the one page');
  const page = readFileSync(join(webDir, 'index.html'));
  const size = gzipSync(page, { level: 9 }).length;
  console.log(`index.html ${page.length} bytes, ${size} bytes gzipped`);
  assert.ok(size <= limit, `${size} bytes gzipped, over ${limit}`);
  const text = page.toString('utf8');
  assert.doesNotMatch(text, /<script[^>]*\bsrc=/, 'no script should be fetched');
  assert.match(text, /data:application\/octet-stream;base64,AGFzbQ/, 'the module should be inline');
});

test('the page served compressed is, decoded, the page served plain, byte for byte', async () => {
  const page = readFileSync(join(webDir, 'index.html'));
  const { server, url } = await serve(webDir);
  try {
    const plain = await fetch(url, { headers: { 'Accept-Encoding': 'identity' } });
    assert.equal(plain.headers.get('content-encoding'), null);
    const plainBytes = Buffer.from(await plain.arrayBuffer());
    // Asked for by hand, so that fetch hands the bytes on as sent.
    const sent = await new Promise((done, fail) => {
      get(url, { headers: { 'Accept-Encoding': 'gzip' } }, (response) => {
        const chunks = [];
        response.on('data', (c) => chunks.push(c));
        response.on('end', () => done({ headers: response.headers, body: Buffer.concat(chunks) }));
      }).on('error', fail);
    });
    assert.equal(sent.headers['content-encoding'], 'gzip');
    assert.equal(Number(sent.headers['content-length']), sent.body.length);
    console.log(`served ${plainBytes.length} bytes plain, ${sent.body.length} gzipped`);
    assert.ok(sent.body.length < page.length / 2, `${sent.body.length} bytes gzipped of ${page.length}`);
    assert.ok(plainBytes.equals(page), 'the plain answer should be the page');
    assert.ok(gunzipSync(sent.body).equals(page), 'the gzipped answer should decode to the page');
  } finally {
    await new Promise((done) => server.close(done));
  }
});

test('package-lock.json names no URL at all', () => {
  const lock = readFileSync(join(sourceDir, 'package-lock.json'), 'utf8');
  const urls = lock.match(/[a-z+.-]+:\/\/[^"\s]*/gi) ?? [];
  assert.deepEqual(urls, []);
  assert.ok(!/"resolved"/.test(lock), 'the lock should hold no resolved addresses');
  assert.ok(/"integrity": "sha512-/.test(lock), 'the lock should still pin each package by its hash');
});
