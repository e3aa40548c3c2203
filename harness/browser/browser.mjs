// The page in a real browser, for the page's tests and benchmark, in one of
// three engines (VELSIDRA_ENGINE, chromium unless set):
//
//   chromium  Debian's headless Chromium, driven by puppeteer-core
//   firefox   Debian's Firefox ESR, driven by puppeteer-core over WebDriver
//             BiDi, under a private Xvfb (its WebGL needs an X display even
//             headless)
//   webkit    WebKitGTK's MiniBrowser through Debian's WebKitWebDriver,
//             classic W3C WebDriver over HTTP on 127.0.0.1, under a private
//             Xvfb with openbox (without a window manager the window never
//             has the focus: document.hasFocus() stays false and no focus
//             outline shows)
//
// One browser per process; a build folder served on 127.0.0.1 on a port
// picked for the run; pages that note every error the engine reports; the
// viewer's keys pressed; and what the canvas shows taken as a PNG. The tests
// call the same functions whatever the engine; what an engine cannot do is
// in the table `abilities`, and a test that needs it is skipped with the
// reason, by name.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createServer } from 'node:net';
import test from 'node:test';
import { serve } from '../../web/serve.mjs';

export const engineNames = ['chromium', 'firefox', 'webkit'];
export const engine = process.env.VELSIDRA_ENGINE || 'chromium';
if (!engineNames.includes(engine)) {
  console.error(`VELSIDRA_ENGINE '${engine}' is none of ${engineNames.join(', ')}`);
  process.exit(2);
}

// What each test may need, against each engine: true, or why the engine
// cannot (measured, not assumed).
export const abilities = {
  // Touch events from the harness, and a phone's viewport (isMobile).
  touch: {
    chromium: true,
    firefox: 'WebDriver BiDi has no touch emulation',
    webkit: 'classic WebDriver has no touch emulation',
  },
  // A device pixel ratio other than the screen's.
  scale: {
    chromium: true,
    firefox: true,
    webkit: 'classic WebDriver cannot set the device pixel ratio; the page is seen at 1',
  },
  // A script run in each new document before the page's own.
  initScript: {
    chromium: true,
    firefox: true,
    webkit: 'classic WebDriver runs no script before the page\'s own',
  },
  // Console errors and uncaught exceptions, as they happen.
  console: {
    chromium: true,
    firefox: true,
    webkit: 'classic WebDriver reports no console message and no uncaught exception',
  },
  // Every request the page makes (a data: URL and the browser's own are no
  // request of the page's, and are left out in every engine).
  requests: {
    chromium: true,
    firefox: true,
    webkit: 'classic WebDriver reports no request',
  },
  // A viewport narrower than 334 px.
  narrowViewport: {
    chromium: true,
    firefox: true,
    webkit: 'MiniBrowser\'s window is at least 334 px wide, even full screen',
  },
  // A page opened from disk reported as a request.
  fileRequests: {
    chromium: true,
    firefox: 'Firefox does not report file:// loads as requests',
    webkit: 'classic WebDriver reports no request',
  },
  // The page's own references were made in Chromium (SwiftShader); Mesa's
  // llvmpipe rounds interpolated colour one level differently in a few
  // hundred pixels, so the other engines are held to the desktop's
  // references by the reference rule instead.
  exactPictures: {
    chromium: true,
    firefox: 'Firefox draws with Mesa\'s llvmpipe, not the SwiftShader the page\'s own references come from',
    webkit: 'WebKit draws with Mesa\'s llvmpipe, not the SwiftShader the page\'s own references come from',
  },
  // Scrollbars that take room from the page (desktop Firefox's, Chrome's
  // and Edge's on Windows), rather than overlay ones, on a page that asks
  // for them (newPage's classicScrollbars; Firefox has them on every page,
  // Chromium shows them only when asked, and never on a phone's).
  classicScrollbars: {
    chromium: true,
    firefox: true,
    webkit: 'WebKitGTK here has overlay scrollbars only',
  },
};

// Null when this engine can do all of `needs`, else why not.
export function lacking(needs) {
  for (const need of needs) {
    const can = abilities[need]?.[engine];
    if (can === undefined) {
      throw new Error(`no ability '${need}' in the engines' table`);
    }
    if (can !== true) {
      return `${engine}: ${can}`;
    }
  }
  return null;
}

// node:test's test, skipped with the reason where this engine lacks one of
// `needs`: the skip and its reason show in the test's output.
export function engineTest(name, needs, fn) {
  const reason = lacking(needs);
  return test(name, reason ? { skip: reason } : {}, fn);
}

// Within a test (node:test's context t): whether this engine can do all of
// `needs`; if not, the check `what` is said in the test's output to be
// skipped, with the reason.
export function can(t, needs, what) {
  const reason = lacking(needs);
  if (reason) {
    t.diagnostic(`skipped: ${what} (${reason})`);
  }
  return !reason;
}

// A child of ours that must end with the run, whatever way the run ends.
const children = new Set();
process.on('exit', () => {
  for (const child of children) {
    child.kill('SIGKILL');
  }
});

function start(command, args, options = {}) {
  const child = spawn(command, args, { stdio: ['ignore', 'ignore', 'pipe'], ...options });
  children.add(child);
  let stderr = '';
  child.stderr?.on('data', (d) => { stderr = (stderr + d).slice(-4000); });
  child.ended = new Promise((done) => child.on('exit', (code, signal) => {
    children.delete(child);
    done({ code, signal });
  }));
  child.on('error', () => {});
  child.lastWords = () => stderr.trim();
  return child;
}

async function stop(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) {
    return;
  }
  child.kill('SIGTERM');
  const ended = await Promise.race([child.ended, new Promise((done) => setTimeout(done, 5000, null))]);
  if (!ended) {
    child.kill('SIGKILL');
    await child.ended;
  }
}

// A private X server: Xvfb picks its own display number and tells it on a
// pipe, so runs in parallel never meet.
async function startX(withWindowManager, size = '1280x1024') {
  const xvfb = start('Xvfb', ['-displayfd', '3', '-screen', '0', `${size}x24`, '-nolisten', 'tcp'],
                     { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  const display = await new Promise((done, fail) => {
    let text = '';
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) done(`:${text.trim()}`);
    });
    xvfb.on('error', (e) => fail(new Error(`cannot start Xvfb (script/web installs it): ${e.message}`)));
    xvfb.ended.then(() => fail(new Error(`Xvfb ended before it was ready: ${xvfb.lastWords()}`)));
  });
  const env = { ...process.env, DISPLAY: display };
  delete env.WAYLAND_DISPLAY;
  let wm = null;
  if (withWindowManager) {
    wm = start('openbox', ['--sm-disable'], { env });
    // Managing windows once it has selected the root window's events: a
    // window mapped before that is never given the focus.
    await new Promise((done) => setTimeout(done, 200));
    if (wm.exitCode !== null || wm.signalCode !== null) {
      await stop(xvfb);
      throw new Error(`openbox ended at start: ${wm.lastWords()}`);
    }
  }
  return { display, env, async stop() { await stop(wm); await stop(xvfb); } };
}

function chromiumArgs() {
  // What a headless Chromium needs for WebGL without a GPU; the sandbox
  // cannot start as root, so only then is it left out.
  const args = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader'];
  if (process.getuid && process.getuid() === 0) {
    args.unshift('--no-sandbox');
  }
  return args;
}

async function puppeteerModule() {
  try {
    return (await import('puppeteer-core')).default;
  } catch {
    console.error('puppeteer-core is not installed: run `npm ci` in the source folder');
    process.exit(1);
  }
}

function needProgram(path, what) {
  if (!existsSync(path)) {
    throw new Error(`${what} not found at ${path} (script/web installs it)`);
  }
  return path;
}

// Starts the engine on the build folder served here. Returns { browser,
// url, close() }; `browser` is what newPage takes, and has version().
export async function startBrowser(webDir) {
  const { server, url } = await serve(webDir);
  const closeServer = () => new Promise((done) => server.close(done));
  try {
    const opened = await openEngine();
    return {
      browser: opened.browser,
      url,
      async close() {
        await opened.close();
        await closeServer();
      },
    };
  } catch (error) {
    await closeServer();
    throw error;
  }
}

async function openEngine() {
  if (engine === 'chromium') {
    const puppeteer = await puppeteerModule();
    const browser = await puppeteer.launch({
      executablePath: needProgram(process.env.VELSIDRA_CHROMIUM || '/usr/bin/chromium', 'Chromium'),
      headless: true,
      args: chromiumArgs(),
      // newPage hides the scrollbars itself, page by page, so that a page
      // can also have them.
      ignoreDefaultArgs: ['--hide-scrollbars'],
    });
    return { browser, close: () => browser.close() };
  }
  if (engine === 'firefox') {
    const puppeteer = await puppeteerModule();
    const executablePath = needProgram(process.env.VELSIDRA_FIREFOX || '/usr/bin/firefox-esr', 'Firefox ESR');
    const x = await startX(false);
    try {
      const browser = await puppeteer.launch({ browser: 'firefox', executablePath, headless: true, env: x.env });
      return { browser, async close() { await browser.close(); await x.stop(); } };
    } catch (error) {
      await x.stop();
      throw error;
    }
  }
  const browser = webkitBrowser();
  return { browser, close: () => browser.close() };
}

// A page that notes every console error and uncaught exception the engine
// reports; `viewport` as puppeteer's (width, height, deviceScaleFactor,
// hasTouch, isMobile), each part the engine cannot set left out (the
// abilities say which), and `classicScrollbars: true` for scrollbars that
// take room from the page.
export async function newPage(browser, { classicScrollbars = false, ...viewport }) {
  if (engine === 'webkit') {
    return { page: await browser.newPage(viewport), problems: [] };
  }
  const page = await browser.newPage();
  if (engine === 'chromium') {
    // The setting lasts as long as the session that made it: the page's.
    const session = await page.createCDPSession();
    await session.send('Emulation.setScrollbarsHidden', { hidden: !classicScrollbars });
  }
  const wanted = { deviceScaleFactor: 1, ...viewport };
  if (lacking(['touch'])) {
    delete wanted.hasTouch;
    delete wanted.isMobile;
  }
  await page.setViewport(wanted);
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'assert') {
      problems.push(`console ${message.type()}: ${message.text()}`);
    }
  });
  page.on('pageerror', (error) => problems.push(`uncaught: ${error.message || error}`));
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
  return { page, problems };
}

// A page in which the browser gives no WebGL: in WebKit the browser's own
// switch (MiniBrowser --enable-webgl=false); elsewhere, where a script can
// run before the page's own, getContext refusing every WebGL context, as a
// browser without it does.
export async function newPageWithoutWebGL(browser, viewport) {
  if (engine === 'webkit') {
    return { page: await browser.newPage(viewport, ['--enable-webgl=false']), problems: [] };
  }
  const opened = await newPage(browser, viewport);
  await opened.page.evaluateOnNewDocument(() => {
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
      return /webgl/.test(type) ? null : getContext.call(this, type, ...rest);
    };
  });
  return opened;
}

// What of `viewport` this engine leaves out, in words, or '' when nothing.
export function viewportLeftOut(viewport) {
  const out = [];
  if ((viewport.hasTouch || viewport.isMobile) && lacking(['touch'])) out.push(`touch (${lacking(['touch'])})`);
  if ((viewport.deviceScaleFactor ?? 1) !== 1 && lacking(['scale'])) out.push(`scale ${viewport.deviceScaleFactor} (${lacking(['scale'])})`);
  return out.join('; ');
}

// The requests the page makes from now on, by URL: those the engine makes
// for itself (Firefox's internal font) or for a data: URL are left out.
export function recordRequests(page) {
  const requested = [];
  page.on('request', (request) => {
    const url = request.url();
    if (/^(https?|file):/.test(url)) requested.push(url);
  });
  return requested;
}

// The keys as puppeteer names them; WebDriver BiDi knows Space only as ' '.
function keyName(key) {
  return engine === 'firefox' && key === 'Space' ? ' ' : key;
}

export const keyDown = (page, key) => page.keyboard.down(keyName(key));
export const keyUp = (page, key) => page.keyboard.up(keyName(key));
export const keyPress = (page, key) => page.keyboard.press(keyName(key));

const keyNames = { Left: 'ArrowLeft', Right: 'ArrowRight', Up: 'ArrowUp', Down: 'ArrowDown', Esc: 'Escape' };

// One key press from the keyboard, by the viewer's name for it. A capital
// takes Shift, as on a real keyboard: GLUT reads the key's code and the
// Shift state.
export async function pressKey(page, key) {
  if (key === 'R') {
    await page.keyboard.down('Shift');
    await page.keyboard.press('R');
    await page.keyboard.up('Shift');
  } else {
    await keyPress(page, keyNames[key] ?? key);
  }
}

// A click at the middle of the button of that accessible name; in Chromium
// found in the accessibility tree, elsewhere by its aria-label or, without
// one, its text.
export async function clickButton(page, label) {
  if (engine === 'chromium') {
    await page.click(`aria/${label}[role="button"]`);
    return;
  }
  const at = await page.evaluate((name) => {
    const button = [...document.querySelectorAll('button')]
      .find((b) => (b.getAttribute('aria-label') ?? b.textContent) === name);
    if (!button) return null;
    button.scrollIntoView({ block: 'nearest' });
    const r = button.getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
  }, label);
  if (!at) throw new Error(`no button named "${label}"`);
  await page.mouse.move(at.x, at.y);
  await page.mouse.down();
  await page.mouse.up();
}

// Every frame GLUT has asked for is drawn by the time the second animation
// frame from now starts: its own request came first. (WebKit's first
// screenshot right after a load can be white; this wait is what it needs.)
export function settle(page) {
  return page.evaluate(() => new Promise((done) => {
    requestAnimationFrame(() => requestAnimationFrame(() => done()));
  }));
}

// Loads the viewer and waits for its first frame: the help lines come just
// before GLUT's main loop asks for it.
export async function openViewer(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => document.getElementById('help').textContent.length > 0 &&
                             document.getElementById('help').textContent.split('\n').length >= 4,
                             { timeout: 20000 });
  await settle(page);
}

// What the canvas shows on screen, as the user sees it: the engine's PNG of
// it, as a Buffer.
export async function canvasPng(page) {
  const box = await page.$eval('#canvas', (canvas) => {
    window.scrollTo(0, 0);
    const r = canvas.getBoundingClientRect();
    return { x: r.x + window.scrollX, y: r.y + window.scrollY, width: r.width, height: r.height };
  });
  return Buffer.from(await page.screenshot({ clip: box, captureBeyondViewport: false }));
}

// The pixels of a PNG, decoded by the browser itself in `page` (off screen,
// touching neither its document nor its focus), with no colour conversion:
// { width, height, rgba }, rgba a Buffer of 4 bytes a pixel, rows from the
// top.
export async function pngPixels(page, png) {
  const { width, height, rgba } = await page.evaluate(async (base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }),
                                           { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    let binary = '';
    for (let i = 0; i < data.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
    }
    return { width: bitmap.width, height: bitmap.height, rgba: btoa(binary) };
  }, Buffer.from(png).toString('base64'));
  return { width, height, rgba: Buffer.from(rgba, 'base64') };
}

// ---------------------------------------------------------------------------
// WebKit: a small W3C WebDriver client over fetch, and a page with the part
// of puppeteer's Page the tests use. Each page is a session of its own (a
// MiniBrowser window).

function miniBrowser() {
  if (process.env.VELSIDRA_MINIBROWSER) return process.env.VELSIDRA_MINIBROWSER;
  for (const triplet of ['x86_64-linux-gnu', 'aarch64-linux-gnu']) {
    for (const api of ['webkit2gtk-4.1', 'webkit2gtk-4.0', 'webkitgtk-6.0']) {
      const path = `/usr/lib/${triplet}/${api}/MiniBrowser`;
      if (existsSync(path)) return path;
    }
  }
  throw new Error('no MiniBrowser of WebKitGTK found (script/web installs webkit2gtk-driver)');
}

function freePort() {
  return new Promise((done, fail) => {
    const probe = createServer();
    probe.on('error', fail);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => done(port));
    });
  });
}

// A driver of its own for one session on the X display `env` names.
async function startWebDriver(env) {
  const driverPath = needProgram(process.env.VELSIDRA_WEBKIT_DRIVER || '/usr/bin/WebKitWebDriver', 'WebKitWebDriver');
  // The port is free when picked and taken by the driver a moment later; if
  // another takes it in between, the driver fails to start and says so.
  const port = await freePort();
  const driver = start(driverPath, [`--port=${port}`, '--host=127.0.0.1'], { env });
  const base = `http://127.0.0.1:${port}`;
  async function call(method, path, body) {
    const response = await fetch(base + path, {
      method,
      headers: { 'content-type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (answer.value?.error) {
      throw new Error(`WebKitWebDriver ${method} ${path}: ${answer.value.error}: ${answer.value.message}`);
    }
    return answer.value;
  }
  const deadline = Date.now() + 10000;
  for (;;) {
    if (driver.exitCode !== null) {
      throw new Error(`WebKitWebDriver ended at start: ${driver.lastWords()}`);
    }
    try {
      if ((await call('GET', '/status')).ready) break;
    } catch {
      // Not listening yet.
    }
    if (Date.now() > deadline) {
      await stop(driver);
      throw new Error('WebKitWebDriver did not answer within 10 s');
    }
    await new Promise((done) => setTimeout(done, 50));
  }
  return { call, stop: () => stop(driver) };
}

// WebKit's "browser": each page a MiniBrowser full screen on an X server of
// its own the size of the viewport (its window cannot be made narrower than
// 447 px otherwise, and full screen it has no toolbar), with openbox and a
// driver of its own, all ended when the page is closed.
function webkitBrowser() {
  const binary = miniBrowser();
  const pages = new Set();
  let version = '';
  return {
    version: async () => `MiniBrowser/${version}`,
    async newPage({ width = 1024, height = 768 } = {}, extraArgs = []) {
      const x = await startX(true, `${width}x${height}`);
      let driver = null;
      let session;
      try {
        driver = await startWebDriver(x.env);
        session = await driver.call('POST', '/session', {
          capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': {
            binary, args: ['--automation', '--full-screen', ...extraArgs] } } },
        });
      } catch (error) {
        await driver?.stop();
        await x.stop();
        throw error;
      }
      version = session.capabilities.browserVersion;
      const page = webkitPage((method, path, body) => driver.call(method, `/session/${session.sessionId}${path}`, body));
      pages.add(page);
      page.closed = async () => {
        pages.delete(page);
        await driver.stop();
        await x.stop();
      };
      await page.goto('data:text/html,');
      await page.setViewport({ width, height });
      return page;
    },
    async close() {
      for (const page of [...pages]) {
        await page.close().catch(() => {});
      }
    },
  };
}

// WebDriver's names for the keys puppeteer names by words.
const webDriverKeys = {
  Backspace: '\uE003', Tab: '\uE004', Enter: '\uE007', Shift: '\uE008', Control: '\uE009', Alt: '\uE00A',
  Escape: '\uE00C', Space: ' ', PageUp: '\uE00E', PageDown: '\uE00F', End: '\uE010', Home: '\uE011',
  ArrowLeft: '\uE012', ArrowUp: '\uE013', ArrowRight: '\uE014', ArrowDown: '\uE015', Delete: '\uE017',
  Meta: '\uE03D', F5: '\uE035', F11: '\uE03B', F12: '\uE03C',
};
function webDriverKey(key) {
  if (webDriverKeys[key]) return webDriverKeys[key];
  const letter = /^Key([A-Z])$/.exec(key);
  if (letter) return letter[1].toLowerCase();
  if ([...key].length === 1) return key;
  throw new Error(`no WebDriver key for '${key}'`);
}

// A script for WebDriver's execute/async: runs `expression` (which may use
// `args`) and hands back its value, awaited, or the error it threw.
function asyncScript(expression) {
  return `const done = arguments[arguments.length - 1];
const args = Array.prototype.slice.call(arguments, 0, -1);
Promise.resolve().then(() => ${expression}).then(
  (v) => done({ value: v === undefined ? null : v }),
  (e) => done({ error: String((e && e.stack) || e) }));`;
}

function webkitPage(call) {
  let mouseAt = { x: 0, y: 0 };
  const evaluateExpression = async (expression, args) => {
    const result = await call('POST', '/execute/async', { script: asyncScript(expression), args });
    if (result?.error !== undefined) throw new Error(`in the page: ${result.error}`);
    return result?.value;
  };
  const evaluate = (fn, ...args) => (typeof fn === 'string'
    ? evaluateExpression(`(0, eval)(${JSON.stringify(fn)})`, [])
    : evaluateExpression(`(${fn}).apply(null, args)`, args));
  const keys = (actions) => call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  const pointer = (actions) => call('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }],
  });
  const page = {
    evaluate,
    $eval: (selector, fn, ...args) => evaluateExpression(
      `(() => { const e = document.querySelector(${JSON.stringify(selector)});
                if (!e) throw new Error('no element matches ' + ${JSON.stringify(JSON.stringify(selector))});
                return (${fn}).apply(null, [e, ...args]); })()`, args),
    async waitForFunction(fn, options = {}, ...args) {
      const deadline = Date.now() + (options.timeout ?? 30000);
      for (;;) {
        if (await evaluate(fn, ...args)) return;
        if (Date.now() > deadline) throw new Error(`waiting for ${fn} timed out after ${options.timeout ?? 30000} ms`);
        await new Promise((done) => setTimeout(done, 50));
      }
    },
    goto: (url) => call('POST', '/url', { url }),
    reload: () => call('POST', '/refresh', {}),
    // The viewport is the screen's size, set when the page was made: this
    // only waits for the window to fill it.
    async setViewport({ width, height }) {
      const deadline = Date.now() + 5000;
      for (;;) {
        const [innerW, innerH] = await evaluate(() => [innerWidth, innerHeight]);
        if (innerW === width && innerH === height) return;
        if (Date.now() > deadline) {
          throw new Error(`the window's inside is ${innerW} x ${innerH}, not the ${width} x ${height} asked for`);
        }
        await new Promise((done) => setTimeout(done, 50));
      }
    },
    keyboard: {
      down: (key) => keys([{ type: 'keyDown', value: webDriverKey(key) }]),
      up: (key) => keys([{ type: 'keyUp', value: webDriverKey(key) }]),
      press: (key) => keys([{ type: 'keyDown', value: webDriverKey(key) }, { type: 'keyUp', value: webDriverKey(key) }]),
    },
    mouse: {
      async move(x, y, { steps = 1 } = {}) {
        const from = mouseAt;
        const moves = [];
        for (let i = 1; i <= steps; ++i) {
          moves.push({ type: 'pointerMove', origin: 'viewport', duration: 0,
                       x: Math.round(from.x + ((x - from.x) * i) / steps),
                       y: Math.round(from.y + ((y - from.y) * i) / steps) });
        }
        await pointer(moves);
        mouseAt = { x, y };
      },
      down: () => pointer([{ type: 'pointerDown', button: 0 }]),
      up: () => pointer([{ type: 'pointerUp', button: 0 }]),
    },
    // The window's screenshot, cropped to `clip` in the page itself: an
    // element screenshot came out shifted, the window's is exact.
    async screenshot({ clip } = {}) {
      const png = await call('GET', '/screenshot');
      if (!clip) return Buffer.from(png, 'base64');
      const cropped = await evaluate(async (base64, c) => {
        const bytes = Uint8Array.from(atob(base64), (ch) => ch.charCodeAt(0));
        const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }),
                                               { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
        const canvas = new OffscreenCanvas(c.width, c.height);
        // The canvas is drawn at whole pixels: a box at y = 104.75 starts at
        // the window's row 105.
        canvas.getContext('2d').drawImage(bitmap, Math.round(c.x - window.scrollX), Math.round(c.y - window.scrollY),
                                          c.width, c.height, 0, 0, c.width, c.height);
        const blob = await canvas.convertToBlob({ type: 'image/png' });
        const data = new Uint8Array(await blob.arrayBuffer());
        let binary = '';
        for (let i = 0; i < data.length; i += 0x8000) {
          binary += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
        }
        return btoa(binary);
      }, png, clip);
      return Buffer.from(cropped, 'base64');
    },
    evaluateOnNewDocument() {
      throw new Error(lacking(['initScript']));
    },
    on() {
      // Nothing is reported (the abilities say so); the tests that need it
      // are skipped by name.
    },
    async close() {
      try {
        await call('DELETE', '');
      } finally {
        await page.closed?.();
      }
    },
  };
  return page;
}
