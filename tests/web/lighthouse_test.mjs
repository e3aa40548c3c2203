// The page as Lighthouse (pinned in package-lock.json) judges it in
// Debian's headless Chromium, as a phone (its default: a mid-range phone,
// a slow network and CPU simulated) and as a desktop: accessibility, best
// practices and SEO at 100, performance at least 90 (a busy machine costs
// a few points). Each run prints its four scores and names the audits it
// could not run against this Chromium.
//
//   node tests/web/lighthouse_test.mjs BUILD_DIR
import assert from 'node:assert/strict';
import test, { after, before } from 'node:test';
import { serve } from '../../web/serve.mjs';

const [webDir] = process.argv.slice(2);

async function load(what, name) {
  try {
    return (await import(name)).default;
  } catch {
    console.error(`${what} is not installed: run \`npm ci\` in the source folder`);
    process.exit(1);
  }
}
const lighthouse = await load('lighthouse', 'lighthouse');
const desktopConfig = await load('lighthouse', 'lighthouse/core/config/desktop-config.js');
const puppeteer = await load('puppeteer-core', 'puppeteer-core');

const runs = [
  { name: 'mobile', config: undefined },
  { name: 'desktop', config: desktopConfig },
];
const least = { accessibility: 1, 'best-practices': 1, seo: 1, performance: 0.9 };

let browser;
let served;
before(async () => {
  served = await serve(webDir);
  // What a headless Chromium needs for WebGL without a GPU; the sandbox
  // cannot start as root, so only then is it left out. Lighthouse drives
  // it through its debugging port.
  const args = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--remote-debugging-port=0'];
  if (process.getuid?.() === 0) args.unshift('--no-sandbox');
  browser = await puppeteer.launch({
    executablePath: process.env.VELSIDRA_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args,
  });
});

after(async () => {
  await browser?.close();
  await new Promise((done) => served?.server.close(done));
});

for (const run of runs) {
  test(`Lighthouse as ${run.name}: accessibility, best practices and SEO 100, performance at least 90`, async (t) => {
    const port = Number(new URL(browser.wsEndpoint()).port);
    const result = await lighthouse(served.url, { port, output: 'json', logLevel: 'error' }, run.config);
    const { lhr } = result;
    assert.equal(lhr.runtimeError, undefined, `Lighthouse could not run: ${JSON.stringify(lhr.runtimeError)}`);
    const scores = Object.fromEntries(Object.entries(lhr.categories).map(([id, c]) => [id, c.score]));
    console.log(`# ${run.name}: Lighthouse ${lhr.lighthouseVersion}, ${lhr.environment.hostUserAgent}: ` +
                Object.entries(scores).map(([id, s]) => `${id} ${s === null ? 'none' : Math.round(s * 100)}`).join(', '));
    // The audits it could not run, by what stopped them.
    const notRun = new Map();
    for (const a of Object.values(lhr.audits).filter((audit) => audit.scoreDisplayMode === 'error')) {
      const why = a.errorMessage.replace(/^.*failed with exception: /, '');
      notRun.set(why, [...(notRun.get(why) ?? []), a.id]);
    }
    for (const [why, ids] of notRun) t.diagnostic(`audits that could not run here: ${ids.join(', ')} (${why})`);
    if (notRun.size === 0) t.diagnostic('every audit ran');
    for (const warning of lhr.runWarnings) t.diagnostic(`Lighthouse warns: ${warning}`);
    // The audits of a category that cost it points, by name.
    const lost = (id) => lhr.categories[id].auditRefs.map((ref) => lhr.audits[ref.id])
      .filter((a) => ['binary', 'numeric'].includes(a.scoreDisplayMode) && a.score < 1)
      .map((a) => `${a.id} ${a.score}`);
    for (const [id, want] of Object.entries(least)) {
      assert.ok(scores[id] !== null && scores[id] >= want,
                `${run.name} ${id}: ${scores[id]}, under ${want} (${lost(id).join(', ')})`);
    }
  });
}
