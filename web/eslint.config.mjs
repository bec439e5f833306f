// ESLint for the page (web/) and the end-to-end tests (tests/e2e/). Besides the
// usual TypeScript and React hook rules it holds the page's layers to their one
// direction:
//
//   app  ->  features (invoices, clients, settings, documents, exchange)
//        ->  shell and storage  ->  bridge
//
// app is the only folder that imports features; a feature never imports
// another feature or the app; shell may take types (only) from storage;
// storage never imports shell; bridge imports nothing of ours.
//
// File patterns are relative to the repository root: scripts/lint runs ESLint
// there with --config naming this file, which makes the root the base path.
import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import { createNodeResolver, importX } from "eslint-plugin-import-x";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

const web = import.meta.dirname;
const features = ["invoices", "clients", "settings", "documents", "exchange"];
const inWeb = (folders) => folders.map((folder) => `./${folder}`);

/**
 * Files of one feature that another may import: the client form and the
 * company profile form check their fields with the rules that live with the
 * invoice form's; the e-mail hand-off checks the client's address with the
 * same rule, and downloads and attaches the invoice PDF and DOCX as the
 * documents feature makes them; the export card offers the documents
 * feature's PDF and DOCX downloads beside the exchange formats.
 */
const sharedFeatureFiles = {
  clients: { invoices: ["./validation.ts"] },
  settings: { invoices: ["./validation.ts"] },
  exchange: {
    invoices: ["./validation.ts"],
    documents: ["./download.ts", "./pdf.ts", "./paymentQr.ts", "./docx.ts"],
  },
};

/** Forbids every feature folder to import another one. */
const featureZones = features.flatMap((feature) =>
  features
    .filter((other) => other !== feature)
    .map((other) => ({
      target: `./${feature}`,
      from: `./${other}`,
      except: sharedFeatureFiles[feature]?.[other] ?? [],
      message: "A feature never imports another feature; move what both need into web/shell.",
    })),
);

export default defineConfig(
  {
    ignores: ["web/dist/**", "web/public/**", "**/node_modules/**", "build/**"],
  },
  {
    files: ["web/**/*.{ts,tsx,mts}", "tests/e2e/**/*.{ts,mts}"],
    extends: [js.configs.recommended, tseslint.configs.recommended],
    plugins: { "import-x": importX },
    languageOptions: {
      globals: { ...globals.browser },
    },
    settings: {
      // no-cycle follows imports into files it parses itself: TypeScript too.
      "import-x/extensions": [".ts", ".tsx", ".mts", ".js", ".mjs"],
      "import-x/parsers": { "@typescript-eslint/parser": [".ts", ".tsx", ".mts"] },
      "import-x/resolver-next": [
        createNodeResolver({ extensions: [".ts", ".tsx", ".mts", ".js", ".mjs", ".json"] }),
      ],
    },
    rules: {
      // The page wraps a failure into a new error whose message carries the
      // cause's ("Failed to create client: " and the cause), which is what the
      // notices show; the storage and document code does not attach `cause`.
      "preserve-caught-error": "off",
      "import-x/no-cycle": "error",
      // As for TypeScript's noUnusedParameters: a leading "_" marks a parameter
      // a component or callback takes but does not use.
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
      "@typescript-eslint/no-explicit-any": "error",
    },
  },
  {
    // The page itself: type-aware rules (the project service reuses the page's
    // tsconfig, so one program serves every file) and the rules of hooks.
    files: ["web/**/*.{ts,tsx}"],
    extends: [tseslint.configs.recommendedTypeChecked, reactHooks.configs.flat.recommended],
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: web },
    },
    rules: {
      // The bridge rejects with plain message strings by contract, and the
      // page's callers keep that form.
      "@typescript-eslint/prefer-promise-reject-errors": "off",
      // An async function without await still turns a throw into a rejection,
      // which is what callers of the storage and document functions expect.
      "@typescript-eslint/require-await": "off",
      "import-x/no-restricted-paths": [
        "error",
        {
          basePath: web,
          zones: [
            {
              target: inWeb([...features, "shell", "storage", "bridge"]),
              from: "./app",
              message: "Only web/app (and the entry) import the app.",
            },
            ...featureZones,
            {
              target: inWeb(["shell", "storage", "bridge"]),
              from: inWeb(features),
              message: "Shared layers never import a feature; only web/app does.",
            },
            {
              target: "./storage",
              from: "./shell",
              message: "web/storage sits below web/shell and never imports it.",
            },
            {
              target: "./bridge",
              from: inWeb(["app", ...features, "shell", "storage"]),
              message: "web/bridge imports nothing of ours.",
            },
          ],
        },
      ],
    },
  },
  {
    // The store holds companies and invoices, so the shell may name storage
    // types, but never call storage: that is the features' and the app's job.
    files: ["web/shell/**/*.{ts,tsx}"],
    rules: {
      "@typescript-eslint/no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              regex: "(^|/)storage(/|$)",
              allowTypeImports: true,
              message: "web/shell may import types from web/storage, nothing else.",
            },
          ],
        },
      ],
    },
  },
  {
    // Tests and build scripts run in Node.
    files: ["web/**/*.test.{ts,tsx}", "web/**/testing/**", "web/*.config.{ts,mts}", "tests/e2e/**"],
    languageOptions: {
      globals: { ...globals.node },
    },
  },
  {
    // Tests hand mocks around (expect(spy), spy.mock.calls): "any" and
    // detached methods are the test library's own shapes there.
    files: ["web/**/*.test.{ts,tsx}", "web/**/testing/**"],
    rules: {
      "@typescript-eslint/unbound-method": "off",
      "@typescript-eslint/no-unsafe-argument": "off",
      "@typescript-eslint/no-unsafe-assignment": "off",
      "@typescript-eslint/no-unsafe-call": "off",
      "@typescript-eslint/no-unsafe-member-access": "off",
      "@typescript-eslint/no-unsafe-return": "off",
    },
  },
);
