import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { createTranslations } from "../i18n";
import { createNotices, type Notices } from "../notify";
import { lookupCompanyByIco, lookupVatNumber } from "../../lib/lookup/lookup";
import { runLookup, type LookupKind } from "./formLookup";

vi.mock("../../lib/lookup/lookup", () => ({
  lookupCompanyByIco: vi.fn(),
  lookupVatNumber: vi.fn(),
}));

const t = createTranslations({ language: "en" }).t;
const register = vi.mocked(lookupCompanyByIco);
const vat = vi.mocked(lookupVatNumber);

let notify: Notices;
beforeEach(() => {
  notify = createNotices();
  vi.spyOn(notify, "error");
  vi.spyOn(notify, "success");
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  register.mockReset();
  vat.mockReset();
  notify.dismiss();
});

type Answer = { resolves: unknown } | { rejects: unknown } | null;

interface Case {
  name: string;
  kind: LookupKind;
  input: string;
  answer: Answer;
  notice: ["error" | "success", string];
  applied?: [string, string][];
}

const cases: Case[] = [
  {
    name: "an empty register field asks for the IČO and sends nothing",
    kind: "register",
    input: "   ",
    answer: null,
    notice: ["error", "Enter the ICO before searching."],
  },
  {
    name: "an empty VAT field asks for the VAT ID and sends nothing",
    kind: "vat",
    input: "",
    answer: null,
    notice: ["error", "Enter the VAT ID before searching."],
  },
  {
    name: "register not found",
    kind: "register",
    input: " abc ",
    answer: { resolves: null },
    notice: ["error", "Company not found in the ARES business register (ares.gov.cz)."],
  },
  {
    name: "VAT not found",
    kind: "vat",
    input: "SK",
    answer: { resolves: null },
    notice: ["error", "VAT ID not found in registry."],
  },
  {
    name: "register failure (status, time limit, bad answer) hides the error's text",
    kind: "register",
    input: "27074358",
    answer: { rejects: new Error("Registry lookup failed (503)") },
    notice: ["error", "Failed to query the registry."],
  },
  {
    name: "VAT failure, also for a rejection that is no Error",
    kind: "vat",
    input: "SK1234567890",
    answer: { rejects: "no answer" },
    notice: ["error", "Failed to query the VAT registry."],
  },
  {
    name: "a register answer fills its non-empty fields in order",
    kind: "register",
    input: " 27074358 ",
    answer: {
      resolves: {
        ico: "27074358",
        name: "Firma s.r.o.",
        address: "",
        city: "Praha",
        postal_code: "11000",
        country: undefined,
        dic: "CZ27074358",
        ic_dph: "CZ27074358",
      },
    },
    notice: ["success", "Company data filled from registry."],
    applied: [
      ["ico", "27074358"],
      ["name", "Firma s.r.o."],
      ["city", "Praha"],
      ["postal_code", "11000"],
      ["dic", "CZ27074358"],
      ["ic_dph", "CZ27074358"],
    ],
  },
  {
    name: "a VAT answer fills ic_dph from vat, and an empty city stays unfilled",
    kind: "vat",
    input: " sk1234567890 ",
    answer: {
      resolves: {
        vat: "SK1234567890",
        name: "Firma",
        address: "Hlavná 1",
        city: "",
        postal_code: "81101",
        country: "811 01 Bratislava",
      },
    },
    notice: ["success", "Company data filled from VAT registry."],
    applied: [
      ["ic_dph", "SK1234567890"],
      ["name", "Firma"],
      ["address", "Hlavná 1"],
      ["postal_code", "81101"],
      ["country", "811 01 Bratislava"],
    ],
  },
];

describe("lookup buttons", () => {
  test.each(cases)("$name", async ({ kind, input, answer, notice, applied }) => {
    const lookup = kind === "register" ? register : vat;
    if (answer && "resolves" in answer) lookup.mockResolvedValue(answer.resolves as never);
    if (answer && "rejects" in answer) lookup.mockRejectedValue(answer.rejects);
    const apply = vi.fn();

    await runLookup(kind, input, apply, t, notify);

    expect(notify[notice[0]]).toHaveBeenCalledWith(notice[1]);
    expect(notify[notice[0] === "error" ? "success" : "error"]).not.toHaveBeenCalled();
    if (answer === null) expect(lookup).not.toHaveBeenCalled();
    else expect(lookup).toHaveBeenCalledWith(input.trim());
    if (applied) expect(apply).toHaveBeenCalledExactlyOnceWith(applied);
    else expect(apply).not.toHaveBeenCalled();
  });

  test("a failure goes to the console under the lookup's name", async () => {
    const cause = new Error("VIES proxy lookup failed (404)");
    vat.mockRejectedValue(cause);
    await runLookup("vat", "SK1", vi.fn(), t, notify);
    expect(console.error).toHaveBeenCalledWith("VAT lookup failed", cause);
  });
});
