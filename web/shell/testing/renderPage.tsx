// The page's providers around a component under test: the app's own tree
// (AppProviders), each service the test's own.
import { render, type RenderResult } from "@testing-library/react";
import type { ReactNode } from "react";
import type { AppStorage } from "../../storage/storage";
import { AppProviders } from "../AppProviders";
import { createTranslations, type Translations } from "../i18n";
import { createNotices, Notifications, type Notices } from "../notify";
import { createAppStore, type AppStore } from "../store";

export interface PageOptions {
  /** Left out, no StorageProvider is drawn: a component that asks for storage then throws. */
  storage?: AppStorage;
  /** A fresh store when left out. */
  store?: AppStore;
  /** A fresh set of notices when left out. */
  notices?: Notices;
  /** Fresh translations in `language` when left out; pass them to switch or read the language. */
  translations?: Translations;
  /** The language of fresh translations: Slovak, as the page starts, when left out. */
  language?: string;
  /** Draws the notices above the component (default true); the app draws its own. */
  showNotices?: boolean;
}

/**
 * Renders `ui` inside the page's providers, each one the test's own; `rerender`
 * keeps the same providers around the new element.
 */
export function renderPage(ui: ReactNode, options: PageOptions = {}): RenderResult {
  const {
    storage,
    store = createAppStore(),
    notices = createNotices(),
    language,
    translations = createTranslations({ language }),
    showNotices = true,
  } = options;
  function Page({ children }: { children: ReactNode }) {
    return (
      <AppProviders storage={storage} store={store} notices={notices} translations={translations}>
        {showNotices && <Notifications />}
        {children}
      </AppProviders>
    );
  }
  return render(ui, { wrapper: Page });
}
