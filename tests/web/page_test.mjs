// The page as a learner meets it on each screen (phones upright and on
// their side with touch and a dense screen, a desktop): nothing wider than
// the screen, the picture and all eight buttons on it, large enough to tap,
// the picture as large as the room allows and drawn at that size, no
// finding by axe-core; Tab through the buttons with a visible outline; and
// no viewer where it cannot run.
//
//   node tests/web/page_test.mjs BUILD_DIR SOURCE_DIR
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import test, { after, before } from 'node:test';
import { can, canvasPng, engineTest, keyPress, lacking, newPage, openViewer, pngPixels, settle, startBrowser,
         viewportLeftOut } from '../../harness/browser/browser.mjs';
import { checkPicture, places } from './scenario.mjs';

const [webDir, sourceDir] = process.argv.slice(2);
const where = places(webDir, sourceDir);

let axeSource;
try {
  axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
} catch {
  console.error('axe-core is not installed: run `npm ci` in the source folder');
  process.exit(1);
}

// Every screen runs in every engine, with what of it the engine can set
// (the test says what it leaves out). Where the page is taller than these
// phones, an engine with classic scrollbars (desktop Firefox's, as Chrome's
// and Edge's on Windows) gives the scrollbar room of the page's width.
const phone = { hasTouch: true, isMobile: true };
const screens = [
  { name: 'phone upright 390x844', width: 390, height: 844, deviceScaleFactor: 3, scrollbar: true, ...phone },
  { name: 'phone upright 360x740', width: 360, height: 740, deviceScaleFactor: 3, scrollbar: true, ...phone },
  { name: 'phone upright 320x568', width: 320, height: 568, deviceScaleFactor: 2, ...phone },
  { name: 'phone upright 430x932', width: 430, height: 932, deviceScaleFactor: 3, ...phone },
  { name: 'phone on its side 844x390', width: 844, height: 390, deviceScaleFactor: 3, sideBySide: true, stays: true, ...phone },
  { name: 'phone on its side 740x360', width: 740, height: 360, deviceScaleFactor: 2, sideBySide: true, stays: true, ...phone },
  { name: 'desktop 1280x800', width: 1280, height: 800, deviceScaleFactor: 1, sideBySide: true, side: 360 },
];

// Where a picture (pngPixels') has anything but the black background, in
// its own pixels: [left, top, right, bottom), right and bottom exclusive.
function drawnBox(picture) {
  let box = null;
  for (let y = 0; y < picture.height; ++y) {
    for (let x = 0; x < picture.width; ++x) {
      const i = 4 * (y * picture.width + x);
      if (Math.max(picture.rgba[i], picture.rgba[i + 1], picture.rgba[i + 2]) > 40) {
        box = box ? [Math.min(box[0], x), Math.min(box[1], y), Math.max(box[2], x + 1), Math.max(box[3], y + 1)]
                  : [x, y, x + 1, y + 1];
      }
    }
  }
  return box;
}

// The start picture at 360 x 360, where the viewer draws both copies; read
// in the first page that needs it.
let startBox;
async function startBoxIn(page) {
  startBox ??= drawnBox(await pngPixels(page, readFileSync(where.reference('start'))));
  return startBox;
}

let run;
before(async () => {
  run = await startBrowser(webDir);
});

after(async () => {
  await run?.close();
});

// The canvas, its frame's content box, the buttons and the window, in CSS
// pixels at the top of the page.
function measure(page) {
  return page.evaluate(() => {
    window.scrollTo(0, 0);
    const box = (e) => {
      const r = e.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
    };
    const canvas = document.getElementById('canvas');
    const frame = document.getElementById('frame');
    const style = getComputedStyle(frame);
    return {
      window: { width: innerWidth, height: innerHeight },
      scrollWidth: document.scrollingElement.scrollWidth,
      canvas: { size: [canvas.width, canvas.height], box: box(canvas) },
      frame: {
        box: box(frame),
        content: [frame.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
                  frame.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom)],
      },
      buttons: [...document.querySelectorAll('#keys button')].map((b) => ({ name: b.ariaLabel, ...box(b) })),
    };
  });
}

async function axeFindings(page) {
  await page.evaluate(axeSource);
  const results = await page.evaluate(() => window.axe.run(document));
  return results.violations.map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

for (const screen of screens) {
  const needs = screen.width < 334 ? ['narrowViewport'] : [];
  engineTest(`${screen.name}: fits, picture and buttons on screen, drawn at the size it has, no axe finding`, needs,
             async (t) => {
    const leftOut = viewportLeftOut(screen);
    if (leftOut) {
      t.diagnostic(`left out of this screen: ${leftOut}`);
    }
    const { page, problems } = await newPage(run.browser, screen);
    const firstFrameSeen = can(t, ['initScript'], 'the size and places of the first frame');
    // The size the first frame is drawn at: one drawn at 360 x 360 and
    // then again at the frame's size shows a cut-off picture first. And
    // where that frame has the picture and the buttons: a resize observer's
    // first call comes once the frame has been laid out, before anything
    // after it; the heading or the buttons coming a frame later would move
    // them.
    await (firstFrameSeen ? page.evaluateOnNewDocument : () => {}).call(page, () => {
      const clear = WebGLRenderingContext.prototype.clear;
      WebGLRenderingContext.prototype.clear = function (...rest) {
        if (!window.firstFrameSize) {
          window.firstFrameSize = [this.drawingBufferWidth, this.drawingBufferHeight];
          const observer = new ResizeObserver(() => {
            observer.disconnect();
            const place = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; };
            window.firstFramePlaces = [document.getElementById('canvas'), ...document.querySelectorAll('#keys button')]
              .map(place);
          });
          observer.observe(document.getElementById('canvas'));
        }
        return clear.apply(this, rest);
      };
    });
    await openViewer(page, run.url);
    await settle(page);
    const m = await measure(page);

    // A phone zooms out to show a page wider than its screen, so the
    // window must still be the screen's width, and nothing wider.
    assert.equal(m.window.width, screen.width, 'the page was zoomed out to fit');
    assert.ok(m.scrollWidth <= m.window.width, `the page is ${m.scrollWidth} px wide on a ${m.window.width} px screen`);

    const inside = (b) => b.left >= 0 && b.top >= 0 && b.right <= m.window.width && b.bottom <= m.window.height;
    assert.ok(inside(m.canvas.box), `the picture is not all on screen: ${JSON.stringify(m.canvas.box)}`);
    assert.equal(m.buttons.length, 8);
    for (const b of m.buttons) {
      assert.ok(inside(b), `"${b.name}" is not on screen: ${JSON.stringify(b)}`);
      assert.ok(b.width >= 44 && b.height >= 44, `"${b.name}" is ${b.width} x ${b.height} px`);
    }
    if (screen.sideBySide) {
      const keysLeft = Math.min(...m.buttons.map((b) => b.left));
      const keysTop = Math.min(...m.buttons.map((b) => b.top));
      assert.ok(keysLeft >= m.frame.box.right && keysTop < m.canvas.box.bottom,
                'the buttons should stand beside the picture');
    }
    if (screen.stays) {
      // The words beside them scroll; picture and buttons stay in sight.
      const seen = await page.evaluate(() => {
        window.scrollTo(0, document.scrollingElement.scrollHeight);
        return [window.scrollY, ...[document.getElementById('canvas'), ...document.querySelectorAll('#keys button')]
          .map((e) => e.getBoundingClientRect())
          .map((r) => r.top >= 0 && r.bottom <= innerHeight)];
      });
      assert.ok(seen[0] > 0, 'the words should be long enough to scroll');
      assert.ok(seen.slice(1).every(Boolean), 'scrolling the words should leave picture and buttons in sight');
    }

    // The canvas is the frame's content box, square, and as large as the
    // room allows: 360, or else a little more would push it or the buttons
    // off the screen.
    const [side, height] = m.canvas.size;
    assert.equal(side, height, 'the picture should be square');
    assert.deepEqual(m.frame.content, m.canvas.size, 'the canvas should be the frame\'s content box');
    if (firstFrameSeen) {
      assert.deepEqual(await page.evaluate(() => window.firstFrameSize), m.canvas.size,
                       'the first frame should be drawn at the frame\'s size');
      const places = [m.canvas.box, ...m.buttons].map((b) => [b.left, b.top, b.width, b.height]);
      assert.deepEqual(await page.evaluate(() => window.firstFramePlaces), places,
                       'the picture and the buttons should stand where they stand in the first frame');
    }
    if (screen.scrollbar) {
      // The engines' table says which have classic scrollbars; this holds
      // it to what each does, so the screens that should meet one do.
      const room = await page.evaluate(() => innerWidth - document.documentElement.clientWidth);
      if (lacking(['classicScrollbars'])) {
        assert.equal(room, 0, `${lacking(['classicScrollbars'])}, yet the scrollbar takes ${room} px`);
      } else {
        assert.ok(room > 0, 'the page should scroll here, with a classic scrollbar that takes room');
        t.diagnostic(`a classic scrollbar takes ${room} px of the width here`);
      }
    }
    assert.deepEqual([m.canvas.box.width, m.canvas.box.height], m.canvas.size,
                     'the canvas should be shown at its own size in CSS pixels');
    if (screen.side) {
      assert.equal(side, screen.side);
    } else {
      const lowest = Math.max(m.frame.box.bottom, ...m.buttons.map((b) => b.bottom));
      const room = Math.min(m.window.width - m.frame.box.right, m.window.height - lowest);
      assert.ok(side === 360 || room <= 24, `a ${side} px picture leaves ${room} px unused`);
    }

    // The viewer drew for exactly that size: the copies stand where the
    // 360 x 360 picture has them, scaled, only if its reshape set the
    // viewport and the aspect ratio for it.
    const picture = await canvasPng(page);
    const pixels = await pngPixels(page, picture);
    const drawn = drawnBox(pixels);
    assert.ok(drawn, 'nothing is drawn');
    // The screenshot's pixels to a CSS pixel: the scale the engine gave.
    const scale = pixels.width / m.canvas.box.width;
    const got = drawn.map((v) => v / scale);
    const want = (await startBoxIn(page)).map((v) => (v * side) / 360);
    assert.ok(got.every((v, i) => Math.abs(v - want[i]) <= 2),
              `drawn at [${got.map((v) => v.toFixed(1))}], expected [${want.map((v) => v.toFixed(1))}] for ${side} px`);
    if (side === 360 && scale === 1) {
      checkPicture(where, `page-${screen.width}x${screen.height}`, picture, where.reference('start'));
    }

    assert.deepEqual(await axeFindings(page), []);
    if (can(t, ['console'], 'that nothing is said on the console')) {
      assert.deepEqual(problems, []);
    }
    await page.close();
  });
}

test('Tab goes through the eight buttons in the order they stand, each with a visible outline', async (t) => {
  const { page, problems } = await newPage(run.browser, { width: 1280, height: 800 });
  await openViewer(page, run.url);
  const buttons = (await measure(page)).buttons;
  // Row by row, left to right, as they stand.
  const standing = [...buttons].sort((a, b) => (Math.abs(a.top - b.top) > 1 ? a.top - b.top : a.left - b.left));
  assert.deepEqual(buttons.map((b) => b.name), standing.map((b) => b.name));

  const shot = async () => pngPixels(page, await page.screenshot());
  const before = await shot();
  for (const button of buttons) {
    await keyPress(page, 'Tab');
    assert.equal(await page.evaluate(() => document.activeElement.ariaLabel), button.name);
    assert.ok(await page.evaluate(() => document.activeElement.matches('#keys button:focus-visible')));
    // The ring round the button, outside its own box, must show the focus.
    const now = await shot();
    let changed = 0;
    for (let y = Math.floor(button.top) - 5; y < Math.ceil(button.bottom) + 5; ++y) {
      for (let x = Math.floor(button.left) - 5; x < Math.ceil(button.right) + 5; ++x) {
        const ring = x < button.left || x >= button.right || y < button.top || y >= button.bottom;
        const i = 4 * (y * now.width + x);
        if (ring && (now.rgba[i] !== before.rgba[i] || now.rgba[i + 1] !== before.rgba[i + 1] ||
                     now.rgba[i + 2] !== before.rgba[i + 2])) {
          ++changed;
        }
      }
    }
    const around = 2 * (button.width + button.height);
    assert.ok(changed >= around, `focus on "${button.name}" changes ${changed} pixels round it, fewer than ${around}`);
  }
  if (can(t, ['console'], 'that nothing is said on the console')) {
    assert.deepEqual(problems, []);
  }
  await page.close();
});

test('where the viewer cannot run, none of it shows; what the page hides stays hidden', async () => {
  const { page } = await newPage(run.browser, { width: 1280, height: 800 });
  await openViewer(page, run.url);
  const shown = (selector) => page.$eval(selector, (e) => e.getClientRects().length > 0);
  const states = { loading: true, running: true, ended: true, 'no-webgl': false, 'from-disk': false, failed: false };
  for (const [state, viewer] of Object.entries(states)) {
    await page.evaluate((s) => { document.documentElement.dataset.state = s; }, state);
    assert.equal(await shown('#viewer'), viewer, `the viewer when the page is ${state}`);
  }
  await page.evaluate(() => {
    document.documentElement.dataset.state = 'running';
    document.getElementById('keys').hidden = true;
  });
  assert.equal(await shown('#keys'), false, 'hidden buttons should not show');
  assert.equal(await shown('#frame'), true);
  await page.close();
});
