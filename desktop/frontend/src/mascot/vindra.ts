// The page's one mascot engine, published on the global object with its data, as the floating
// ball and the settings preview expect to find it.

import { createEngine } from "./engine";
import { VINDRA_GEOMETRY } from "./geometry";
import { VINDRA_SEEDS, VINDRA_TAGS } from "./seeds";

export const VINDRA = createEngine();

Object.assign(globalThis, { VINDRA, VINDRA_GEOMETRY, VINDRA_TAGS, VINDRA_SEEDS });
