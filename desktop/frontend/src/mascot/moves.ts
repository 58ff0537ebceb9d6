// The continuous motions of a state, as values of the state's clock.

import type { Move } from "./registry";

// The value a continuous motion adds at t ms into its state, for the instance's seed s.
export function moveValue(move: Move, t: number, s: number): number {
  const amp = move.amp ?? 1;
  const phase = move.phase ?? 0;
  const lag = move.lag ?? 0;
  switch (move.type) {
    case "sway":
      return amp * Math.sin((2 * Math.PI * t) / (move.cycle ?? 2100) + phase);
    case "swell":
      return amp * 0.5 * (1 - Math.cos((2 * Math.PI * t) / (move.cycle ?? 1050) + phase));
    case "shiver": {
      const r = (t / 1000) * (move.speed ?? 8);
      const v =
        (amp * (Math.sin(2.7 * r + s) + Math.sin(5.3 * r + 2.1 * s) + Math.sin(8.9 * r + 3.9 * s))) / 3;
      return move.decay !== undefined ? v * Math.max(0, 1 - t / move.decay) : v;
    }
    case "sweep": {
      const cycle = move.cycle ?? 760;
      const u = ((((t + lag) % cycle) + cycle) % cycle) / cycle;
      return u < 0.5 ? amp * (4 * u - 1) : amp * (3 - 4 * u);
    }
    case "peek": {
      const cycle = move.cycle ?? 3700;
      const a = 3.1 * Math.sin((2 * Math.PI * ((((t + lag) % cycle) + cycle) % cycle)) / cycle + phase);
      return (amp * a) / Math.sqrt(1 + a * a);
    }
    case "flap": {
      const every = move.every ?? 3600;
      const span = move.span ?? 190;
      const u = (((t + lag + 97 * s) % every) + every) % every;
      return u < span ? -(move.depth ?? 1) * Math.sin((Math.PI * u) / span) : 0;
    }
  }
}
