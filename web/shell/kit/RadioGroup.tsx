import type { ComponentPropsWithRef, ReactNode } from "react";
import { FieldMessage } from "./FieldMessage";
import type { SelectOption } from "./Select";

export interface RadioGroupProps extends Omit<ComponentPropsWithRef<"input">, "value" | "type"> {
  label?: ReactNode;
  error?: string;
  options: readonly SelectOption[];
  name: string;
  value?: string | number | null;
}

/**
 * A row of radio buttons. Props it does not name go to every radio input; the
 * ref goes to the first one only.
 */
export function RadioGroup({
  label,
  error,
  options,
  name,
  value,
  onChange,
  ref,
  ...rest
}: RadioGroupProps) {
  return (
    <div>
      <label>{label}</label>
      <div style={{ marginTop: 10 }}>
        {options.map((option, index) => (
          <p key={option.value} style={{ display: "inline-block", marginRight: 20 }}>
            <label>
              <input
                type="radio"
                name={name}
                value={option.value}
                checked={value === option.value}
                onChange={onChange}
                ref={index === 0 ? ref : undefined}
                {...rest}
              />
              <span>{option.label}</span>
            </label>
          </p>
        ))}
      </div>
      <FieldMessage>
        {error && (
          <span className="helper-text" data-error={error}>
            {error}
          </span>
        )}
      </FieldMessage>
    </div>
  );
}
