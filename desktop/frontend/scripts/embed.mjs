// Writes the built front end (dist/) as a C++ table of Brotli-compressed assets.
// usage: node embed.mjs <dist folder> <output .cpp>
//
// The program serves exactly one page, one script, at most one style sheet and the pictures the
// script refers to; a build that yields anything else is refused rather than half embedded.
import { readdirSync, readFileSync, statSync, writeFileSync, renameSync } from "node:fs";
import { join, relative, sep } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

const [dist, out] = process.argv.slice(2);

function walk(dir) {
  return readdirSync(dir)
    .sort()
    .flatMap((name) => {
      const full = join(dir, name);
      return statSync(full).isDirectory() ? walk(full) : [full];
    });
}

const files = walk(dist);
const paths = files.map((file) => "/" + relative(dist, file).split(sep).join("/"));
const count = (re) => paths.filter((p) => re.test(p)).length;
const problems = [];
if (!paths.includes("/index.html")) problems.push("no /index.html");
if (count(/\.html$/) !== 1) problems.push("more than one page");
if (count(/^\/assets\/index-[^/]+\.js$/) !== 1 || count(/\.js$/) !== 1)
  problems.push("not exactly one script");
if (count(/\.css$/) > 1 || count(/\.css$/) !== count(/^\/assets\/index-[^/]+\.css$/))
  problems.push("more than one style sheet");
const others = paths.filter(
  (p) => !/\.(html|js|css)$/.test(p) && !/^\/assets\/[^/]+\.(png|svg|woff2)$/.test(p),
);
if (others.length) problems.push("unexpected files " + others.join(", "));
if (problems.length) {
  console.error(`embed.mjs: ${dist}: ${problems.join("; ")}`);
  process.exit(1);
}

let body = '#include "frontend_assets.h"\n\nnamespace larkwell::frontend {\nnamespace {\n';
const rows = [];
files.forEach((file, i) => {
  const raw = readFileSync(file);
  const packed = brotliCompressSync(raw, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: raw.length },
  });
  const hex = Array.from(packed, (b) => "0x" + b.toString(16).padStart(2, "0"));
  const lines = [];
  for (let j = 0; j < hex.length; j += 24) lines.push("  " + hex.slice(j, j + 24).join(","));
  body += `const unsigned char asset_${i}[] = {\n${lines.join(",\n")}\n};\n`;
  rows.push(`  {${JSON.stringify(paths[i])}, asset_${i}, sizeof(asset_${i}), ${raw.length}},`);
});
body += "}  // namespace\n\n";
body += `const EmbeddedAsset kEmbeddedAssets[] = {\n${rows.join("\n")}\n};\n`;
body += `const std::size_t kEmbeddedAssetCount = ${files.length};\n\n}  // namespace larkwell::frontend\n`;
writeFileSync(out + ".tmp", body);
renameSync(out + ".tmp", out);
