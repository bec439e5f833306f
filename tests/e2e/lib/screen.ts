// What the X display really shows. WebDriver's screenshot does not answer for
// every page (not for one whose frame holds the web view's PDF viewer), so
// these tests read the screen itself: `xwd` dumps the root window of the
// Xvfb display and the XWD image is read here.
import { execFileSync } from "node:child_process";
import { deflateSync } from "node:zlib";

export interface Screen {
  width: number;
  height: number;
  /** [red, green, blue], 0 to 255. */
  pixel(x: number, y: number): [number, number, number];
}

/** The number of trailing zero bits of a mask, and its width in bits. */
function maskShape(mask: number): { shift: number; max: number } {
  let shift = 0;
  while (shift < 32 && ((mask >>> shift) & 1) === 0) shift++;
  return { shift, max: mask >>> shift };
}

/** Reads an XWD image of a TrueColor display (24 or 32 bits a pixel). */
export function readXwd(data: Buffer): Screen {
  const field = (i: number) => data.readUInt32BE(i * 4);
  const headerSize = field(0);
  const width = field(4);
  const height = field(5);
  const byteOrder = field(7); // 0: least significant byte first
  const bitsPerPixel = field(11);
  const bytesPerLine = field(12);
  const masks = [field(14), field(15), field(16)].map(maskShape);
  const colours = field(19);
  if (bitsPerPixel !== 24 && bitsPerPixel !== 32) {
    throw new Error(`xwd: ${bitsPerPixel} bits a pixel, not 24 or 32`);
  }
  const bytes = bitsPerPixel / 8;
  const start = headerSize + colours * 12;
  return {
    width,
    height,
    pixel(x, y) {
      const at = start + y * bytesPerLine + x * bytes;
      const value = byteOrder === 0 ? data.readUIntLE(at, bytes) : data.readUIntBE(at, bytes);
      return masks.map(({ shift, max }) => Math.round((((value >>> shift) & max) * 255) / max)) as [
        number,
        number,
        number,
      ];
    },
  };
}

/** The whole display named by $DISPLAY, as it is now. */
export function captureScreen(): Screen {
  return readXwd(execFileSync("xwd", ["-root", "-silent"], { maxBuffer: 1 << 28 }));
}

export interface Area {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Shares of an area's pixels that are near white (paper) and dark (ink). */
export function inkAndPaper(screen: Screen, area: Area): { paper: number; ink: number } {
  let paper = 0;
  let ink = 0;
  let count = 0;
  for (let y = Math.max(0, area.y); y < Math.min(screen.height, area.y + area.height); y++) {
    for (let x = Math.max(0, area.x); x < Math.min(screen.width, area.x + area.width); x++) {
      const [r, g, b] = screen.pixel(x, y);
      const light = (r + g + b) / 3;
      if (light > 245) paper++;
      else if (light < 100) ink++;
      count++;
    }
  }
  return count === 0 ? { paper: 0, ink: 0 } : { paper: paper / count, ink: ink / count };
}

/** A PNG file of an area of the screen, for a person to look at. */
export function pngOf(screen: Screen, area: Area): Buffer {
  const crc = (bytes: Buffer) => {
    let c = ~0;
    for (const byte of bytes) {
      c ^= byte;
      for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
    }
    return ~c >>> 0;
  };
  const chunk = (type: string, data: Buffer) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "ascii");
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, sum]);
  };
  const width = Math.min(area.width, screen.width - area.x);
  const height = Math.min(area.height, screen.height - area.y);
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    const row = y * (width * 3 + 1);
    for (let x = 0; x < width; x++) {
      const [r, g, b] = screen.pixel(area.x + x, area.y + y);
      raw[row + 1 + x * 3] = r;
      raw[row + 2 + x * 3] = g;
      raw[row + 3 + x * 3] = b;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bits a channel
  header[9] = 2; // RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}
