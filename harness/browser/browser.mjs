// The page in a real browser, for the page's tests and benchmark, in one of
// three engines (VELSIDRA_ENGINE, chromium unless set):
//
//   chromium  Debian's headless Chromium, driven by puppeteer-core
//   firefox   Debian's Firefox ESR, driven by puppeteer-core over WebDriver
//             BiDi, under a private Xvfb (its WebGL needs an X display even
//             headless)
//   webkit    WebKitGTK's MiniBrowser through Debian's WebKitWebDriver,
//             driven by selenium-webdriver on 127.0.0.1, each page full
//             screen on a private Xvfb of the viewport's size, with openbox
//             (without a window manager the window is never made full
//             screen, and never has the focus: document.hasFocus() stays
//             false and no focus outline shows)
//
// One browser per process; a build folder served on 127.0.0.1 on a port
// picked for the run; pages that note every error the engine reports; the
// viewer's keys pressed; and what the canvas shows taken as a PNG. The tests
// call the same functions whatever the engine; what an engine cannot do is
// in the table `abilities`, and a test that needs it is skipped with the
// reason, by name.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import test from 'node:test';
import { fileURLToPath } from 'node:url';
import { loopback, serve } from '../../web/serve.mjs';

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
  // A new device pixel ratio for a page already open.
  scaleChange: {
    chromium: true,
    firefox: true,
    webkit: 'the scale is GTK\'s for the page\'s X screen, set when the page is made',
  },
  // Console errors and uncaught exceptions of a page opened from disk.
  fileConsole: {
    chromium: true,
    firefox: true,
    webkit: 'a page opened from disk cannot be served with the script that reports its problems put first',
  },
  // A resizable box's grip drawn in its corner.
  resizeGrip: {
    chromium: true,
    firefox: true,
    webkit: 'WebKitGTK draws no grip in a resizable box\'s corner here (a drag there resizes it all the same)',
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
  // and Edge's on Windows), when asked for.
  classicScrollbars: {
    chromium: true,
    firefox: true,
    webkit: 'WebKitGTK\'s scrollbars here are overlay ones, which take no room',
  },
  // Scrollbars that take no room (a phone's, macOS's), when asked for.
  overlayScrollbars: {
    chromium: true,
    firefox: 'desktop Firefox\'s scrollbars always take room',
    webkit: true,
  },
  // Telling the page when only the device pixel ratio changes.
  scaleAloneChange: {
    chromium: 'Chromium\'s emulation gives the page no event when only the scale changes',
    firefox: true,
    webkit: 'the scale is GTK\'s for the page\'s X screen, set when the page is made',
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

// velsidra-desktop, a native build's (tools/desktop): VELSIDRA_DESKTOP, as
// the web build gives its tests, else build/dev's or build/tools'.
function desktopProgram() {
  const given = process.env.VELSIDRA_DESKTOP;
  if (given) return needProgram(given, 'velsidra-desktop');
  for (const build of ['dev', 'tools']) {
    const path = fileURLToPath(new URL(`../../build/${build}/velsidra-desktop`, import.meta.url));
    if (existsSync(path)) return path;
  }
  throw new Error('no velsidra-desktop in build/dev or build/tools, nor in VELSIDRA_DESKTOP: a native build ' +
                  'makes it (cmake --build --preset dev)');
}

// A private X server, with openbox on asking, started by velsidra-desktop,
// which waits for each to be ready as the C++ harness does (Xvfb picks its
// own display number, so runs in parallel never meet) and then names the
// display. Returns { display, env (this process's, on that display),
// stop() }.
export async function startDesktop({ windowManager = false, size = '1280x1024' } = {}) {
  const args = ['--screen', size, ...(windowManager ? ['--window-manager'] : [])];
  const desktop = spawn(desktopProgram(), args, { stdio: ['pipe', 'pipe', 'pipe'] });
  let said = '';
  desktop.stderr.on('data', (d) => { said += d; });
  const ended = new Promise((done) => desktop.on('exit', done));
  const display = await new Promise((done, fail) => {
    let text = '';
    desktop.stdout.on('data', (d) => {
      text += d;
      if (text.includes('\n')) done(text.trim());
    });
    desktop.on('error', (e) => fail(new Error(`cannot start velsidra-desktop: ${e.message}`)));
    ended.then(() => fail(new Error(`velsidra-desktop ended before it was ready: ${said.trim()}`)));
  });
  const env = { ...process.env, DISPLAY: display };
  delete env.WAYLAND_DISPLAY;
  return {
    display,
    env,
    // Its input ended, it ends what it started and then itself; so it does
    // when this process goes, however it goes.
    async stop() {
      desktop.stdin.end();
      await ended;
    },
  };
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
    const opened = await openEngine(webDir);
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

async function openEngine(webDir) {
  if (engine === 'chromium') {
    const puppeteer = await puppeteerModule();
    const browser = await puppeteer.launch({
      executablePath: needProgram(process.env.VELSIDRA_CHROMIUM || '/usr/bin/chromium', 'Chromium'),
      headless: true,
      args: chromiumArgs(),
      // newPage hides the scrollbars itself, page by page, so that a page can
      // also have them.
      ignoreDefaultArgs: ['--hide-scrollbars'],
    });
    return { browser, close: () => browser.close() };
  }
  if (engine === 'firefox') {
    const puppeteer = await puppeteerModule();
    const executablePath = needProgram(process.env.VELSIDRA_FIREFOX || '/usr/bin/firefox-esr', 'Firefox ESR');
    const x = await startDesktop();
    try {
      const browser = await puppeteer.launch({ browser: 'firefox', executablePath, headless: true, env: x.env });
      return { browser, async close() { await browser.close(); await x.stop(); } };
    } catch (error) {
      await x.stop();
      throw error;
    }
  }
  const browser = await webkitBrowser(webDir);
  return { browser, close: () => browser.close() };
}

// A page that notes every console error and uncaught exception the engine
// reports; `viewport` as puppeteer's (width, height, deviceScaleFactor,
// hasTouch, isMobile), with `classicScrollbars: true` for classic scrollbars,
// which take room from the page as in desktop Chrome on Windows or desktop
// Firefox; without, they take none, as on phones and in macOS. Each part
// the engine cannot set is left out (the abilities say which; see
// viewportLeftOut and classicScrollbarsIn).
export async function newPage(browser, { classicScrollbars = false, ...viewport }) {
  if (engine === 'webkit') {
    const page = await browser.newPage(viewport);
    return { page, problems: page.problems };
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
    const page = await browser.newPage(viewport, ['--enable-webgl=false']);
    return { page, problems: page.problems };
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

// Whether the page gets classic scrollbars, which take room, for a
// `viewport` of newPage's: where the engine cannot choose, what it has.
export function classicScrollbarsIn(viewport) {
  if (viewport.classicScrollbars) {
    return !lacking(['classicScrollbars']);
  }
  return !!lacking(['overlayScrollbars']);
}

// What of `viewport` this engine leaves out or gives otherwise, in words,
// or '' when nothing.
export function viewportLeftOut(viewport) {
  const out = [];
  if (classicScrollbarsIn(viewport) !== !!viewport.classicScrollbars) {
    out.push(`${viewport.classicScrollbars ? 'classic' : 'overlay'} scrollbars ` +
             `(${lacking([viewport.classicScrollbars ? 'classicScrollbars' : 'overlayScrollbars'])})`);
  }
  if ((viewport.hasTouch || viewport.isMobile) && lacking(['touch'])) out.push(`touch (${lacking(['touch'])})`);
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
// found in the accessibility tree, elsewhere by its aria-label, or where it
// has none its text, less what is hidden from assistive technology.
export async function clickButton(page, label) {
  if (engine === 'chromium') {
    await page.click(`aria/${label}[role="button"]`);
    return;
  }
  const at = await page.evaluate((name) => {
    const button = [...document.querySelectorAll('button')]
      .find((b) => {
        const copy = b.cloneNode(true);
        copy.querySelectorAll('[aria-hidden="true"]').forEach((e) => e.remove());
        return (b.getAttribute('aria-label') ?? copy.textContent.trim()) === name;
      });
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
  await viewerStarted(page);
}

// Waits for the viewer's first frame in the page loaded now (by whatever
// loaded it).
export async function viewerStarted(page) {
  await page.waitForFunction(() => document.getElementById('help')?.textContent.length > 0 &&
                             document.getElementById('help').textContent.split('\n').length >= 4,
                             { timeout: 20000 });
  await settle(page);
}

// What the canvas shows on screen, as the user sees it: the engine's PNG of
// it, as a Buffer. Outside Chromium, the window's shot cropped to it: a
// clipped shot in Firefox at scale 2 or 3 is off by a row where the canvas
// stands at a fraction of a pixel (a row of the frame comes in), and
// WebKit's element shot came out shifted.
export async function canvasPng(page) {
  const box = await page.$eval('#canvas', (canvas) => {
    window.scrollTo(0, 0);
    const r = canvas.getBoundingClientRect();
    return { x: r.x + window.scrollX, y: r.y + window.scrollY, width: r.width, height: r.height };
  });
  if (engine === 'chromium') {
    return Buffer.from(await page.screenshot({ clip: box, captureBeyondViewport: false }));
  }
  return engine === 'firefox' ? cropInPage(page, Buffer.from(await page.screenshot()), box) : page.screenshot({ clip: box });
}

// What the scripts below use in the page: a PNG, as base64, decoded by the
// browser itself with no colour conversion, and bytes as base64 (shots and
// pixels cross every engine's protocol as base64 text).
const inPage = `{
  async bitmap(base64) {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    return createImageBitmap(new Blob([bytes], { type: 'image/png' }),
                             { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  },
  base64(bytes) {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  },
}`;

// `fn(inPage, ...args)` run in `page`; `args` as JSON.
function evaluateWithHelpers(page, fn, ...args) {
  return page.evaluate(`(${fn})(${inPage}, ...${JSON.stringify(args)})`);
}

// The part `clip` (CSS pixels, in the page) of a shot of the window, cut in
// the page itself at the screen's pixels: the canvas is drawn from the
// whole pixel nearest its place (a box at y = 126.8 at scale 3 starts at
// row 380).
async function cropInPage(page, png, clip) {
  const cropped = await evaluateWithHelpers(page, async (helpers, base64, c) => {
    const bitmap = await helpers.bitmap(base64);
    const scale = devicePixelRatio;
    const [x, y] = [Math.round((c.x - window.scrollX) * scale), Math.round((c.y - window.scrollY) * scale)];
    const [width, height] = [Math.round(c.width * scale), Math.round(c.height * scale)];
    if (x < 0 || y < 0 || x + width > bitmap.width || y + height > bitmap.height) {
      throw new Error(`the part ${width} x ${height} at ${x}, ${y} is not all in the window's ${bitmap.width} x ` +
                      `${bitmap.height} shot`);
    }
    const canvas = new OffscreenCanvas(width, height);
    canvas.getContext('2d').drawImage(bitmap, x, y, width, height, 0, 0, width, height);
    const blob = await canvas.convertToBlob({ type: 'image/png' });
    return helpers.base64(new Uint8Array(await blob.arrayBuffer()));
  }, png.toString('base64'), clip);
  return Buffer.from(cropped, 'base64');
}

// The pixels of a PNG, decoded by the browser itself in `page` (off screen,
// touching neither its document nor its focus), with no colour conversion:
// { width, height, rgba }, rgba a Buffer of 4 bytes a pixel, rows from the
// top.
export async function pngPixels(page, png) {
  const { width, height, rgba } = await evaluateWithHelpers(page, async (helpers, base64) => {
    const bitmap = await helpers.bitmap(base64);
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    return { width: bitmap.width, height: bitmap.height, rgba: helpers.base64(data) };
  }, Buffer.from(png).toString('base64'));
  return { width, height, rgba: Buffer.from(rgba, 'base64') };
}

// ---------------------------------------------------------------------------
// WebKit: the Selenium bindings to WebKitWebDriver, and a page with the part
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

async function seleniumModules() {
  try {
    return {
      selenium: await import('selenium-webdriver'),
      http: await import('selenium-webdriver/http/index.js'),
      remote: await import('selenium-webdriver/remote/index.js'),
      ports: await import('selenium-webdriver/net/portprober.js'),
    };
  } catch {
    console.error('selenium-webdriver is not installed: run `npm ci` in the source folder');
    process.exit(1);
  }
}

// WebKit's "browser": each page a MiniBrowser full screen on an X server of
// its own the size of the viewport times the scale (its window cannot be
// made narrower than 447 px otherwise, and full screen it has no toolbar),
// GTK scaling it by GDK_SCALE, with openbox and a driver of its own, all
// ended when the page is closed.
async function webkitBrowser(webDir) {
  const binary = miniBrowser();
  const driverPath = needProgram(process.env.VELSIDRA_WEBKIT_DRIVER || '/usr/bin/WebKitWebDriver', 'WebKitWebDriver');
  const modules = await seleniumModules();
  const pages = new Set();
  let version = '';
  return {
    version: async () => `MiniBrowser/${version}`,
    async newPage({ width = 1024, height = 768, deviceScaleFactor = 1 } = {}, extraArgs = []) {
      const scale = deviceScaleFactor;
      if (!Number.isInteger(scale) || scale < 1) {
        throw new Error(`WebKit's pages take a whole scale (GTK's GDK_SCALE), not ${scale}`);
      }
      const x = await startDesktop({ windowManager: true, size: `${width * scale}x${height * scale}` });
      const { selenium, http, remote, ports } = modules;
      // The port is free when picked and taken by the driver a moment later;
      // if another takes it in between, the driver fails to start.
      const port = await ports.findFreePort();
      const service = new remote.DriverService(driverPath, {
        loopback: true,
        port,
        args: [`--port=${port}`, `--host=${loopback}`],
        env: { ...x.env, GDK_SCALE: String(scale), GDK_DPI_SCALE: '1' },
        stdio: ['ignore', 'ignore', 'inherit'],
      });
      const ended = async () => {
        await service.kill();
        await x.stop();
      };
      let driver;
      try {
        const url = await service.start(10000);
        driver = selenium.WebDriver.createSession(new http.Executor(new http.HttpClient(url)),
          new selenium.Capabilities({ 'webkitgtk:browserOptions': {
            binary, args: ['--automation', '--full-screen', ...extraArgs] } }), ended);
        version = (await driver.getCapabilities()).get('browserVersion');
      } catch (error) {
        await ended();
        throw error;
      }
      const page = await webkitPage(driver, selenium, webDir);
      pages.add(page);
      page.closed = () => pages.delete(page);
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

// Selenium's names for the keys puppeteer names by words, where they are
// not the same word in capitals.
const seleniumKeyNames = {
  Backspace: 'BACK_SPACE', PageUp: 'PAGE_UP', PageDown: 'PAGE_DOWN', ArrowLeft: 'ARROW_LEFT', ArrowUp: 'ARROW_UP',
  ArrowRight: 'ARROW_RIGHT', ArrowDown: 'ARROW_DOWN',
};
function seleniumKey(Key, key) {
  const named = Key[seleniumKeyNames[key] ?? key.toUpperCase()];
  if (key.length > 1 && named) return named;
  if (key === 'Space') return ' ';
  const code = /^(?:Key|Digit)([A-Z0-9])$/.exec(key);
  if (code) return code[1].toLowerCase();
  if ([...key].length === 1) return key;
  throw new Error(`no WebDriver key for '${key}'`);
}

// Put first in every page WebKit loads from a server: what the page's
// scripts write with console.error or console.assert, and what they throw,
// told to the server that gave the page, synchronously, so that it is known
// before the test's next step.
function reportProblems() {
  const report = (text) => {
    const request = new XMLHttpRequest();
    request.open('POST', '/.velsidra-problem', false);
    request.send(text);
  };
  const text = (values) => values.map((v) => (v instanceof Error ? v.message : String(v))).join(' ');
  const { error, assert } = console;
  console.error = (...values) => {
    report(`console error: ${text(values)}`);
    error.apply(console, values);
  };
  console.assert = (condition, ...values) => {
    if (!condition) report(`console assert: ${text(values)}`);
    assert.call(console, condition, ...values);
  };
  addEventListener('error', (event) => report(`uncaught: ${event.error?.message ?? event.message}`));
  addEventListener('unhandledrejection', (event) => report(`uncaught: ${text([event.reason])}`));
}

// The page's own server (web/serve.mjs), which gives the page last asked
// for with `scripts` put at the top of its head, and notes in `problems`
// what reportProblems tells it. WebKit's WebDriver has no way to run a
// script in a new document before the page's own: this is that way.
async function pageServer(webDir, scripts, problems) {
  let served = null;
  const { server, url } = await serve(webDir, 0, [], async (request, response) => {
    if (request.method === 'POST' && request.url === '/.velsidra-problem') {
      let said = '';
      request.setEncoding('utf8');
      for await (const d of request) said += d;
      problems.push(said);
      response.writeHead(204);
      response.end();
      return true;
    }
    if (!served || new URL(request.url, url).pathname !== served.pathname) return false;
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Content-Length': served.body.length });
    response.end(request.method === 'HEAD' ? undefined : served.body);
    return true;
  });
  return {
    // The address here of the page at `from` (on another server), fetched
    // now with the scripts put in.
    async take(from) {
      const html = await (await fetch(from)).text();
      const head = /<head[^>]*>/i.exec(html);
      if (!head) throw new Error(`${from} has no <head> to put a script in`);
      const at = head.index + head[0].length;
      const { pathname } = new URL(from);
      served = { pathname, body: Buffer.from(`${html.slice(0, at)}${scripts.map((f) => `<script>(${f})();</script>`).join('')}${html.slice(at)}`) };
      return new URL(pathname, url).href;
    },
    close: () => new Promise((done) => server.close(done)),
  };
}

async function webkitPage(driver, { Key, Origin, Button }, webDir) {
  const problems = [];
  const initScripts = [String(reportProblems)];
  const server = await pageServer(webDir, initScripts, problems);
  // WebDriver awaits a promise the script returns.
  const evaluateExpression = (expression, args) => driver.executeScript(
    `const args = Array.prototype.slice.call(arguments); return ${expression};`, ...args);
  const evaluate = (fn, ...args) => (typeof fn === 'string'
    ? evaluateExpression(`(0, eval)(${JSON.stringify(fn)})`, [])
    : evaluateExpression(`(${fn}).apply(null, args)`, args));
  const actions = () => driver.actions({ async: true });
  let mouseAt = { x: 0, y: 0 };
  const page = {
    problems,
    evaluate,
    $eval: (selector, fn, ...args) => evaluateExpression(
      `(() => { const e = document.querySelector(${JSON.stringify(selector)});
                if (!e) throw new Error('no element matches ' + ${JSON.stringify(JSON.stringify(selector))});
                return (${fn}).apply(null, [e, ...args]); })()`, args),
    // While the page loads anew there may be no document to ask.
    waitForFunction: (fn, options = {}, ...args) => driver.wait(() => evaluate(fn, ...args).catch(() => false),
                                                                options.timeout ?? 30000, `waiting for ${fn}`, 50),
    async goto(url) {
      await driver.get(/^https?:/.test(url) ? await server.take(url) : url);
    },
    reload: () => driver.navigate().refresh(),
    // The viewport is the screen's size, set when the page was made: this
    // only waits for the window to fill it.
    async setViewport({ width, height }) {
      const fills = () => evaluate((w, h) => innerWidth === w && innerHeight === h, width, height);
      await driver.wait(fills, 5000, undefined, 50).catch(async () => {
        const [w, h] = await evaluate(() => [innerWidth, innerHeight]);
        throw new Error(`the window's inside is ${w} x ${h}, not the ${width} x ${height} asked for`);
      });
    },
    keyboard: {
      down: (key) => actions().keyDown(seleniumKey(Key, key)).perform(),
      up: (key) => actions().keyUp(seleniumKey(Key, key)).perform(),
      press: (key) => actions().keyDown(seleniumKey(Key, key)).keyUp(seleniumKey(Key, key)).perform(),
    },
    mouse: {
      async move(x, y, { steps = 1 } = {}) {
        const from = mouseAt;
        const moves = actions();
        for (let i = 1; i <= steps; ++i) {
          moves.move({ origin: Origin.VIEWPORT, duration: 0,
                       x: Math.round(from.x + ((x - from.x) * i) / steps),
                       y: Math.round(from.y + ((y - from.y) * i) / steps) });
        }
        await moves.perform();
        mouseAt = { x, y };
      },
      down: () => actions().press(Button.LEFT).perform(),
      up: () => actions().release(Button.LEFT).perform(),
    },
    // The window's screenshot, cropped to `clip` in the page itself: an
    // element screenshot came out shifted, the window's is exact.
    // WebKit's shot can come before the last change is painted (white
    // right after a load, a focus ring missing under load): two animation
    // frames first, by when it has been.
    async screenshot({ clip } = {}) {
      await settle(page);
      const png = Buffer.from(await driver.takeScreenshot(), 'base64');
      return clip ? cropInPage(page, png, clip) : png;
    },
    // A script run in each new document before the page's own (see
    // pageServer).
    evaluateOnNewDocument(fn) {
      initScripts.push(String(fn));
    },
    on() {
      // WebDriver reports no request (the abilities say so; the tests that
      // need it skip that check by name), and problems come by
      // reportProblems instead.
    },
    async close() {
      try {
        await driver.quit();
      } finally {
        await server.close();
        page.closed?.();
      }
    },
  };
  return page;
}
