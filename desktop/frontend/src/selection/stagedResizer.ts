// Once the toolbar is on screen its window changes size in stages, so that the bar never sits in a
// window too small for it: grow the window, animate the bar to its new width, then shrink.
import type { ToolbarSize } from "./selectionRules";

export interface StagedResizerDeps {
  resize(width: number, height: number): Promise<unknown>;
  animateBar(width: number): Promise<void>;
  onError(error: unknown): void;
}

export class StagedResizer {
  private pending: ToolbarSize | null = null;
  private running = false;
  private disposed = false;

  constructor(
    private readonly deps: StagedResizerDeps,
    private current: { width: number; height: number },
  ) {}

  push(size: ToolbarSize): void {
    if (this.disposed) return;
    this.pending = size;
    if (!this.running) void this.loop();
  }

  dispose(): void {
    this.disposed = true;
    this.pending = null;
  }

  private async loop(): Promise<void> {
    this.running = true;
    try {
      while (this.pending && !this.disposed) {
        const target = this.pending;
        this.pending = null;
        const grown = {
          width: Math.max(this.current.width, target.width),
          height: Math.max(this.current.height, target.height),
        };
        if (grown.width !== this.current.width || grown.height !== this.current.height) {
          await this.deps.resize(grown.width, grown.height);
          this.current = grown;
        }
        // A newer size waits: it goes straight to its own growing step.
        if (this.pending || this.disposed) continue;
        await this.deps.animateBar(target.barWidth);
        if (this.pending || this.disposed) continue;
        if (target.width < this.current.width || target.height < this.current.height) {
          await this.deps.resize(target.width, target.height);
          this.current = { width: target.width, height: target.height };
        }
      }
    } catch (error) {
      if (!this.disposed) this.deps.onError(error);
    } finally {
      this.running = false;
    }
    // A size pushed while the failed step ran still gets its turn.
    if (this.pending && !this.disposed) void this.loop();
  }
}
