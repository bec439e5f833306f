import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import "./shell/app.css";
import { App } from "./app/App";
import { loadThenDraw, startupServices } from "./app/startup";
import { createTranslations } from "./shell/i18n";
import { installRipple } from "./shell/ripple";
import { AppProviders } from "./shell/AppProviders";
import { createNotices } from "./shell/notify";
import { createAppStore } from "./shell/store";
import { pageBridge } from "./storage/sql";
import { createStorage } from "./storage/storage";

/** The longest the first frame waits for the start-up's figures. */
const FIRST_DRAW_WAIT_MS = 1000;

installRipple();

const root = document.getElementById("root");
if (root) {
  // The page's one storage object, store, set of notices and translations, for
  // every component below.
  const storage = createStorage(pageBridge);
  const store = createAppStore();
  const notices = createNotices();
  const translations = createTranslations();
  // Asked of the host before React's first render; the first frame waits (at
  // most a second) for the dashboard's figures, so it is drawn once, filled.
  // The tree is put on the page at once, not at React's next turn, so that the
  // start-up reads the lists only after the frame that shows the dashboard
  // (with a large company their answer would otherwise hold that frame back).
  const draw = () => {
    const app = createRoot(root);
    flushSync(() =>
      app.render(
        <StrictMode>
          <AppProviders
            storage={storage}
            store={store}
            notices={notices}
            translations={translations}
          >
            <App startsLoad={false} />
          </AppProviders>
        </StrictMode>,
      ),
    );
  };
  void loadThenDraw(
    store.setters,
    startupServices(storage, translations),
    draw,
    FIRST_DRAW_WAIT_MS,
  );
}
