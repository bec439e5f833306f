// @vitest-environment jsdom
// Every switch of the interface language is the page's `lang` and, in the
// desktop shell, the web view's language, which its date fields follow.
import { afterEach, beforeAll, expect, test, vi } from "vitest";
import { setupTranslations, switchLanguage } from ".";

beforeAll(() => setupTranslations());
afterEach(async () => {
  delete window.__QUILLORA__;
  await switchLanguage("sk");
  vi.restoreAllMocks();
});

test("the page starts in Slovak and says so", () => {
  expect(document.documentElement.lang).toBe("sk");
});

test.each([
  ["sk", "sk", "sk"],
  ["cz", "cs", "cs"],
  ["en", "en", "en-GB"],
])("switching to %s declares lang %s and asks the window for %s", async (code, lang, webView) => {
  const invoke = vi.fn(async () => null);
  window.__QUILLORA__ = { invoke };
  await switchLanguage(code === "sk" ? "en" : "sk");
  invoke.mockClear();
  await switchLanguage(code);
  expect(document.documentElement.lang).toBe(lang);
  expect(invoke).toHaveBeenCalledExactlyOnceWith(
    "plugin:window|set_language",
    { language: webView },
    undefined,
  );
});

test("outside the desktop shell only the page's lang changes; a refusal is logged", async () => {
  await switchLanguage("cz");
  expect(document.documentElement.lang).toBe("cs");

  const logged = vi.spyOn(console, "error").mockImplementation(() => {});
  window.__QUILLORA__ = { invoke: vi.fn(() => Promise.reject("Command not allowed by ACL")) };
  await switchLanguage("en");
  await new Promise((resolve) => setTimeout(resolve, 0));
  expect(document.documentElement.lang).toBe("en");
  expect(logged).toHaveBeenCalledWith(
    "The window's language was not set:",
    "Command not allowed by ACL",
  );
});
