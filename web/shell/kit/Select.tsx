import { useId, useState, type ComponentPropsWithRef, type ReactNode } from "react";
import { FieldMessage } from "./FieldMessage";

export interface SelectOption {
  value: string | number;
  label: ReactNode;
  /**
   * Shown while it is the select's value, never offered in the list: a stored
   * value outside the choices stays visible and unchanged until another is picked.
   */
  hidden?: boolean;
}

export interface SelectProps extends ComponentPropsWithRef<"select"> {
  label?: ReactNode;
  error?: string;
  /** Values must be unique within one list. */
  options: readonly SelectOption[];
}

/** The `option` elements of a list, for a drop-down that is not a kit `Select`. */
export function SelectOptions({ options }: { options: readonly SelectOption[] }) {
  return options.map((option) => (
    <option key={option.value} value={option.value} disabled={option.hidden} hidden={option.hidden}>
      {option.label}
    </option>
  ));
}

/**
 * The most options a select with a value draws before it is first used. A
 * longer list (a company's clients) draws only the chosen option until the
 * select is pressed or gets focus, so a page opens without building and
 * measuring a thousand options nobody has asked to see.
 */
export const OPTIONS_BEFORE_USE = 100;

/** The web view's own drop-down, styled as a "custom-select". */
export function Select({
  label,
  error,
  options,
  className = "",
  id,
  onFocus,
  onMouseDown,
  ...rest
}: SelectProps) {
  const ownId = useId();
  const selectId = id ?? ownId;
  const [used, setUsed] = useState(false);
  const chosen = rest.value;
  const drawn =
    used || options.length <= OPTIONS_BEFORE_USE || chosen === undefined
      ? options
      : options.filter((option) => String(option.value) === String(chosen));
  return (
    <div
      className={className ? `input-field select-field ${className}` : "input-field select-field"}
    >
      {label && (
        <label htmlFor={selectId} className="active select-label">
          {label}
        </label>
      )}
      <select
        id={selectId}
        className={
          error ? "browser-default custom-select invalid" : "browser-default custom-select"
        }
        aria-invalid={error ? true : undefined}
        onMouseDown={(event) => {
          setUsed(true);
          onMouseDown?.(event);
        }}
        onFocus={(event) => {
          setUsed(true);
          onFocus?.(event);
        }}
        {...rest}
      >
        <SelectOptions options={drawn} />
      </select>
      <FieldMessage>{error && <span className="helper-text red-text">{error}</span>}</FieldMessage>
    </div>
  );
}
