// The page's access to the user's files through the host: the temporary
// folder, and whole-file reads and writes. The host admits only its granted
// folders (temporary folder, desktop, documents, downloads, each with all
// below it) and files the user picked in a file dialog during this run; its
// refusals and failures reject with the host's message text, unchanged.
import { invokeCommand, isArrayBuffer } from "./invoke";

/** The temporary folder's code in the host's list of base folders. */
const TEMP_DIRECTORY = 12;

/** The host's temporary folder, as a path without a trailing separator. */
export function resolveTempDirectory(): Promise<string> {
  return invokeCommand<string>("plugin:path|resolve_directory", { directory: TEMP_DIRECTORY });
}

function isByteValue(value: unknown): value is number {
  return typeof value === "number" && Number.isInteger(value) && value >= 0 && value <= 255;
}

/** The whole file at `path`; the host answers raw bytes or a JSON array of byte values. */
export async function readHostFile(path: string): Promise<Uint8Array> {
  const answer = await invokeCommand<unknown>("plugin:fs|read_file", { path });
  if (isArrayBuffer(answer)) return new Uint8Array(answer);
  if (ArrayBuffer.isView(answer)) {
    return new Uint8Array(answer.buffer, answer.byteOffset, answer.byteLength);
  }
  if (Array.isArray(answer) && answer.every(isByteValue)) return Uint8Array.from(answer);
  throw new Error(`The host answered no file content for ${path}`);
}

/**
 * Creates the file at `path` or replaces its whole content with `bytes`. The
 * bytes travel as the request body; the path goes percent-encoded in the
 * "path" header, since a header holds only plain ASCII text.
 */
export async function writeHostFile(path: string, bytes: Uint8Array): Promise<void> {
  await invokeCommand<null>("plugin:fs|write_file", bytes, {
    headers: { path: encodeURIComponent(path), options: JSON.stringify({}) },
  });
}

/** Deletes the regular file at `path`; the host refuses folders and paths outside its scope. */
export async function removeHostFile(path: string): Promise<void> {
  await invokeCommand<null>("plugin:fs|remove", { path });
}
