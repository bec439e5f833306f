import { defineConfig } from "vitest/config";

// The installed program (tests/CMakeLists.txt installs it first and names the prefix in
// QUILLORA_INSTALL_PREFIX); kept apart from the build folder's end-to-end tests.
export default defineConfig({
  root: import.meta.dirname,
  test: {
    include: ["*.install.ts"],
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
