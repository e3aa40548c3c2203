// The JavaScript port of the reference rule, on the checked-in pictures: it
// must accept what tests/reference_test.cpp accepts and catch what it
// catches; and the page-made wireframe reference, with its allowance
// against the desktop's, must still catch a copy moved by one pixel.
//
//   node tests/web/rule_test.mjs SOURCE_DIR
import assert from 'node:assert/strict';
import { join } from 'node:path';
import test from 'node:test';
import { compare, readPicture, wireframeAllowance, withRightHalfMoved } from './picture.mjs';

const [sourceDir] = process.argv.slice(2);
const start = readPicture(join(sourceDir, 'tests/reference/start.png'));
const desktopWireframe = readPicture(join(sourceDir, 'tests/reference/wireframe.png'));
const pageWireframe = readPicture(join(sourceDir, 'tests/web/reference/wireframe.png'));
const moves = [[1, 0], [0, 1], [-1, 0], [0, -1], [3, 0], [0, -4]];

test('the rule accepts the same picture and a level of rounding', () => {
  assert.ok(compare(start, start).matches);
  const rounded = { ...start, rgb: start.rgb.map((v, i) => Math.min(255, Math.max(0, v + (i % 2 === 0 ? 1 : -1)))) };
  const result = compare(start, rounded);
  assert.ok(result.matches, result.summary);
});

test('the rule catches a changed colour inside a face', () => {
  const changed = { ...start, rgb: Uint8Array.from(start.rgb) };
  let red = 0;
  for (let i = 0; i < changed.rgb.length; i += 3) {
    if (changed.rgb[i] === 255 && changed.rgb[i + 1] === 0 && changed.rgb[i + 2] === 0) {
      changed.rgb[i + 2] = 12;
      ++red;
    }
  }
  assert.ok(red > 1000, 'the start picture should show a red face');
  const result = compare(start, changed);
  assert.ok(!result.matches && result.faceDifferences > 0, result.summary);
});

test('the rule catches another size', () => {
  const cropped = { width: start.width, height: start.height - 1, rgb: start.rgb.subarray(0, 3 * start.width * (start.height - 1)) };
  assert.ok(!compare(start, cropped).matches);
});

for (const [name, picture] of [['start', start], ['page-made wireframe', pageWireframe]]) {
  test(`the rule catches the flat copy moved, on the ${name} picture`, () => {
    for (const [dx, dy] of moves) {
      const result = compare(picture, withRightHalfMoved(picture, dx, dy));
      assert.ok(!result.matches, `moved by (${dx}, ${dy}): ${result.summary}`);
    }
  });
}

test('the page-made wireframe is the desktop one within its allowance, which catches a moved copy', () => {
  const result = compare(desktopWireframe, pageWireframe, { pixelsPerEdge: wireframeAllowance });
  assert.ok(result.matches, result.summary);
  for (const [dx, dy] of moves) {
    const moved = compare(desktopWireframe, withRightHalfMoved(pageWireframe, dx, dy), { pixelsPerEdge: wireframeAllowance });
    assert.ok(!moved.matches, `moved by (${dx}, ${dy}): ${moved.summary}`);
  }
});
