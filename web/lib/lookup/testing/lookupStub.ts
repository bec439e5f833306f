// A stand-in for the two lookup services on loopback, for tests that point the
// host at it (QUILLORA_LOOKUP_ORIGIN): the register knows one company, the VAT
// check calls every number valid, anything else is 404. It records each request.
import { createServer, type IncomingHttpHeaders } from "node:http";
import type { AddressInfo } from "node:net";

export interface LookupStub {
  /** "http://127.0.0.1:<port>", the value for QUILLORA_LOOKUP_ORIGIN. */
  origin: string;
  requests: { url: string; headers: IncomingHttpHeaders }[];
  close(): void;
}

/** The IČO the register knows, and the company it answers for it. */
export const KNOWN_ICO = "27074358";

export async function startLookupStub(): Promise<LookupStub> {
  const requests: LookupStub["requests"] = [];
  const server = createServer((request, response) => {
    requests.push({ url: request.url ?? "", headers: request.headers });
    response.setHeader("Content-Type", "application/json");
    if (request.url === `/quillora/ares.php?ico=${KNOWN_ICO}`) {
      response.end(
        JSON.stringify({
          ico: KNOWN_ICO,
          dic: `CZ${KNOWN_ICO}`,
          obchodniJmeno: "Firma s.r.o.",
          sidlo: {
            nazevUlice: "Na Poříčí",
            cisloDomovni: 1041,
            nazevObce: "Praha",
            psc: 11000,
            kodStatu: "CZ",
          },
        }),
      );
    } else if (request.url?.startsWith("/quillora/vies.php?")) {
      response.end(
        JSON.stringify({ isValid: true, name: "Firma", address: "Hlavná 1\n811 01 Bratislava" }),
      );
    } else {
      response.statusCode = 404;
      response.end("{}");
    }
  });
  await new Promise<void>((listening) => server.listen(0, "127.0.0.1", listening));
  const { port } = server.address() as AddressInfo;
  return { origin: `http://127.0.0.1:${port}`, requests, close: () => server.close() };
}
