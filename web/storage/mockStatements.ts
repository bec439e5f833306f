// What the in-memory databases (mock.ts) share: a rule answers the statements
// that contain its marker, and these helpers read the parts of a statement the
// rules need and make rows the way the real tables would.
import type { QueryResult, SqlValue } from "./sql";
import { columnsOf, type TableDescription } from "./tables";

export type Row = Record<string, unknown>;
export type Values = readonly SqlValue[];

export interface Rule<S, R> {
  /** A text the statement contains, or a test of the whole statement. */
  marker: string | ((query: string) => boolean);
  run(state: S, query: string, values: Values): R;
}

export function matches<S, R>(rules: readonly Rule<S, R>[], query: string): Rule<S, R> | undefined {
  return rules.find((rule) =>
    typeof rule.marker === "string" ? query.includes(rule.marker) : rule.marker(query),
  );
}

export const now = () => new Date().toISOString();

/** Column names and values of "INSERT INTO t (a, b) VALUES (?, 1)", placeholders filled in order. */
export function insertedRow(query: string, values: Values): Row {
  const columns =
    /\(([^)]*)\)\s*VALUES/is
      .exec(query)?.[1]
      .split(",")
      .map((c) => c.trim()) ?? [];
  const slots =
    /VALUES\s*\((.*)\)\s*$/is
      .exec(query)?.[1]
      .split(",")
      .map((s) => s.trim()) ?? [];
  const row: Row = {};
  let next = 0;
  columns.forEach((column, i) => {
    const slot = slots[i] ?? "?";
    if (slot === "?") row[column] = values[next++];
    else if (/^-?\d+(\.\d+)?$/.test(slot)) row[column] = Number(slot);
    else row[column] = slot.replace(/^'(.*)'$/s, "$1");
  });
  return row;
}

/** The column names between "SET " and " WHERE", in order. */
export function setColumns(query: string): string[] {
  const start = query.indexOf("SET ") + 4;
  const end = query.indexOf(" WHERE");
  return query
    .slice(start, end < 0 ? undefined : end)
    .split(",")
    .map((part) => part.split("=")[0].trim());
}

export const hasWhere = (query: string) => query.includes(" WHERE ");

/** A missing, empty or 0 value takes the default. */
export function orDefault(value: unknown, fallback: unknown): unknown {
  return value === undefined || value === null || value === "" || value === 0 ? fallback : value;
}

/** A row of the table with every column set to `fill`, then the given columns' values. */
export function tableRow(table: TableDescription, fill: unknown, given: Row = {}): Row {
  const row: Row = {};
  for (const column of columnsOf(table)) row[column] = given[column] ?? fill;
  return row;
}

export const copies = (rows: Row[]) => rows.map((row) => ({ ...row }));

// A given id (a backup's) is kept, so a restore keeps its references; the
// counter moves past it.
export function takeId(given: unknown, next: number): [number, number] {
  const id = typeof given === "number" ? given : next;
  return [id, Math.max(next, id + 1)];
}

export const byId = (rows: Row[], id: unknown) => rows.find((row) => row.id === id);

/** The answer of a statement that changes nothing here. */
export const none = (): Partial<QueryResult> => ({});
