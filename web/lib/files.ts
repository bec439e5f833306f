// What the page allows of the files a user hands it.

/**
 * The largest file the program reads: a backup, an imported invoice, a Word
 * template. A larger one is refused before it is read; the host refuses the
 * same sizes (tests/cases/document_rules.json holds both to this number).
 */
export const MAX_FILE_BYTES = 50 * 1024 * 1024;

/** Whether a file of `size` bytes is larger than the program reads. */
export function isTooLarge(size: number): boolean {
  return size > MAX_FILE_BYTES;
}
