// The page's providers around a component under test, as main.tsx puts them
// around the app: storage, the store, the notices and the translations.
import { render, type RenderResult } from "@testing-library/react";
import type { ReactNode } from "react";
import { I18nextProvider } from "react-i18next";
import { StorageProvider } from "../../storage/context";
import type { AppStorage } from "../../storage/storage";
import { createTranslations, type Translations } from "../i18n";
import { createNotices, Notifications, NoticesProvider, type Notices } from "../notify";
import { AppStoreProvider, createAppStore, type AppStore } from "../store";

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
    const page = (
      <AppStoreProvider store={store}>
        <NoticesProvider notices={notices}>
          <I18nextProvider i18n={translations}>
            {showNotices && <Notifications />}
            {children}
          </I18nextProvider>
        </NoticesProvider>
      </AppStoreProvider>
    );
    return storage ? <StorageProvider storage={storage}>{page}</StorageProvider> : page;
  }
  return render(ui, { wrapper: Page });
}
