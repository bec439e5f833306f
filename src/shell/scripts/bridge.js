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

  // Every failure, from preparing the call (arguments JSON cannot express, a
  // command name with a lone surrogate) to reading the answer, rejects with a string.
  function message(error) {
    try {
      return String(error && error.message ? error.message : error);
    } catch {
      return "The command could not be sent";
    }
  }

  function prepare(cmd, args, options) {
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
    return { headers, body };
  }

  async function call(cmd, args, options) {
    const { headers, body } = prepare(cmd, args, options);
    const response = await post(endpoint, {
      method: "POST",
      headers,
      body,
      cache: "no-store",
      // The host tells our own pages by the referrer of the call.
      referrerPolicy: "same-origin",
    });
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

  async function invoke(cmd, args = {}, options = {}) {
    try {
      return await call(cmd, args, options);
    } catch (error) {
      throw typeof error === "string" ? error : message(error);
    }
  }

  Object.defineProperty(window, "__QUILLORA__", {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
