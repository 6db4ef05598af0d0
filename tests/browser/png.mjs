// Just enough PNG reading to look at what the kiosk printed: size and, for 8-bit RGB or RGBA
// images without interlacing (what a browser canvas writes), the pixels.
import zlib from "node:zlib";

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const CHANNELS = { 2: 3, 6: 4 }; // colour type -> samples per pixel

function chunks(png) {
  const list = [];
  for (let at = SIGNATURE.length; at < png.length; ) {
    const length = png.readUInt32BE(at);
    list.push({ type: png.toString("latin1", at + 4, at + 8), data: png.subarray(at + 8, at + 8 + length) });
    at += 12 + length;
  }
  return list;
}

export function isPng(bytes) {
  return bytes.length > SIGNATURE.length && bytes.subarray(0, SIGNATURE.length).equals(SIGNATURE);
}

// { width, height, bitDepth, colourType } from the header chunk.
export function pngHeader(png) {
  if (!isPng(png)) throw new Error("not a PNG file");
  const ihdr = chunks(png).find((chunk) => chunk.type === "IHDR").data;
  return { width: ihdr.readUInt32BE(0), height: ihdr.readUInt32BE(4), bitDepth: ihdr[8], colourType: ihdr[9], interlace: ihdr[12] };
}

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Undoes the per-row filters; returns the rows' raw samples.
function unfilter(data, width, height, bpp) {
  const stride = width * bpp;
  const out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y += 1) {
    const filter = data[y * (stride + 1)];
    const row = data.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const at = y * stride;
    for (let x = 0; x < stride; x += 1) {
      const a = x >= bpp ? out[at + x - bpp] : 0;
      const b = y > 0 ? out[at + x - stride] : 0;
      const c = x >= bpp && y > 0 ? out[at + x - stride - bpp] : 0;
      const predictor = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filter];
      if (predictor === undefined) throw new Error(`PNG filter ${filter} unknown`);
      out[at + x] = (row[x] + predictor) & 0xff;
    }
  }
  return out;
}

// { width, height, luma(x, y) } with luma 0 (black) to 255 (white), transparent pixels as white.
export function decodePng(png) {
  const header = pngHeader(png);
  const bpp = CHANNELS[header.colourType];
  if (header.bitDepth !== 8 || !bpp || header.interlace !== 0) throw new Error(`PNG kind not read here: ${JSON.stringify(header)}`);
  const idat = Buffer.concat(chunks(png).filter((chunk) => chunk.type === "IDAT").map((chunk) => chunk.data));
  const samples = unfilter(zlib.inflateSync(idat), header.width, header.height, bpp);
  const luma = (x, y) => {
    const at = (y * header.width + x) * bpp;
    const alpha = bpp === 4 ? samples[at + 3] / 255 : 1;
    const grey = 0.299 * samples[at] + 0.587 * samples[at + 1] + 0.114 * samples[at + 2];
    return Math.round(grey * alpha + 255 * (1 - alpha));
  };
  return { width: header.width, height: header.height, luma };
}
