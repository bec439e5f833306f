// @vitest-environment jsdom
import { cleanup } from "@testing-library/react";
import { afterEach, expect, test } from "vitest";
import { createTranslations } from "../shell/i18n";
import { renderPage } from "../shell/testing/renderPage";
import { StatusBadge } from "./StatusBadge";

afterEach(cleanup);

test.each([
  ["en", "paid", "badge green lighten-4 green-text text-darken-4"],
  ["en", "sent", "badge blue lighten-4 blue-text text-darken-4"],
  ["cz", "cancelled", "badge red lighten-4 red-text text-darken-4"],
  ["sk", "draft", "badge grey lighten-2 grey-text text-darken-4"],
])("%s badge of %s carries its colours and translated text", (language, status, classes) => {
  const i18n = createTranslations({ language });
  const { container } = renderPage(<StatusBadge status={status} />, {
    translations: i18n,
    showNotices: false,
  });
  const badge = container.querySelector("span");
  expect(badge?.className).toBe(classes);
  expect(badge?.textContent).toBe(i18n.t(`invoice.status.${status}`));
  expect(badge?.textContent).not.toBe(`invoice.status.${status}`);
});
