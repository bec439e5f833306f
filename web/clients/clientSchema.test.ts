import { describe, expect, test } from "vitest";
import { issuesOf, type Issues } from "../lib/testing/issues";
import { clientSchema } from "./clientSchema";

const IC_DPH = "IČ DPH must be in format: 2 letters followed by 8-12 digits (e.g., SK1234567890)";

describe("clientSchema", () => {
  const client = (fields: Record<string, unknown>) => ({ name: "Client a.s.", ...fields });
  const wellFormed101 = `${"a".repeat(89)}@example.com`;

  test.each<[string, Record<string, unknown>, Issues]>([
    ["minimal client", {}, []],
    ["empty name", { name: "" }, [["name", "Client name is required"]]],
    ["name of blanks", { name: " \t\u00a0 " }, [["name", "Client name is required"]]],
    ["name with blanks around it", { name: "  Client a.s. " }, []],
    [
      "name of 201",
      { name: "x".repeat(201) },
      [["name", "Client name must be at most 200 characters"]],
    ],
    [
      "postal code of 11",
      { postal_code: "x".repeat(11) },
      [["postal_code", "Postal code must be at most 10 characters"]],
    ],
    ["empty e-mail", { email: "" }, []],
    ["e-mail", { email: "jan.novak+faktury@firma.sk" }, []],
    ["domain without a dot", { email: "jan@localhost" }, [["email", "Email must be valid"]]],
    ["double dot", { email: "jan..novak@firma.sk" }, [["email", "Email must be valid"]]],
    ["leading dot", { email: ".jan@firma.sk" }, [["email", "Email must be valid"]]],
    [
      "well-formed e-mail of 101",
      { email: wellFormed101 },
      [["email", "Email must be at most 100 characters"]],
    ],
    ["e-mail as a number", { email: 5 }, [["email", "Invalid input"]]],
    ["phone", { phone: "+421 123 456 789" }, []],
    ["phone with parentheses", { phone: "(02) 123-456" }, []],
    [
      "phone with a slash",
      { phone: "02/123456" },
      [["phone", "Phone can only contain digits, spaces, +, -, (, )"]],
    ],
    ["phone of 21", { phone: "1".repeat(21) }, [["phone", "Phone must be at most 20 characters"]]],
    ["IČO of 7", { ico: "1234567" }, [["ico", "IČO must be 8 digits"]]],
    ["IČO in groups, as printed", { ico: "46 512 345" }, []],
    ["IČO of 7 in groups", { ico: "46 512 34" }, [["ico", "IČO must be 8 digits"]]],
    ["IČ DPH in lower case", { ic_dph: "cz12345678" }, [["ic_dph", IC_DPH]]],
    ["a client's DIČ is not checked", { dic: "anything" }, []],
    [
      "cross checks in order after the fields",
      { phone: "x", ic_dph: "x", ico: "x", name: "" },
      [
        ["name", "Client name is required"],
        ["ico", "IČO must be 8 digits"],
        ["ic_dph", IC_DPH],
        ["phone", "Phone can only contain digits, spaces, +, -, (, )"],
      ],
    ],
    [
      "a wrong-kind value stops the cross checks",
      { ico: "x", phone: 123 },
      [["phone", "Invalid input"]],
    ],
  ])("%s", (_name, fields, want) => {
    expect(issuesOf(clientSchema, client(fields))).toEqual(want);
  });
});
