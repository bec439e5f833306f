import type { ComponentPropsWithoutRef, ReactNode } from "react";

export type CardPadding = "sm" | "md" | "lg" | "none";

/** The card's own props; every other one (a role, a click, a key handler) goes to its box. */
export interface CardProps extends Omit<ComponentPropsWithoutRef<"div">, "title"> {
  children?: ReactNode;
  className?: string;
  title?: ReactNode;
  padding?: CardPadding;
}

const PADDING_CLASSES: Record<CardPadding, string> = {
  sm: "p-3",
  md: "p-4",
  lg: "p-6",
  none: "p-0",
};

/** A Materialize card; the padding class is a marker only, the kit's card padding applies. */
export function Card({ children, className = "", title, padding = "md", ...box }: CardProps) {
  return (
    <div className={className ? `card ${className}` : "card"} {...box}>
      {title && (
        <div className="card-title grey-text text-darken-1">
          <h3>{title}</h3>
        </div>
      )}
      <div className={`card-content ${PADDING_CLASSES[padding]}`}>{children}</div>
    </div>
  );
}
