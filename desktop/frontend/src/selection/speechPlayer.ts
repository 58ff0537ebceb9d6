// The read-aloud player of the toolbar window. It follows the snapshot's read-aloud: the audio is
// fetched piece by piece, one piece ahead, and every piece's audio is released once it has played.
import type { SelectionSnapshot, SpeechPhase } from "../services/selectionService";
import { splitSpeechText } from "./selectionRules";

type Speech = NonNullable<SelectionSnapshot["speech"]>;

// The part of an audio element the player uses.
export interface PlayerAudio {
  src: string;
  play(): Promise<void>;
  pause(): void;
  removeAttribute(name: "src"): void;
  load(): void;
  addEventListener(type: "ended" | "error", listener: () => void): void;
  removeEventListener(type: "ended" | "error", listener: () => void): void;
}

export interface PlayerDeps {
  speech(id: number, text: string, requestId: string): Promise<{ audioBase64: string }>;
  status(id: number, phase: SpeechPhase): Promise<unknown>;
  createAudio(): PlayerAudio;
  createUrl(blob: Blob): string;
  revokeUrl(url: string): void;
  uuid(): string;
}

export function browserPlayerDeps(service: Pick<PlayerDeps, "speech" | "status">): PlayerDeps {
  return {
    ...service,
    createAudio: () => new Audio(),
    createUrl: (blob) => URL.createObjectURL(blob),
    revokeUrl: (url) => URL.revokeObjectURL(url),
    uuid: () => crypto.randomUUID(),
  };
}

function mp3Blob(base64: string): Blob {
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  return new Blob([bytes], { type: "audio/mpeg" });
}

class Stopped extends Error {}

interface Run {
  generation: number;
  id: number;
  paused: boolean;
  audio: PlayerAudio | null;
  url: string | null;
  // Wakes a run that waits for the user to resume.
  wake: (() => void) | null;
  // Ends the piece that is playing (stopped or failed).
  endPiece: ((error: Error) => void) | null;
}

export class SpeechPlayer {
  private generation = 0;
  private run: Run | null = null;

  constructor(private readonly deps: PlayerDeps) {}

  follow(speech: Speech | null | undefined): void {
    if (!speech) return this.stop();
    if (this.run && this.run.id === speech.id) {
      if (speech.paused !== this.run.paused) this.setPaused(this.run, speech.paused);
      return;
    }
    this.stop();
    const run: Run = {
      generation: ++this.generation,
      id: speech.id,
      paused: speech.paused,
      audio: null,
      url: null,
      wake: null,
      endPiece: null,
    };
    this.run = run;
    void this.play(run, speech.text);
  }

  stop(): void {
    const run = this.run;
    if (!run) return;
    this.run = null;
    this.generation += 1;
    run.endPiece?.(new Stopped());
    run.wake?.();
    this.release(run);
  }

  private live(run: Run): boolean {
    return this.run === run && run.generation === this.generation;
  }

  private report(run: Run, phase: SpeechPhase): void {
    if (this.live(run)) this.deps.status(run.id, phase).catch(() => undefined);
  }

  private release(run: Run): void {
    if (run.audio) {
      run.audio.pause();
      run.audio.removeAttribute("src");
      run.audio.load();
    }
    if (run.url) this.deps.revokeUrl(run.url);
    run.url = null;
  }

  private setPaused(run: Run, paused: boolean): void {
    run.paused = paused;
    if (paused) {
      run.audio?.pause();
      return;
    }
    if (run.wake) {
      run.wake();
      return;
    }
    if (run.url && run.audio) void this.start(run, run.audio);
  }

  // One start of the audio; a web view that refuses to play leaves the run paused.
  private async start(run: Run, audio: PlayerAudio): Promise<void> {
    try {
      await audio.play();
      this.report(run, "playing");
    } catch {
      if (!this.live(run) || run.audio !== audio || !run.url) return;
      run.paused = true;
      this.report(run, "paused");
    }
  }

  private async play(run: Run, text: string): Promise<void> {
    const pieces = splitSpeechText(text);
    try {
      let next = pieces.length ? this.deps.speech(run.id, pieces[0], this.deps.uuid()) : null;
      for (let i = 0; i < pieces.length; i++) {
        const answer = await next!;
        if (!this.live(run)) return;
        next = i + 1 < pieces.length ? this.deps.speech(run.id, pieces[i + 1], this.deps.uuid()) : null;
        // A later piece that fails before its turn is reported when its turn comes.
        next?.catch(() => undefined);
        if (typeof answer?.audioBase64 !== "string" || answer.audioBase64 === "") throw new Error("no audio");
        while (run.paused) {
          await new Promise<void>((wake) => (run.wake = wake));
          run.wake = null;
          if (!this.live(run)) return;
        }
        await this.playPiece(run, answer.audioBase64);
        if (!this.live(run)) return;
      }
      this.report(run, "ended");
    } catch (error) {
      if (error instanceof Stopped || !this.live(run)) return;
      this.report(run, "error");
      this.release(run);
    }
  }

  private playPiece(run: Run, base64: string): Promise<void> {
    const audio = (run.audio ??= this.deps.createAudio());
    return new Promise<void>((resolve, reject) => {
      const finish = (error: Error | null) => {
        audio.removeEventListener("ended", onEnded);
        audio.removeEventListener("error", onError);
        run.endPiece = null;
        this.release(run);
        if (error) reject(error);
        else resolve();
      };
      const onEnded = () => finish(null);
      const onError = () => finish(new Error("audio failed"));
      run.endPiece = finish;
      audio.addEventListener("ended", onEnded);
      audio.addEventListener("error", onError);
      try {
        run.url = this.deps.createUrl(mp3Blob(base64));
      } catch {
        return finish(new Error("audio unreadable"));
      }
      audio.src = run.url;
      if (!run.paused) void this.start(run, audio);
    });
  }
}
