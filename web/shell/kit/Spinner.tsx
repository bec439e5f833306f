import type { CSSProperties, ReactNode } from "react";

/** The style kit's large blue spinner, centred, with a line of text under it. */
export function Spinner({ children, style }: { children?: ReactNode; style?: CSSProperties }) {
  return (
    <div className="center-align" style={style}>
      <div className="preloader-wrapper big active">
        <div className="spinner-layer spinner-blue-only">
          <div className="circle-clipper left">
            <div className="circle" />
          </div>
          <div className="gap-patch">
            <div className="circle" />
          </div>
          <div className="circle-clipper right">
            <div className="circle" />
          </div>
        </div>
      </div>
      <p>{children}</p>
    </div>
  );
}
