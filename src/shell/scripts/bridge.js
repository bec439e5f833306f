// The page's only way into the host: window.__QUILLORA__.invoke(cmd, args, options).
// Resolves with the command's JSON answer, an ArrayBuffer for byte answers, or
// { bytes, meta } for bytes that come with a JSON object about them (the host's
// X-Quillora-Meta header, percent-encoded); rejects with a plain message string.
// Byte arguments may carry JSON arguments too (options.args): their text goes
// ahead of the bytes in the body, its length in X-Quillora-Args-Length.
(() => {
  if (window.__QUILLORA__) return;
  const endpoint = "quillora://localhost/__quillora__/invoke";
  const post = window.fetch.bind(window);

  // The host's limits (kMaxRequestBytes, kMaxHeaderBytes and kMaxHeadersBytes in
  // src/shell/bridge.h; a host test holds them equal). WebKit holds a whole call
  // in the host before the host can look at it, so a larger one is refused here,
  // in the host's words, and never sent.
  const MAX_REQUEST_BYTES = 67108864;
  const MAX_HEADER_BYTES = 16384;
  const MAX_HEADERS_BYTES = 65536;

  function tooLarge(cmd) {
    return `Command ${cmd} refused: the request is larger than ${MAX_REQUEST_BYTES / 1048576} MiB`;
  }

  function isBytes(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  }

  function bytesOf(value) {
    return value instanceof ArrayBuffer
      ? new Uint8Array(value)
      : new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  }

  // The bytes of `text` in UTF-8, as fetch sends it (a lone surrogate as U+FFFD).
  function utf8Length(text) {
    let bytes = 0;
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (c < 0x80) bytes += 1;
      else if (c < 0x800) bytes += 2;
      else if (c >= 0xd800 && c < 0xdc00 && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
        bytes += 4;
        i++;
      } else bytes += 3;
    }
    return bytes;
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
    const name = String(cmd);
    const headers = {};
    for (const [key, value] of Object.entries((options && options.headers) || {})) {
      headers[key] = String(value);
    }
    headers["X-Quillora-Command"] = encodeURIComponent(name);
    let body;
    let length;
    if (isBytes(args)) {
      headers["Content-Type"] = "application/octet-stream";
      const extra = options && options.args;
      if (extra === undefined) {
        body = args;
      } else {
        const text = new TextEncoder().encode(JSON.stringify(extra));
        const bytes = bytesOf(args);
        if (text.length + bytes.length > MAX_REQUEST_BYTES) throw tooLarge(name);
        body = new Uint8Array(text.length + bytes.length);
        body.set(text);
        body.set(bytes, text.length);
        headers["X-Quillora-Args-Length"] = String(text.length);
      }
      length = body.byteLength;
    } else {
      headers["Content-Type"] = "application/json";
      body = JSON.stringify(args === undefined || args === null ? {} : args);
      // Never fewer bytes than UTF-16 units: a text longer than the limit is not counted.
      length = body.length > MAX_REQUEST_BYTES ? body.length : utf8Length(body);
    }
    if (length > MAX_REQUEST_BYTES) throw tooLarge(name);
    // The host takes its share of memory for the call by this.
    headers["X-Quillora-Length"] = String(length);
    let all = 0;
    for (const [key, value] of Object.entries(headers)) {
      all += key.length + value.length;
      if (value.length > MAX_HEADER_BYTES || all > MAX_HEADERS_BYTES) throw tooLarge(name);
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
