// @vitest-environment jsdom
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { createTranslations } from "./i18n";
import { createNotices, MAX_NOTICES, Notifications, NoticesProvider, type Notices } from "./notify";
import { renderPage } from "./testing/renderPage";

let notify: Notices;
beforeEach(() => {
  notify = createNotices();
  vi.useFakeTimers();
});
afterEach(() => {
  act(() => notify.dismiss());
  cleanup();
  vi.useRealTimers();
});

const texts = (root: HTMLElement) =>
  Array.from(root.querySelectorAll(".notice-message")).map((node) => node.textContent);

describe("notifications", () => {
  test("draw a message as text, never as markup", () => {
    const { container } = render(
      <NoticesProvider notices={notify}>
        <Notifications />
      </NoticesProvider>,
    );
    act(() => {
      notify.error('Failed to create client: <img src=x onerror="alert(1)"><b>Acme</b>');
    });
    const message = container.querySelector(".notice-error .notice-message")!;
    expect(message.textContent).toBe(
      'Failed to create client: <img src=x onerror="alert(1)"><b>Acme</b>',
    );
    expect(message.querySelector("img, b")).toBeNull();
    expect(container.querySelector(".notice-error")?.getAttribute("role")).toBe("alert");
  });

  test("stack newest on top; a notice with a shown id replaces it in place", () => {
    const { container } = render(
      <NoticesProvider notices={notify}>
        <Notifications />
      </NoticesProvider>,
    );
    act(() => {
      notify.success("Saved", { id: "auto-save" });
      notify.error("Boom");
      notify.success("Saved again", { id: "auto-save" });
    });
    expect(texts(container)).toEqual(["Boom", "Saved again"]);
    act(() => {
      notify.show("Plain");
    });
    expect(texts(container)).toEqual(["Plain", "Boom", "Saved again"]);
  });

  test("success stays 2 s, error 4 s, a given duration wins; a replacement restarts the clock", () => {
    const { container } = render(
      <NoticesProvider notices={notify}>
        <Notifications />
      </NoticesProvider>,
    );
    act(() => {
      notify.success("ok");
      notify.error("bad");
      notify.success("long", { duration: 6000 });
      notify.success("first", { id: "k" });
    });
    act(() => {
      vi.advanceTimersByTime(1500);
    });
    act(() => {
      notify.success("second", { id: "k" });
    });
    act(() => {
      vi.advanceTimersByTime(1500);
    }); // 3.0 s
    expect(texts(container)).toEqual(["second", "long", "bad"]);
    act(() => {
      vi.advanceTimersByTime(800);
    }); // "second" was shown 2.3 s ago
    expect(texts(container)).toEqual(["long", "bad"]);
    act(() => {
      vi.advanceTimersByTime(500);
    }); // 4.3 s
    expect(texts(container)).toEqual(["long"]);
    act(() => {
      vi.advanceTimersByTime(2000);
    });
    expect(texts(container)).toEqual([]);
  });

  test("clocks stop while the pointer is over a notice", () => {
    const { container } = render(
      <NoticesProvider notices={notify}>
        <Notifications />
      </NoticesProvider>,
    );
    act(() => {
      notify.success("hover me");
    });
    fireEvent.mouseEnter(container.querySelector(".notice")!);
    act(() => {
      vi.advanceTimersByTime(10_000);
    });
    expect(texts(container)).toEqual(["hover me"]);
    fireEvent.mouseLeave(container.querySelector(".notice")!);
    act(() => {
      vi.advanceTimersByTime(2300);
    });
    expect(texts(container)).toEqual([]);
  });

  test("a notice removed under the pointer does not leave the clocks stopped", () => {
    const { container } = render(
      <NoticesProvider notices={notify}>
        <Notifications />
      </NoticesProvider>,
    );
    act(() => {
      notify.success("a", { id: "a" });
    });
    fireEvent.mouseEnter(container.querySelector(".notice")!);
    act(() => {
      notify.dismiss("a");
      notify.success("b");
    });
    act(() => {
      vi.advanceTimersByTime(2300);
    });
    expect(texts(container)).toEqual([]);
  });

  test(`keep at most ${MAX_NOTICES}, dropping the oldest`, () => {
    const { container } = render(
      <NoticesProvider notices={notify}>
        <Notifications />
      </NoticesProvider>,
    );
    act(() => {
      for (let i = 1; i <= MAX_NOTICES + 3; i++) notify.error(`n${i}`, { duration: Infinity });
    });
    const shown = texts(container);
    expect(shown).toHaveLength(MAX_NOTICES);
    expect(shown[0]).toBe(`n${MAX_NOTICES + 3}`);
    expect(shown.at(-1)).toBe("n4");
  });
});

describe("notification area", () => {
  test("a message made with the translator is in the language on screen", async () => {
    const translations = createTranslations({ language: "en" });
    const { container } = renderPage(null, { notices: notify, translations });
    act(() => {
      notify.success((t) => `${t("company.companySwitched")}: Ščťž`);
    });
    expect(texts(container)).toEqual(["Switched to company: Ščťž"]);
    await act(() => translations.changeLanguage("cz"));
    expect(texts(container)).toEqual(["Přepnuto na společnost: Ščťž"]);
  });

  // Every stacking level the page's own style sheets and components set.
  function stackingLevels(dir: string): [string, number][] {
    return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) {
        return ["node_modules", "dist", "public"].includes(entry.name) ? [] : stackingLevels(path);
      }
      if (!/\.(css|tsx)$/.test(entry.name) || /\.test\./.test(entry.name)) return [];
      return [...readFileSync(path, "utf8").matchAll(/(?:z-index|zIndex):\s*(\d+)/g)].map(
        ([rule, level]): [string, number] => [`${path}: ${rule}`, Number(level)],
      );
    });
  }

  test("lies above every dialog and overlay, so no notice is drawn under one", () => {
    const web = join(__dirname, "..");
    const css = readFileSync(join(web, "shell/app.css"), "utf8");
    const own = Number(/\.notification-area \{[^}]*z-index: (\d+)/.exec(css)![1]);
    const levels = stackingLevels(web);
    const itself = levels.findIndex(([where, level]) => where.includes("app.css") && level === own);
    const others = levels.filter((_, index) => index !== itself);
    expect(others.length).toBeGreaterThan(3);
    expect(others.filter(([, level]) => level >= own)).toEqual([]);
  });
});
