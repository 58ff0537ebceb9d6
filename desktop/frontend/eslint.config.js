import { createNodeResolver, importX } from "eslint-plugin-import-x";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

// Two kinds of fault that tsc does not see: a hook called where React cannot keep its order or a
// closure that reads stale values, and modules that lean on each other the wrong way.

// The folders of src/ from the bottom up: the shared kit, then the features, then the window
// shells. A folder imports only from the rows above its own, so imports run one way and no two
// folders lean on each other; the shells, all in the last row, never import one another. A new
// folder takes a row below everything it imports and above everything that imports it. Tests may
// take fixtures from anywhere.
const LAYERS = [
  ["services"],
  ["styles"],
  ["icons", "assets"],
  ["controls"],
  ["shared"],
  ["pickers"],
  ["repeat"],
  ["tasks"],
  ["attachments"],
  ["date-dialog"],
  ["steps"],
  ["mascot"],
  ["editor"],
  ["feedback"],
  ["settings"],
  ["workspace"],
  ["floating", "menu", "selection", "main-window"],
];

const zones = LAYERS.flatMap((row, index) => {
  const later = LAYERS.slice(index).flat();
  return row.map((folder) => ({
    target: `./src/${folder}`,
    from: later.filter((other) => other !== folder).map((other) => `./src/${other}`),
    message: `src/${folder} imports only from the rows above its own in LAYERS (eslint.config.js): move what both need down.`,
  }));
});

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**", "e2e/**/dist/**"] },
  {
    files: ["**/*.{ts,tsx,js,mjs}"],
    languageOptions: {
      parser: tseslint.parser,
      ecmaVersion: "latest",
      sourceType: "module",
    },
    plugins: { "react-hooks": reactHooks, "import-x": importX },
    settings: {
      "import-x/extensions": [".ts", ".tsx", ".js", ".mjs"],
      "import-x/parsers": { "@typescript-eslint/parser": [".ts", ".tsx"] },
      "import-x/resolver-next": [createNodeResolver({ extensions: [".ts", ".tsx", ".js", ".mjs", ".json"] })],
    },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      "import-x/no-cycle": ["error", { ignoreExternal: true }],
    },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    ignores: ["src/**/*.test.{ts,tsx}"],
    rules: {
      "import-x/no-restricted-paths": ["error", { zones }],
    },
  },
);
