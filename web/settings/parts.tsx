// Small pieces that several parts of the settings page draw alike.
import type { ReactNode } from "react";

/** A section heading of the `advanced` tab: a Material icon, then the title. */
export function SectionHeading({ icon, children }: { icon: string; children: ReactNode }) {
  return (
    <h6 style={{ color: "#666", marginBottom: 15 }}>
      <i
        className="material-icons"
        style={{ verticalAlign: "middle", fontSize: 20, marginRight: 8 }}
        aria-hidden="true"
      >
        {icon}
      </i>
      {children}
    </h6>
  );
}

export interface CheckboxProps {
  name: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  children: ReactNode;
}

/** A Materialize "filled-in" checkbox in a paragraph of its own, with its caption. */
export function Checkbox({ name, checked, onChange, children }: CheckboxProps) {
  return (
    <p>
      <label>
        <input
          type="checkbox"
          className="filled-in"
          name={name}
          checked={checked}
          onChange={(event) => onChange(event.target.checked)}
        />
        <span>{children}</span>
      </label>
    </p>
  );
}
