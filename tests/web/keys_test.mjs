// The page in headless Chromium, driven from the keyboard as a user would:
// the help lines, the pictures against the desktop's references, the R and
// r steps, a click on a button, no scrolling on the arrows, a resize by the
// canvas's corner, Esc, and nothing on the console.
//
//   node tests/web/keys_test.mjs BUILD_DIR SOURCE_DIR
import assert from 'node:assert/strict';
import test, { after, before } from 'node:test';
import { canvasPicture, helpText, newPage, openViewer, pressKey, samePixels, settle, startBrowser } from './browser.mjs';
import { checkEnd, checkExact, checkKeys, checkPicture, look, places } from './scenario.mjs';

const [webDir, sourceDir] = process.argv.slice(2);
const where = places(webDir, sourceDir);

let run;
let page;
let problems;
const press = (key) => pressKey(page, key);

before(async () => {
  run = await startBrowser(webDir);
  // Short enough that the page scrolls, so the arrows could scroll it.
  ({ page, problems } = await newPage(run.browser, { width: 640, height: 480 }));
  await openViewer(page, run.url);
});

after(async () => {
  await run?.close();
});

test('the help lines stand under the canvas, as the terminal gets them', async () => {
  assert.equal(await page.$eval('#help', (e) => e.textContent), helpText);
  const [canvasBottom, helpTop] = await page.evaluate(() => [
    document.getElementById('canvas').getBoundingClientRect().bottom,
    document.getElementById('help').getBoundingClientRect().top]);
  assert.ok(helpTop >= canvasBottom, 'the help lines should be under the canvas');
});

let pictures;
test('keys without a click: the desktop pictures, w twice, the R and r steps', async () => {
  pictures = await checkKeys(page, press, where, 'keys');
});

test('a click on a button does what its key does', async () => {
  const click = (label) => page.click(`aria/${label}[role="button"]`);
  const buttons = { Left: 'Turn left', Right: 'Turn right' };
  assert.ok(samePixels(await look(page, (k) => click(buttons[k]), ['Left', 'Left']), pictures.at6));
  assert.ok(samePixels(await look(page, (k) => click(buttons[k]), ['Right', 'Right']), pictures.start));
});

test('the arrows do not scroll the page', async () => {
  const scrollable = await page.evaluate(() => {
    window.scrollTo(0, 0);
    return document.scrollingElement.scrollHeight > window.innerHeight;
  });
  assert.ok(scrollable, 'the page should be taller than the window for this test');
  for (const key of ['Down', 'Down', 'Up', 'Up', 'Right', 'Left']) {
    await press(key);
  }
  await settle(page);
  assert.equal(await page.evaluate(() => window.scrollY), 0);
});

test('dragging the canvas frame\'s corner resizes the canvas and reaches the reshape', async () => {
  const corner = await page.$eval('#frame', (e) => {
    const r = e.getBoundingClientRect();
    return { x: r.right - 4, y: r.bottom - 4 };
  });
  await page.mouse.move(corner.x, corner.y);
  await page.mouse.down();
  await page.mouse.move(corner.x + 90, corner.y - 30, { steps: 4 });
  await page.mouse.move(corner.x + 180, corner.y - 60, { steps: 4 });
  await page.mouse.up();
  await page.waitForFunction(() => document.getElementById('canvas').width === 540, { timeout: 5000 })
    .catch(() => {});
  await settle(page);
  assert.deepEqual(await page.$eval('#canvas', (c) => [c.width, c.height]), [540, 300]);
  // The picture at 540 x 300 is right only if the viewer's reshape set the
  // viewport and the aspect ratio for it.
  const resized = await canvasPicture(page);
  checkPicture(where, 'keys-resized', resized, where.reference('resized'));
  checkExact(where, 'resized', resized, 'keys');
});

test('Esc ends the viewer and the page says so; keys do nothing after', async () => {
  await checkEnd(page, press);
});

test('no console error and no uncaught exception, Esc included', () => {
  assert.deepEqual(problems, []);
});
