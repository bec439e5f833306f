// The page's providers around a component under test, as main.tsx puts them
// around the app: storage, the store and the notices.
import { render, type RenderResult } from "@testing-library/react";
import type { ReactNode } from "react";
import { StorageProvider } from "../../storage/context";
import type { AppStorage } from "../../storage/storage";
import { createNotices, Notifications, NoticesProvider, type Notices } from "../notify";
import { AppStoreProvider, createAppStore, type AppStore } from "../store";

export interface PageOptions {
  /** Left out, no StorageProvider is drawn: a component that asks for storage then throws. */
  storage?: AppStorage;
  /** A fresh store when left out. */
  store?: AppStore;
  /** A fresh set of notices when left out. */
  notices?: Notices;
  /** Draws the notices above the component (default true); the app draws its own. */
  showNotices?: boolean;
}

/** Renders `ui` inside the page's providers. Translations are set up once per file (setupTranslations). */
export function renderPage(ui: ReactNode, options: PageOptions = {}): RenderResult {
  const {
    storage,
    store = createAppStore(),
    notices = createNotices(),
    showNotices = true,
  } = options;
  const page = (
    <AppStoreProvider store={store}>
      <NoticesProvider notices={notices}>
        {showNotices && <Notifications />}
        {ui}
      </NoticesProvider>
    </AppStoreProvider>
  );
  return render(storage ? <StorageProvider storage={storage}>{page}</StorageProvider> : page);
}
