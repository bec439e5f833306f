// The in-memory databases used when the page runs in an ordinary browser,
// without the desktop host: one for the registry and one company database
// shared by every registry entry. They recognise each statement the storage
// code sends by a marker text it contains and answer from lists held in
// memory; a reload of the page starts from the initial contents again.
//
// A statement that no rule recognises changes nothing. It means the storage
// code sends something these databases were not taught, so it is reported: as
// an error on the console, or thrown when the databases are made strict (tests).
import type { DatabaseConnection, QueryResult } from "./sql";
import { companyExecutes, companySelects, initialCompanyState } from "./mockCompany";
import { initialRegistryState, registryExecutes, registrySelects } from "./mockRegistry";
import { matches, type Row, type Rule, type Values } from "./mockStatements";

export interface MockOptions {
  /** Throw on a statement that no rule recognises, instead of only reporting it. */
  strict?: boolean;
}

export interface MockDatabases {
  company: DatabaseConnection;
  registry: DatabaseConnection;
}

function mockDatabase<S>(
  label: string,
  state: S,
  selects: readonly Rule<S, Row[]>[],
  executes: readonly Rule<S, Partial<QueryResult>>[],
  options: MockOptions,
): DatabaseConnection {
  function rule<R>(rules: readonly Rule<S, R>[], query: string): Rule<S, R> | undefined {
    const found = matches(rules, query);
    if (!found) {
      const message = `${label} Statement not recognised: ${query}`;
      if (options.strict) throw new Error(message);
      console.error(message);
    }
    return found;
  }
  return {
    async execute(query: string, values: Values = []): Promise<Partial<QueryResult>> {
      console.log(`${label} EXECUTE:`, query, values);
      return rule(executes, query)?.run(state, query, values) ?? {};
    },
    async select<T>(query: string, values: Values = []): Promise<T[]> {
      console.log(`${label} SELECT:`, query, values);
      return (rule(selects, query)?.run(state, query, values) ?? []) as T[];
    },
  };
}

/** A fresh pair of in-memory databases with their initial contents. */
export function createMockDatabases(options: MockOptions = {}): MockDatabases {
  return {
    company: mockDatabase(
      "[MockDB]",
      initialCompanyState(),
      companySelects,
      companyExecutes,
      options,
    ),
    registry: mockDatabase(
      "[MockRegistryDB]",
      initialRegistryState(),
      registrySelects,
      registryExecutes,
      options,
    ),
  };
}

/**
 * Whether one of the in-memory databases has a rule for the statement; the
 * tests hold every statement the storage code sends against this.
 */
export function mockRecognises(
  database: "company" | "registry",
  kind: "select" | "execute",
  query: string,
): boolean {
  const rules: readonly Rule<never, unknown>[] =
    database === "company"
      ? kind === "select"
        ? companySelects
        : companyExecutes
      : kind === "select"
        ? registrySelects
        : registryExecutes;
  return matches(rules, query) !== undefined;
}
