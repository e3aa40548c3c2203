// The web GLUT hands a program's key callbacks what freeglut hands them:
// the tests' key recorder (tests/glut_keys), built natively against
// freeglut and for the page with the web GLUT, is given the same keys, by
// xdotool on a private Xvfb and by the engine's keyboard, the pointer at
// the same place in its window, and what each callback got is held to the
// other's, key by key. And a key the page keeps from the browser neither
// scrolls it nor moves the focus.
//
//   node tests/web/glut_keys_test.mjs BUILD_DIR SOURCE_DIR
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { join } from 'node:path';
import test, { after, before } from 'node:test';
import { keyDown, keyUp, newPage, settle, startBrowser, startDesktop } from '../../harness/browser/browser.mjs';

const [buildDir] = process.argv.slice(2);

// Each key by xdotool's name and by the browser's (puppeteer's; held
// together, in order, for a chord).
const keys = [
  { name: 'a', xdotool: 'a', browser: ['KeyA'] },
  { name: 'A', xdotool: 'A', browser: ['Shift', 'KeyA'] },
  { name: 'z', xdotool: 'z', browser: ['KeyZ'] },
  { name: 'Z', xdotool: 'Z', browser: ['Shift', 'KeyZ'] },
  { name: '0', xdotool: '0', browser: ['Digit0'] },
  { name: '7', xdotool: '7', browser: ['Digit7'] },
  { name: 'Enter', xdotool: 'Return', browser: ['Enter'] },
  { name: 'Backspace', xdotool: 'BackSpace', browser: ['Backspace'] },
  { name: 'Tab', xdotool: 'Tab', browser: ['Tab'] },
  { name: 'Delete', xdotool: 'Delete', browser: ['Delete'] },
  { name: 'Esc', xdotool: 'Escape', browser: ['Escape'] },
  { name: 'F1', xdotool: 'F1', browser: ['F1'] },
  { name: 'F12', xdotool: 'F12', browser: ['F12'] },
  { name: 'Home', xdotool: 'Home', browser: ['Home'] },
  { name: 'End', xdotool: 'End', browser: ['End'] },
  { name: 'Page Up', xdotool: 'Prior', browser: ['PageUp'] },
  { name: 'Insert', xdotool: 'Insert', browser: ['Insert'] },
  { name: 'Left', xdotool: 'Left', browser: ['ArrowLeft'] },
  { name: 'Up', xdotool: 'Up', browser: ['ArrowUp'] },
  { name: 'Right', xdotool: 'Right', browser: ['ArrowRight'] },
  { name: 'Down', xdotool: 'Down', browser: ['ArrowDown'] },
];
// Pressed after each key, so that what each gave stands apart.
const between = 'keyboard 32';
// Where the pointer is, in the window (the canvas).
const at = [10, 20];

// The recorder's lines, cut at each Space: what each key of `keys` gave,
// by its name.
function byKey(lines) {
  const given = {};
  let i = 0;
  let current = [];
  for (const line of lines) {
    if (line.startsWith(`${between} `)) {
      given[keys[i++]?.name ?? `after the last key (${i})`] = current;
      current = [];
    } else {
      current.push(line);
    }
  }
  return given;
}

// What freeglut hands the recorder for each key, by xdotool on Xvfb.
async function fromFreeglut() {
  const desktop = await startDesktop();
  const recorder = spawn(process.env.VELSIDRA_KEY_RECORDER, [], { env: desktop.env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  recorder.stderr.on('data', (d) => { err += d; });
  recorder.stdout.on('data', (d) => { out += d; });
  const until = (what) => new Promise((done, fail) => {
    const look = () => {
      if (what.test(out)) done();
    };
    recorder.stdout.on('data', look);
    recorder.on('exit', (code) => fail(new Error(`the recorder ended (${code}): ${err}`)));
    look();
  });
  try {
    await until(/^ready$/m);
    const xdotool = (...args) => {
      const ran = spawnSync('xdotool', args, { env: desktop.env, encoding: 'utf8' });
      assert.equal(ran.status, 0, `xdotool ${args.join(' ')}: ${ran.error?.message ?? ran.stderr}`);
    };
    xdotool('mousemove', String(at[0]), String(at[1]));
    xdotool('key', '--delay', '5', ...keys.flatMap((k) => [k.xdotool, 'space']));
    await until(new RegExp(`(^${between} .*\\n[^]*){${keys.length}}`, 'm'));
  } finally {
    recorder.kill();
    await desktop.stop();
  }
  return byKey(out.split('\n').slice(out.split('\n').indexOf('ready') + 1).filter(Boolean));
}

let run;
let page;

before(async () => {
  run = await startBrowser(join(buildDir, 'key-recorder'));
  ({ page } = await newPage(run.browser, { width: 800, height: 480 }));
  await page.goto(run.url);
  await page.waitForFunction(() => document.documentElement.dataset.state === 'running' &&
                             document.getElementById('help').textContent.includes('ready'), { timeout: 20000 });
  await settle(page);
});

after(async () => {
  await run?.close();
});

const recorded = () => page.$eval('#help', (e) => e.textContent.split('\n').filter(Boolean).slice(1));

test('each key reaches the callbacks as freeglut gives it, with the pointer\'s place', async () => {
  const desktop = await fromFreeglut();
  const canvas = await page.$eval('#canvas', (c) => {
    window.scrollTo(0, 0);
    const r = c.getBoundingClientRect();
    return { left: r.left, top: r.top, scale: c.width / r.width };
  });
  assert.equal(canvas.scale, 1, 'the canvas should have one pixel to a CSS pixel');
  await page.mouse.move(canvas.left + at[0], canvas.top + at[1]);
  // What the browser would do with a key stays undone here, so that Tab
  // cannot move the focus to a button, on which Space would press it.
  await page.evaluate(() => addEventListener('keydown', (event) => event.preventDefault()));
  for (const { browser } of keys) {
    for (const key of browser) await keyDown(page, key);
    for (const key of [...browser].reverse()) await keyUp(page, key);
    await keyDown(page, 'Space');
    await keyUp(page, 'Space');
  }
  await page.waitForFunction((n, b) => document.getElementById('help').textContent.split(b).length > n,
                             { timeout: 5000 }, keys.length, between).catch(() => {});
  const web = byKey(await recorded());
  assert.ok(Object.keys(desktop).length === keys.length, `freeglut gave: ${JSON.stringify(desktop)}`);
  assert.deepEqual(web, desktop);
});

// A key the page keeps, pressed with the page scrolled and a button
// focused: neither moves. The page leaves Page Down (which scrolls) and Tab
// (which moves the focus) to the browser, which show that a move is seen.
const kept = [
  { keys: ['ArrowDown'], kept: true }, { keys: ['ArrowUp'], kept: true }, { keys: ['ArrowLeft'], kept: true },
  { keys: ['ArrowRight'], kept: true }, { keys: ['Shift', 'KeyR'], kept: true }, { keys: ['KeyR'], kept: true },
  { keys: ['KeyW'], kept: true }, { keys: ['Escape'], kept: true },
  { keys: ['PageDown'], kept: false }, { keys: ['Tab'], kept: false },
];

test('a key the page keeps does not scroll it or move the focus', async () => {
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.state === 'running', { timeout: 20000 });
  const place = () => page.evaluate(() => [window.scrollY, document.activeElement?.getAttribute('aria-keyshortcuts')]);
  const got = [];
  for (const c of kept) {
    const start = await page.evaluate(() => {
      window.scrollTo(0, 40);
      const button = document.querySelector('#keys button');
      button.focus({ preventScroll: true });
      return [window.scrollY, button.getAttribute('aria-keyshortcuts')];
    });
    assert.equal(start[0], 40, 'the page should scroll for this test');
    for (const key of c.keys) await keyDown(page, key);
    for (const key of [...c.keys].reverse()) await keyUp(page, key);
    await settle(page);
    // A key left to the browser may scroll smoothly, over later frames
    // (Firefox): its move is waited for, up to a limit.
    if (!c.kept) {
      await page.waitForFunction((y, f) => window.scrollY !== y ||
                                 document.activeElement?.getAttribute('aria-keyshortcuts') !== f,
                                 { timeout: 3000 }, start[0], start[1]).catch(() => {});
    }
    const [scrollY, focused] = await place();
    const moved = scrollY !== start[0] || focused !== start[1];
    got.push(`${c.keys.join('+')}: ${moved ? `moved (scrolled to ${scrollY}, focus on ${focused})` : 'nothing moved'}`);
  }
  assert.deepEqual(got.map((g) => g.replace(/ \(.*/, '')), kept.map((c) => `${c.keys.join('+')}: ${c.kept ? 'nothing moved' : 'moved'}`),
                   got.join('\n'));
});
