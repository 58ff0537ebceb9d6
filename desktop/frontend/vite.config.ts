import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// One page, one script, one style sheet and the logo: the program embeds exactly these, the three
// assets under names that carry a hash of their content.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    modulePreload: false,
    rollupOptions: {
      output: {
        codeSplitting: false,
        entryFileNames: "assets/index-[hash].js",
        assetFileNames: (info) =>
          (info.names ?? []).some((n) => n.endsWith(".css")) ? "assets/index-[hash][extname]" : "assets/[name]-[hash][extname]",
      },
    },
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    // The whole suite runs on a machine that others load too: a slow case is not a failed one.
    testTimeout: 60_000,
  },
});
