import { defineConfig } from "vitest/config";

// The page is embedded in the executable and served from quillora://localhost/,
// so every asset is referenced by an absolute path from the root.
export default defineConfig({
  base: "/",
  publicDir: "public",
  build: {
    outDir: process.env.QUILLORA_WEB_OUT ?? "dist",
    emptyOutDir: true,
    target: "es2022",
    assetsDir: "assets",
    // Fonts and pictures stay separate files: the asset table serves them by path.
    assetsInlineLimit: 0,
  },
  oxc: {
    jsx: { runtime: "automatic" },
  },
  test: {
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**", "dist/**"],
    // The suite shares the machine with the window tests and the C++ tests;
    // a form of a hundred rows in jsdom can take seconds there. A bound on
    // hangs, not on speed.
    testTimeout: 20_000,
  },
});
