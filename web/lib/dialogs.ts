// The page's confirm box. In the desktop shell the host's page scripts turn it
// into a native dialog that answers a promise of the choice; in a plain browser
// confirm answers at once with a boolean. Code that needs the answer awaits
// `askConfirm`. Below it, the host's file dialogs.
import type { OpenDialogOptions, SaveDialogOptions } from "./fileDialog";

/** Asks the user `message`; true only for an explicit yes. */
export async function askConfirm(message: string): Promise<boolean> {
  try {
    const answer = window.confirm(message) as boolean | Promise<boolean>;
    return (await answer) === true;
  } catch (error) {
    // A dialog the host could not show is a "no": nothing destructive runs.
    console.error("Confirmation dialog failed:", error);
    return false;
  }
}

/**
 * Shows the host's file-open dialog (see `open` in fileDialog.ts). The dialog
 * binding is a script of its own, loaded when a page first opens a dialog.
 */
export async function openFileDialog(
  options?: OpenDialogOptions,
): Promise<string | string[] | null> {
  const { open } = await import("./fileDialog");
  return open(options);
}

/** Shows the host's file-save dialog (see `save` in fileDialog.ts), loaded likewise. */
export async function saveFileDialog(options?: SaveDialogOptions): Promise<string | null> {
  const { save } = await import("./fileDialog");
  return save(options);
}
