// What the page's files must be without a browser: small enough to load at
// once, and a lock file that names no address to fetch from.
//
//   node tests/web/files_test.mjs BUILD_DIR SOURCE_DIR
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import test from 'node:test';
import { gzipSync } from 'node:zlib';

const [webDir, sourceDir] = process.argv.slice(2);
const pageFiles = ['index.html', 'velsidra.js', 'velsidra.wasm'];
const limit = 60 * 1024;

test(`the page's three files come to at most ${limit} bytes gzipped`, () => {
  const sizes = pageFiles.map((f) => gzipSync(readFileSync(join(webDir, f)), { level: 9 }).length);
  const total = sizes.reduce((a, b) => a + b, 0);
  console.log(pageFiles.map((f, i) => `${f} ${sizes[i]}`).join(', ') + `; total ${total} bytes gzipped`);
  assert.ok(total <= limit, `${total} bytes gzipped, over ${limit}`);
});

test('package-lock.json names no URL at all', () => {
  const lock = readFileSync(join(sourceDir, 'package-lock.json'), 'utf8');
  const urls = lock.match(/[a-z+.-]+:\/\/[^"\s]*/gi) ?? [];
  assert.deepEqual(urls, []);
  assert.ok(!/"resolved"/.test(lock), 'the lock should hold no resolved addresses');
  assert.ok(/"integrity": "sha512-/.test(lock), 'the lock should still pin each package by its hash');
});
