// What the page's file must be without a browser: one file, small enough to
// load at once, and a lock file that names no address to fetch from.
//
//   node tests/web/files_test.mjs BUILD_DIR SOURCE_DIR
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import test from 'node:test';
import { gzipSync } from 'node:zlib';

import { pageFiles } from '../../web/serve.mjs';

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

test('package-lock.json names no URL at all', () => {
  const lock = readFileSync(join(sourceDir, 'package-lock.json'), 'utf8');
  const urls = lock.match(/[a-z+.-]+:\/\/[^"\s]*/gi) ?? [];
  assert.deepEqual(urls, []);
  assert.ok(!/"resolved"/.test(lock), 'the lock should hold no resolved addresses');
  assert.ok(/"integrity": "sha512-/.test(lock), 'the lock should still pin each package by its hash');
});
