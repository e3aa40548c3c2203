// The page against the web floor (bench/web-floor.html, which the web build
// puts in BUILD_DIR/bench with the window's size: a WebGL context on the
// same canvas, cleared once) in each of the three engines
// (harness/browser/browser.mjs), each page against the floor in the same
// engine: load to first frame, alternated pair by pair, and what each
// sends gzipped. Each engine is measured in a process of its own, one after
// the other, so that they never share the machine; the last line gives
// the three ratios.
//
//   node bench/web-bench.mjs BUILD_DIR [--quick] [--pairs N] [--json PATH]
//                            [--engine chromium|firefox|webkit]
//
// --engine measures that engine alone.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { serve } from '../web/serve.mjs';
import { shown } from '../harness/shown/shown.mjs';

const engineNames = ['chromium', 'firefox', 'webkit'];
const usage = 'usage: node bench/web-bench.mjs BUILD_DIR [--quick] [--pairs N] [--json PATH] ' +
              '[--engine chromium|firefox|webkit]';
const args = process.argv.slice(2);
if (args.includes('-h') || args.includes('--help')) {
  console.log(usage);
  process.exit(0);
}
// What it repeats of the command line is shown escaped: one line.
const refuse = (what) => {
  console.error(`web-bench: ${shown(what)}\n${usage}`);
  process.exit(2);
};
const given = {};
let webDir;
for (let i = 0; i < args.length; ++i) {
  const name = args[i];
  if (name === '--quick') {
    given.quick = true;
  } else if (name === '--pairs' || name === '--json' || name === '--engine') {
    if (i + 1 >= args.length) {
      refuse(`${name} needs a value`);
    }
    given[name.slice(2)] = args[++i];
  } else if (name.startsWith('-')) {
    refuse(`unknown option '${name}'`);
  } else if (webDir === undefined) {
    webDir = name;
  } else {
    refuse(`unexpected argument '${name}'`);
  }
}
if (webDir === undefined) {
  refuse('no BUILD_DIR given');
}
const quick = given.quick === true;
const pairs = Number(given.pairs ?? (quick ? 1 : 30));
if (!Number.isInteger(pairs) || pairs < 1) {
  refuse(`--pairs takes a whole number from 1 up, not '${given.pairs}'`);
}
if (given.engine !== undefined && !engineNames.includes(given.engine)) {
  refuse(`--engine takes one of ${engineNames.join(', ')}, not '${given.engine}'`);
}
const jsonPath = given.json ?? join(webDir, '..', 'web-bench.json');
const floorDir = join(webDir, 'bench');

if (given.engine === undefined) {
  // Each engine in a process of its own: the harness takes its engine at
  // start. Its figures come back in a file.
  const scratch = mkdtempSync(join(tmpdir(), 'velsidra-web-bench-'));
  const engines = {};
  try {
    for (const engine of engineNames) {
      const json = join(scratch, `${engine}.json`);
      const passed = [...(quick ? ['--quick'] : []), ...(given.pairs ? ['--pairs', given.pairs] : [])];
      const run = spawnSync(process.execPath, [fileURLToPath(import.meta.url), webDir, ...passed, '--engine', engine,
                                               '--json', json],
                            { stdio: ['ignore', 'pipe', 'inherit'], encoding: 'utf8',
                              env: { ...process.env, VELSIDRA_ENGINE: engine } });
      // Its table, without the file it wrote, which goes with the scratch.
      process.stdout.write((run.stdout ?? '').replace(/^web: wrote .*\n/m, ''));
      if (run.status !== 0) {
        console.error(`web-bench: ${engine}: the run ended with ${run.error ?? `status ${run.status}, signal ${run.signal}`}`);
        process.exit(1);
      }
      engines[engine] = JSON.parse(readFileSync(json, 'utf8'));
    }
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
  writeFileSync(jsonPath, JSON.stringify({ date: new Date().toISOString(), quick, pairs, engines }, null, 2) + '\n');
  console.log(`web: load to first frame against the floor in the same engine, median ratio${quick ? ' (quick)' : ''}: ` +
              engineNames.map((e) => `${e} ${engines[e].figures.loadToFirstFrameMs.ratio.median.toFixed(2)}`).join(', '));
  console.log(`web: wrote ${jsonPath}`);
  process.exit(0);
}
process.env.VELSIDRA_ENGINE = given.engine;
const { newPage, startBrowser } = await import('../harness/browser/browser.mjs');

// The first frame ends when the animation-frame callback that made the
// first clear has returned: a microtask queued in it runs just then. Both
// pages draw their first frame that way (GLUT's main loop asks for one).
function watchFirstFrame() {
  const clear = WebGLRenderingContext.prototype.clear;
  window.velsidraFirstFrame = new Promise((done) => {
    WebGLRenderingContext.prototype.clear = function (...rest) {
      const result = clear.apply(this, rest);
      WebGLRenderingContext.prototype.clear = clear;
      queueMicrotask(() => done(performance.now()));
      return result;
    };
  });
}

async function loadToFirstFrame(browser, url) {
  const { page, problems } = await newPage(browser, { width: 640, height: 640 });
  await page.evaluateOnNewDocument(watchFirstFrame);
  await page.goto(url);
  const ms = await page.evaluate(() => window.velsidraFirstFrame);
  // When the last of the page's files had arrived: what is left after it
  // is compiling, starting and drawing.
  const received = await page.evaluate(() => Math.max(
    ...performance.getEntriesByType('resource').map((e) => e.responseEnd),
    performance.getEntriesByType('navigation')[0].responseEnd));
  await page.close();
  if (problems.length > 0) {
    throw new Error(`${url}: ${problems.join('; ')}`);
  }
  return { ms, received };
}

const gzipped = (dir, files) =>
  files.reduce((sum, f) => sum + gzipSync(readFileSync(join(dir, f)), { level: 9 }).length, 0);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const figure = (values) => ({ median: median(values), min: Math.min(...values), max: Math.max(...values), runs: values });
const show = (f, digits) => `${f.median.toFixed(digits)} [${f.min.toFixed(digits)}-${f.max.toFixed(digits)}]`;

const run = await startBrowser(webDir);
const floor = await serve(floorDir, 0, ['web-floor.html']);
const floorUrl = `${floor.url}web-floor.html`;
try {
  if (!quick) {
    // The first load of each also compiles what later loads find cached.
    await loadToFirstFrame(run.browser, run.url);
    await loadToFirstFrame(run.browser, floorUrl);
  }
  const page = [];
  const floorTimes = [];
  const ratios = [];
  const pageReceived = [];
  const floorReceived = [];
  for (let i = 0; i < pairs; ++i) {
    const a = await loadToFirstFrame(run.browser, run.url);
    const b = await loadToFirstFrame(run.browser, floorUrl);
    page.push(a.ms);
    floorTimes.push(b.ms);
    ratios.push(a.ms / b.ms);
    pageReceived.push(a.received);
    floorReceived.push(b.received);
  }
  const sizes = {
    page: gzipped(webDir, ['index.html']),
    floor: gzipped(floorDir, ['web-floor.html']),
  };
  const result = {
    engine: given.engine,
    date: new Date().toISOString(),
    quick,
    pairs,
    browser: await run.browser.version(),
    figures: {
      loadToFirstFrameMs: { page: figure(page), floor: figure(floorTimes), ratio: figure(ratios) },
      lastFileReceivedMs: { page: figure(pageReceived), floor: figure(floorReceived) },
      gzippedBytes: sizes,
    },
  };
  writeFileSync(jsonPath, JSON.stringify(result, null, 2) + '\n');
  const rows = [
    ['figure', 'page', 'floor', 'ratio'],
    ['load to first frame (ms)', show(result.figures.loadToFirstFrameMs.page, 1),
     show(result.figures.loadToFirstFrameMs.floor, 1), show(result.figures.loadToFirstFrameMs.ratio, 2)],
    ['last file received (ms)', show(result.figures.lastFileReceivedMs.page, 1),
     show(result.figures.lastFileReceivedMs.floor, 1), ''],
    ['gzipped size (bytes)', String(sizes.page), String(sizes.floor), (sizes.page / sizes.floor).toFixed(1)],
  ];
  console.log(`web: ${result.browser}, ${pairs} pair${pairs === 1 ? '' : 's'}${quick ? ' (quick: the timings mean nothing)' : ''}`);
  for (const row of rows) {
    console.log(row.map((cell, i) => cell.padEnd(i === 0 ? 32 : 25)).join(''));
  }
  console.log(`web: wrote ${jsonPath}`);
} finally {
  await run.close();
  await new Promise((done) => floor.server.close(done));
}
