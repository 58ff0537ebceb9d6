// Builds the test-only page that shows the mascot's states; it is never part of the program.
// The spec names the output folder (inside the build folder) on the command line.
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

const here = fileURLToPath(new URL(".", import.meta.url));

export default defineConfig({
  root: here,
  base: "/e2e-mascot/",
  logLevel: "warn",
  plugins: [react()],
  build: {
    emptyOutDir: true,
    modulePreload: false,
    rollupOptions: { output: { entryFileNames: "harness.js" } },
  },
});
