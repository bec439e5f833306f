// What a schema reports for a record, as [path, message] pairs in order, for
// the tables of the form schemas' tests.
import { validate } from "../fieldRules";

export type Issues = [path: string, message: string][];

/** The issues of `values` under `schema`; none when it passes. */
export function issuesOf(schema: Parameters<typeof validate>[0], values: unknown): Issues {
  const result = validate(schema, values);
  return result.success ? [] : result.issues.map((i) => [i.path, i.message] as [string, string]);
}
