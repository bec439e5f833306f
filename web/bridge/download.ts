// Files the page makes (documents, backups) saved into the Downloads folder by
// the host, never by the web view: the host writes a hidden side file, flushes
// it and only then gives it its name, so a save that fails or is cut short
// leaves no part of a file under a download's name.
import { invokeCommand } from "./invoke";

/**
 * Has the host save `bytes` into the Downloads folder under `fileName` (the
 * host's naming rule keeps it whole: "FA/2025/7.pdf" becomes "FA_2025_7.pdf",
 * and an existing file gets " (1)" instead of being replaced). Settles once
 * the file is written, with its path, or with the host's refusal; any number
 * of saves may run at once.
 */
export function saveDownload(bytes: Uint8Array, fileName: string): Promise<string> {
  return invokeCommand<string>("plugin:fs|save_download", bytes, {
    headers: { name: encodeURIComponent(fileName) },
  });
}

/** Saves an in-memory file as `saveDownload` does. */
export async function downloadBlob(blob: Blob, fileName: string): Promise<string> {
  return saveDownload(new Uint8Array(await bytesOf(blob)), fileName);
}

/** The blob's bytes, read with a FileReader, which every web view the page runs in has. */
function bytesOf(blob: Blob): Promise<ArrayBuffer> {
  return new Promise((resolveBytes, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolveBytes(reader.result as ArrayBuffer);
    reader.onerror = () => reject(reader.error ?? new Error("The file could not be read."));
    reader.readAsArrayBuffer(blob);
  });
}

/** Saves the files together; settles once all are written, or with the first refusal. */
export async function downloadBlobs(
  files: readonly { blob: Blob; fileName: string }[],
): Promise<string[]> {
  return Promise.all(files.map(({ blob, fileName }) => downloadBlob(blob, fileName)));
}
