// One host for a test file (or a describe block): started before its tests,
// stopped after them, with the bridge put into window.__QUILLORA__ on request.
import { accessSync, constants } from "node:fs";
import { afterAll, beforeAll } from "vitest";
import { startHost, type Host, type HostOptions } from "./harness";

export interface HostFixtureOptions extends HostOptions {
  /** Puts the bridge into window.__QUILLORA__ while the host runs, then gives back what was there. */
  install?: boolean;
  /**
   * Puts the private home in memory (/dev/shm) where the machine has one:
   * SQLite waits for the disk at every commit, which makes storage tests slow.
   */
  homeInMemory?: boolean;
}

export interface HostFixture {
  /** Filled in once the host runs. */
  host: Host;
}

// Starting the harness takes long on a busy machine.
const START_TIMEOUT_MS = 30_000;

function writable(folder: string): boolean {
  try {
    accessSync(folder, constants.W_OK);
    return true;
  } catch {
    return false;
  }
}

async function startHostInMemory(options: HostOptions): Promise<Host> {
  const saved = process.env.TMPDIR;
  const memory = "/dev/shm";
  if (writable(memory)) process.env.TMPDIR = memory;
  try {
    return await startHost(options);
  } finally {
    if (saved === undefined) delete process.env.TMPDIR;
    else process.env.TMPDIR = saved;
  }
}

export function hostFixture(options: HostFixtureOptions = {}): HostFixture {
  const { install = false, homeInMemory = false, ...hostOptions } = options;
  const fixture = {} as HostFixture;
  const page = globalThis as { window?: { __QUILLORA__?: unknown } };
  let before: unknown;
  beforeAll(async () => {
    fixture.host = homeInMemory
      ? await startHostInMemory(hostOptions)
      : await startHost(hostOptions);
    if (install) {
      before = page.window?.__QUILLORA__;
      fixture.host.install();
    }
  }, START_TIMEOUT_MS);
  afterAll(async () => {
    await fixture.host?.stop();
    if (install && before !== undefined && page.window) page.window.__QUILLORA__ = before;
  });
  return fixture;
}
