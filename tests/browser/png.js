// PNG files read and compared for the screenshot tests: 8-bit RGB or RGBA, as
// Chromium writes them, decoded with node's own zlib.
'use strict';
const fs = require('fs');
const zlib = require('zlib');

function decode(bytes) {
  if (bytes.subarray(0, 8).toString('latin1') !== '\x89PNG\r\n\x1a\n') throw new Error('not a PNG file');
  let at = 8;
  let header = null;
  const idat = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const kind = bytes.subarray(at + 4, at + 8).toString('latin1');
    const body = bytes.subarray(at + 8, at + 8 + length);
    at += 12 + length;
    if (kind === 'IHDR') {
      header = {width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8],
                colour: body[9], interlace: body[12]};
    } else if (kind === 'IDAT') {
      idat.push(body);
    } else if (kind === 'IEND') {
      break;
    }
  }
  if (!header || header.depth !== 8 || ![2, 6].includes(header.colour) || header.interlace !== 0) {
    throw new Error('unexpected PNG format');
  }
  const channels = header.colour === 2 ? 3 : 4;
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = header.width * channels;
  const rgb = Buffer.alloc(header.width * header.height * 3);
  let previous = Buffer.alloc(stride);
  let from = 0;
  for (let y = 0; y < header.height; ++y) {
    const filter = raw[from];
    const line = Buffer.from(raw.subarray(from + 1, from + 1 + stride));
    from += 1 + stride;
    for (let i = 0; i < stride; ++i) {
      const left = i >= channels ? line[i - channels] : 0;
      const up = previous[i];
      const upLeft = i >= channels ? previous[i - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - upLeft);
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      line[i] = (line[i] + predicted) & 0xff;
    }
    for (let x = 0; x < header.width; ++x) {
      line.copy(rgb, (y * header.width + x) * 3, x * channels, x * channels + 3);
    }
    previous = line;
  }
  return {width: header.width, height: header.height, rgb};
}

function read(path) {
  return decode(fs.readFileSync(path));
}

// The share of pixels that differ, a pixel counting as different when a channel is
// off by more than `level` (font hinting moves edges by a little), and every pixel
// of one image outside the other as different too.
function differenceRatio(a, b, level = 64) {
  const width = Math.max(a.width, b.width), height = Math.max(a.height, b.height);
  let different = 0;
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      if (x >= a.width || x >= b.width || y >= a.height || y >= b.height) {
        ++different;
        continue;
      }
      const i = (y * a.width + x) * 3, k = (y * b.width + x) * 3;
      if (Math.abs(a.rgb[i] - b.rgb[k]) > level || Math.abs(a.rgb[i + 1] - b.rgb[k + 1]) > level ||
          Math.abs(a.rgb[i + 2] - b.rgb[k + 2]) > level) {
        ++different;
      }
    }
  }
  return different / (width * height);
}

module.exports = {decode, read, differenceRatio};
