import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./shell/app.css";
import { App } from "./app/App";
import { setupTranslations } from "./shell/i18n";
import { installRipple } from "./shell/ripple";
import { StorageProvider } from "./storage/context";
import { pageBridge } from "./storage/sql";
import { createStorage } from "./storage/storage";

setupTranslations();
installRipple();

const root = document.getElementById("root");
if (root) {
  // The page's one storage object, for every component below.
  const storage = createStorage(pageBridge);
  createRoot(root).render(
    <StrictMode>
      <StorageProvider storage={storage}>
        <App />
      </StorageProvider>
    </StrictMode>,
  );
}
