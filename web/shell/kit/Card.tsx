import type { CSSProperties, MouseEventHandler, ReactNode } from "react";

export type CardPadding = "sm" | "md" | "lg" | "none";

export interface CardProps {
  children?: ReactNode;
  className?: string;
  title?: ReactNode;
  padding?: CardPadding;
  style?: CSSProperties;
  onClick?: MouseEventHandler<HTMLDivElement>;
}

const PADDING_CLASSES: Record<CardPadding, string> = {
  sm: "p-3",
  md: "p-4",
  lg: "p-6",
  none: "p-0",
};

/** A Materialize card; the padding class is a marker only, the kit's card padding applies. */
export function Card({
  children,
  className = "",
  title,
  padding = "md",
  style,
  onClick,
}: CardProps) {
  return (
    <div className={className ? `card ${className}` : "card"} style={style} onClick={onClick}>
      {title && (
        <div className="card-title grey-text text-darken-1">
          <h3>{title}</h3>
        </div>
      )}
      <div className={`card-content ${PADDING_CLASSES[padding]}`}>{children}</div>
    </div>
  );
}
