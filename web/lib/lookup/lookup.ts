// Company lookups for the client and company forms: the business register
// (ARES) by IČO and the VIES service by VAT number. The host makes the HTTP
// request (the services answer no cross-origin requests from our scheme);
// everything else happens here: normalising the input, deciding when no request
// is made, the status rules and the reading of the answers. Nothing is kept
// between calls.
import { z } from "zod";
import { invokeCommand } from "../../bridge/invoke";
import { asError } from "../../bridge/rejection";

export interface CompanyLookupResult {
  ico?: string;
  name?: string;
  address?: string;
  city?: string;
  postal_code?: string;
  country?: string;
  dic?: string;
  ic_dph?: string;
}

export interface VatLookupResult {
  vat?: string;
  name?: string;
  address?: string;
  city?: string;
  postal_code?: string;
  country?: string;
}

export interface ViesAddress {
  address?: string;
  city?: string;
  postal_code?: string;
  country?: string;
}

export const LOOKUP_COMMAND = "plugin:lookup|fetch";
/** A lookup without an answer by then fails, so the form's button never stays busy. */
export const LOOKUP_TIME_LIMIT_MS = 15_000;

type LookupKind = "register" | "vat";

const hostAnswerSchema = z.object({ status: z.number().int(), body: z.string() });

/** One request through the host: the service's status and body text. */
async function fetchLookup(
  kind: LookupKind,
  query: string,
): Promise<z.infer<typeof hostAnswerSchema>> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeLimit = new Promise<never>((_, reject) => {
    timer = setTimeout(
      () =>
        reject(new Error(`The lookup got no answer within ${LOOKUP_TIME_LIMIT_MS / 1000} seconds`)),
      LOOKUP_TIME_LIMIT_MS,
    );
  });
  try {
    const answer = await Promise.race([
      invokeCommand<unknown>(LOOKUP_COMMAND, { kind, query }).catch((reason: unknown) => {
        throw asError(reason);
      }),
      timeLimit,
    ]);
    return hostAnswerSchema.parse(answer);
  } finally {
    clearTimeout(timer);
  }
}

const isSuccess = (status: number) => status >= 200 && status <= 299;

// A field the services may leave out or send as null.
const text = z.string().nullish();
// House numbers and the postal code come as numbers or as texts.
const textOrNumber = z.union([z.string(), z.number()]).nullish();

const seatSchema = z.object({
  nazevUlice: text,
  cisloDomovni: textOrNumber,
  cisloOrientacni: textOrNumber,
  cisloOrientacniPismeno: text,
  textovaAdresa: text,
  nazevObce: text,
  psc: textOrNumber,
  nazevStatu: text,
  kodStatu: text,
});
type Seat = z.infer<typeof seatSchema>;

const registerAnswerSchema = z.object({
  ico: text,
  dic: text,
  obchodniJmeno: text,
  sidlo: seatSchema.nullish(),
  dalsiUdaje: z
    .array(
      z.object({
        sidlo: z.array(z.object({ sidlo: seatSchema.nullish() })).nullish(),
        obchodniJmeno: z.array(z.object({ obchodniJmeno: text })).nullish(),
      }),
    )
    .nullish(),
});

const viesAnswerSchema = z.object({
  isValid: z.boolean().nullish(),
  originalVatNumber: text,
  name: text,
  address: text,
});

/** A present value as text: numbers in decimal; null or absent gives undefined. */
const asText = (value: string | number | null | undefined): string | undefined =>
  value === null || value === undefined ? undefined : String(value);

/** A house number that is there: present, and neither zero nor empty. */
const houseNumber = (value: string | number | null | undefined): string | undefined =>
  value === 0 || value === "" ? undefined : asText(value);

function streetAddress(seat: Seat): string | undefined {
  if (seat.nazevUlice) {
    const numbers = [houseNumber(seat.cisloDomovni), houseNumber(seat.cisloOrientacni)].filter(
      (n) => n !== undefined,
    );
    let number = numbers.join("/");
    if (number && seat.cisloOrientacniPismeno) number += seat.cisloOrientacniPismeno;
    return (number ? `${seat.nazevUlice} ${number}` : seat.nazevUlice).trim();
  }
  return seat.textovaAdresa?.trim() ?? undefined;
}

function country(seat: Seat): string | undefined {
  if (seat.nazevStatu) return seat.nazevStatu;
  return seat.kodStatu === "CZ" ? "Czech Republic" : undefined;
}

/**
 * The company registered under the IČO, or null when the text holds no digits
 * (no request is made) or the register does not know the number (status 404,
 * or an answer that is a JSON list or has no `ico`). Rejects with
 * "Registry lookup failed (<status>)" for another failed status, and for no
 * answer in time, an answer that is not JSON or fields of the wrong types.
 */
export async function lookupCompanyByIco(ico: string): Promise<CompanyLookupResult | null> {
  const digits = ico.replace(/[^0-9]/g, "");
  if (digits === "") return null;
  const { status, body } = await fetchLookup("register", digits);
  if (status === 404) return null;
  if (!isSuccess(status)) throw new Error(`Registry lookup failed (${status})`);
  const json: unknown = JSON.parse(body);
  // A list has no `ico`, as an answer without one: no company under the number.
  if (Array.isArray(json)) return null;
  const answer = registerAnswerSchema.parse(json);
  if (!answer.ico) return null;

  const seat =
    answer.sidlo ?? answer.dalsiUdaje?.find((entry) => entry.sidlo)?.sidlo?.[0]?.sidlo ?? undefined;
  const name = answer.obchodniJmeno
    ? answer.obchodniJmeno.trim()
    : answer.dalsiUdaje
        ?.find((entry) => entry.obchodniJmeno)
        ?.obchodniJmeno?.[0]?.obchodniJmeno?.trim();
  const dic = answer.dic ?? undefined;
  return {
    ico: answer.ico,
    name: name ?? undefined,
    address: seat ? streetAddress(seat) : undefined,
    city: seat?.nazevObce ?? undefined,
    postal_code: asText(seat?.psc),
    country: seat ? country(seat) : undefined,
    dic,
    ic_dph: dic?.startsWith("CZ") ? dic : undefined,
  };
}

/**
 * The name and address registered with a valid VAT number, or null when the
 * trimmed, upper-cased text is shorter than three characters (no request is
 * made) or the service reports the number as not valid. Rejects with "VIES
 * proxy lookup failed (<status>)" for any failed status (404 included), and for
 * no answer in time, an answer that is not JSON or fields of the wrong types.
 */
export async function lookupVatNumber(vat: string): Promise<VatLookupResult | null> {
  const normalised = vat.trim().toUpperCase();
  if ([...normalised].length < 3) return null;
  const { status, body } = await fetchLookup("vat", normalised);
  if (!isSuccess(status)) throw new Error(`VIES proxy lookup failed (${status})`);
  const answer = viesAnswerSchema.parse(JSON.parse(body));
  if (!answer.isValid) return null;
  return {
    vat: answer.originalVatNumber || normalised,
    name: answer.name?.trim(),
    ...parseViesAddress(answer.address),
  };
}

// A city line's postal code: three digits, at most one blank, two digits; the rest is the city.
const postalCodeAndCity = /(\d{3}\s?\d{2})\s*(.*)/;
const digitAndLetter = (line: string) => /\d/.test(line) && /[A-Za-z\u00C0-\u017F]/.test(line);

/**
 * Splits the address the VIES service registered into its parts: the first
 * line is the street address, the first later line holding a digit and a
 * letter gives the postal code and the city, and the last line is the country
 * when there are three lines or more (of two, the second is the postal line;
 * a single line is both the address and the country).
 */
export function parseViesAddress(text: string | null | undefined): ViesAddress {
  const lines = (text ?? "")
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "");
  if (lines.length === 0) return {};
  const result: ViesAddress = { address: lines[0] };
  if (lines.length >= 3 || lines.length === 1) result.country = lines[lines.length - 1];
  const cityLine = lines.slice(1).find(digitAndLetter);
  if (cityLine !== undefined) {
    const match = postalCodeAndCity.exec(cityLine);
    if (match) {
      result.postal_code = match[1].replace(/\s/g, "");
      result.city = match[2].trim();
    } else {
      result.city = cityLine;
    }
  }
  return result;
}
