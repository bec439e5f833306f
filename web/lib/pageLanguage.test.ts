// Every use of the interface language's tag comes from one table; a code it
// does not hold keeps its own tag on the page and in the web view, and its
// dates are Slovak.
import { expect, test } from "vitest";
import { languageTag } from "./pageLanguage";

test.each([
  ["sk", "sk", "sk", "sk-SK"],
  ["cz", "cs", "cs", "cs-CZ"],
  ["en", "en", "en-GB", "en-GB"],
  ["de", "de", "de", "sk-SK"],
  ["constructor", "constructor", "constructor", "sk-SK"],
])("%s: page %s, web view %s, dates %s", (code, page, webView, dateTime) => {
  expect(languageTag(code, "page")).toBe(page);
  expect(languageTag(code, "webView")).toBe(webView);
  expect(languageTag(code, "dateTime")).toBe(dateTime);
});
