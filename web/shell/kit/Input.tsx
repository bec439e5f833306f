import { useId, type ComponentPropsWithRef, type ReactNode } from "react";

export interface InputProps extends ComponentPropsWithRef<"input"> {
  label?: ReactNode;
  /** Shown below the input, which is then marked "invalid". */
  error?: string;
}

/**
 * A labelled text input in a Materialize "input-field" box. `className` goes
 * to the box; every other prop (and the ref) goes to the input.
 */
export function Input({ label, error, className = "", id, ...rest }: InputProps) {
  const ownId = useId();
  const inputId = id ?? ownId;
  return (
    <div className={className ? `input-field ${className}` : "input-field"}>
      <input
        id={inputId}
        className={error ? "invalid" : undefined}
        aria-invalid={error ? true : undefined}
        {...rest}
      />
      {label && (
        <label htmlFor={inputId} className="active">
          {label}
        </label>
      )}
      {error && <span className="helper-text red-text">{error}</span>}
    </div>
  );
}
