// What the X display really shows. WebDriver's screenshot does not answer for
// every page (not for one whose frame holds the web view's PDF viewer), so
// these tests read the screen itself: `xwd` dumps the root window of the
// Xvfb display and the XWD image is read here.
import { execFileSync } from "node:child_process";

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
