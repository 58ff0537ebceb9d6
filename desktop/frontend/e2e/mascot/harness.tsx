// A test-only page: every built-in state of the mascot side by side, drawn by the program's own
// engine under the program's own style sheet, plus one figure through the view wrapper as the
// floating ball shows it. The end-to-end spec photographs it and watches the frame loop; with
// `?strip` it shows the strip of bench/mascotStrip.bench.mjs instead.

import { StrictMode, useEffect, useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import { browserScheduler, createEngine, type MascotInstance } from "../../src/mascot/engine";
import { MascotFigure } from "../../src/mascot/MascotFigure";
import { VINDRA } from "../../src/mascot/vindra";

const CELL = 132;

function Sheet({ onReady }: { onReady: (instances: Map<string, MascotInstance>) => void }) {
  const cells = useRef(new Map<string, HTMLDivElement>());
  const states = VINDRA.config.list();
  useEffect(() => {
    const instances = new Map<string, MascotInstance>();
    for (const def of states) {
      instances.set(
        def.id,
        VINDRA.create(cells.current.get(def.id)!, { state: def.id, label: `${def.id} ${def.name}` }),
      );
    }
    onReady(instances);
    return () => instances.forEach((i) => i.destroy());
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the sheet of figures is made once, for the page's one harness run
  }, []);
  return (
    <main
      data-testid="sheet"
      style={{
        display: "grid",
        gridTemplateColumns: `repeat(9, ${CELL}px)`,
        gap: 8,
        padding: 16,
        background: "#f4f6fa",
      }}
    >
      {states.map((def) => (
        <figure
          key={def.id}
          data-state-cell={def.id}
          style={{ margin: 0, textAlign: "center", font: "12px/1.4 sans-serif", color: "#33415c" }}
        >
          <div
            ref={(el) => void (el ? cells.current.set(def.id, el) : cells.current.delete(def.id))}
            style={{ width: CELL - 24, height: CELL - 24, margin: "12px auto 4px" }}
          />
          <figcaption>
            {def.id} {def.name}
          </figcaption>
        </figure>
      ))}
    </main>
  );
}

function Harness() {
  const [ball, setBall] = useState(true);
  const [face, setFace] = useState("03");
  const [nudge, setNudge] = useState(0);
  const instances = useRef<Map<string, MascotInstance>>(new Map());

  useEffect(() => {
    Object.assign(window, {
      mascotSheet: {
        ready: () => instances.current.size,
        celebrate: () => instances.current.get("22")?.again(),
        // Every figure goes still: the sheet's instances leave the frame loop and the ball's view
        // is taken away.
        idle: () => {
          instances.current.forEach((i) => i.setLive(false));
          setBall(false);
        },
        wake: () => instances.current.forEach((i) => i.setLive(true)),
        face: setFace,
        nudge: () => setNudge((n) => n + 1),
      },
    });
  }, []);

  return (
    <div>
      <Sheet onReady={(map) => (instances.current = map)} />
      {ball && (
        <div data-testid="ball" style={{ position: "fixed", right: 24, bottom: 24, width: 64, height: 64 }}>
          <MascotFigure
            stateId={face}
            label="奎芭待办浮球"
            facing="left"
            nudge={nudge}
            color="#5578e4"
            eyeColor="#ffffff"
          />
        </div>
      )}
    </div>
  );
}

// The strip of the benchmark: each of a few resting states twice at the ball's size, drawn by an
// engine that paces its frames and by one that draws every frame, both from the same random draws.
// Each figure has engines of its own: one loop draws all its figures whenever one of them needs a
// frame, and a paced figure is to be drawn at its own rate, as the ball is.
const STRIP_STATES = ["03", "21", "01"];
const STRIP_SIZE = 62;

function seeded() {
  let r = 0;
  return () => (r = (r * 9301 + 49297) % 233280) / 233280;
}

function Strip() {
  const cells = useRef(new Map<string, HTMLDivElement>());
  useEffect(() => {
    const everyFrame = browserScheduler();
    delete everyFrame.after;
    delete everyFrame.cancelAfter;
    const made = STRIP_STATES.flatMap((id) => [
      createEngine({ random: seeded() }).create(cells.current.get(`paced-${id}`)!, {
        state: id,
        facing: "left",
      }),
      createEngine({ random: seeded(), scheduler: everyFrame }).create(cells.current.get(`full-${id}`)!, {
        state: id,
        facing: "left",
      }),
    ]);
    Object.assign(window, { mascotStrip: { states: STRIP_STATES, size: STRIP_SIZE } });
    return () => made.forEach((m) => m.destroy());
  }, []);
  return (
    <main
      data-testid="strip"
      style={{
        display: "grid",
        gridTemplateColumns: `repeat(${STRIP_STATES.length}, ${STRIP_SIZE}px)`,
        gap: 2,
        padding: 2,
        background: "#ffffff",
        width: "max-content",
      }}
    >
      {["paced", "full"].flatMap((kind) =>
        STRIP_STATES.map((id) => (
          <div
            key={`${kind}-${id}`}
            ref={(el) =>
              void (el ? cells.current.set(`${kind}-${id}`, el) : cells.current.delete(`${kind}-${id}`))
            }
            style={{ width: STRIP_SIZE, height: STRIP_SIZE }}
          />
        )),
      )}
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>{location.search.includes("strip") ? <Strip /> : <Harness />}</StrictMode>,
);
