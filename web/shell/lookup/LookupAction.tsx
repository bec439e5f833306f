import type { KeyboardEvent, ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../kit";
import { lookupLabel, type LookupKind } from "./formLookup";

export interface LookupActionProps {
  kind: LookupKind;
  /** The grid classes of the box. */
  grid: string;
  /** The input, drawn with the class "input-with-action-field". */
  children: ReactNode;
  busy: boolean;
  onPress: () => void;
}

/**
 * A form's input with its lookup button beside it; the button is disabled while its lookup runs.
 * Enter in the input presses the button instead of submitting the form: a half-typed number
 * asks the register, and nothing is saved before the user has seen what it filled.
 */
export function LookupAction({ kind, grid, children, busy, onPress }: LookupActionProps) {
  const { t } = useTranslation();
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Enter" || event.nativeEvent.isComposing) return;
    if (!(event.target instanceof HTMLInputElement)) return;
    event.preventDefault();
    onPress();
  };
  return (
    <div className={`${grid} input-with-action`} onKeyDown={onKeyDown}>
      {children}
      <Button variant="ghost" size="sm" className="lookup-button" disabled={busy} onClick={onPress}>
        <i className="material-icons left" aria-hidden="true">
          search
        </i>
        {lookupLabel(kind, busy, t)}
      </Button>
    </div>
  );
}
