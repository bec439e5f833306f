// @vitest-environment jsdom
// Every switch of the interface language is the page's `lang` and, in the
// desktop shell, the web view's language, which its date fields follow.
import { afterEach, expect, test, vi } from "vitest";
import { createTranslations } from ".";

afterEach(() => {
  delete window.__QUILLORA__;
  vi.restoreAllMocks();
});

test("the page starts in Slovak and says so", () => {
  document.documentElement.lang = "";
  createTranslations();
  expect(document.documentElement.lang).toBe("sk");
});

test.each([
  ["sk", "sk", "sk"],
  ["cz", "cs", "cs"],
  ["en", "en", "en-GB"],
])("switching to %s declares lang %s and asks the window for %s", async (code, lang, webView) => {
  const invoke = vi.fn(async () => null);
  window.__QUILLORA__ = { invoke };
  const translations = createTranslations({ language: code === "sk" ? "en" : "sk" });
  invoke.mockClear();
  await translations.changeLanguage(code);
  expect(document.documentElement.lang).toBe(lang);
  expect(invoke).toHaveBeenCalledExactlyOnceWith(
    "plugin:window|set_language",
    { language: webView },
    undefined,
  );
});

test("outside the desktop shell only the page's lang changes; a refusal is logged", async () => {
  const translations = createTranslations();
  await translations.changeLanguage("cz");
  expect(document.documentElement.lang).toBe("cs");

  const logged = vi.spyOn(console, "error").mockImplementation(() => {});
  window.__QUILLORA__ = { invoke: vi.fn(() => Promise.reject("Command not allowed by ACL")) };
  await translations.changeLanguage("en");
  await new Promise((resolve) => setTimeout(resolve, 0));
  expect(document.documentElement.lang).toBe("en");
  expect(logged).toHaveBeenCalledWith(
    "The window's language was not set:",
    "Command not allowed by ACL",
  );
});
