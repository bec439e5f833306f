// ESLint for the page (web/) and the end-to-end tests (tests/e2e/). Besides the
// usual TypeScript and React hook rules it holds the page's layers to their one
// direction:
//
//   app  ->  features  ->  shell  ->  lib  ->  storage  ->  bridge
//
//   app      the root component, the page table, the start-up; main.tsx mounts it
//   features every other folder of web/ (invoices, clients, settings, documents,
//            and any folder added later): one area of the program each
//   shell    the UI kit: components, notices, translations, the store, the
//            lookup buttons, the press ripple, the page's styles
//   lib      rules and data without UI: the form field rules, the invoice
//            arithmetic and presentation, the lookups, the host's dialogs, the
//            PDF layout catalogue, the page ids
//   storage  the storage object and its records
//   bridge   the one call into the host
//
// A layer may import any layer to its right, with these limits: app imports a
// feature only through the feature's index.ts; a feature never imports another
// feature or the app; shell and lib take only types from storage, never calls;
// lib holds no React at all; storage imports only bridge; bridge imports
// nothing of ours. The features are found by listing web/, so a new folder is
// held to these rules from its first commit; web/layers.test.ts proves it.
//
// File patterns are relative to the repository root: scripts/lint runs ESLint
// there with --config naming this file, which makes the root the base path.
import { readdirSync } from "node:fs";
import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import { createNodeResolver, importX } from "eslint-plugin-import-x";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

const web = import.meta.dirname;
/** The folders of web/ that are no feature: the layers, then those without page code. */
const layers = ["app", "shell", "lib", "storage", "bridge"];
const notCode = ["public", "node_modules", "dist"];
/** Every other folder of web/ (hidden ones aside) is a feature, read afresh at each run. */
const features = readdirSync(web, { withFileTypes: true })
  .filter((entry) => entry.isDirectory() && !entry.name.startsWith("."))
  .map((entry) => entry.name)
  .filter((name) => !layers.includes(name) && !notCode.includes(name))
  .sort();
const inWeb = (folders) => folders.map((folder) => `./${folder}`);

/** A feature never imports another one, and the app sees only a feature's index.ts. */
const featureZones = features.flatMap((feature) => [
  ...features
    .filter((other) => other !== feature)
    .map((other) => ({
      target: `./${feature}`,
      from: `./${other}`,
      message:
        "A feature never imports another feature; move what both need into web/lib or web/shell.",
    })),
  {
    target: "./app",
    from: `./${feature}`,
    except: ["./index.ts"],
    message: "web/app imports a feature only through its index.ts.",
  },
]);

/** For shell and lib: storage's records may be named, storage never called. */
const storageTypesOnly = (layer) => ({
  regex: "(^|/)storage(/|$)",
  allowTypeImports: true,
  message: `web/${layer} may import types from web/storage, nothing else.`,
});

/**
 * i18next's and react-i18next's exports that work on their one shared instance.
 * The page's translations are an object made by createTranslations() and
 * provided to its components; a shared instance would be module state that
 * every test sets and resets. `createInstance` only in that factory.
 */
const sharedTranslations = (factory) => [
  "error",
  {
    paths: [
      {
        name: "i18next",
        importNames: [
          "default",
          ...(factory ? [] : ["createInstance"]),
          "changeLanguage",
          "dir",
          "exists",
          "getFixedT",
          "hasLoadedNamespace",
          "init",
          "loadLanguages",
          "loadNamespaces",
          "loadResources",
          "reloadResources",
          "setDefaultNamespace",
          "t",
          "use",
        ],
        message:
          "Translations come from createTranslations() (web/shell/i18n): useTranslation() or useTranslations() in a component, a `t` or the instance passed in elsewhere.",
      },
      {
        name: "react-i18next",
        importNames: ["initReactI18next", "getI18n", "setI18n", "setDefaults"],
        message:
          "The page's translations reach components through I18nextProvider, not react-i18next's shared instance.",
      },
    ],
  },
];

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
              target: inWeb([...features, "shell", "lib", "storage", "bridge"]),
              from: "./app",
              message: "Only web/app (and the entry) import the app.",
            },
            ...featureZones,
            {
              target: inWeb(["shell", "lib", "storage", "bridge"]),
              from: inWeb(features),
              message: "Shared layers never import a feature; only web/app does.",
            },
            {
              target: "./lib",
              from: "./shell",
              message: "web/lib sits below the UI kit (web/shell) and never imports it.",
            },
            {
              target: "./storage",
              from: inWeb(["shell", "lib"]),
              message: "web/storage sits below web/shell and web/lib and imports neither.",
            },
            {
              target: "./bridge",
              from: inWeb(["app", ...features, "shell", "lib", "storage"]),
              message: "web/bridge imports nothing of ours.",
            },
          ],
        },
      ],
    },
  },
  {
    files: ["web/**/*.{ts,tsx}"],
    rules: { "no-restricted-imports": sharedTranslations(false) },
  },
  {
    files: ["web/shell/i18n/index.ts"],
    rules: { "no-restricted-imports": sharedTranslations(true) },
  },
  {
    // The store holds companies and invoices, so the shell may name storage
    // types, but never call storage: that is the features' and the app's job.
    files: ["web/shell/**/*.{ts,tsx}"],
    rules: {
      "@typescript-eslint/no-restricted-imports": [
        "error",
        { patterns: [storageTypesOnly("shell")] },
      ],
    },
  },
  {
    // The page's provider tree (AppProviders, drawn by main.tsx and by the
    // shell's test helpers) holds storage's provider; it and the test helpers
    // call nothing of storage beyond that provider.
    files: ["web/shell/testing/**", "web/shell/AppProviders.tsx"],
    rules: {
      "@typescript-eslint/no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              ...storageTypesOnly("shell"),
              regex: "(^|/)storage(/(?!context$)|$)",
              message:
                "web/shell's provider tree and test helpers may import web/storage's provider and types, nothing else.",
            },
          ],
        },
      ],
    },
  },
  {
    // lib is what the features, the kit and the app share without UI: the
    // layout catalogue names the company's stored layout (a type), and no
    // file here draws anything, so none imports React or writes JSX.
    files: ["web/lib/**/*.{ts,tsx}"],
    rules: {
      "@typescript-eslint/no-restricted-imports": [
        "error",
        {
          patterns: [
            storageTypesOnly("lib"),
            {
              regex: "^react(-dom|-i18next)?(/|$)",
              message: "web/lib holds no UI; React code belongs in web/shell or a feature.",
            },
          ],
        },
      ],
      "no-restricted-syntax": [
        "error",
        {
          selector: "JSXElement, JSXFragment",
          message: "web/lib holds no UI; components belong in web/shell or a feature.",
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
