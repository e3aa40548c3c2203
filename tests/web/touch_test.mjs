// The page on a touch screen (touch emulation: Chromium only): the
// eight buttons by their accessible names, each tap handing the viewer its
// key through the same layer, the same pictures and steps as from the
// keyboard, Quit, and "Start again".
//
//   node tests/web/touch_test.mjs BUILD_DIR SOURCE_DIR
import assert from 'node:assert/strict';
import { after, before } from 'node:test';
import { engineTest, lacking, newPage, openViewer, pressKey, startBrowser } from '../../harness/browser/browser.mjs';
import { buttons, helpText } from './expected.mjs';
import { checkEnd, checkKeys, checkStartAgain, places } from './scenario.mjs';

const [webDir, sourceDir] = process.argv.slice(2);
const where = places(webDir, sourceDir);
const labels = Object.fromEntries(Object.entries(buttons).map(([key, b]) => [key, b.name]));
const button = (key) => `aria/${labels[key]}[role="button"]`;

let run;
let page;
let problems;
const tap = (key) => page.tap(button(key));

before(async () => {
  if (lacking(['touch'])) {
    return;
  }
  run = await startBrowser(webDir);
  ({ page, problems } = await newPage(run.browser, { width: 420, height: 800, hasTouch: true, isMobile: true }));
  await openViewer(page, run.url);
});

after(async () => {
  await run?.close();
});

engineTest('the eight buttons are there by their accessible names', ['touch'], async () => {
  assert.ok(await page.evaluate(() => 'ontouchstart' in document.documentElement), 'touch emulation is on');
  assert.equal(await page.$eval('#help', (e) => e.textContent), helpText);
  for (const label of Object.values(labels)) {
    assert.ok(await page.$(`aria/${label}[role="button"]`), `no button named "${label}"`);
  }
});

let pictures;
engineTest('taps: the desktop pictures, w twice, the R and r steps', ['touch'], async () => {
  pictures = await checkKeys(page, tap, where, 'touch');
});

engineTest('Quit ends the viewer and the page says so; taps and keys do nothing after', ['touch'], async () => {
  await checkEnd(page, tap);
  assert.ok(await page.$eval(button('Left'), (b) => b.disabled), 'the buttons should be disabled');
  await checkEnd(page, (key) => pressKey(page, key));
});

engineTest('no console error and no uncaught exception, Quit included', ['touch'], () => {
  assert.deepEqual(problems, []);
});

engineTest('a tap on "Start again" starts the viewer afresh', ['touch'], async () => {
  await checkStartAgain(page, (label) => page.tap(`aria/${label}[role="button"]`), pictures);
  assert.deepEqual(problems, []);
});
