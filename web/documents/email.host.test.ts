// @vitest-environment jsdom
// The e-mail hand-off through the real host: the PDF and ISDOC attachments
// come from the documents plugin, and the mailto: URI goes through the real
// opener plugin to the system's handler, which in this test HOME is a
// recording .desktop handler that writes the URI it got into a file.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { hostFixture } from "../bridge/testing/hostFixture";
import { createNotices, type Notices } from "../shell/notify";
import { buildMailtoUrl, hasClientEmail, prepareInvoiceEmail } from "./email";
import { generateDocx } from "./docx";
import { mailProgramFailure } from "./email";
import { recordDownloads, type Download } from "./testing/downloads";
import { documentClient, documentCompany, documentInvoice } from "./testing/invoiceRecords";

// The host renders PDFs and inflates streams up to their limit; a busy machine needs more than
// the default five seconds for some of these.
vi.setConfig({ testTimeout: 30_000 });

let opened: string;
let downloads: Download[];

function installMailHandler(home: string): Record<string, string> {
  const config = join(home, "config");
  const apps = join(home, "share", "applications");
  mkdirSync(apps, { recursive: true });
  mkdirSync(config, { recursive: true });
  opened = join(home, "opened.txt");
  const script = join(apps, "record-mailto.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(script, 0o755);
  writeFileSync(
    join(apps, "quillora-test-mail.desktop"),
    `[Desktop Entry]\nType=Application\nName=Test mail\nExec=${script} %u\nMimeType=x-scheme-handler/mailto;\n`,
  );
  writeFileSync(
    join(config, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/mailto=quillora-test-mail.desktop\n",
  );
  return { XDG_DATA_HOME: join(home, "share"), XDG_DATA_DIRS: join(home, "share") };
}

/** The URIs the handler got, once `count` have arrived. */
async function openedUris(count: number): Promise<string[]> {
  for (let i = 0; i < 400; i++) {
    const lines = existsSync(opened)
      ? readFileSync(opened, "utf8").split("\n").filter(Boolean)
      : [];
    if (lines.length >= count) return lines;
    await new Promise((done) => setTimeout(done, 50));
  }
  throw new Error(`the mail handler got fewer than ${count} URIs`);
}

const URI =
  "mailto:novak%2Bfaktury@example.sk?subject=Invoice%20INV-0042&body=" +
  "Dear%20Nov%C3%A1k%20%26%20syn%2C%0A%0APlease%20find%20attached%20invoice%20INV-0042.%0A%0A" +
  "Invoice%20Details%3A%0A-%20Invoice%20Number%3A%20INV-0042%0A-%20Issue%20Date%3A%202025-03-01" +
  "%0A-%20Due%20Date%3A%202025-03-15%0A-%20Total%20Amount%3A%20298.5%20EUR%0A%0A" +
  "Best%20regards%2C%0AMoja%20firma%20s.r.o.";

const invoice = documentInvoice({ client: documentClient({ email: "novak+faktury@example.sk" }) });

const t = hostFixture({ install: true, setUpHome: installMailHandler });

let notify: Notices;
beforeEach(() => {
  notify = createNotices();
  vi.restoreAllMocks();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(notify, "error").mockReturnValue("id");
  downloads = recordDownloads(() => t.host.calls.length);
  writeFileSync(opened, "");
});

describe("prepareInvoiceEmail", () => {
  test("downloads the chosen files, then opens exactly the mailto: URI", async () => {
    await prepareInvoiceEmail(invoice, documentCompany(), notify, {
      includePDF: true,
      includeISDOC: true,
    });
    expect(downloads.map((d) => d.name)).toEqual(["INV-0042.pdf", "INV-0042.isdoc"]);
    expect(await downloads[0].text).toMatch(/^%PDF-/);
    expect(await downloads[1].text).toContain("<ID>INV-0042</ID>");
    const openCall = t.host.calls.findIndex((c) => c.cmd === "plugin:opener|open_url");
    expect(downloads.every((d) => d.hostCallsBefore <= openCall)).toBe(true);
    expect(await openedUris(1)).toEqual([URI]);
  });

  test("with every box unchecked nothing is downloaded and the message still opens", async () => {
    await prepareInvoiceEmail(invoice, documentCompany(), notify, {});
    expect(downloads).toEqual([]);
    expect(await openedUris(1)).toEqual([URI]);
  });

  // Each attachment once reported the payment QR it could not carry.
  test("a company without an IBAN hears once that no attachment has the QR", async () => {
    await prepareInvoiceEmail(
      invoice,
      documentCompany({ iban: "" }),
      notify,
      { includePDF: true, includeDOCX: true },
      { docx: generateDocx },
    );
    expect(downloads.map((d) => d.name)).toEqual(["INV-0042.pdf", "INV-0042.docx"]);
    expect(vi.mocked(notify.error).mock.calls).toEqual([
      ["Failed to generate Pay by Square QR code. The email attachments will not contain one."],
    ]);
    expect(await openedUris(1)).toEqual([URI]);
  });

  test.each([
    {
      name: "a DOCX that cannot be made",
      options: { includePDF: true, includeDOCX: true, includeISDOC: true },
      builders: {
        docx: () => Promise.reject(new Error("Failed to generate DOCX file: broken template")),
      },
      message: "Failed to generate DOCX file: broken template",
    },
    {
      name: "a DOCX without its builder",
      options: { includeDOCX: true },
      builders: {},
      message: "The DOCX attachment cannot be made here.",
    },
  ])("$name: nothing is downloaded or opened", async ({ options, builders, message }) => {
    const before = t.host.calls.length;
    await expect(
      prepareInvoiceEmail(invoice, documentCompany(), notify, options, builders),
    ).rejects.toThrow(message);
    expect(downloads).toEqual([]);
    expect(t.host.calls.slice(before).some((c) => c.cmd === "plugin:opener|open_url")).toBe(false);
    expect(readFileSync(opened, "utf8")).toBe("");
    expect(console.error).toHaveBeenCalledWith("Failed to prepare email:", expect.any(Error));
  });
});

describe("the mailto: URI", () => {
  test.each([
    {
      email: "",
      want: "Client email address is not set. Please add an email address to the client profile.",
    },
    {
      email: "novak@example.sk?cc=all@example.sk",
      want: "Client email address is not valid. Please correct it in the client profile.",
    },
    {
      email: "a@b.sk&body=phish",
      want: "Client email address is not valid. Please correct it in the client profile.",
    },
    {
      email: "line\nbreak@example.sk",
      want: "Client email address is not valid. Please correct it in the client profile.",
    },
  ])("refuses the stored address $email", async ({ email, want }) => {
    const bad = documentInvoice({ client: documentClient({ email }) });
    expect(() => buildMailtoUrl(bad, documentCompany())).toThrow(want);
    await expect(prepareInvoiceEmail(bad, documentCompany(), notify)).rejects.toThrow(want);
    expect(downloads).toEqual([]);
  });

  test.each([
    { total: 1210, want: "Total%20Amount%3A%201210%20EUR" },
    { total: 99.9, want: "Total%20Amount%3A%2099.9%20EUR" },
  ])("a total of $total", ({ total, want }) => {
    expect(buildMailtoUrl({ ...invoice, total }, documentCompany())).toContain(want);
  });

  test("a client name that is no well-formed text is encoded with U+FFFD", () => {
    const odd = { ...invoice, client: documentClient({ ...invoice.client, name: "A\uD800😀" }) };
    expect(buildMailtoUrl(odd, documentCompany())).toContain(
      "body=Dear%20A%EF%BF%BD%F0%9F%98%80%2C",
    );
  });

  test("hasClientEmail", () => {
    expect(hasClientEmail(invoice)).toBe(true);
    expect(hasClientEmail(documentInvoice({ client: documentClient({ email: null }) }))).toBe(
      false,
    );
  });
});

describe("without a mail program", () => {
  // Only the test HOME's data folder, holding no handler for mailto:; the
  // file's host takes the window back afterwards.
  hostFixture({
    install: true,
    setUpHome: (home) => ({
      XDG_DATA_HOME: join(home, "share"),
      XDG_DATA_DIRS: join(home, "share"),
    }),
  });

  test.each([
    {
      options: { includePDF: true },
      want:
        "No e-mail program is set up on this computer, so no message could be opened. " +
        "The invoice files are in your Downloads folder; attach them to a message yourself.",
    },
    {
      options: {},
      want: "No e-mail program is set up on this computer, so no message could be opened.",
    },
  ])("the notice says so in plain words, with $options", async ({ options, want }) => {
    const failure = prepareInvoiceEmail(invoice, documentCompany(), notify, options);
    await expect(failure).rejects.toThrow(new Error(want));
    expect(downloads).toHaveLength(Object.keys(options).length);
    expect(console.error).toHaveBeenCalledWith(
      "Failed to open the mail program:",
      "No program is set up to open mailto: addresses",
    );
  });

  test("any other failure of the mail program names no address either", () => {
    const message = mailProgramFailure(`Failed to open url ${URI}: Permission denied`, true);
    expect(message).toBe(
      "The e-mail program could not be opened. " +
        "The invoice files are in your Downloads folder; attach them to a message yourself.",
    );
  });
});
