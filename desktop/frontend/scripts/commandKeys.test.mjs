// The argument-key check over small trees, one per case: run as `node commandKeys.test.mjs`.
// Each case is one wrapper (TypeScript) and one handler (C++) for the command larkwell_demo; it
// names what the check must say, or "ok".
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import test from "node:test";
import ts from "typescript";
import { checkCommandKeys } from "./commandKeys.mjs";

const PRELUDE = `declare function call(invoke: unknown, command: string, args?: object): Promise<unknown>;
declare const invoke: unknown;
const ref = () => ({ epoch: 1, id: 2 });
`;
const ROUTER = `constexpr std::array kTable{
    Row{"larkwell_demo", larkwell_demo},
};`;

const reads = (body) => `void larkwell_demo(InvokeRequest& request) {
  ArgReader args(request);
${body}
  request.resolver.resolve(nullptr);
}`;

// name | the wrapper's call | the handler's source | "ok" or a part of the check's complaint
const cases = [
  [
    "the keys sent are the keys read",
    `call(invoke, "larkwell_demo", { id, pinned: true })`,
    reads(`  LARKWELL_ARG(auto id, args.text("id"));\n  LARKWELL_ARG(bool pinned, args.boolean("pinned"));`),
    "ok",
  ],
  [
    "a misspelt key is sent",
    `call(invoke, "larkwell_demo", { pined: true })`,
    reads(`  LARKWELL_ARG(bool pinned, args.boolean("pinned"));`),
    `sends "pined", which larkwell_demo does not read`,
  ],
  [
    "a misspelt key leaves the right one out",
    `call(invoke, "larkwell_demo", { pined: true })`,
    reads(`  LARKWELL_ARG(bool pinned, args.boolean("pinned"));`),
    `leaves out "pinned", which larkwell_demo requires`,
  ],
  [
    "no arguments where one is required",
    `call(invoke, "larkwell_demo")`,
    reads(`  LARKWELL_ARG(auto id, args.required("id", json::read_u64));`),
    `leaves out "id"`,
  ],
  [
    "an optional key left out",
    `call(invoke, "larkwell_demo", { id })`,
    reads(
      `  LARKWELL_ARG(auto id, args.text("id"));\n  LARKWELL_ARG(auto text, args.optional_text("text"));\n  LARKWELL_ARG(auto at, args.optional("at", json::read_u64));`,
    ),
    "ok",
  ],
  [
    "a required key the wrapper's type may leave out",
    `((text?: string) => call(invoke, "larkwell_demo", { ...(text === undefined ? {} : { text }) }))()`,
    reads(`  LARKWELL_ARG(auto text, args.text("text"));`),
    `may leave out "text", which larkwell_demo requires`,
  ],
  [
    "two shapes of arguments, the extra key optional",
    `((f?: boolean) => call(invoke, "larkwell_demo", f === undefined ? { id } : { id, f }))()`,
    reads(
      `  LARKWELL_ARG(auto id, args.text("id"));\n  LARKWELL_ARG(auto f, args.optional("f", json::read_bool));`,
    ),
    "ok",
  ],
  [
    "two shapes of arguments, the extra key required",
    `((f?: boolean) => call(invoke, "larkwell_demo", f === undefined ? { id } : { id, f }))()`,
    reads(`  LARKWELL_ARG(auto id, args.text("id"));\n  LARKWELL_ARG(auto f, args.boolean("f"));`),
    `may leave out "f"`,
  ],
  [
    "keys spread from a helper's result",
    `call(invoke, "larkwell_demo", { ...ref(), action: "copy" })`,
    reads(
      `  LARKWELL_ARG(auto epoch, args.required("epoch", json::read_u64));\n  LARKWELL_ARG(auto id, args.required("id", json::read_u64));\n  LARKWELL_ARG(auto action, args.text("action"));`,
    ),
    "ok",
  ],
  [
    "a spread that misses a key",
    `call(invoke, "larkwell_demo", { ...ref() })`,
    reads(
      `  LARKWELL_ARG(auto epoch, args.required("epoch", json::read_u64));\n  LARKWELL_ARG(auto action, args.text("action"));`,
    ),
    `sends "id", which larkwell_demo does not read`,
  ],
  [
    "a key read where the handler hands the request on",
    `call(invoke, "larkwell_demo", { id, path: "p" })`,
    `void read_path(InvokeRequest& request) {\n  LARKWELL_ARG(auto path, ArgReader(request).text("path"));\n}\n\n` +
      reads(`  LARKWELL_ARG(auto id, args.text("id"));\n  read_path(request);`),
    "ok",
  ],
  [
    "a key in a function the request never reaches",
    `call(invoke, "larkwell_demo", { id, path: "p" })`,
    `void unrelated(const Json& json) {\n  json.text("path");\n}\n\n` +
      reads(`  LARKWELL_ARG(auto id, args.text("id"));\n  unrelated(json);`),
    `sends "path", which larkwell_demo does not read`,
  ],
  [
    "a key written in a comment is not read",
    `call(invoke, "larkwell_demo", { id })`,
    reads(`  // args.text("ghost") was read here once\n  LARKWELL_ARG(auto id, args.text("id"));`),
    "ok",
  ],
  [
    "arguments whose type names no keys",
    `((extra: Record<string, unknown>) => call(invoke, "larkwell_demo", extra))({})`,
    reads(`  LARKWELL_ARG(auto id, args.text("id"));`),
    "the arguments' type does not name their keys",
  ],
  [
    "a handler defined nowhere",
    `call(invoke, "larkwell_demo", { id })`,
    `void larkwell_other(InvokeRequest& request) {}`,
    "its handler larkwell_demo is defined in no source",
  ],
  [
    "a wrapper that names no command",
    `call(invoke, "demo", { id })`,
    reads(""),
    "no wrapper names a command",
  ],
];

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "command-keys-"));
test.after(() => fs.rmSync(scratch, { recursive: true, force: true }));

cases.forEach(([name, wrapper, handler, expected], index) => {
  test(name, () => {
    const file = path.join(scratch, `wrapper${index}.ts`);
    fs.writeFileSync(file, `${PRELUDE}const id = "t";\nexport const demo = () => ${wrapper};\n`);
    const findings = checkCommandKeys({
      routerText: ROUTER,
      appSources: [{ file: "demo_commands.cpp", text: handler }],
      wrapperFiles: [file],
      compilerOptions: { strict: true, target: ts.ScriptTarget.ES2022, noEmit: true, types: [] },
    });
    if (expected === "ok") assert.deepEqual(findings, []);
    else
      assert.ok(
        findings.some((f) => f.includes(expected)),
        `expected "${expected}" among ${JSON.stringify(findings)}`,
      );
  });
});
