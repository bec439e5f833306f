import type { ReactNode } from "react";

/**
 * The line under a field that holds its message. It is drawn, with its height,
 * whether or not a message shows: a message that comes or goes when the field
 * loses the focus must not move what lies below it, such as the button whose
 * press took the focus away (the press would end beside it and be lost).
 */
export function FieldMessage({ children }: { children?: ReactNode }) {
  return <div className="field-message">{children}</div>;
}
