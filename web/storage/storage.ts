// The storage object: everything the page stores and reads, with all of its
// state (the registry and company connections, the write queues, the
// in-memory databases of the browser mode) held inside one object. The page
// makes one at start-up; a test makes a fresh one whenever it needs a page
// that was just loaded.
import { createBackup } from "./backup";
import { createCompanies } from "./companies";
import { createConnection } from "./connection";
import { createMockDatabases } from "./mock";
import { createOperations } from "./operations";
import { createRegistry } from "./registry";
import { createSerial } from "./serial";
import type { StorageBridge } from "./sql";

export interface StorageOptions {
  /**
   * Make the in-memory databases of the browser mode throw on a statement
   * they do not recognise (for tests); by default it is logged as an error.
   */
  strictMock?: boolean;
}

export type AppStorage = ReturnType<typeof createStorage>;

/** A storage object that reaches the host through `bridge`. */
export function createStorage(bridge: StorageBridge, options: StorageOptions = {}) {
  const mocks = createMockDatabases({ strict: options.strictMock });
  const serial = createSerial();
  const registry = createRegistry(bridge, mocks, serial);
  const connection = createConnection(
    bridge,
    mocks,
    async () => (await registry.getActiveRegistryEntry())?.db_file ?? null,
  );
  return {
    ...registry,
    ...connection,
    ...createCompanies(registry, connection),
    ...createOperations(connection, registry, serial),
    ...createBackup(connection, registry, serial),
  };
}
