import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { ZodError } from "zod";
import { invokeCommand } from "../../bridge/invoke";
import {
  LOOKUP_COMMAND,
  lookupCompanyByIco,
  lookupVatNumber,
  parseViesAddress,
  type CompanyLookupResult,
} from "./lookup";

vi.mock("../../bridge/invoke", () => ({ invokeCommand: vi.fn() }));
const invoke = vi.mocked(invokeCommand);

/** The host answers every request with this status and body. */
const answer = (status: number, body: unknown) =>
  invoke.mockResolvedValue({
    status,
    body: typeof body === "string" ? body : JSON.stringify(body),
  });

beforeEach(() => {
  invoke.mockReset();
  answer(200, {});
});

afterEach(() => {
  vi.useRealTimers();
});

describe("requests", () => {
  test.each([
    ["CZ 2707 4358", "27074358"],
    ["12", "12"],
    ["  00000001x", "00000001"],
  ])("IČO %j is sent as the digits %s", async (input, digits) => {
    await lookupCompanyByIco(input);
    expect(invoke.mock.calls).toEqual([[LOOKUP_COMMAND, { kind: "register", query: digits }]]);
  });

  test.each([
    ["  sk1234567890 ", "SK1234567890"],
    ["cz 123", "CZ 123"],
    ["abc", "ABC"],
  ])("VAT number %j is sent as %j", async (input, vat) => {
    await lookupVatNumber(input);
    expect(invoke.mock.calls).toEqual([[LOOKUP_COMMAND, { kind: "vat", query: vat }]]);
  });

  test.each(["", "abc", "IČO", " - "])("IČO %j without digits: none, no request", async (input) => {
    expect(await lookupCompanyByIco(input)).toBeNull();
    expect(invoke).not.toHaveBeenCalled();
  });

  test.each(["", "SK", " s ", "  ab  "])(
    "VAT number %j under three characters: none, no request",
    async (input) => {
      expect(await lookupVatNumber(input)).toBeNull();
      expect(invoke).not.toHaveBeenCalled();
    },
  );
});

describe("statuses and bad answers", () => {
  test.each<[number, unknown]>([
    [404, { dic: "CZ1" }],
    [200, { dic: "CZ1" }], // an answer without ico
    [200, "[]"],
    [200, [{ ico: "27074358", obchodniJmeno: "Firma" }]],
  ])("register status %i with %j is none", async (status, body) => {
    answer(status, body);
    expect(await lookupCompanyByIco("1")).toBeNull();
  });

  test.each([
    [503, "Registry lookup failed (503)"],
    [400, "Registry lookup failed (400)"],
    [302, "Registry lookup failed (302)"],
  ])("register status %i fails", async (status, message) => {
    answer(status, "");
    await expect(lookupCompanyByIco("1")).rejects.toThrow(message);
  });

  test.each([
    [404, "VIES proxy lookup failed (404)"],
    [500, "VIES proxy lookup failed (500)"],
  ])("VIES status %i fails", async (status, message) => {
    answer(status, "");
    await expect(lookupVatNumber("SK1")).rejects.toThrow(message);
  });

  /**
   * That `failure` came from the rule named by `field`: the JSON reader for
   * null, else the schema, at that field alone ([] for the whole answer).
   */
  function expectRefusedAt(failure: unknown, field: (string | number)[] | null) {
    if (field === null) {
      expect(failure).toBeInstanceOf(SyntaxError);
      return;
    }
    expect(failure).toBeInstanceOf(ZodError);
    expect((failure as ZodError).issues.map((issue) => issue.path)).toEqual([field]);
  }

  test.each<[string, unknown, (string | number)[] | null]>([
    ["not JSON", "<html>Bad gateway</html>", null],
    ["JSON null", "null", []],
    ["ico a list", { ico: ["1"] }, ["ico"]],
    ["seat a text", { ico: "1", sidlo: "Praha" }, ["sidlo"]],
    ["name a number", { ico: "1", obchodniJmeno: 5 }, ["obchodniJmeno"]],
    ["dalsiUdaje an object", { ico: "1", dalsiUdaje: { sidlo: [] } }, ["dalsiUdaje"]],
  ])("a register answer that is %s fails", async (_, body, field) => {
    answer(200, body);
    expectRefusedAt(await lookupCompanyByIco("1").catch((e: unknown) => e), field);
  });

  test.each<[string, unknown, (string | number)[] | null]>([
    ["not JSON", "{isValid: true", null],
    ["isValid a text", { isValid: "true" }, ["isValid"]],
    ["address a list", { isValid: true, address: ["Hlavná 1"] }, ["address"]],
  ])("a VIES answer that is %s fails", async (_, body, field) => {
    answer(200, body);
    expectRefusedAt(await lookupVatNumber("SK1").catch((e: unknown) => e), field);
  });

  test("a host failure is an Error with the host's text", async () => {
    invoke.mockRejectedValue(
      "the lookup request to x failed: the answer is larger than 1048576 bytes",
    );
    await expect(lookupCompanyByIco("1")).rejects.toThrow(
      new Error("the lookup request to x failed: the answer is larger than 1048576 bytes"),
    );
  });

  test("no answer within 15 seconds fails", async () => {
    vi.useFakeTimers();
    invoke.mockReturnValue(new Promise(() => undefined));
    const register = lookupCompanyByIco("1");
    const vies = lookupVatNumber("SK1234567890");
    const failures = Promise.all([
      expect(register).rejects.toThrow("The lookup got no answer within 15 seconds"),
      expect(vies).rejects.toThrow("The lookup got no answer within 15 seconds"),
    ]);
    await vi.advanceTimersByTimeAsync(14_999);
    let settled = false;
    void Promise.allSettled([register, vies]).then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await failures;
  });
});

describe("register answer", () => {
  const seat = {
    nazevUlice: "Na Poříčí",
    cisloDomovni: 1041,
    cisloOrientacni: 12,
    cisloOrientacniPismeno: "a",
    nazevObce: "Praha",
    psc: 11000,
    nazevStatu: "Česká republika",
    kodStatu: "CZ",
  };

  test.each<[string, Record<string, unknown>, Partial<CompanyLookupResult>]>([
    ["street, numbers and letter", {}, { address: "Na Poříčí 1041/12a" }],
    ["house number alone", { cisloOrientacni: undefined }, { address: "Na Poříčí 1041a" }],
    [
      "orientation number 0",
      { cisloOrientacni: 0, cisloOrientacniPismeno: undefined },
      { address: "Na Poříčí 1041" },
    ],
    [
      "numbers as texts",
      { cisloDomovni: "1041", cisloOrientacni: "12" },
      { address: "Na Poříčí 1041/12a" },
    ],
    ["no numbers: no letter", { cisloDomovni: 0, cisloOrientacni: "" }, { address: "Na Poříčí" }],
    [
      "no street: the text address",
      { nazevUlice: undefined, textovaAdresa: "  Lhota 5, 123 45 Lhota " },
      { address: "Lhota 5, 123 45 Lhota" },
    ],
    ["numeric postal code becomes text", {}, { postal_code: "11000", city: "Praha" }],
    ["postal code as text", { psc: "110 00" }, { postal_code: "110 00" }],
    ["country by name", {}, { country: "Česká republika" }],
    ["country code CZ alone", { nazevStatu: undefined }, { country: "Czech Republic" }],
    ["country code SK alone", { nazevStatu: undefined, kodStatu: "SK" }, { country: undefined }],
    ["no country", { nazevStatu: null, kodStatu: null }, { country: undefined }],
  ])("seat: %s", async (_, over, want) => {
    answer(200, { ico: "27074358", obchodniJmeno: "Firma", sidlo: { ...seat, ...over } });
    expect(await lookupCompanyByIco("27074358")).toMatchObject(want);
  });

  test("the whole answer, dic with and without CZ", async () => {
    answer(200, {
      ico: "27074358",
      dic: "CZ27074358",
      obchodniJmeno: "  Firma s.r.o. ",
      sidlo: seat,
    });
    expect(await lookupCompanyByIco("27074358")).toEqual({
      ico: "27074358",
      name: "Firma s.r.o.",
      address: "Na Poříčí 1041/12a",
      city: "Praha",
      postal_code: "11000",
      country: "Česká republika",
      dic: "CZ27074358",
      ic_dph: "CZ27074358",
    });
    answer(200, { ico: "27074358", dic: "SK2020", obchodniJmeno: "Firma" });
    expect(await lookupCompanyByIco("27074358")).toEqual({
      ico: "27074358",
      name: "Firma",
      dic: "SK2020",
    });
  });

  test("name and seat from dalsiUdaje when the top level has none", async () => {
    answer(200, {
      ico: "1",
      obchodniJmeno: "",
      dalsiUdaje: [
        { datovyZdroj: "res" },
        { obchodniJmeno: [{ obchodniJmeno: " Druhá a.s. " }, { obchodniJmeno: "Třetí" }] },
        { sidlo: [{ sidlo: { textovaAdresa: "Brno" } }] },
        { sidlo: [{ sidlo: { textovaAdresa: "Ostrava" } }] },
      ],
    });
    expect(await lookupCompanyByIco("1")).toEqual({
      ico: "1",
      name: "Druhá a.s.",
      address: "Brno",
    });
  });
});

describe("VIES answer", () => {
  test("a valid number with its name and address", async () => {
    answer(200, {
      isValid: true,
      originalVatNumber: "SK2020000000",
      name: " Firma s.r.o. ",
      address: "Hlavná 1\r\n811 01 Bratislava\nSlovensko",
    });
    expect(await lookupVatNumber("sk2020000000")).toEqual({
      vat: "SK2020000000",
      name: "Firma s.r.o.",
      address: "Hlavná 1",
      postal_code: "81101",
      city: "Bratislava",
      country: "Slovensko",
    });
  });

  test.each([
    [{ isValid: false, name: "X" }, null],
    [{ name: "X" }, null],
    [{ isValid: true, originalVatNumber: "" }, { vat: "SK1 2" }],
  ])("%j gives %j", async (body, want) => {
    answer(200, body);
    const result = await lookupVatNumber(" sk1 2 ");
    if (want === null) expect(result).toBeNull();
    else expect(result).toMatchObject(want);
  });
});

describe("parseViesAddress", () => {
  test.each([
    [undefined, {}],
    [null, {}],
    ["", {}],
    [" \n \r\n", {}],
    // A single line is both the address and the country, as the service's one-line answers are read.
    [
      "Hlavná 1, 811 01 Bratislava",
      { address: "Hlavná 1, 811 01 Bratislava", country: "Hlavná 1, 811 01 Bratislava" },
    ],
    // Of two lines the second is the postal line, not the country.
    [
      "Hlavná 1\n811 01 Bratislava",
      { address: "Hlavná 1", postal_code: "81101", city: "Bratislava" },
    ],
    [
      "Hlavná 1\nBratislava 811 01\nSK",
      { address: "Hlavná 1", postal_code: "81101", city: "", country: "SK" },
    ],
    [
      "Main St 1\nP.O. Box 12\nMalta",
      { address: "Main St 1", city: "P.O. Box 12", country: "Malta" },
    ],
    [
      "Ulica 2\nSlovensko\n  \n04001 Košice\nSK",
      { address: "Ulica 2", postal_code: "04001", city: "Košice", country: "SK" },
    ],
    ["Ulica 2\nŽilina\nSK", { address: "Ulica 2", country: "SK" }],
    ["Ulica 2\n12345\nSK", { address: "Ulica 2", country: "SK" }], // digits without a letter
    [
      "Ulica 2\nSK\n010 01 Žilina",
      { address: "Ulica 2", postal_code: "01001", city: "Žilina", country: "010 01 Žilina" },
    ],
    [
      "Ulica 2\nPSČ 01001Žilina\nSK",
      { address: "Ulica 2", postal_code: "01001", city: "Žilina", country: "SK" },
    ],
    ["Ulica 2\n010  01 Žilina\nSK", { address: "Ulica 2", city: "010  01 Žilina", country: "SK" }],
  ])("%j", (text, want) => {
    expect(parseViesAddress(text)).toEqual(want);
  });
});
