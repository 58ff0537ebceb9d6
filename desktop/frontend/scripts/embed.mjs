// Writes the built front end (dist/) as a C++ table of Brotli-compressed assets.
// usage: node embed.mjs <dist folder> <output .cpp>
import { readdirSync, readFileSync, statSync, writeFileSync, renameSync } from "node:fs";
import { join, relative, sep } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

const [dist, out] = process.argv.slice(2);

function walk(dir) {
  return readdirSync(dir).sort().flatMap((name) => {
    const full = join(dir, name);
    return statSync(full).isDirectory() ? walk(full) : [full];
  });
}

const files = walk(dist);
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
  const path = "/" + relative(dist, file).split(sep).join("/");
  rows.push(`  {${JSON.stringify(path)}, asset_${i}, sizeof(asset_${i}), ${raw.length}},`);
});
body += "}  // namespace\n\n";
body += `const EmbeddedAsset kEmbeddedAssets[] = {\n${rows.join("\n")}\n};\n`;
body += `const std::size_t kEmbeddedAssetCount = ${files.length};\n\n}  // namespace larkwell::frontend\n`;
writeFileSync(out + ".tmp", body);
renameSync(out + ".tmp", out);
