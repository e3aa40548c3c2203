// What the keys do to the page, the same whichever way they reach it (the
// keyboard, or a tap or click on the page's buttons): the pictures against
// the desktop's references under their rule and against the page's own
// byte for byte, and the steps of R and r seen on screen.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { canvasPng, engine, lacking, settle, viewerStarted } from '../../harness/browser/browser.mjs';
import { endText } from './expected.mjs';
import { checkAgainstReference, samePixels } from './picture.mjs';

export function places(webDir, sourceDir) {
  sourceDir = resolve(sourceDir);
  webDir = resolve(webDir);
  return {
    reference: (name) => join(sourceDir, 'tests/reference', `${name}.png`),
    // The page's own pictures, made from the page in Chromium and held
    // byte for byte there. The wireframe is held only to these and, loosely,
    // to the desktop's: SwiftShader draws lines a little differently from
    // Mesa.
    webReference: (name) => join(sourceDir, 'tests/web/reference', `${name}.png`),
    // Each engine's run has a folder of its own: they run at once.
    freshDir: join(webDir, 'reference-check', engine),
  };
}

// Holds the picture to a desktop reference under the desktop's rule (or
// with mode 'wireframe' under the wireframe's allowance).
export function checkPicture(where, name, picture, referencePath, mode = 'rule') {
  const failure = checkAgainstReference(referencePath, picture, name, where.freshDir, mode);
  assert.equal(failure, null, failure ?? '');
}

// Holds the picture to the page's own reference, every byte of every pixel;
// with VELSIDRA_UPDATE_WEB_REFERENCES=1 writes the reference from it instead.
// In an engine that cannot be held to them, says so once and holds the
// picture only to the desktop's (checkPicture, which every caller does too).
let exactSkipSaid = false;
export function checkExact(where, name, picture, label) {
  const cannot = lacking(['exactPictures']);
  if (cannot) {
    if (!exactSkipSaid) {
      console.log(`# skipped: the byte-exact check against tests/web/reference (${cannot})`);
      exactSkipSaid = true;
    }
    return;
  }
  const referencePath = where.webReference(name);
  if (process.env.VELSIDRA_UPDATE_WEB_REFERENCES === '1') {
    if (label.startsWith('keys')) {
      mkdirSync(dirname(referencePath), { recursive: true });
      writeFileSync(referencePath, picture);
      console.log(`wrote ${referencePath}`);
    }
    return;
  }
  const failure = checkAgainstReference(referencePath, picture, `${label}-${name}-exact`, where.freshDir, 'exact');
  assert.equal(failure, null, failure ?? '');
}

export async function look(page, press, keys) {
  for (const key of keys) {
    await press(key);
  }
  await settle(page);
  return canvasPng(page);
}

const repeat = (key, n) => Array(n).fill(key);

// From the start (azimuth and elevation 0, step 3); leaves the view there
// again, with the step at 3. Returns the pictures at azimuth 6 and 9.
export async function checkKeys(page, press, where, label) {
  const start = await canvasPng(page);
  checkPicture(where, `${label}-start`, start, where.reference('start'));
  checkExact(where, 'start', start, label);

  const wireframe = await look(page, press, ['w']);
  checkExact(where, 'wireframe', wireframe, label);
  checkPicture(where, `${label}-wireframe-desktop`, wireframe, where.reference('wireframe'), 'wireframe');
  // A second w is back to filled polygons.
  checkPicture(where, `${label}-wireframe-twice`, await look(page, press, ['w']), where.reference('start'));

  const turned = await look(page, press, [...repeat('Up', 4), ...repeat('Left', 4)]);
  checkPicture(where, `${label}-turned`, turned, where.reference('turned'));
  checkExact(where, 'turned', turned, label);
  const same = (a, b, what) => assert.ok(samePixels(a, b), what);
  same(await look(page, press, [...repeat('Right', 4), ...repeat('Down', 4)]), start,
       'four Right and four Down should undo four Up and four Left');

  const at6 = await look(page, press, ['Left', 'Left']);
  const at9 = await look(page, press, ['Left']);
  assert.ok(!samePixels(at6, at9), 'azimuth 6 and 9 should look different');
  checkExact(where, 'stepped-6', at6, label);
  checkExact(where, 'stepped-9', at9, label);
  same(await look(page, press, repeat('Right', 3)), start, 'three Right should undo three Left');

  // R: 3 becomes 4.5, which shows only at the next arrow.
  same(await look(page, press, ['R']), start, 'R by itself should change nothing on screen');
  same(await look(page, press, ['Left', 'Left']), at9, 'after R two Left should turn as far as three did');
  same(await look(page, press, ['Right', 'Right']), start, 'two Right should undo them');
  // r twice: 4.5, 3, 2.
  same(await look(page, press, ['r', 'r']), start, 'r by itself should change nothing on screen');
  same(await look(page, press, repeat('Left', 3)), at6, 'after r twice three Left should turn 6 degrees');
  same(await look(page, press, repeat('Right', 3)), start, 'three Right should undo them');
  // R again: 2 becomes 3.
  same(await look(page, press, ['R', 'Left', 'Left']), at6, 'R after r should give the step of 3 back');
  same(await look(page, press, ['Right', 'Right']), start, 'two Right should undo them');
  return { start, at6, at9 };
}

// Esc ends the viewer: the page says so, the focus is on "Start again", and
// no key turns it after.
export async function checkEnd(page, press) {
  const before = await canvasPng(page);
  const ending = await page.evaluate(() => document.documentElement.dataset.state) !== 'ended';
  await press('Esc');
  await page.waitForFunction((text) => document.getElementById('status').textContent === text,
                             { timeout: 5000 }, endText).catch(() => {});
  assert.equal(await page.$eval('#status', (e) => e.textContent), endText);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.state), 'ended');
  // A keyboard user's next key reaches the one button left, not the body
  // (where the viewer was running till now: a tap since may have moved it).
  if (ending) {
    assert.equal(await page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName), 'again',
                 'the focus should be on "Start again"');
  }
  const after = await look(page, press, ['Left', 'Up', 'w', 'R', 'Left']);
  assert.ok(samePixels(before, after), 'keys after Esc should change nothing');
}

// After the end, "Start again" (pressed by activate, given its accessible
// name) starts the viewer afresh: in a page loaded anew, running, at the
// start picture, the keys working again.
export async function checkStartAgain(page, activate, pictures) {
  assert.ok(await page.$eval('#again', (b) => b.getClientRects().length > 0), '"Start again" should show');
  // Gone with this document when a new one is loaded. The reload keeps no
  // scroll position to put back: Firefox's window can go on showing the
  // place it put back after the page has scrolled to the top for a shot.
  await page.evaluate(() => {
    window.beforeStartAgain = true;
    history.scrollRestoration = 'manual';
  });
  await activate('Start again');
  await page.waitForFunction(() => !window.beforeStartAgain, { timeout: 10000 });
  await viewerStarted(page);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.state), 'running');
  assert.equal(await page.$eval('#again', (b) => b.getClientRects().length), 0, '"Start again" should be gone');
  assert.ok(samePixels(await canvasPng(page), pictures.start), 'the viewer should start afresh');
}
