// The page in a browser (any of the three engines), driven from the
// keyboard as a user would:
// the help lines, the pictures against the desktop's references, the R and
// r steps, a click on a button, no scrolling on the arrows, the picture
// back whole after the GL context is lost, a resize by the canvas's corner,
// Esc, "Start again", and nothing on the console.
//
//   node tests/web/keys_test.mjs BUILD_DIR SOURCE_DIR
import assert from 'node:assert/strict';
import test, { after, before } from 'node:test';
import { canvasPng, clickButton, keyDown, keyPress, keyUp, newPage, openViewer, pressKey, settle,
         startBrowser } from '../../harness/browser/browser.mjs';
import { buttons, helpText } from './expected.mjs';
import { samePixels } from './picture.mjs';
import { checkEnd, checkExact, checkKeys, checkPicture, checkStartAgain, look, places } from './scenario.mjs';

const [webDir, sourceDir] = process.argv.slice(2);
const where = places(webDir, sourceDir);

let run;
let page;
let problems;
const press = (key) => pressKey(page, key);

before(async () => {
  run = await startBrowser(webDir);
  // Short enough that the page scrolls, so the arrows could scroll it; wide
  // enough for the resize below beside the buttons.
  ({ page, problems } = await newPage(run.browser, { width: 800, height: 480 }));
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
  const click = (label) => clickButton(page, label);
  assert.ok(samePixels(await look(page, (k) => click(buttons[k].name), ['Left', 'Left']), pictures.at6));
  assert.ok(samePixels(await look(page, (k) => click(buttons[k].name), ['Right', 'Right']), pictures.start));
});

// Every key the page takes or leaves, pressed on the keyboard: taken means
// its default is prevented, left means the browser keeps it. GLUT hands the
// viewer both, as freeglut does (Alt+Left turns it on the desktop too), so
// those that change the view come in pairs that undo each other; Esc is
// left for the last test.
const keyCases = [
  { keys: ['ArrowLeft'], taken: true }, { keys: ['ArrowRight'], taken: true },
  { keys: ['ArrowUp'], taken: true }, { keys: ['ArrowDown'], taken: true },
  { keys: ['Shift', 'ArrowLeft'], taken: true }, { keys: ['Shift', 'ArrowRight'], taken: true },
  { keys: ['Shift', 'KeyR'], taken: true }, { keys: ['KeyR'], taken: true },
  { keys: ['KeyW'], taken: true }, { keys: ['KeyW'], taken: true },
  { keys: ['Tab'], taken: false }, { keys: ['Shift', 'Tab'], taken: false },
  { keys: ['Space'], taken: false }, { keys: ['Enter'], taken: false },
  { keys: ['F5'], taken: false }, { keys: ['F11'], taken: false }, { keys: ['F12'], taken: false },
  { keys: ['Control', 'KeyR'], taken: false }, { keys: ['Control', 'Shift', 'KeyR'], taken: false },
  { keys: ['Control'], taken: false }, { keys: ['Alt'], taken: false }, { keys: ['Meta'], taken: false },
  { keys: ['Alt', 'ArrowLeft'], taken: false }, { keys: ['Alt', 'ArrowRight'], taken: false },
  { keys: ['Control', 'ArrowUp'], taken: false }, { keys: ['Control', 'ArrowDown'], taken: false },
  { keys: ['Meta', 'KeyR'], taken: false }, { keys: ['Meta', 'Shift', 'KeyR'], taken: false },
  { keys: ['Alt', 'KeyW'], taken: false }, { keys: ['Alt', 'KeyW'], taken: false },
  { keys: ['Shift', 'KeyW'], taken: false }, { keys: ['KeyA'], taken: false },
  { keys: ['Home'], taken: false }, { keys: ['PageDown'], taken: false }, { keys: ['Backspace'], taken: false },
];

test('the page takes only the viewer\'s keys; every other stays the browser\'s', async () => {
  await page.evaluate(() => {
    window.scrollTo(0, 0);
    document.activeElement?.blur();
    // After the page's own listener: whether it prevented the default.
    window.keySeen = [];
    window.addEventListener('keydown', (event) => {
      window.keySeen.push({ key: event.key, prevented: event.defaultPrevented });
      // What the browser would do with what is left stays undone here, so
      // that F5 or Tab cannot move the test away.
      event.preventDefault();
    });
  });
  const before = await canvasPng(page);
  for (const { keys } of keyCases) {
    for (const key of keys) await keyDown(page, key);
    for (const key of [...keys].reverse()) await keyUp(page, key);
  }
  const seen = await page.evaluate(() => window.keySeen);
  // The last key of each case is the one pressed while the others are held.
  const lastDowns = [];
  let i = 0;
  for (const { keys } of keyCases) {
    i += keys.length;
    lastDowns.push(seen[i - 1]);
  }
  const got = keyCases.map((c, k) => `${c.keys.join('+')}: ${lastDowns[k]?.prevented ? 'taken' : 'left'}`);
  const want = keyCases.map((c) => `${c.keys.join('+')}: ${c.taken ? 'taken' : 'left'}`);
  assert.deepEqual(got, want);
  // Modifiers pressed alone are left too.
  assert.ok(seen.filter((e) => ['Shift', 'Control', 'Alt', 'Meta'].includes(e.key)).every((e) => !e.prevented));
  await settle(page);
  assert.ok(samePixels(await canvasPng(page), before), 'the pairs undo each other, the other keys change nothing');
  await page.reload();
  await openViewer(page, run.url);
  assert.ok(samePixels(await canvasPng(page), pictures.start), 'the reloaded page shows the start again');
});

test('the letter case is the key\'s own, as with Caps Lock on: "R" without Shift is R', async () => {
  const capital = (key) => page.evaluate((k) => window.dispatchEvent(
    new KeyboardEvent('keydown', { key: k, code: 'KeyR', bubbles: true, cancelable: true })), key);
  await capital('R');
  assert.ok(samePixels(await look(page, press, ['Left', 'Left']), pictures.at9), 'R should make two Left turn as far as three did');
  assert.ok(samePixels(await look(page, press, ['Right', 'Right']), pictures.start));
  await capital('r');
  assert.ok(samePixels(await look(page, press, ['Left', 'Left', 'Left']), pictures.at9), 'r should give the step of 3 back');
  assert.ok(samePixels(await look(page, press, ['Right', 'Right', 'Right']), pictures.start));
});

test('Tab moves through the buttons; Space and Enter press the focused one, which keeps the focus', async () => {
  await page.evaluate(() => { window.scrollTo(0, 0); document.activeElement?.blur(); });
  // A button's name: its text but what is hidden from assistive technology.
  const focused = () => page.evaluate(() => {
    const e = document.activeElement;
    if (e?.tagName !== 'BUTTON') return e?.tagName;
    const copy = e.cloneNode(true);
    copy.querySelectorAll('[aria-hidden="true"]').forEach((hidden) => hidden.remove());
    return copy.textContent.trim();
  });
  // The buttons stand as they are laid out (R, up, r; left, w, right; Esc,
  // down): Tab goes along them to the one named.
  const tabTo = async (label) => {
    for (let i = 0; i < 8 && await focused() !== label; ++i) {
      await keyPress(page, 'Tab');
    }
    assert.equal(await focused(), label);
  };
  await tabTo(buttons.Left.name);
  assert.ok(samePixels(await look(page, (k) => keyPress(page, k), ['Space', 'Space']), pictures.at6),
            'Space twice on the left arrow should turn two steps');
  assert.equal(await focused(), buttons.Left.name);
  await tabTo(buttons.Right.name);
  assert.ok(samePixels(await look(page, (k) => keyPress(page, k), ['Enter', 'Enter']), pictures.start),
            'Enter twice on the right arrow should turn back');
  assert.equal(await focused(), buttons.Right.name);
  await page.evaluate(() => document.activeElement?.blur());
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

// The browser drops the context (as a phone does for a page in the
// background) and gives it back: meanwhile the page says so where the
// picture was; then the same picture, and the view, the step and the
// wireframe as they were.
test('a lost GL context given back draws the same picture, view, step and wireframe kept', async (context) => {
  const lose = (what) => page.evaluate((w) => new Promise((done) => {
    const canvas = document.getElementById('canvas');
    // Asked for while the context is whole: a lost one gives out none.
    const extension = window.loseContext ??= canvas.getContext('webgl').getExtension('WEBGL_lose_context');
    if (!extension) {
      done('none');
      return;
    }
    const event = w === 'lose' ? 'webglcontextlost' : 'webglcontextrestored';
    // After the page's own listener: whether it kept the default.
    canvas.addEventListener(event, (e) => done(e.defaultPrevented ? 'prevented' : 'kept'), { once: true });
    setTimeout(() => done('no event'), 3000);
    extension[w === 'lose' ? 'loseContext' : 'restoreContext']();
  }), what);

  const turned = await look(page, press, [...Array(4).fill('Up'), ...Array(4).fill('Left')]);
  checkPicture(where, 'keys-before-loss', turned, where.reference('turned'));
  const turnedOn = await look(page, press, ['Right', 'Right', 'Right']);
  assert.ok(samePixels(await look(page, press, ['Left', 'Left', 'Left']), turned));
  const wireframe = await look(page, press, ['w', 'R']);

  const lost = await lose('lose');
  if (lost === 'none') {
    context.skip('this engine offers no WEBGL_lose_context');
    return;
  }
  assert.equal(lost, 'prevented', 'the page should prevent the default of webglcontextlost');
  // Meanwhile one sentence in the picture's place says why it is gone, on
  // top of it, and that it comes back.
  const words = () => page.evaluate(() => {
    const canvas = document.getElementById('canvas').getBoundingClientRect();
    const said = document.getElementById('lost');
    const on = document.elementFromPoint(canvas.left + canvas.width / 2, canvas.top + canvas.height / 2);
    return { shown: said.getClientRects().length > 0, text: said.textContent, onTop: said.contains(on) };
  });
  await settle(page);
  const meanwhile = await words();
  assert.ok(meanwhile.shown && meanwhile.onTop, `the words should stand over the picture: ${JSON.stringify(meanwhile)}`);
  assert.match(meanwhile.text, /^The browser has [^.]* picture[^.]*; it comes back by itself\.$/);
  assert.equal(await lose('restore'), 'kept', 'the context should be given back');
  await settle(page);
  assert.ok(samePixels(await canvasPng(page), wireframe), 'the picture should come back as it was');
  const back = await words();
  assert.ok(!back.shown && !back.onTop, `the words should be gone with the picture back: ${JSON.stringify(back)}`);
  // Two steps of 4.5 turn as far as three of 3, and w is back to filled.
  assert.ok(samePixels(await look(page, press, ['Right', 'Right', 'w']), turnedOn),
            'the step and the wireframe should be kept');
  // Back to the start, the step at 3 again.
  assert.ok(samePixels(await look(page, press, ['r', 'Right', ...Array(4).fill('Down')]), pictures.start),
            'the keys should turn the view back to the start');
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
  const resized = await canvasPng(page);
  checkPicture(where, 'keys-resized', resized, where.reference('resized'));
  checkExact(where, 'resized', resized, 'keys');
});

test('Esc ends the viewer and the page says so; keys do nothing after', async () => {
  await checkEnd(page, press);
});

test('no console error and no uncaught exception, Esc included', () => {
  assert.deepEqual(problems, []);
});

test('"Start again" starts the viewer afresh', async () => {
  await checkStartAgain(page, (label) => clickButton(page, label), pictures);
  assert.ok(samePixels(await look(page, press, ['Left', 'Left']), pictures.at6), 'the keys should work again');
  assert.deepEqual(problems, []);
});
