// Links meant for another window (target "_blank", or Ctrl/Shift held) with a
// web, mail or phone address open in the system's handler for that address.
(() => {
  const invoke = window.__QUILLORA__.invoke;
  const schemes = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) {
      return;
    }
    const anchor = event
      .composedPath()
      .find((el) => el instanceof Element && el.tagName.toUpperCase() === "A");
    if (!anchor || !anchor.href) {
      return;
    }
    if (!(anchor.target === "_blank" || event.ctrlKey || event.shiftKey)) {
      return;
    }
    let url;
    try {
      url = new URL(anchor.href);
    } catch {
      return;
    }
    if (schemes.includes(url.protocol)) {
      event.preventDefault();
      invoke("plugin:opener|open_url", { url: url.toString() });
    }
  });
})();
