// The page's one call into the host. Every host command goes through here.

/** Byte arguments travel as a raw request body; JSON arguments as one object. */
export type InvokeArgs = Record<string, unknown> | ArrayBuffer | Uint8Array;

export interface InvokeOptions {
  headers?: Record<string, string>;
}

/** The bridge object the desktop shell places in the page before its code runs. */
export interface QuilloraBridge {
  invoke(cmd: string, args?: InvokeArgs, options?: InvokeOptions): Promise<unknown>;
}

declare global {
  interface Window {
    __QUILLORA__?: QuilloraBridge;
  }
}

/** True when the page runs inside the desktop shell, with its command bridge. */
export function isDesktopShell(): boolean {
  return typeof window !== "undefined" && window.__QUILLORA__ != null;
}

/**
 * Sends a command to the host: the name, the arguments (an empty object when
 * none are given) and the options go to the bridge unchanged. Resolves with the
 * host's JSON answer, or an ArrayBuffer for a command that answers bytes;
 * rejects with the host's error value, a plain message string.
 */
export function invokeCommand<T = unknown>(
  cmd: string,
  args?: InvokeArgs,
  options?: { headers?: Record<string, string> },
): Promise<T> {
  const bridge = typeof window === "undefined" ? undefined : window.__QUILLORA__;
  if (!bridge) {
    return Promise.reject(`Command ${cmd} cannot be sent: the desktop bridge is not available`);
  }
  return bridge.invoke(cmd, args ?? {}, options) as Promise<T>;
}
