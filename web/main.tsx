import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./shell/app.css";
import { App } from "./app/App";
import { setupTranslations } from "./shell/i18n";
import { installRipple } from "./shell/ripple";

setupTranslations();
installRipple();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
