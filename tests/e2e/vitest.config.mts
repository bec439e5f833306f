import { defineConfig } from "vitest/config";

// End-to-end tests drive the real program; they run one file at a time so that
// windows and drivers never compete for the display.
export default defineConfig({
  root: import.meta.dirname,
  test: {
    include: ["**/*.e2e.ts"],
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
