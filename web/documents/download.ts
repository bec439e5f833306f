/**
 * Hands an in-memory file to the web view as a download under `fileName`
 * (the host saves it into the Downloads folder): a temporary object URL on a
 * hidden link, clicked, then the link removed and the URL released.
 */
export function downloadBlob(blob: Blob, fileName: string): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.style.display = "none";
  document.body.appendChild(link);
  try {
    link.click();
  } finally {
    link.remove();
    URL.revokeObjectURL(url);
  }
}

/**
 * The time between two downloads of one action. A download starts as a
 * navigation of the window that WebKit turns into a download only once the
 * file's answer is in; a second link clicked before that replaces the first
 * navigation, and the first file is never saved.
 */
export const DOWNLOAD_SPACING_MS = 500;

/** Downloads the files one after another, `DOWNLOAD_SPACING_MS` apart. */
export async function downloadBlobs(files: readonly { blob: Blob; fileName: string }[]) {
  for (const [at, { blob, fileName }] of files.entries()) {
    if (at > 0) await new Promise((done) => setTimeout(done, DOWNLOAD_SPACING_MS));
    downloadBlob(blob, fileName);
  }
}
