// Records what the page hands to the web view as downloads (jsdom has no
// object URLs and no download behind a link's click): each file's name, its
// bytes as text and how many host calls had been sent by then.
import { vi } from "vitest";

export interface Download {
  name: string;
  type: string;
  text: Promise<string>;
  hostCallsBefore: number;
}

/** jsdom's Blob has no text(); its FileReader reads one. */
function readText(blob: Blob): Promise<string> {
  return new Promise((resolveText, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolveText(typeof reader.result === "string" ? reader.result : "");
    reader.onerror = () => reject(reader.error ?? new Error("unreadable file"));
    reader.readAsText(blob);
  });
}

export function recordDownloads(hostCalls: () => number): Download[] {
  const downloads: Download[] = [];
  const blobs = new Map<string, Blob>();
  let next = 0;
  Object.assign(URL, {
    createObjectURL: (blob: Blob) => {
      const url = `blob:quillora-test/${next++}`;
      blobs.set(url, blob);
      return url;
    },
    revokeObjectURL: (url: string) => void blobs.delete(url),
  });
  vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (
    this: HTMLAnchorElement,
  ) {
    const blob = blobs.get(this.href);
    if (!blob) throw new Error(`no file behind ${this.href}`);
    downloads.push({
      name: this.download,
      type: blob.type,
      text: readText(blob),
      hostCallsBefore: hostCalls(),
    });
  });
  return downloads;
}
