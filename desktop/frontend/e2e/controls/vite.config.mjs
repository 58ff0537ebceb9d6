// Builds the test-only page that shows the shared controls; it is never part of the program.
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

const here = fileURLToPath(new URL(".", import.meta.url));

export default defineConfig({
  root: here,
  base: "/e2e-controls/",
  logLevel: "warn",
  plugins: [react()],
  build: {
    modulePreload: false,
    rollupOptions: { output: { entryFileNames: "harness.js" } },
  },
});
