import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./shell/app.css";
import { App } from "./app/App";
import { setupTranslations } from "./shell/i18n";
import { installRipple } from "./shell/ripple";
import { createNotices, NoticesProvider } from "./shell/notify";
import { AppStoreProvider, createAppStore } from "./shell/store";
import { StorageProvider } from "./storage/context";
import { pageBridge } from "./storage/sql";
import { createStorage } from "./storage/storage";

setupTranslations();
installRipple();

const root = document.getElementById("root");
if (root) {
  // The page's one storage object, store and set of notices, for every component below.
  const storage = createStorage(pageBridge);
  const store = createAppStore();
  const notices = createNotices();
  createRoot(root).render(
    <StrictMode>
      <StorageProvider storage={storage}>
        <AppStoreProvider store={store}>
          <NoticesProvider notices={notices}>
            <App />
          </NoticesProvider>
        </AppStoreProvider>
      </StorageProvider>
    </StrictMode>,
  );
}
