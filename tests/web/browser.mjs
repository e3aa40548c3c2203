// Headless Chromium (Debian's) on the page, for the page's tests and
// benchmark: one browser per process, the build folder served on 127.0.0.1
// on a port picked for the run.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { serve } from '../../web/serve.mjs';
import { compare, decodePng, readPicture, writePicture } from './picture.mjs';

let puppeteer;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch {
  console.error('puppeteer-core is not installed: run `npm ci` in the source folder');
  process.exit(1);
}

export const helpText =
  'Arrow keys control viewpoint.\n' +
  'Press "w" to toggle wireframe mode.\n' +
  'Press "R" or "r" to increase or decrease rate of movement (respectively).\n';

export const endText = 'The viewer has ended (exit status 1). Reload the page to start it again.';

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

// A page that notes every console error and uncaught exception.
export async function newPage(browser, viewport) {
  const page = await browser.newPage();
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

// What the canvas shows on screen, as the user sees it.
export async function canvasPicture(page) {
  const box = await page.$eval('#canvas', (canvas) => {
    window.scrollTo(0, 0);
    const r = canvas.getBoundingClientRect();
    return { x: r.x + window.scrollX, y: r.y + window.scrollY, width: r.width, height: r.height };
  });
  const png = await page.screenshot({ clip: box, captureBeyondViewport: false });
  return decodePng(Buffer.from(png));
}

export function samePixels(a, b) {
  return a.width === b.width && a.height === b.height && Buffer.compare(Buffer.from(a.rgb), Buffer.from(b.rgb)) === 0;
}

// Holds a fresh picture to its reference under the rule; on a mismatch
// writes the picture and the diff into freshDir and names both.
export function checkAgainstReference(referencePath, fresh, name, freshDir) {
  const result = compare(readPicture(referencePath), fresh);
  if (result.matches) {
    return null;
  }
  mkdirSync(freshDir, { recursive: true });
  const freshPath = join(freshDir, `${name}.png`);
  writePicture(freshPath, fresh);
  let diffPath = '(none: sizes differ)';
  if (result.diff) {
    diffPath = join(freshDir, `${name}-diff.png`);
    writePicture(diffPath, result.diff);
  }
  return `${name}: ${result.summary}\n  fresh image: ${freshPath}\n  diff image:  ${diffPath}`;
}
