import { invokeCommand } from "../bridge/invoke";

/**
 * Has the host save an in-memory file into the Downloads folder under
 * `fileName` (the host's naming rule keeps it whole: "FA/2025/7.pdf" becomes
 * "FA_2025_7.pdf", and an existing file gets " (1)" instead of being
 * replaced). Settles once the file is written, with its path, or with the
 * host's refusal; any number of saves may run at once.
 */
export async function downloadBlob(blob: Blob, fileName: string): Promise<string> {
  const bytes = new Uint8Array(await bytesOf(blob));
  return invokeCommand<string>("plugin:fs|save_download", bytes, {
    headers: { name: encodeURIComponent(fileName) },
  });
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
