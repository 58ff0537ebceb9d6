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
  ["account"],
  // The main window's workspace: the page's rules and state, then its parts, then the workspace
  // itself (the files at the folder's top), which puts them together.
  ["workspace/page"],
  ["workspace/list"],
  ["workspace/records"],
  ["workspace/boards"],
  ["workspace/calendar"],
  ["workspace/sidebar"],
  ["workspace"],
  ["floating", "menu", "selection", "main-window"],
];

// A folder inside another (workspace/list in workspace) takes a row of its own below its parent:
// the parent's own files are a later row for it, and its sibling folders are rows of their own.
const zones = LAYERS.flatMap((row, index) => {
  const later = LAYERS.slice(index).flat();
  return row.flatMap((folder) => {
    const message = `src/${folder} imports only from the rows above its own in LAYERS (eslint.config.js): move what both need down.`;
    const isParent = (other) => folder.startsWith(`${other}/`);
    const zones = [
      {
        target: `./src/${folder}`,
        from: later.filter((other) => other !== folder && !isParent(other)).map((other) => `./src/${other}`),
        message,
      },
    ];
    for (const parent of later.filter(isParent)) {
      zones.push({
        target: `./src/${folder}`,
        from: `./src/${parent}`,
        except: LAYERS.flat()
          .filter((other) => other.startsWith(`${parent}/`))
          .map((other) => `./${other.slice(parent.length + 1)}`),
        message,
      });
    }
    return zones.filter((zone) => zone.from.length > 0);
  });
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
