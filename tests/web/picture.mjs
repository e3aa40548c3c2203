// The page's pictures judged as the desktop's are: every screenshot (the
// PNG Chromium makes) goes to a file, and velsidra-compare, the native
// harness program the web build is given in VELSIDRA_COMPARE, judges it by
// the reference rule or byte for byte. Nothing here reads a pixel.
import { spawnSync } from 'node:child_process';
import { accessSync, constants, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const command = process.env.VELSIDRA_COMPARE;
try {
  accessSync(command ?? '', constants.X_OK);
} catch {
  console.error(`VELSIDRA_COMPARE ${command ? `(${command}) names no program` : 'is not set'}: ` +
                'build velsidra-compare natively (the dev or tools build) and configure the web build ' +
                'with -DVELSIDRA_COMPARE=PATH; script/web --build passes the one it finds in build/tools or build/dev');
  process.exit(1);
}

// Runs the command; returns { matches, line } for a verdict and throws on
// anything else (a picture that could not be read, a diff not written).
export function comparePng(referencePath, freshPath, { mode = 'rule', diff } = {}) {
  const args = [];
  if (mode !== 'rule') {
    args.push(`--${mode}`);
  }
  if (diff) {
    args.push('--diff', diff);
  }
  const run = spawnSync(command, [...args, '--', referencePath, freshPath], { encoding: 'utf8' });
  if (run.status !== 0 && run.status !== 1) {
    throw new Error(`${command} ${args.join(' ')} ${referencePath} ${freshPath}: ` +
                    `${run.error ?? (run.stderr.trim() || `status ${run.status}, signal ${run.signal}`)}`);
  }
  return { matches: run.status === 0, line: run.stdout.trim() };
}

let scratch = null;
let scratchFiles = 0;
// A file of its own for a PNG that is only compared, in a folder removed
// when the process ends.
function scratchFile(png) {
  if (!scratch) {
    scratch = mkdtempSync(join(tmpdir(), 'velsidra-web-pictures-'));
    process.on('exit', () => rmSync(scratch, { recursive: true, force: true }));
  }
  const path = join(scratch, `${++scratchFiles}.png`);
  writeFileSync(path, png);
  return path;
}

// Two screenshots show the same pixels: the same bytes, or else the same
// pixels to velsidra-compare.
export function samePixels(a, b) {
  return Buffer.from(a).equals(Buffer.from(b)) ||
         comparePng(scratchFile(a), scratchFile(b), { mode: 'exact' }).matches;
}

// Holds a screenshot to a reference PNG; null when it matches, else what
// differs, with the fresh picture and its diff (when the sizes agree) kept
// in freshDir as NAME.png and NAME-diff.png.
export function checkAgainstReference(referencePath, png, name, freshDir, mode = 'rule') {
  mkdirSync(freshDir, { recursive: true });
  const freshPath = join(freshDir, `${name}.png`);
  const diffPath = join(freshDir, `${name}-diff.png`);
  rmSync(diffPath, { force: true });
  writeFileSync(freshPath, png);
  const { matches, line } = comparePng(referencePath, freshPath, { mode, diff: diffPath });
  if (matches) {
    rmSync(freshPath);
    return null;
  }
  const diff = line.includes('diff image') ? diffPath : '(none: the sizes differ)';
  return `${name} against ${referencePath}: ${line}\n  fresh image: ${freshPath}\n  diff image:  ${diff}`;
}
