// The page as a learner meets it on each screen (phones upright and on
// their side with touch and a dense screen, desktops, with classic
// scrollbars too): nothing wider than the screen, the picture and all eight
// buttons on it, large enough to tap, Esc apart from the arrows, the
// picture as large as the room allows and drawn at that size in the
// screen's own pixels from the first frame, no finding by axe-core; a drag
// of the corner kept to the room and to what WebGL draws; a scale-2 screen
// drawn as sharp as the desktop at twice the size, and a change of scale a
// reshape; Tab through the buttons with a visible outline; and no viewer
// where it cannot run.
//
//   node tests/web/page_test.mjs BUILD_DIR SOURCE_DIR
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import test, { after, before } from 'node:test';
import { can, canvasPng, classicScrollbarsIn, engine, engineTest, keyPress, lacking, newPage, openViewer, pngPixels,
         settle, startBrowser, viewportLeftOut } from '../../harness/browser/browser.mjs';
import { buttons } from './expected.mjs';
import { checkExact, checkPicture, places } from './scenario.mjs';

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
// (the test says what it leaves out or gives otherwise); one whose point
// the engine cannot give (needs, or classic scrollbars) is a named skip.
const phone = { hasTouch: true, isMobile: true };
const screens = [
  { name: 'phone upright 390x844', width: 390, height: 844, deviceScaleFactor: 3, ...phone },
  { name: 'phone upright 360x740', width: 360, height: 740, deviceScaleFactor: 3, ...phone },
  { name: 'phone upright 320x568', width: 320, height: 568, deviceScaleFactor: 2, ...phone },
  { name: 'phone upright 430x932', width: 430, height: 932, deviceScaleFactor: 3, ...phone },
  { name: 'phone on its side 844x390', width: 844, height: 390, deviceScaleFactor: 3, sideBySide: true, stays: true, ...phone },
  { name: 'phone on its side 740x360', width: 740, height: 360, deviceScaleFactor: 2, sideBySide: true, stays: true, ...phone },
  { name: 'desktop 1280x800', width: 1280, height: 800, deviceScaleFactor: 1, sideBySide: true, side: 360 },
  { name: 'desktop 1280x800 at scale 2', width: 1280, height: 800, deviceScaleFactor: 2, sideBySide: true, side: 360 },
  // Where the scrollbar takes room, it must be known before the first
  // frame: the words shown after it make the page scroll.
  { name: 'desktop 390x844, classic scrollbars', width: 390, height: 844, classicScrollbars: true },
  { name: 'desktop 360x740, classic scrollbars', width: 360, height: 740, classicScrollbars: true },
];

// What a screen or a drag needs of the engine, by the table in browser.mjs.
function needsOf(viewport) {
  const needs = [...(viewport.needs ?? [])];
  if (viewport.width < 334) needs.push('narrowViewport');
  if (viewport.classicScrollbars) needs.push('classicScrollbars');
  return needs;
}

// The device pixel ratio the page has, held to the one asked for.
async function scaleOf(page, viewport) {
  const scale = await page.evaluate(() => devicePixelRatio);
  assert.equal(scale, viewport.deviceScaleFactor ?? 1, 'the engine should give the scale asked for');
  return scale;
}

// The gap between two boxes, along whichever axis they stand apart on.
function gapBetween(a, b) {
  return Math.max(a.left - b.right, b.left - a.right, a.top - b.bottom, b.top - a.bottom);
}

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
    // A button's name: its text but what is hidden from assistive technology.
    const nameOf = (b) => {
      const copy = b.cloneNode(true);
      copy.querySelectorAll('[aria-hidden="true"]').forEach((e) => e.remove());
      return copy.textContent.trim();
    };
    return {
      window: { width: innerWidth, height: innerHeight },
      // What a scrollbar leaves of it.
      room: { width: document.documentElement.clientWidth, height: document.documentElement.clientHeight },
      scrollWidth: document.scrollingElement.scrollWidth,
      canvas: { size: [canvas.width, canvas.height], box: box(canvas) },
      frame: {
        box: box(frame),
        content: [frame.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
                  frame.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom)],
      },
      buttons: [...document.querySelectorAll('#keys button')].map((b) => ({ name: nameOf(b), ...box(b) })),
    };
  });
}

// What axe-core finds on the page, with every rule on, its experimental
// ones (label-content-name-mismatch among them) too: each violation, and
// what it leaves for a person to review on the page's buttons.
async function axeFindings(page) {
  await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const results = await window.axe.run(document, {
      rules: Object.fromEntries(window.axe.getRules().map((r) => [r.ruleId, { enabled: true }])),
    });
    const said = (kind, v, nodes) => `${kind} ${v.id} (${v.impact}): ${nodes.map((n) => n.target.join(' ')).join(', ')}`;
    const onButtons = (n) => n.target.length === 1 && !!document.querySelector(n.target[0])?.closest('#keys');
    return [
      ...results.violations.map((v) => said('violation', v, v.nodes)),
      ...results.incomplete.filter((v) => v.nodes.some(onButtons))
        .map((v) => said('to review', v, v.nodes.filter(onButtons))),
    ];
  });
}

// Where the frame's resize grip is drawn: any pixel of the frame's last
// 10 x 10 at the bottom right much lighter than its grey (#404040) or the
// picture's black; a shot of the window, in CSS pixels.
async function gripDrawn(page) {
  const corner = await page.$eval('#frame', (f) => {
    window.scrollTo(0, 0);
    const r = f.getBoundingClientRect();
    return [Math.floor(r.right) - 10, Math.floor(r.bottom) - 10];
  });
  const shot = await pngPixels(page, await page.screenshot());
  const scale = shot.width / (await page.evaluate(() => innerWidth));
  for (let y = corner[1] * scale; y < (corner[1] + 10) * scale; ++y) {
    for (let x = corner[0] * scale; x < (corner[0] + 10) * scale; ++x) {
      const i = 4 * (Math.round(y) * shot.width + Math.round(x));
      if (Math.min(shot.rgba[i], shot.rgba[i + 1], shot.rgba[i + 2]) > 0x70) return true;
    }
  }
  return false;
}

for (const screen of screens) {
  engineTest(`${screen.name}: fits, picture and buttons on screen, drawn at the size it has, no axe finding`,
             needsOf(screen), async (t) => {
    const leftOut = viewportLeftOut(screen);
    if (leftOut) {
      t.diagnostic(`left out of this screen or given otherwise: ${leftOut}`);
    }
    const { page, problems } = await newPage(run.browser, screen);
    // The size the first frame is drawn at: one drawn at 360 x 360 and
    // then again at the frame's size shows a cut-off picture first. And
    // where that frame has the picture and the buttons: a resize observer's
    // first call comes once the frame has been laid out, before anything
    // after it; the heading or the buttons coming a frame later would move
    // them.
    await page.evaluateOnNewDocument(() => {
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

    // The screens with classic scrollbars are chosen so that the page
    // scrolls there; where the engine gives them to every screen (Firefox),
    // the others take them only where the page scrolls.
    if (!classicScrollbarsIn(screen) || screen.classicScrollbars) {
      assert.equal(m.room.width < m.window.width, classicScrollbarsIn(screen),
                   `the scrollbar takes ${m.window.width - m.room.width} px`);
    }
    const inside = (b) => b.left >= 0 && b.top >= 0 && b.right <= m.room.width && b.bottom <= m.room.height;
    assert.ok(inside(m.canvas.box), `the picture is not all on screen: ${JSON.stringify(m.canvas.box)}`);
    assert.equal(m.buttons.length, 8);
    for (const b of m.buttons) {
      assert.ok(inside(b), `"${b.name}" is not on screen: ${JSON.stringify(b)}`);
      assert.ok(b.width >= 44 && b.height >= 44, `"${b.name}" is ${b.width} x ${b.height} px`);
    }
    // One slip of a finger on an arrow must not end the viewer.
    const esc = m.buttons.find((b) => b.name === buttons.Esc.name);
    for (const arrow of m.buttons.filter((b) => / arrow,/.test(b.name))) {
      const gap = gapBetween(esc, arrow);
      assert.ok(gap >= 44, `Esc stands ${gap} px from "${arrow.name}", less than a fingertip's 44`);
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
    // off the screen. Its drawing buffer has the screen's own pixels.
    const scale = await scaleOf(page, screen);
    const [side, height] = m.frame.content;
    assert.equal(side, height, 'the picture should be square');
    assert.deepEqual([m.canvas.box.width, m.canvas.box.height], m.frame.content,
                     'the canvas should fill the frame\'s content box');
    assert.deepEqual(m.canvas.size, [side * scale, side * scale],
                     `the drawing buffer should be the canvas's size times the scale, ${scale}`);
    assert.deepEqual(await page.evaluate(() => window.firstFrameSize), m.canvas.size,
                     'the first frame should be drawn at the size the canvas keeps');
    const places = [m.canvas.box, ...m.buttons].map((b) => [b.left, b.top, b.width, b.height]);
    assert.deepEqual(await page.evaluate(() => window.firstFramePlaces), places,
                     'the picture and the buttons should stand where they stand in the first frame');
    if (screen.side) {
      assert.equal(side, screen.side);
    } else {
      const lowest = Math.max(m.frame.box.bottom, ...m.buttons.map((b) => b.bottom));
      const room = Math.min(m.room.width - m.frame.box.right, m.room.height - lowest);
      assert.ok(side === 360 || room <= 24, `a ${side} px picture leaves ${room} px unused`);
    }

    // The viewer drew for exactly that size: the copies stand where the
    // 360 x 360 picture has them, scaled, only if its reshape set the
    // viewport and the aspect ratio for it.
    const picture = await canvasPng(page);
    const drawn = drawnBox(await pngPixels(page, picture));
    assert.ok(drawn, 'nothing is drawn');
    const got = drawn.map((v) => v / scale);
    const want = (await startBoxIn(page)).map((v) => (v * side) / 360);
    assert.ok(got.every((v, i) => Math.abs(v - want[i]) <= 2),
              `drawn at [${got.map((v) => v.toFixed(1))}], expected [${want.map((v) => v.toFixed(1))}] for ${side} px`);
    if (side === 360 && scale === 1) {
      checkPicture(where, `page-${screen.width}x${screen.height}`, picture, where.reference('start'));
    }

    // A finger cannot drag the grip: a screen with touch alone has none,
    // nor room kept for it; one with a mouse has it.
    const touchOnly = !!screen.hasTouch && !lacking(['touch']);
    const grip = await page.$eval('#frame', (f) => [getComputedStyle(f).resize, getComputedStyle(f).paddingRight]);
    assert.deepEqual(grip, touchOnly ? ['none', '0px'] : ['both', '14px'], 'the frame\'s resize and its room for the grip');
    if (can(t, ['resizeGrip'], 'whether the grip is drawn')) {
      assert.equal(await gripDrawn(page), !touchOnly, touchOnly ? 'a grip is drawn on a touch screen' : 'no grip is drawn');
    }

    assert.deepEqual(await axeFindings(page), []);
    assert.deepEqual(problems, []);
    await page.close();
  });
}

// Records, before the page's own script runs, the size the viewer last set
// its viewport to: the size it was told in its reshape.
function recordViewport() {
  const viewport = WebGLRenderingContext.prototype.viewport;
  WebGLRenderingContext.prototype.viewport = function (...rest) {
    window.viewerViewport = [rest[2], rest[3]];
    return viewport.apply(this, rest);
  };
}

const viewerSize = (page) => page.evaluate(() => {
  const canvas = document.getElementById('canvas');
  const gl = canvas.getContext('webgl');
  return { told: window.viewerViewport, buffer: [gl.drawingBufferWidth, gl.drawingBufferHeight],
           canvas: [canvas.width, canvas.height], devicePixelRatio,
           most: Math.min(gl.getParameter(gl.MAX_RENDERBUFFER_SIZE), ...gl.getParameter(gl.MAX_VIEWPORT_DIMS)) };
});

// The frame's corner dragged, as with a mouse, to x, y in the page.
async function dragCorner(page, x, y) {
  const corner = await page.$eval('#frame', (e) => {
    const r = e.getBoundingClientRect();
    return { x: r.right - 4, y: r.bottom - 4 };
  });
  await page.mouse.move(corner.x, corner.y);
  await page.mouse.down();
  await page.mouse.move(x, y, { steps: 8 });
  await page.mouse.up();
  await settle(page);
  await settle(page);
}

// The largest side SwiftShader's WebGL draws, 8192 px; each tall screen is
// taller than that asks for, so that WebGL's bound is the one reached.
const drags = [
  { name: 'at 1280x800 to 1150, 700: as wide as the room beside the buttons', width: 1280, height: 800, to: [1150, 700], fills: true },
  { name: 'at 1280x800 with classic scrollbars, the same', width: 1280, height: 800, classicScrollbars: true, to: [1150, 700], fills: true },
  { name: 'at 600x9192 down to 9100: no taller than WebGL draws', width: 600, height: 9192, to: [500, 9100], glBound: true },
  { name: 'at 600x5096 at scale 2 down to 5000: no taller than WebGL draws at that scale', width: 600, height: 5096,
    deviceScaleFactor: 2, to: [500, 5000], glBound: true },
];

for (const drag of drags) {
  engineTest(`dragging the corner larger ${drag.name}; buttons on screen, the viewer told its size`, needsOf(drag),
             async (t) => {
    const { page, problems } = await newPage(run.browser, drag);
    await page.evaluateOnNewDocument(recordViewport);
    await openViewer(page, run.url);
    await dragCorner(page, ...drag.to);
    const m = await measure(page);
    const size = await viewerSize(page);
    const scale = await scaleOf(page, drag);

    const inside = (b) => b.left >= 0 && b.top >= 0 && b.right <= m.room.width && b.bottom <= m.room.height;
    for (const b of m.buttons) {
      assert.ok(inside(b), `"${b.name}" is not on screen: ${JSON.stringify(b)}`);
    }
    assert.ok(m.scrollWidth <= m.window.width, `the page is ${m.scrollWidth} px wide on a ${m.window.width} px screen`);
    assert.ok(inside(m.frame.box), `the frame is not all on screen: ${JSON.stringify(m.frame.box)}`);
    if (drag.fills) {
      // The page's padding, and a scrollbar's room (headless Chromium's
      // hidden ones still keep it).
      const keysRight = Math.max(...m.buttons.map((b) => b.right));
      assert.ok(m.room.width - keysRight <= 12 + 16, `${m.room.width - keysRight} px left empty right of the buttons`);
    }
    // Mesa's llvmpipe (Firefox, WebKit) draws up to 16384 px, more than
    // these screens hold.
    const glReached = size.most / scale < drag.to[1];
    if (drag.glBound && !glReached) {
      t.diagnostic(`skipped: the frame stopping at what WebGL draws (${engine}: its WebGL draws up to ` +
                   `${size.most} px, more than this screen holds)`);
    } else if (drag.glBound) {
      assert.equal(m.frame.content[1], Math.floor(size.most / scale),
                   `the frame should stop at what WebGL draws, ${size.most} px`);
    }
    assert.deepEqual(size.canvas, m.frame.content.map((v) => Math.round(v * scale)),
                     'the drawing buffer should be the frame\'s size times the scale');
    assert.deepEqual(size.buffer, size.canvas, 'WebGL should give the drawing buffer asked for');
    assert.deepEqual(size.told, size.buffer, 'the viewer should be told the size of its drawing buffer');
    assert.deepEqual(problems, []);
    await page.close();
  });
}

// The desktop viewer's picture at the start, at width x height, by
// velsidra-snap (a native build's, given in VELSIDRA_SNAP) on an X server
// of its own.
function desktopSnapshot(width, height) {
  const snap = process.env.VELSIDRA_SNAP;
  assert.ok(snap, 'VELSIDRA_SNAP is not set: configure the web build with -DVELSIDRA_SNAP=PATH to a native ' +
                  'build\'s velsidra-snap; script/web --build passes the one it finds in build/tools or build/dev');
  const dir = mkdtempSync(join(tmpdir(), 'velsidra-snap-'));
  try {
    const out = join(dir, 'start.png');
    const { DISPLAY, ...environment } = process.env;
    const run = spawnSync(snap, ['--size', `${width}x${height}`, '--out', out], { encoding: 'utf8', env: environment });
    assert.equal(run.status, 0, `${snap} --size ${width}x${height}: ${run.error ?? run.stderr}`);
    return readFileSync(out);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test('at scale 2 the picture has the screen\'s own pixels, as the desktop draws it at twice the size', async () => {
  const { page, problems } = await newPage(run.browser, { width: 1280, height: 800, deviceScaleFactor: 2 });
  await page.evaluateOnNewDocument(recordViewport);
  await openViewer(page, run.url);
  const sharp = await canvasPng(page);
  assert.deepEqual((await viewerSize(page)).told, [720, 720]);
  // The desktop's picture is kept beside the page's if they differ.
  const desktop = join(where.freshDir, 'page-scale-2-desktop.png');
  mkdirSync(where.freshDir, { recursive: true });
  writeFileSync(desktop, desktopSnapshot(720, 720));
  checkPicture(where, 'page-scale-2', sharp, desktop);
  rmSync(desktop);
  assert.deepEqual(problems, []);
  await page.close();
});

// A new scale on a page already drawn: the browser's zoom changes the
// window's size in CSS pixels with it, a move to another screen may change
// the scale alone. Chromium's emulation of a screen's scale tells the page
// of neither a resize nor a media query's change when only the scale
// changes, so that case runs only where the engine does.
const zoom50 = { width: 2560, height: 1600, deviceScaleFactor: 1, side: 360, exact: true };
const zoom150 = { width: 853, height: 533, deviceScaleFactor: 3, side: 1080 };
const zoom100 = { width: 1280, height: 800, deviceScaleFactor: 2, side: 720 };
const scale1 = { width: 1280, height: 800, deviceScaleFactor: 1, side: 360 };
// A page follows every change, not only its first: two in a row, the
// drawing buffer held after each.
const rescales = [
  { name: 'zoomed to 50%: scale 1', steps: [zoom50] },
  { name: 'zoomed to 150%: scale 3', steps: [zoom150] },
  { name: 'zoomed to 150%, then back to 100%: scale 3, then 2', steps: [zoom150, zoom100] },
  { name: 'zoomed to 50%, then to 150%: scale 1, then 3', steps: [zoom50, zoom150] },
  { name: 'moved to another screen, of scale 1', steps: [scale1], scaleAlone: true },
  { name: 'moved to a screen of scale 1, then back to one of scale 2', steps: [scale1, zoom100], scaleAlone: true },
];

for (const rescale of rescales) {
  engineTest(`a scale-2 page ${rescale.name}: a reshape to the new scale's pixels`,
             rescale.scaleAlone ? ['scaleChange', 'scaleAloneChange'] : ['scaleChange'], async () => {
    const { page, problems } = await newPage(run.browser, { width: 1280, height: 800, deviceScaleFactor: 2 });
    await page.evaluateOnNewDocument(recordViewport);
    await openViewer(page, run.url);
    for (const [i, step] of rescale.steps.entries()) {
      await page.setViewport(step);
      await page.waitForFunction((s) => document.getElementById('canvas').width === s, { timeout: 5000 }, step.side)
        .catch(() => {});
      await settle(page);
      const size = await viewerSize(page);
      assert.deepEqual([size.devicePixelRatio, size.canvas, size.buffer, size.told],
                       [step.deviceScaleFactor, [step.side, step.side], [step.side, step.side], [step.side, step.side]],
                       `after change ${i + 1}: the scale, the canvas, its drawing buffer and the viewer's viewport`);
      if (step.exact) {
        checkExact(where, 'start', await canvasPng(page), 'page-rescaled');
      }
    }
    assert.deepEqual(problems, []);
    await page.close();
  });
}

test('each button is named first by what it shows; the title and the heading agree; a description', async () => {
  const { page, problems } = await newPage(run.browser, { width: 1280, height: 800 });
  await openViewer(page, run.url);
  await page.evaluate(axeSource);
  // The text shown and the accessible name, as axe-core's rule of label in
  // name reads them.
  const seen = await page.evaluate(() => {
    window.axe.setup(document);
    const buttons = [...document.querySelectorAll('#keys button')].map((b) => ({
      shows: window.axe.commons.text.visibleVirtual(window.axe.utils.getNodeFromTree(b)).trim(),
      name: window.axe.commons.text.accessibleText(b),
      drawn: b.querySelectorAll('svg').length,
    }));
    window.axe.teardown();
    return {
      buttons,
      title: document.title,
      heading: document.querySelector('h1').textContent.trim(),
      description: document.querySelector('meta[name="description"]')?.content ?? null,
    };
  });
  assert.equal(seen.buttons.length, 8);
  const arrows = [];
  for (const b of seen.buttons) {
    if (b.shows === '') {
      // An arrow, drawn: its name says which.
      const arrow = /^(Up|Down|Left|Right) arrow, /.exec(b.name);
      assert.ok(arrow && b.drawn === 1, `a button that shows no text is named "${b.name}"`);
      arrows.push(arrow[1]);
    } else {
      assert.ok(b.name.startsWith(`${b.shows}, `), `the button that shows "${b.shows}" is named "${b.name}"`);
    }
  }
  assert.deepEqual(arrows.sort(), ['Down', 'Left', 'Right', 'Up']);
  assert.deepEqual(seen.buttons.map(({ shows, name }) => ({ shows, name })), Object.values(buttons),
                   'the buttons as the tests know them');
  assert.ok(seen.title.startsWith(`${seen.heading} `), `the title "${seen.title}" and the heading "${seen.heading}"`);
  assert.ok(seen.description && seen.description.length >= 50 && seen.description.length <= 160,
            `the meta description should be a sentence of 50 to 160 characters: ${JSON.stringify(seen.description)}`);
  assert.deepEqual(problems, []);
  await page.close();
});

test('Tab goes through the eight buttons in the order they stand, each with a visible outline', async () => {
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
    assert.equal(await page.evaluate(() => {
      const copy = document.activeElement.cloneNode(true);
      copy.querySelectorAll('[aria-hidden="true"]').forEach((e) => e.remove());
      return copy.textContent.trim();
    }), button.name);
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
  assert.deepEqual(problems, []);
  await page.close();
});

test('where the viewer cannot run, none of it shows; what the page hides stays hidden', async () => {
  const { page } = await newPage(run.browser, { width: 1280, height: 800 });
  await openViewer(page, run.url);
  const shown = (selector) => page.$eval(selector, (e) => e.getClientRects().length > 0);
  const states = { loading: true, running: true, ended: true, 'no-webgl': false, failed: false };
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
