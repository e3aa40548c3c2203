// Headless Chromium (Debian's) on the page, for the page's tests and
// benchmark: one browser per process, a build folder served on 127.0.0.1 on
// a port picked for the run, pages that note every error, the viewer's keys
// pressed, and what the canvas shows taken as the PNG Chromium makes of it.
import { serve } from '../../web/serve.mjs';

let puppeteer;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch {
  console.error('puppeteer-core is not installed: run `npm ci` in the source folder');
  process.exit(1);
}

// What a headless Chromium needs for WebGL without a GPU; the sandbox cannot
// start as root, so only then is it left out.
export function chromiumArgs() {
  const args = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader'];
  if (process.getuid && process.getuid() === 0) {
    args.unshift('--no-sandbox');
  }
  return args;
}

export async function startBrowser(webDir) {
  const { server, url } = await serve(webDir);
  const browser = await puppeteer.launch({
    executablePath: process.env.VELSIDRA_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: chromiumArgs(),
    // newPage hides the scrollbars itself, page by page, so that a page can
    // also have them.
    ignoreDefaultArgs: ['--hide-scrollbars'],
  });
  return {
    browser,
    url,
    async close() {
      await browser.close();
      await new Promise((done) => server.close(done));
    },
  };
}

// A page that notes every console error and uncaught exception. The
// viewport is puppeteer's, with `scrollbars: true` for classic scrollbars,
// which take room from the page as in desktop Chrome on Windows or desktop
// Firefox; without, they take none, as on phones and in macOS.
export async function newPage(browser, { scrollbars = false, ...viewport }) {
  const page = await browser.newPage();
  // The setting lasts as long as the session that made it: the page's.
  const session = await page.createCDPSession();
  await session.send('Emulation.setScrollbarsHidden', { hidden: !scrollbars });
  await page.setViewport({ deviceScaleFactor: 1, ...viewport });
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
    await page.keyboard.press(keyNames[key] ?? key);
  }
}

// Every frame GLUT has asked for is drawn by the time the second animation
// frame from now starts: its own request came first.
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

// What the canvas shows on screen, as the user sees it: Chromium's PNG of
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
