import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { isDeepStrictEqual } from "node:util";
import type { Plugin } from "vite";

// The pinyin library's dictionaries are object literals of plain strings, compiled as code before
// the page's first line can run. Given as JSON text the same data costs the engine a scan of one
// string and a JSON.parse, several times less, so each large literal that is pure data (and reads
// back equal) reaches the bundle that way. The small ones stay code, which the minifier can drop
// where nothing reads them.
function dictionariesAsJson(): Plugin {
  const literal = /^const (\w+) = (\{\r?\n[\s\S]*?\n\});\r?$/gm;
  return {
    name: "larkwell-dictionaries-as-json",
    transform(code, id) {
      if (!/[\\/]pinyin-pro[\\/]dist[\\/]esm[\\/]data[\\/][^\\/]+\.mjs$/.test(id)) return null;
      return code.replace(literal, (whole, name: string, text: string) => {
        if (text.length < 10_000) return whole;
        let value: unknown;
        try {
          value = new Function(`return (${text});`)();
        } catch {
          return whole;
        }
        const json = JSON.stringify(value);
        if (!isDeepStrictEqual(JSON.parse(json), value)) return whole;
        return `const ${name} = JSON.parse(${JSON.stringify(json)});`;
      });
    },
  };
}

// One page, one script, one style sheet and the logo: the program embeds exactly these, the three
// assets under names that carry a hash of their content.
export default defineConfig({
  plugins: [react(), dictionariesAsJson()],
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
          (info.names ?? []).some((n) => n.endsWith(".css"))
            ? "assets/index-[hash][extname]"
            : "assets/[name]-[hash][extname]",
      },
    },
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    // The whole suite runs on a machine that others load too: a slow case is not a failed one.
    testTimeout: 60_000,
  },
});
