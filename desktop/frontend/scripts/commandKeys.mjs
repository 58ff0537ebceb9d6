// The argument keys a wrapper in services/ sends are the keys its command reads: run as
//   node commandKeys.mjs <app/src/shell/router.cpp> <app/src> <frontend/src/services>
// Each side is read from its own source. The page's side through TypeScript's checker: the
// arguments are the value right after the command's name in a call, and its keys those of its
// type (spreads, shorthands and helpers resolved as the compiler sees them). The back end's side
// from the handler the command table names: the keys its `ArgReader` calls read, in its body and
// in every function of the application it hands the request to. A key sent that nobody reads is
// dropped without a word; a required key not sent is refused only when a person gets there.
import fs from "node:fs";
import path from "node:path";
import ts from "typescript";

const READS = /\.(required|optional|text|optional_text|boolean)\(\s*"([^"]+)"/g;
const OPTIONAL_READS = new Set(["optional", "optional_text"]);

const blank = (text) => text.replace(/[^\n]/g, " ");

// Comments blanked, and with `texts` the insides of texts too, so that keys, braces and names in
// them count for nothing; every offset stays where it was.
function blanked(source, texts) {
  return source.replace(/\/\/[^\n]*|\/\*[\s\S]*?\*\/|"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'/g, (m) =>
    m.startsWith("/") ? blank(m) : texts ? m[0] + blank(m.slice(1, -1)) + m[m.length - 1] : m,
  );
}

// Every function defined in the sources: its name, its parameters and its body (as written).
function functionsOf(sources) {
  const functions = new Map();
  for (const { text: written } of sources) {
    const text = blanked(written, false);
    const code = blanked(written, true);
    const head = /^[A-Za-z][^\n;{}()]*?\b(\w+)\(([^;{}]*?)\)\s*(?:const\s*)?(?:->[^{;]*)?\{/gm;
    for (let match; (match = head.exec(code));) {
      let depth = 0;
      let end = match.index + match[0].length - 1;
      for (; end < code.length; end += 1) {
        if (code[end] === "{") depth += 1;
        else if (code[end] === "}" && --depth === 0) break;
      }
      const body = text.slice(match.index + match[0].length, end);
      const entry = { params: match[2], body, code: code.slice(match.index + match[0].length, end) };
      functions.set(match[1], [...(functions.get(match[1]) ?? []), entry]);
      head.lastIndex = end;
    }
  }
  return functions;
}

// The keys a handler reads, each with whether it may be left out.
function keysRead(handler, functions) {
  const keys = new Map();
  const seen = new Set();
  const visit = (name) => {
    if (seen.has(name)) return;
    seen.add(name);
    for (const { params, body, code } of functions.get(name) ?? []) {
      if (name !== handler && !/InvokeRequest/.test(params)) continue;
      for (const [, method, key] of body.matchAll(READS)) {
        const optional = OPTIONAL_READS.has(method);
        keys.set(key, (keys.get(key) ?? true) && optional);
      }
      for (const [callee] of code.matchAll(/\b[a-z_]\w*(?=\s*[(,)])/g)) visit(callee);
    }
  };
  visit(handler);
  return keys;
}

export function commandTable(routerText) {
  return new Map([...routerText.matchAll(/Row\{"(larkwell_[a-z_]+)",\s*(\w+)\}/g)].map((m) => [m[1], m[2]]));
}

function propertiesOf(checker, type) {
  const members = type.isUnion() ? type.types : [type];
  const found = new Map();
  for (const member of members) {
    if (
      member.flags & (ts.TypeFlags.Any | ts.TypeFlags.Unknown) ||
      checker.getIndexInfosOfType(member).length > 0
    )
      return null;
    for (const property of checker.getPropertiesOfType(member)) {
      const optional = (property.flags & ts.SymbolFlags.Optional) !== 0;
      found.set(property.name, (found.get(property.name) ?? false) || optional);
    }
  }
  for (const [name] of found) {
    if (!members.every((member) => checker.getPropertyOfType(member, name))) found.set(name, true);
  }
  return found;
}

// Every call in the wrappers that names a command: where, and the keys it sends (null: its type
// says nothing of its keys).
export function wrapperCalls(files, options) {
  const program = ts.createProgram(files, options);
  const checker = program.getTypeChecker();
  const calls = [];
  for (const file of files) {
    const source = program.getSourceFile(file);
    const visit = (node) => {
      if (ts.isCallExpression(node)) {
        node.arguments.forEach((argument, index) => {
          if (!ts.isStringLiteralLike(argument) || !/^larkwell_[a-z_]+$/.test(argument.text)) return;
          const sent = node.arguments[index + 1];
          const { line } = source.getLineAndCharacterOfPosition(argument.getStart());
          calls.push({
            command: argument.text,
            where: `${path.basename(file)}:${line + 1}`,
            keys: sent ? propertiesOf(checker, checker.getTypeAtLocation(sent)) : new Map(),
          });
        });
      }
      ts.forEachChild(node, visit);
    };
    visit(source);
  }
  return calls;
}

// The findings, one text each; none when every wrapper sends what its command reads.
export function checkCommandKeys({ routerText, appSources, wrapperFiles, compilerOptions }) {
  const table = commandTable(routerText);
  const functions = functionsOf(appSources);
  const findings = [];
  const calls = wrapperCalls(wrapperFiles, compilerOptions);
  if (calls.length === 0) findings.push("no wrapper names a command: nothing was checked");
  for (const { command, where, keys } of calls) {
    const handler = table.get(command);
    if (!handler) continue; // The name check reports a command the table lacks.
    if (!functions.has(handler)) {
      findings.push(
        `${where}: ${command}: its handler ${handler} is defined in no source of the application`,
      );
      continue;
    }
    if (keys === null) {
      findings.push(`${where}: ${command}: the arguments' type does not name their keys`);
      continue;
    }
    const read = keysRead(handler, functions);
    for (const [key] of keys) {
      if (!read.has(key))
        findings.push(`${where}: ${command} sends "${key}", which ${handler} does not read`);
    }
    for (const [key, optional] of read) {
      if (optional) continue;
      if (!keys.has(key))
        findings.push(`${where}: ${command} leaves out "${key}", which ${handler} requires`);
      else if (keys.get(key))
        findings.push(`${where}: ${command} may leave out "${key}", which ${handler} requires`);
    }
  }
  return findings;
}

function sourcesUnder(folder, keep) {
  return fs
    .readdirSync(folder, { recursive: true })
    .map((name) => path.join(folder, name))
    .filter(keep)
    .sort();
}

function main([router, appSrc, services]) {
  const config = ts.readConfigFile(path.join(services, "..", "..", "tsconfig.json"), ts.sys.readFile);
  const { options } = ts.parseJsonConfigFileContent(config.config, ts.sys, path.join(services, "..", ".."));
  const appSources = sourcesUnder(
    appSrc,
    (f) => f.endsWith(".cpp") && !f.endsWith("_test.cpp") && !f.includes("test_support"),
  ).map((file) => ({ file, text: fs.readFileSync(file, "utf8") }));
  const wrapperFiles = sourcesUnder(
    services,
    (f) => /\.tsx?$/.test(f) && !/\.test\.tsx?$/.test(f) && !f.endsWith("testInvoke.ts"),
  );
  const findings = checkCommandKeys({
    routerText: fs.readFileSync(router, "utf8"),
    appSources,
    wrapperFiles,
    compilerOptions: options,
  });
  for (const finding of findings) console.log(finding);
  if (findings.length > 0) {
    console.error("wrappers whose argument keys differ from those their commands read, listed above");
    process.exit(1);
  }
  console.log(`every wrapper in ${services} sends the keys its command reads`);
}

if (import.meta.url === `file://${process.argv[1]}`) main(process.argv.slice(2));
