// The page's one mascot engine, published on the global object with its data, as the floating
// ball and the settings preview expect to find it. The engine is made on first use: making it
// draws up every eye set and checks every seed, which the main window, loading the same page,
// would otherwise pay for before it draws its list.

import { createEngine } from "./engine";
import { VINDRA_GEOMETRY } from "./geometry";
import { VINDRA_SEEDS, VINDRA_TAGS } from "./seeds";

type Engine = ReturnType<typeof createEngine>;
let engine: Engine | null = null;

function made(): Engine {
  engine ??= createEngine();
  return engine;
}

// Stands for the engine: the first member read makes it.
export const VINDRA: Engine = new Proxy({} as Engine, {
  get: (_target, key) => Reflect.get(made(), key),
  has: (_target, key) => Reflect.has(made(), key),
});

Object.defineProperty(globalThis, "VINDRA", { configurable: true, enumerable: true, get: made });
Object.assign(globalThis, { VINDRA_GEOMETRY, VINDRA_TAGS, VINDRA_SEEDS });
