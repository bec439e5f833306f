// The page scripts the host injects before the page's own code (bridge,
// alert/confirm, link clicks), run in a DOM of their own.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { JSDOM } from "jsdom";
import { describe, expect, test, vi } from "vitest";

const root = resolve(__dirname, "../..");
const script = (path: string) => readFileSync(resolve(root, path), "utf8");
const bridgeJs = script("src/shell/scripts/bridge.js");
const dialogJs = script("src/plugins/dialog/dialog.js");
const openerJs = script("src/plugins/opener/opener.js");

type Invoke = (cmd: string, args?: unknown, options?: unknown) => Promise<unknown>;

function pageWith(invoke: Invoke) {
  const dom = new JSDOM(`<!doctype html><body></body>`, {
    url: "http://localhost/",
    runScripts: "outside-only",
  });
  const win = dom.window as unknown as Window & { eval(code: string): unknown };
  (win as unknown as { __QUILLORA__: unknown }).__QUILLORA__ = { invoke };
  win.eval(dialogJs);
  win.eval(openerJs);
  return win;
}

describe("bridge object", () => {
  function bridgeWith(fetch: (url: string, init: RequestInit) => Promise<Response>) {
    const dom = new JSDOM(`<!doctype html>`, { runScripts: "outside-only" });
    const win = dom.window as unknown as Window & { eval(code: string): unknown };
    win.fetch = fetch;
    // WebKit has it; jsdom's window does not.
    (win as unknown as { TextEncoder: unknown }).TextEncoder = TextEncoder;
    win.eval(bridgeJs);
    return (win as unknown as { __QUILLORA__: { invoke: Invoke } }).__QUILLORA__;
  }

  test("sends JSON arguments and resolves with the JSON answer", async () => {
    const fetch = vi.fn(
      async () => new Response("[1,2]", { headers: { "Content-Type": "application/json" } }),
    );
    const bridge = bridgeWith(fetch);
    await expect(bridge.invoke("plugin:sql|execute", { db: "sqlite:a.db" })).resolves.toEqual([
      1, 2,
    ]);
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("quillora://localhost/__quillora__/invoke");
    expect(init.method).toBe("POST");
    expect(init.body).toBe('{"db":"sqlite:a.db"}');
    const headers = init.headers as Record<string, string>;
    expect(headers["X-Quillora-Command"]).toBe("plugin%3Asql%7Cexecute");
    expect(headers["Content-Type"]).toBe("application/json");
  });

  test("sends bytes raw with the caller's headers and answers bytes as an ArrayBuffer", async () => {
    const fetch = vi.fn(
      async () =>
        new Response(new Uint8Array([7, 8]), {
          headers: { "Content-Type": "application/octet-stream" },
        }),
    );
    const bridge = bridgeWith(fetch);
    const bytes = new Uint8Array([1, 2, 3]);
    const answer = (await bridge.invoke("plugin:fs|write_file", bytes, {
      headers: { path: "%2Ftmp%2Fa", options: "{}" },
    })) as ArrayBuffer;
    expect(Array.from(new Uint8Array(answer))).toEqual([7, 8]);
    const init = (fetch.mock.calls[0] as unknown as [string, RequestInit])[1];
    expect(init.body).toBe(bytes);
    expect(init.headers).toMatchObject({
      path: "%2Ftmp%2Fa",
      options: "{}",
      "Content-Type": "application/octet-stream",
    });
  });

  test("answers bytes with their metadata as { bytes, meta }", async () => {
    const meta = encodeURIComponent(JSON.stringify({ qrFailure: "Failed – ž" }));
    const bridge = bridgeWith(
      async () =>
        new Response(new Uint8Array([9]), {
          headers: { "Content-Type": "application/octet-stream", "X-Quillora-Meta": meta },
        }),
    );
    const answer = (await bridge.invoke("plugin:documents|render_pdf", {})) as {
      bytes: ArrayBuffer;
      meta: unknown;
    };
    expect(Array.from(new Uint8Array(answer.bytes))).toEqual([9]);
    expect(answer.meta).toEqual({ qrFailure: "Failed – ž" });
  });

  test("rejects with the host's plain message string, never an Error", async () => {
    const refused = bridgeWith(async () => new Response("Command x not found", { status: 400 }));
    await expect(refused.invoke("x")).rejects.toBe("Command x not found");
    const broken = bridgeWith(async () => {
      throw new TypeError("Load failed");
    });
    await expect(broken.invoke("x")).rejects.toBe("Load failed");
  });

  test.each([
    ["a BigInt", () => ({ n: 1n })],
    [
      "a cycle",
      () => {
        const a: Record<string, unknown> = {};
        a.self = a;
        return a;
      },
    ],
    [
      "a throwing toJSON",
      () => ({
        toJSON() {
          throw new Error("no");
        },
      }),
    ],
  ])("rejects arguments holding %s with a string, sending nothing", async (_, args) => {
    const fetch = vi.fn(async () => new Response("null"));
    const bridge = bridgeWith(fetch);
    const error = await bridge.invoke("plugin:sql|execute", args()).catch((e: unknown) => e);
    expect(typeof error).toBe("string");
    expect(fetch).not.toHaveBeenCalled();
  });

  test("rejects with a string when the command name or a header cannot be sent", async () => {
    const bridge = bridgeWith(vi.fn(async () => new Response("null")));
    const surrogate = await bridge.invoke("plugin:sql|\ud800").catch((e: unknown) => e);
    expect(typeof surrogate).toBe("string");
    const header = await bridge
      .invoke("plugin:fs|write_file", new Uint8Array([1]), {
        headers: {
          path: {
            toString() {
              throw new Error("no");
            },
          },
        },
      })
      .catch((e: unknown) => e);
    expect(header).toBe("no");
  });

  test("sends JSON arguments beside bytes ahead of them in the body, and says their length", async () => {
    const fetch = vi.fn(async () => new Response("null"));
    const bridge = bridgeWith(fetch);
    const records = { company: { name: "Ťažká s.r.o." } };
    await bridge.invoke("plugin:documents|render_docx", new Uint8Array([0x50, 0x4b]), {
      args: records,
    });
    const init = (fetch.mock.calls[0] as unknown as [string, RequestInit])[1];
    const text = new TextEncoder().encode(JSON.stringify(records));
    expect(Array.from(init.body as Uint8Array)).toEqual([...text, 0x50, 0x4b]);
    expect(init.headers).toMatchObject({
      "Content-Type": "application/octet-stream",
      "X-Quillora-Args-Length": String(text.length),
      "X-Quillora-Length": String(text.length + 2),
    });
  });

  // WebKit holds a whole call in the host before the host can refuse it: a call over the
  // host's limits is refused here, in the host's words, and never sent.
  describe("a call over the host's limits", () => {
    const MAX = 64 * 1024 * 1024;
    const refusal = (cmd: string) => `Command ${cmd} refused: the request is larger than 64 MiB`;

    // Cheap cases only: a JSON text of 64 MiB takes seconds to write on a busy machine, and
    // its bytes are counted as the small text's below.
    test.each([
      ["bytes", () => new Uint8Array(MAX + 1), undefined],
      ["bytes with JSON arguments", () => new Uint8Array(MAX - 8), { args: { n: "12345" } }],
      ["a header", () => new Uint8Array(1), { headers: { name: "n".repeat(16 * 1024 + 1) } }],
      [
        "all headers together",
        () => new Uint8Array(1),
        { headers: Object.fromEntries([1, 2, 3, 4].map((n) => [`h${n}`, "v".repeat(16 * 1024)])) },
      ],
    ])("%s is refused unsent", async (_name, args, options) => {
      const fetch = vi.fn(async () => new Response("null"));
      const bridge = bridgeWith(fetch);
      await expect(bridge.invoke("plugin:fs|save_download", args(), options)).rejects.toBe(
        refusal("plugin:fs|save_download"),
      );
      expect(fetch).not.toHaveBeenCalled();
    });

    test("bytes at the limit are sent with their length", async () => {
      const fetch = vi.fn(async () => new Response("null"));
      const bridge = bridgeWith(fetch);
      await bridge.invoke("plugin:fs|save_download", new Uint8Array(MAX));
      const init = (fetch.mock.calls[0] as unknown as [string, RequestInit])[1];
      expect((init.headers as Record<string, string>)["X-Quillora-Length"]).toBe(String(MAX));
    });
  });

  test("counts a JSON text by its bytes in UTF-8, as it is sent", async () => {
    const fetch = vi.fn(async () => new Response("null"));
    const bridge = bridgeWith(fetch);
    // One, two, three and four bytes a character, and a lone surrogate, which JSON escapes.
    const args = { text: "a ž € 😀 \ud800 z" };
    await bridge.invoke("plugin:documents|read_isdoc", args);
    const init = (fetch.mock.calls[0] as unknown as [string, RequestInit])[1];
    expect((init.headers as Record<string, string>)["X-Quillora-Length"]).toBe(
      String(Buffer.byteLength(JSON.stringify(args))),
    );
  });

  test("cannot be replaced by the page", () => {
    const first = bridgeWith(async () => new Response("null"));
    expect(Object.isFrozen(first)).toBe(true);
    expect(() => Object.defineProperty(first, "invoke", { value: () => null })).toThrow();
  });
});

describe("alert and confirm", () => {
  test("alert sends the text without waiting and throws TypeError without an argument", () => {
    let settle: (v: unknown) => void = () => {};
    const invoke = vi.fn(() => new Promise((r) => (settle = r)));
    const win = pageWith(invoke);
    expect(win.alert("Saved")).toBeUndefined();
    expect(invoke).toHaveBeenCalledWith("plugin:dialog|message", { message: "Saved" });
    expect(() => (win.alert as () => void)()).toThrow(win.eval("TypeError"));
    win.alert(42);
    expect(invoke).toHaveBeenLastCalledWith("plugin:dialog|message", { message: "42" });
    settle(null);
  });

  test("confirm answers a promise of the user's choice", async () => {
    const win = pageWith(vi.fn(async () => false));
    const answer = win.confirm("Delete?") as unknown as Promise<boolean>;
    // The returned value is a promise (always truthy): callers must await it.
    expect(typeof answer.then).toBe("function");
    await expect(answer).resolves.toBe(false);
  });
});

describe("link clicks", () => {
  type Case = {
    name: string;
    href?: string;
    target?: string;
    init?: MouseEventInit;
    cancelledBefore?: boolean;
    opens: boolean;
  };
  const cases: Case[] = [
    {
      name: "_blank https opens in the system",
      href: "https://example.com/a",
      target: "_blank",
      opens: true,
    },
    { name: "_blank http", href: "http://example.com/", target: "_blank", opens: true },
    {
      name: "mailto with Ctrl",
      href: "mailto:ann@example.com",
      init: { ctrlKey: true },
      opens: true,
    },
    { name: "tel with Shift", href: "tel:+421900111222", init: { shiftKey: true }, opens: true },
    { name: "plain click stays in the view", href: "https://example.com/", opens: false },
    {
      name: "middle button",
      href: "https://example.com/",
      target: "_blank",
      init: { button: 1 },
      opens: false,
    },
    {
      name: "Alt held",
      href: "https://example.com/",
      target: "_blank",
      init: { altKey: true },
      opens: false,
    },
    {
      name: "Meta held",
      href: "https://example.com/",
      target: "_blank",
      init: { metaKey: true },
      opens: false,
    },
    { name: "other scheme", href: "ftp://example.com/", target: "_blank", opens: false },
    { name: "no address", target: "_blank", opens: false },
    {
      name: "already cancelled",
      href: "https://example.com/",
      target: "_blank",
      cancelledBefore: true,
      opens: false,
    },
  ];

  test.each(cases)("$name", ({ href, target, init, cancelledBefore, opens }) => {
    const invoke = vi.fn(async () => null);
    const win = pageWith(invoke);
    const a = win.document.createElement("a");
    if (href) a.setAttribute("href", href);
    if (target) a.target = target;
    const inner = win.document.createElement("span"); // the click lands on a child
    a.appendChild(inner);
    win.document.body.appendChild(a);
    if (cancelledBefore) a.addEventListener("click", (e) => e.preventDefault());
    // Keep jsdom from navigating on the default action.
    win.addEventListener("click", (e) => {
      const prevented = e.defaultPrevented;
      e.preventDefault();
      (e as unknown as { wasPrevented: boolean }).wasPrevented = prevented;
    });
    const event = new (win as unknown as typeof globalThis).MouseEvent("click", {
      bubbles: true,
      cancelable: true,
      button: 0,
      ...init,
    });
    inner.dispatchEvent(event);
    if (opens) {
      expect(invoke).toHaveBeenCalledWith("plugin:opener|open_url", {
        url: new URL(href!).toString(),
      });
      expect((event as unknown as { wasPrevented: boolean }).wasPrevented).toBe(true);
    } else {
      expect(invoke).not.toHaveBeenCalled();
    }
  });
});
