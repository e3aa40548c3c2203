// Pictures for the page's tests: PNG read and write (8-bit RGB or RGBA,
// not interlaced: what Chromium's screenshots and tests/reference/ hold), and
// the reference rule of tests/reference_test.cpp, ported line for line so
// that the page is held to exactly what the desktop window is held to.
import { readFileSync, writeFileSync } from 'node:fs';
import { deflateSync, inflateSync } from 'node:zlib';

// A picture is { width, height, rgb }, rgb a Uint8Array of 3 bytes a pixel,
// rows from the top.
export function at(picture, x, y) {
  const i = 3 * (y * picture.width + x);
  return picture.rgb.subarray(i, i + 3);
}

export function decodePng(bytes) {
  if (bytes.readUInt32BE(0) !== 0x89504e47) {
    throw new Error('not a PNG');
  }
  let offset = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('latin1', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const depth = body[8];
      const colourType = body[9];
      if (depth !== 8 || (colourType !== 2 && colourType !== 6) || body[12] !== 0) {
        throw new Error(`unsupported PNG: depth ${depth}, colour type ${colourType}`);
      }
      channels = colourType === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      data.push(body);
    } else if (type === 'IEND') {
      break;
    }
    offset += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rows = new Uint8Array(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? rows[y * stride + i - channels] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + i] : 0;
      const c = y > 0 && i >= channels ? rows[(y - 1) * stride + i - channels] : 0;
      let predictor = 0;
      if (filter === 1) predictor = a;
      else if (filter === 2) predictor = b;
      else if (filter === 3) predictor = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      } else if (filter !== 0) throw new Error(`bad PNG filter ${filter}`);
      rows[y * stride + i] = (line[i] + predictor) & 0xff;
    }
  }
  const rgb = new Uint8Array(width * height * 3);
  for (let p = 0; p < width * height; ++p) {
    rgb.set(rows.subarray(p * channels, p * channels + 3), p * 3);
  }
  return { width, height, rgb };
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, body) {
  const out = Buffer.alloc(12 + body.length);
  out.writeUInt32BE(body.length, 0);
  out.write(type, 4, 'latin1');
  body.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + body.length)), 8 + body.length);
  return out;
}

export function encodePng(picture) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(picture.width, 0);
  header.writeUInt32BE(picture.height, 4);
  header[8] = 8;
  header[9] = 2;
  const stride = picture.width * 3;
  const raw = Buffer.alloc((stride + 1) * picture.height);
  for (let y = 0; y < picture.height; ++y) {
    Buffer.from(picture.rgb.buffer, picture.rgb.byteOffset + y * stride, stride).copy(raw, y * (stride + 1) + 1);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

export const readPicture = (path) => decodePng(readFileSync(path));
export const writePicture = (path, picture) => writeFileSync(path, encodePng(picture));

// The rule, as in tests/reference_test.cpp: inside faces each channel may be
// off by a level or two; near an edge a pixel's colour hangs on its
// coverage, so there a few pixels may differ by any amount, but no more
// than one in a thousand of the picture.
export const channelTolerance = 3;
export const edgeContrast = 48;
export const pixelsPerEdgeDifference = 1000;

function distance(a, b) {
  let most = 0;
  for (let c = 0; c < 3; ++c) most = Math.max(most, Math.abs(a[c] - b[c]));
  return most;
}

function nearEdge(picture, x, y) {
  for (let dy = -1; dy <= 1; ++dy) {
    for (let dx = -1; dx <= 1; ++dx) {
      const nx = x + dx;
      const ny = y + dy;
      if (nx >= 0 && ny >= 0 && nx < picture.width && ny < picture.height &&
          distance(at(picture, x, y), at(picture, nx, ny)) > edgeContrast) {
        return true;
      }
    }
  }
  return false;
}

// SwiftShader draws lines a little differently from Mesa: at the start about
// 200 line pixels of the page's wireframe differ from the desktop's (none
// inside a face), against the rule's 129. So the wireframe is held to its
// own reference, made from the page, under the rule; and to the desktop's
// with one edge pixel in 400 allowed (324 at 360 x 360), still far below
// the 900 and more that a copy moved by one pixel makes.
export const wireframeAllowance = 400;

// { sameSize, faceDifferences, edgeDifferences, edgeBudget, diff, matches,
// summary }; diff is the reference dimmed, with pixels that differ inside
// faces in red and near edges in yellow.
export function compare(reference, fresh, { pixelsPerEdge = pixelsPerEdgeDifference } = {}) {
  const result = { sameSize: reference.width === fresh.width && reference.height === fresh.height,
                   faceDifferences: 0, edgeDifferences: 0, edgeBudget: 0, diff: null };
  if (result.sameSize) {
    result.edgeBudget = Math.floor((reference.width * reference.height) / pixelsPerEdge);
    result.diff = { width: reference.width, height: reference.height,
                    rgb: reference.rgb.map((byte) => Math.floor(byte / 4)) };
    for (let y = 0; y < reference.height; ++y) {
      for (let x = 0; x < reference.width; ++x) {
        if (distance(at(reference, x, y), at(fresh, x, y)) <= channelTolerance) continue;
        const edge = nearEdge(reference, x, y) || nearEdge(fresh, x, y);
        if (edge) ++result.edgeDifferences;
        else ++result.faceDifferences;
        result.diff.rgb.set([255, edge ? 255 : 0, 0], 3 * (y * reference.width + x));
      }
    }
  }
  result.matches = result.sameSize && result.faceDifferences === 0 &&
                   result.edgeDifferences <= result.edgeBudget;
  result.summary = !result.sameSize
    ? `sizes differ: reference ${reference.width}x${reference.height}, fresh ${fresh.width}x${fresh.height}`
    : `${result.faceDifferences} pixels differ inside faces (0 allowed), ` +
      `${result.edgeDifferences} near edges (${result.edgeBudget} allowed)`;
  return result;
}

// The right half moved by (dx, dy) pixels, black where it left: the copy
// moved that the rule must not let through.
export function withRightHalfMoved(picture, dx, dy) {
  const moved = { width: picture.width, height: picture.height, rgb: Uint8Array.from(picture.rgb) };
  const half = Math.floor(picture.width / 2);
  for (let y = 0; y < picture.height; ++y) {
    for (let x = half; x < picture.width; ++x) {
      const sx = x - dx;
      const sy = y - dy;
      const inside = sx >= half && sx < picture.width && sy >= 0 && sy < picture.height;
      moved.rgb.set(inside ? at(picture, sx, sy) : [0, 0, 0], 3 * (y * picture.width + x));
    }
  }
  return moved;
}
