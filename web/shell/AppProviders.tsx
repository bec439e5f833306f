// The page's providers, in one order for the app (web/main.tsx) and for every
// test that draws a component (web/shell/testing/renderPage.tsx): storage, the
// store, the notices and the translations. A provider added here reaches both.
import type { ReactNode } from "react";
import { I18nextProvider } from "react-i18next";
import { StorageProvider } from "../storage/context";
import type { AppStorage } from "../storage/storage";
import type { Translations } from "./i18n";
import { NoticesProvider, type Notices } from "./notify";
import { AppStoreProvider, type AppStore } from "./store";

export interface AppServices {
  /** Left out (a test of a component that needs none), no StorageProvider is drawn. */
  storage?: AppStorage;
  store: AppStore;
  notices: Notices;
  translations: Translations;
}

export function AppProviders({
  storage,
  store,
  notices,
  translations,
  children,
}: AppServices & { children: ReactNode }) {
  const page = (
    <AppStoreProvider store={store}>
      <NoticesProvider notices={notices}>
        <I18nextProvider i18n={translations}>{children}</I18nextProvider>
      </NoticesProvider>
    </AppStoreProvider>
  );
  return storage ? <StorageProvider storage={storage}>{page}</StorageProvider> : page;
}
