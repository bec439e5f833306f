// The client form's schema: the client's fields with their limits, then the
// cross checks of the shared field rules (lib/fieldRules.ts). A client's IČO
// message names no country, and its DIČ is not checked.
import { z } from "zod";
import {
  addressFields,
  emailField,
  icDphIssues,
  icoField,
  icoIssues,
  optionalText,
  phoneIssues,
  report,
  requiredText,
  text,
} from "../lib/fieldRules";

export const clientSchema = z
  .object({
    name: requiredText("Client name is required").max(
      200,
      "Client name must be at most 200 characters",
    ),
    ...addressFields,
    ico: icoField(),
    dic: optionalText(),
    ic_dph: optionalText(),
    email: emailField.optional(),
    phone: text().max(20, "Phone must be at most 20 characters").optional(),
  })
  .superRefine((client, ctx) => {
    report(ctx, "ico", icoIssues(client.ico));
    report(ctx, "ic_dph", icDphIssues(client.ic_dph));
    report(ctx, "phone", phoneIssues(client.phone));
  });

export type ClientFormValues = z.output<typeof clientSchema>;
