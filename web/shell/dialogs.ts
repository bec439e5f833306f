// The page's alert and confirm boxes. In the desktop shell the host's page
// scripts turn them into native dialogs: alert does not wait for the user, and
// confirm answers a promise of the choice. In a plain browser confirm answers
// at once with a boolean. Code that needs the answer awaits `askConfirm`.

/** Shows `message` in a message box and returns without waiting for it. */
export function showAlert(message: string): void {
  window.alert(message);
}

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
