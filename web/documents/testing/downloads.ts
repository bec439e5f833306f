// Records the files the page has the host save into Downloads: each file's
// name as sent, its bytes (also as text) and how many host calls had been sent
// before it. The saves still reach the bridge underneath.
import type { InvokeArgs, InvokeOptions, QuilloraBridge } from "../../bridge/invoke";

export interface Download {
  name: string;
  bytes: Uint8Array;
  text: Promise<string>;
  hostCallsBefore: number;
}

interface Recording extends QuilloraBridge {
  underneath: QuilloraBridge;
}

/** Wraps the installed bridge (the one underneath, when it is a recording already). */
export function recordDownloads(hostCalls: () => number): Download[] {
  const installed = window.__QUILLORA__;
  if (!installed) throw new Error("no bridge is installed to record downloads on");
  const underneath = "underneath" in installed ? (installed as Recording).underneath : installed;
  const downloads: Download[] = [];
  const recording: Recording = {
    underneath,
    invoke(cmd: string, args?: InvokeArgs, options?: InvokeOptions) {
      if (cmd === "plugin:fs|save_download") {
        const bytes = args as Uint8Array;
        downloads.push({
          name: decodeURIComponent(options?.headers?.name ?? ""),
          bytes,
          text: Promise.resolve(new TextDecoder().decode(bytes)),
          hostCallsBefore: hostCalls(),
        });
      }
      return underneath.invoke(cmd, args, options);
    },
  };
  window.__QUILLORA__ = recording;
  return downloads;
}
