// The lookups from the page's side through the real lookup plugin (the
// window-less bridge harness) against a stub of the two services on loopback,
// so the command name and argument keys cannot drift between page and host.
import { afterAll, beforeAll, expect, test } from "vitest";
import { hostFixture } from "../../bridge/testing/hostFixture";
import { lookupCompanyByIco, lookupVatNumber } from "./lookup";
import { startLookupStub, type LookupStub } from "./testing/lookupStub";

let stub: LookupStub;

beforeAll(async () => {
  stub = await startLookupStub();
}, 30_000);

afterAll(() => {
  stub.close();
});

// The plugin reads the override at start.
hostFixture({ install: true, setUpHome: () => ({ QUILLORA_LOOKUP_ORIGIN: stub.origin }) });

test("both lookups reach the services through the host", async () => {
  expect(await lookupCompanyByIco("CZ 2707 4358")).toEqual({
    ico: "27074358",
    name: "Firma s.r.o.",
    address: "Na Poříčí 1041",
    city: "Praha",
    postal_code: "11000",
    country: "Czech Republic",
    dic: "CZ27074358",
    ic_dph: "CZ27074358",
  });
  expect(await lookupCompanyByIco("12345678")).toBeNull();
  expect(await lookupVatNumber(" sk 2020/1 ")).toEqual({
    vat: "SK 2020/1",
    name: "Firma",
    address: "Hlavná 1",
    postal_code: "81101",
    city: "Bratislava",
  });

  expect(stub.requests.map((r) => r.url)).toEqual([
    "/quillora/ares.php?ico=27074358",
    "/quillora/ares.php?ico=12345678",
    "/quillora/vies.php?vat=SK+2020%2F1",
  ]);
  for (const { headers } of stub.requests) {
    expect(headers.accept).toBe("application/json");
    expect(headers.cookie).toBeUndefined();
    expect(headers.authorization).toBeUndefined();
  }
});
