// The page's one call into the host. Every host command goes through here.

/** Byte arguments travel as a raw request body; JSON arguments as one object. */
export type InvokeArgs = Record<string, unknown> | ArrayBuffer | Uint8Array;

export interface InvokeOptions {
  /** Small texts beside byte arguments (a path, a file name): a few kibibytes each at most. */
  headers?: Record<string, string>;
  /** JSON arguments of any size beside byte arguments: they travel in the body, ahead of the bytes. */
  args?: Record<string, unknown>;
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

/**
 * A byte answer that comes with a small JSON object about the bytes (a file
 * name, warnings). A byte answer without one is a plain ArrayBuffer.
 */
export interface BytesWithMeta {
  bytes: ArrayBuffer;
  meta: Record<string, unknown>;
}

export function isArrayBuffer(value: unknown): value is ArrayBuffer {
  // Also true for a buffer made in another realm (a test runner's), where
  // instanceof would say no.
  return Object.prototype.toString.call(value) === "[object ArrayBuffer]";
}

/** True for an answer of bytes with their metadata. */
export function isBytesWithMeta(value: unknown): value is BytesWithMeta {
  if (typeof value !== "object" || value === null) return false;
  const { bytes, meta } = value as { bytes?: unknown; meta?: unknown };
  return isArrayBuffer(bytes) && typeof meta === "object" && meta !== null;
}

/** True when the page runs inside the desktop shell, with its command bridge. */
export function isDesktopShell(): boolean {
  return typeof window !== "undefined" && window.__QUILLORA__ != null;
}

/**
 * Sends a command to the host: the name, the arguments (an empty object when
 * none are given) and the options go to the bridge unchanged. Resolves with the
 * host's JSON answer, an ArrayBuffer for a command that answers bytes, or
 * `BytesWithMeta` for bytes with metadata; rejects with the host's error
 * value, a plain message string.
 */
export function invokeCommand<T = unknown>(
  cmd: string,
  args?: InvokeArgs,
  options?: InvokeOptions,
): Promise<T> {
  const bridge = typeof window === "undefined" ? undefined : window.__QUILLORA__;
  if (!bridge) {
    return Promise.reject(`Command ${cmd} cannot be sent: the desktop bridge is not available`);
  }
  return bridge.invoke(cmd, args ?? {}, options) as Promise<T>;
}
