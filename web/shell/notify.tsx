import { createContext, useContext, useSyncExternalStore, type ReactNode } from "react";
import type { TFunction } from "i18next";
import { useTranslation } from "react-i18next";

/**
 * Toast notifications at the top centre of the window.
 *
 * Messages often carry text from outside (database errors, company names,
 * imported documents), so a message is React content: a string is always
 * drawn as text, never parsed as markup. A page that needs structure (a bold
 * caption and a list) passes React elements.
 *
 * A message that names translation keys is a function of the translator,
 * called as the notice is drawn: a notice given right after a change of the
 * interface language (which the page applies a moment later) still shows, and
 * keeps showing, in the language on screen.
 */

export type NoticeKind = "success" | "error" | "blank";

/** What a notice says: content, or content made with the interface language's translator. */
export type NoticeMessage = ReactNode | ((t: TFunction) => ReactNode);

export interface NotifyOptions {
  /** A notice given the id of one still shown replaces it instead of stacking. */
  id?: string;
  /** Milliseconds on screen; Infinity keeps it until dismissed. */
  duration?: number;
}

export interface Notice {
  id: string;
  kind: NoticeKind;
  message: NoticeMessage;
  /** Set during the short fade before the notice is removed. */
  leaving: boolean;
}

const DEFAULT_DURATION: Record<NoticeKind, number> = { success: 2000, error: 4000, blank: 4000 };
/** Older notices beyond this many are dropped. */
export const MAX_NOTICES = 20;
const LEAVE_MS = 200;

interface Timer {
  handle: ReturnType<typeof setTimeout> | null;
  remaining: number;
  startedAt: number;
}

class NoticeCenter {
  private notices: Notice[] = [];
  private timers = new Map<string, Timer>();
  private leaveTimers = new Map<string, ReturnType<typeof setTimeout>>();
  private listeners = new Set<() => void>();
  private paused = false;
  /** The notice under the pointer; its removal must not leave the clocks stopped. */
  private hovered: string | null = null;
  private counter = 0;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  getSnapshot = (): readonly Notice[] => this.notices;

  show(kind: NoticeKind, message: NoticeMessage, options: NotifyOptions = {}): string {
    const id = options.id ?? `notice-${++this.counter}`;
    const duration = options.duration ?? DEFAULT_DURATION[kind];
    const notice: Notice = { id, kind, message, leaving: false };
    this.clearTimers(id);
    const at = this.notices.findIndex((n) => n.id === id);
    if (at >= 0) {
      this.notices = this.notices.map((n, i) => (i === at ? notice : n));
    } else {
      // Newest on top.
      const next = [notice, ...this.notices];
      for (const dropped of next.slice(MAX_NOTICES)) this.clearTimers(dropped.id);
      this.notices = next.slice(0, MAX_NOTICES);
    }
    this.startTimer(id, duration);
    this.emit();
    return id;
  }

  /** Removes the notice with this id, or every notice when no id is given. */
  dismiss(id?: string): void {
    const gone = id === undefined ? this.notices : this.notices.filter((n) => n.id === id);
    if (gone.length === 0) return;
    for (const n of gone) this.clearTimers(n.id);
    this.notices = id === undefined ? [] : this.notices.filter((n) => n.id !== id);
    if (this.hovered !== null && !this.notices.some((n) => n.id === this.hovered)) {
      this.resume(this.hovered);
    }
    this.emit();
  }

  /** Stops every countdown while the pointer is over notice `id`. */
  pause(id: string): void {
    this.hovered = id;
    if (this.paused) return;
    this.paused = true;
    const now = Date.now();
    for (const timer of this.timers.values()) {
      if (timer.handle === null) continue;
      clearTimeout(timer.handle);
      timer.handle = null;
      timer.remaining = Math.max(0, timer.remaining - (now - timer.startedAt));
    }
  }

  resume(id: string): void {
    if (this.hovered !== id) return;
    this.hovered = null;
    if (!this.paused) return;
    this.paused = false;
    for (const [id, timer] of this.timers) this.arm(id, timer);
  }

  private startTimer(id: string, duration: number): void {
    if (!Number.isFinite(duration)) return;
    const timer: Timer = { handle: null, remaining: Math.max(0, duration), startedAt: 0 };
    this.timers.set(id, timer);
    if (!this.paused) this.arm(id, timer);
  }

  private arm(id: string, timer: Timer): void {
    timer.startedAt = Date.now();
    timer.handle = setTimeout(() => this.expire(id), timer.remaining);
  }

  private expire(id: string): void {
    this.timers.delete(id);
    this.notices = this.notices.map((n) => (n.id === id ? { ...n, leaving: true } : n));
    this.emit();
    this.leaveTimers.set(
      id,
      setTimeout(() => {
        this.leaveTimers.delete(id);
        this.dismiss(id);
      }, LEAVE_MS),
    );
  }

  private clearTimers(id: string): void {
    const timer = this.timers.get(id);
    if (timer?.handle != null) clearTimeout(timer.handle);
    this.timers.delete(id);
    const leave = this.leaveTimers.get(id);
    if (leave !== undefined) clearTimeout(leave);
    this.leaveTimers.delete(id);
  }

  private emit(): void {
    for (const listener of this.listeners) listener();
  }
}

/**
 * The notification API of every page. Each call returns the notice's id.
 * Success notices stay 2 s, error and plain notices 4 s, unless a duration is
 * given.
 */
export interface Notify {
  success: (message: NoticeMessage, options?: NotifyOptions) => string;
  error: (message: NoticeMessage, options?: NotifyOptions) => string;
  show: (message: NoticeMessage, options?: NotifyOptions) => string;
  /** Removes the notice with this id, or every notice when no id is given. */
  dismiss: (id?: string) => void;
}

/** The notices of one page: the API above plus what the notification area reads. */
export interface Notices extends Notify {
  subscribe: (listener: () => void) => () => void;
  getSnapshot: () => readonly Notice[];
  /** Stops every countdown while the pointer is over notice `id`. */
  pause: (id: string) => void;
  resume: (id: string) => void;
}

/**
 * An empty set of notices with its own clocks; the page makes one, each test
 * its own. Not frozen, so a test can spy on its functions.
 */
export function createNotices(): Notices {
  const center = new NoticeCenter();
  return {
    success: (message, options) => center.show("success", message, options),
    error: (message, options) => center.show("error", message, options),
    show: (message, options) => center.show("blank", message, options),
    dismiss: (id) => center.dismiss(id),
    subscribe: center.subscribe,
    getSnapshot: center.getSnapshot,
    pause: (id) => center.pause(id),
    resume: (id) => center.resume(id),
  };
}

const NoticesContext = createContext<Notices | null>(null);

export function NoticesProvider({ notices, children }: { notices: Notices; children: ReactNode }) {
  return <NoticesContext.Provider value={notices}>{children}</NoticesContext.Provider>;
}

/** The notices of the nearest NoticesProvider. */
export function useNotify(): Notices {
  const notices = useContext(NoticesContext);
  if (!notices) throw new Error("useNotify needs a NoticesProvider above the component");
  return notices;
}

const ICONS: Record<NoticeKind, string | null> = {
  success: "check_circle",
  error: "error",
  blank: null,
};

/** A message made with the translator of the language on screen. */
function Translated({ make }: { make: (t: TFunction) => ReactNode }) {
  const { t } = useTranslation();
  return make(t);
}

/**
 * The notification area; the page frame draws it once, and its stacking level
 * (app.css) is above every dialog and overlay of the page.
 */
export function Notifications() {
  const center = useNotify();
  const notices = useSyncExternalStore(center.subscribe, center.getSnapshot, center.getSnapshot);
  return (
    <div className="notification-area" aria-live="polite">
      {notices.map((notice) => {
        const icon = ICONS[notice.kind];
        return (
          <div
            key={notice.id}
            className={`notice notice-${notice.kind}${notice.leaving ? " notice-leaving" : ""}`}
            role={notice.kind === "error" ? "alert" : "status"}
            data-notice-id={notice.id}
            onMouseEnter={() => center.pause(notice.id)}
            onMouseLeave={() => center.resume(notice.id)}
          >
            {icon && (
              <i className="material-icons notice-icon" aria-hidden="true">
                {icon}
              </i>
            )}
            <div className="notice-message">
              {typeof notice.message === "function" ? (
                <Translated make={notice.message} />
              ) : (
                notice.message
              )}
            </div>
          </div>
        );
      })}
    </div>
  );
}
