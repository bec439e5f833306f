import { useId, type ComponentPropsWithRef, type ReactNode } from "react";
import { FieldMessage } from "./FieldMessage";

export interface InputProps extends ComponentPropsWithRef<"input"> {
  label?: ReactNode;
  /** Shown below the input, which is then marked "invalid", in a line kept for it. */
  error?: string;
}

/**
 * A labelled text input in a Materialize "input-field" box. `className` goes
 * to the box; every other prop (and the ref) goes to the input. A date input
 * whose value is the empty text carries "data-empty": the web view fills an
 * empty date field with today's date, and the style sheet dims it by that mark
 * so that the field does not look filled.
 */
export function Input({ label, error, className = "", id, ...rest }: InputProps) {
  const ownId = useId();
  const inputId = id ?? ownId;
  const emptyDate = rest.type === "date" && rest.value === "";
  return (
    <div className={className ? `input-field ${className}` : "input-field"}>
      <input
        id={inputId}
        className={error ? "invalid" : undefined}
        aria-invalid={error ? true : undefined}
        data-empty={emptyDate ? "" : undefined}
        {...rest}
      />
      {label && (
        <label htmlFor={inputId} className="active">
          {label}
        </label>
      )}
      <FieldMessage>{error && <span className="helper-text red-text">{error}</span>}</FieldMessage>
    </div>
  );
}
