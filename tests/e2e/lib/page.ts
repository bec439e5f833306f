// What every window test reads off the page: the page heading and the notices.
import { expect } from "vitest";
import type { Session } from "./session";

/** The heading of the page in the main area. */
export const heading = (s: Session) =>
  s.run<string>("return document.querySelector('main h4')?.textContent ?? ''");

export async function waitForHeading(s: Session, text: string): Promise<void> {
  await s.driver
    .wait(async () => (await heading(s)) === text, 20_000)
    .catch(async () => {
      expect(await heading(s)).toBe(text);
    });
}

/** The texts of the notices on screen, newest first. */
export const notices = (s: Session) =>
  s.run<string[]>(
    "return Array.from(document.querySelectorAll('.notice-message')).map(n => n.textContent)",
  );

/** Waits until a notice with this text shows. */
export async function waitForNotice(s: Session, text: string): Promise<void> {
  await s.driver
    .wait(async () => (await notices(s)).includes(text), 20_000)
    .catch(async () => {
      expect(await notices(s)).toContain(text);
    });
}
