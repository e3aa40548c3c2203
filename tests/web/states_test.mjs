// The page where the viewer cannot run: without WebGL, with its module
// missing or broken, or with the viewer asking for a display mode the web
// GLUT does not make. Each says so in #status and on <html data-state>,
// shows no frame, grip or button but its own words at once, and fetches
// nothing but the page itself. And where it can run, served or opened from
// disk as a learner given the one file does, it says so too: the start
// picture, a key, Esc's end and "Start again" the same either way.
//
//   node tests/web/states_test.mjs BUILD_DIR SOURCE_DIR
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import test, { after, before } from 'node:test';
import { serve } from '../../web/serve.mjs';
import { can, canvasPng, keyPress, newPage, newPageWithoutWebGL, openViewer, pressKey, recordRequests, startBrowser }
  from '../../harness/browser/browser.mjs';
import { checkEnd, checkPicture, checkStartAgain, look, places } from './scenario.mjs';

const [webDir, sourceDir] = process.argv.slice(2);
const where = places(webDir, sourceDir);
const builtPage = readFileSync(join(webDir, 'index.html'), 'utf8');
const scratch = mkdtempSync(join(tmpdir(), 'velsidra-states-'));

// A copy of the built page, changed, served from a folder of its own.
async function servedCopy(name, change) {
  const dir = join(scratch, name);
  rmSync(dir, { recursive: true, force: true });
  const changed = change(builtPage);
  assert.notEqual(changed, builtPage, `${name}: the change should change the page`);
  await import('node:fs').then((fs) => fs.mkdirSync(dir));
  writeFileSync(join(dir, 'index.html'), changed);
  const served = await serve(dir);
  servers.push(served.server);
  return served.url;
}

// The module's script, after the compile hint the build puts first in each.
const moduleScript = /<script>\s*(\/\/#[^\n]*\s*)?var createVelsidra[\s\S]*?<\/script>/;
const cases = [
  { name: 'no WebGL', state: 'no-webgl', withoutWebGL: true,
    url: () => run.url,
    message: 'This browser gives this page no WebGL, so the viewer cannot draw here.' },
  { name: 'module missing', state: 'failed',
    url: () => servedCopy('missing', (page) => page.replace(moduleScript, '')),
    message: /module is missing/ },
  { name: 'module broken', state: 'failed', consoleErrors: true,
    // The wasm's first bytes after its magic number and version overwritten,
    // so the browser cannot compile it.
    url: () => servedCopy('broken', (page) => page.replace(/(base64,AGFzbQEAAAAB)[A-Za-z0-9+/]{8}/, '$1////////')),
    message: /could not start/ },
  { name: 'display mode not made', state: 'failed',
    // The viewer's glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH) given
    // GLUT_ALPHA, GLUT_STENCIL and GLUT_MULTISAMPLE too, on its way into
    // the web GLUT.
    url: () => servedCopy('display-mode', (page) => page.replace('function _glutInitDisplayMode(mode){', '$&mode|=0xA8;')),
    message: 'The viewer could not start: glutInitDisplayMode: mode bits 0x00A8 are not ones the web GLUT makes ' +
             '(web/library_glut.js)' },
];

let run;
const servers = [];

before(async () => {
  run = await startBrowser(webDir);
});

after(async () => {
  await run?.close();
  await Promise.all(servers.map((server) => new Promise((done) => server.close(done))));
  rmSync(scratch, { recursive: true, force: true });
});

for (const c of cases) {
  test(`${c.name}: the page says so, shows no viewer and fetches nothing more`, async (t) => {
    const viewport = { width: 420, height: 800 };
    const { page, problems } = await (c.withoutWebGL ? newPageWithoutWebGL : newPage)(run.browser, viewport);
    const url = await c.url();
    const requested = recordRequests(page);
    await page.goto(url, { waitUntil: 'load' });
    await page.waitForFunction(() => document.documentElement.dataset.state !== 'loading', { timeout: 5000 })
      .catch(() => {});
    const seen = await page.evaluate(() => ({
      state: document.documentElement.dataset.state,
      message: document.getElementById('status').textContent,
      // Nothing of the viewer takes room on the page.
      shown: ['viewer', 'frame', 'canvas', 'keys', 'help', 'again'].filter((id) => document.getElementById(id).getClientRects().length > 0),
      help: document.getElementById('help').textContent,
      // And the page's own words, at once: nothing waits for a frame the
      // viewer will not draw.
      words: ['intro', 'about'].filter((id) => document.getElementById(id).getClientRects().length > 0),
    }));
    assert.equal(seen.state, c.state);
    if (typeof c.message === 'string') assert.equal(seen.message, c.message);
    else assert.match(seen.message, c.message);
    assert.deepEqual(seen.shown, [], 'no frame, canvas, help or button, "Start again" among them, should show');
    assert.equal(seen.help, '', 'the viewer should not have run');
    assert.deepEqual(seen.words, ['intro', 'about'], 'the heading and the words should show');
    if (can(t, ['requests'], 'that nothing but the page is fetched')) {
      assert.deepEqual(requested, [url], 'nothing but the page should be fetched');
    }
    if (!c.consoleErrors) {
      assert.deepEqual(problems, []);
    } else {
      assert.ok(problems.every((p) => p.startsWith('console error')), problems.join('\n'));
    }
    await page.close();
  });
}

// The page as a learner gets it: from the server, or the one file opened
// from disk (a double-click, a mail's attachment, a USB stick).
const opened = [
  { name: 'served', url: () => run.url, needs: ['requests'], console: [] },
  { name: 'opened from disk', url: () => pathToFileURL(resolve(webDir, 'index.html')).href,
    needs: ['fileRequests'], console: ['fileConsole'] },
];

for (const o of opened) {
  test(`${o.name}: it says it runs, draws the start, takes a key, ends on Esc and starts again`, async (t) => {
    const { page, problems } = await newPage(run.browser, { width: 420, height: 800 });
    const requested = recordRequests(page);
    const again = () => page.$eval('#again', (b) => [b.getClientRects().length > 0, b.textContent]);
    const url = o.url();
    await openViewer(page, url);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.state), 'running');
    assert.equal(await page.$eval('#status', (e) => e.textContent), '');
    assert.deepEqual(await again(), [false, 'Start again'], '"Start again" should wait for the end');
    if (can(t, o.needs, 'that the page is one file, fetched alone')) {
      assert.deepEqual(requested, [url], 'the page should be one file');
    }
    const press = (key) => pressKey(page, key);
    const start = await canvasPng(page);
    checkPicture(where, `states-${o.name}-start`, start, where.reference('start'));
    checkPicture(where, `states-${o.name}-wireframe`, await look(page, press, ['w']), where.reference('wireframe'),
                 'wireframe');
    await look(page, press, ['w']);
    await checkEnd(page, press);
    assert.deepEqual(await again(), [true, 'Start again']);
    // Enter, where the end left the focus.
    await checkStartAgain(page, () => keyPress(page, 'Enter'), { start });
    if (can(t, o.console, 'that nothing is said on the console')) {
      assert.deepEqual(problems, []);
    }
    await page.close();
  });
}
