// Runs the page's storage code in Vitest against the real host plugins: spawns
// the window-less bridge harness with a private home and configuration folder
// and installs its bridge as window.__QUILLORA__, so every SQLite file the
// tests touch is real and thrown away afterwards.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import type { InvokeArgs, InvokeOptions, QuilloraBridge } from "../invoke";

const webDir = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

/** QUILLORA_HARNESS, else ../build/quillora_bridge_harness next to web/. */
export function harnessPath(): string {
  const fromEnv = process.env.QUILLORA_HARNESS;
  return fromEnv ? resolve(fromEnv) : resolve(webDir, "../build/quillora_bridge_harness");
}

interface Waiter {
  resolve(value: unknown): void;
  reject(reason: string): void;
}

interface AnswerLine {
  id: number | null;
  ok?: unknown;
  bytes?: string;
  meta?: Record<string, unknown>;
  err?: string;
}

export interface Host {
  /** The harness's bridge, as the shell offers it to the page. */
  bridge: QuilloraBridge;
  /** The application configuration folder, where "sqlite:NAME" files live. */
  configFolder: string;
  /** Every bridge call sent so far, in order. */
  calls: { cmd: string; args: unknown }[];
  /** Puts the bridge into globalThis.window.__QUILLORA__. */
  install(): void;
  /** Removes the bridge, ends the harness (closing its databases) and deletes the folders. */
  stop(): Promise<void>;
}

function isBytes(value: unknown): value is ArrayBuffer | Uint8Array {
  return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
}

export interface HostOptions {
  /**
   * Prepares the private home before the harness starts (files a test needs
   * there, such as a handler for links) and answers extra environment
   * variables for the harness.
   */
  setUpHome?: (home: string) => Record<string, string> | void;
}

export async function startHost(options: HostOptions = {}): Promise<Host> {
  const program = harnessPath();
  if (!existsSync(program)) {
    throw new Error(
      `bridge harness not found at ${program}: build the target quillora_bridge_harness or set QUILLORA_HARNESS`,
    );
  }
  const home = mkdtempSync(join(tmpdir(), "quillora-page-"));
  const configHome = join(home, "config");
  const extraEnv = options.setUpHome?.(home) ?? {};
  const child: ChildProcessWithoutNullStreams = spawn(program, [], {
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: configHome, ...extraEnv },
    stdio: ["pipe", "pipe", "pipe"],
  });
  const exited = new Promise<void>((done) => child.once("exit", () => done()));
  const waiting = new Map<number, Waiter>();
  const calls: { cmd: string; args: unknown }[] = [];
  let nextId = 1;
  let stderr = "";
  child.stderr.on("data", (chunk: Buffer) => {
    stderr += chunk.toString();
  });
  child.once("exit", (code) => {
    for (const waiter of waiting.values())
      waiter.reject(`bridge harness ended (${code}): ${stderr}`);
    waiting.clear();
  });

  createInterface({ input: child.stdout }).on("line", (line) => {
    const answer = JSON.parse(line) as AnswerLine;
    if (answer.id === null) throw new Error(`bridge harness: ${answer.err ?? line}`);
    const waiter = waiting.get(answer.id);
    if (!waiter) return;
    waiting.delete(answer.id);
    if (answer.err !== undefined) {
      waiter.reject(answer.err);
    } else if (answer.bytes !== undefined) {
      const data = Buffer.from(answer.bytes, "base64");
      const bytes = data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength);
      waiter.resolve(answer.meta === undefined ? bytes : { bytes, meta: answer.meta });
    } else {
      waiter.resolve(answer.ok);
    }
  });

  const bridge: QuilloraBridge = {
    invoke(cmd: string, args: InvokeArgs = {}, options: InvokeOptions = {}): Promise<unknown> {
      const id = nextId++;
      let request: Record<string, unknown>;
      if (isBytes(args)) {
        const view = args instanceof ArrayBuffer ? new Uint8Array(args) : args;
        const headers = { ...options.headers };
        let body = Buffer.from(view.buffer, view.byteOffset, view.byteLength);
        if (options.args !== undefined) {
          // As the real bridge sends them: the JSON text ahead of the bytes, and its length.
          const text = Buffer.from(JSON.stringify(options.args));
          body = Buffer.concat([text, body]);
          headers["X-Quillora-Args-Length"] = String(text.length);
        }
        request = { id, cmd, bytes: body.toString("base64"), headers };
        calls.push({ cmd, args: view });
      } else {
        // Through JSON, as the real bridge sends it: undefined list items become null.
        const json = JSON.parse(JSON.stringify(args)) as unknown;
        request = { id, cmd, args: json };
        calls.push({ cmd, args: json });
      }
      return new Promise((resolveCall, rejectCall) => {
        waiting.set(id, { resolve: resolveCall, reject: rejectCall });
        child.stdin.write(`${JSON.stringify(request)}\n`);
      });
    },
  };

  // Under a DOM environment the bridge joins the existing window; otherwise a
  // bare window object holding only the bridge stands in for it.
  const global = globalThis as { window?: { __QUILLORA__?: QuilloraBridge } };
  const ownWindow = global.window === undefined;

  return {
    bridge,
    configFolder: join(configHome, "com.tessmor.quillora"),
    calls,
    install() {
      if (ownWindow) global.window = { __QUILLORA__: bridge };
      else if (global.window) global.window.__QUILLORA__ = bridge;
    },
    async stop() {
      if (ownWindow) delete global.window;
      else if (global.window) delete global.window.__QUILLORA__;
      child.stdin.end();
      await exited;
      rmSync(home, { recursive: true, force: true });
    },
  };
}
