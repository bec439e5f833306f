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
