// The page's binding of the host's file dialogs. It is a script of its own,
// which the page loads the first time it opens a file dialog (through
// `openFileDialog` and `saveFileDialog` in dialogs.ts); it reaches the host
// through the main script's `invokeCommand`.
import { invokeCommand } from "../bridge/invoke";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

/** The options the host's dialogs understand; the page sets only what it needs. */
export interface OpenDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  multiple?: boolean;
  directory?: boolean;
  recursive?: boolean;
  defaultPath?: string;
  canCreateDirectories?: boolean;
}

export type SaveDialogOptions = Pick<
  OpenDialogOptions,
  "title" | "filters" | "defaultPath" | "canCreateDirectories"
>;

/**
 * Shows the file-open dialog. Answers null when the user cancels, else the
 * chosen path (a list of paths with `multiple`); the host admits what was
 * chosen to the page's file scope for the rest of the run. `options` is
 * frozen: it is the caller's object, handed over as it is.
 */
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invokeCommand("plugin:dialog|open", { options: Object.freeze(options) });
}

/** Shows the file-save dialog: null when the user cancels, else the chosen path. */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invokeCommand("plugin:dialog|save", { options: Object.freeze(options) });
}
