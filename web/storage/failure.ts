import { messageOf } from "../bridge/rejection";

/**
 * The error of an operation that wraps its failures: `prefix` followed by the
 * cause's message, or by "Unknown error" when the cause is not an error object
 * (the host's refusals are plain strings). The cause goes to the error log
 * under `logLine` and stays the new error's `cause`, so a page can word a
 * refusal it knows (a BackupFault) in the interface language.
 */
export function failure(prefix: string, logLine: string, cause: unknown): Error {
  console.error(logLine, cause);
  return new Error(prefix + messageOf(cause, "Unknown error"), { cause });
}
