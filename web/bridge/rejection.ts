// What the page says about a failure. The host rejects with plain message
// strings and the page's own code throws Error objects; every layer reads a
// rejection through here, so it lives beside the call that produces them.

/**
 * The text of a rejection or of anything thrown: an Error's message, and for
 * any other value the caller's fallback, either a fixed text or one made from
 * the value (`String` keeps the host's message as it is).
 */
export function messageOf(
  reason: unknown,
  fallback: string | ((reason: unknown) => string),
): string {
  if (reason instanceof Error) return reason.message;
  return typeof fallback === "string" ? fallback : fallback(reason);
}

/** A rejection as an Error: an Error stays itself, anything else becomes one with its text. */
export function asError(reason: unknown): Error {
  return reason instanceof Error ? reason : new Error(messageOf(reason, String));
}
