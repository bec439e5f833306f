// The page's only way into the host: window.__QUILLORA__.invoke(cmd, args, options).
// Resolves with the command's JSON answer, an ArrayBuffer for byte answers, or
// { bytes, meta } for bytes that come with a JSON object about them (the host's
// X-Quillora-Meta header, percent-encoded); rejects with a plain message string.
(() => {
  if (window.__QUILLORA__) return;
  const endpoint = "quillora://localhost/__quillora__/invoke";
  const post = window.fetch.bind(window);

  function isBytes(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  }

  async function invoke(cmd, args = {}, options = {}) {
    const headers = {};
    for (const [name, value] of Object.entries((options && options.headers) || {})) {
      headers[name] = String(value);
    }
    headers["X-Quillora-Command"] = encodeURIComponent(String(cmd));
    let body;
    if (isBytes(args)) {
      headers["Content-Type"] = "application/octet-stream";
      body = args;
    } else {
      headers["Content-Type"] = "application/json";
      body = JSON.stringify(args === undefined || args === null ? {} : args);
    }
    let response;
    try {
      response = await post(endpoint, {
        method: "POST",
        headers,
        body,
        cache: "no-store",
        // The host tells our own pages by the referrer of the call.
        referrerPolicy: "same-origin",
      });
    } catch (error) {
      throw String(error && error.message ? error.message : error);
    }
    if (!response.ok) {
      throw await response.text();
    }
    const type = response.headers.get("Content-Type") || "";
    if (type.startsWith("application/octet-stream")) {
      const bytes = await response.arrayBuffer();
      const meta = response.headers.get("X-Quillora-Meta");
      return meta === null ? bytes : { bytes, meta: JSON.parse(decodeURIComponent(meta)) };
    }
    return JSON.parse(await response.text());
  }

  Object.defineProperty(window, "__QUILLORA__", {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
