// alert() shows a native message box without waiting for it; confirm() answers
// a promise of the user's choice, so callers must await it.
(() => {
  const invoke = window.__QUILLORA__.invoke;
  window.alert = function (message) {
    invoke("plugin:dialog|message", { message: message.toString() });
  };
  window.confirm = function (message) {
    return invoke("plugin:dialog|confirm", { message: message.toString() });
  };
})();
