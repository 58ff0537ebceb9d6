import type { FeedbackService } from "../services/feedbackService";
import { pngDataUrl } from "./feedbackRules";

// The screenshots of earlier messages: fetched when they come into view, at most two at a time,
// the six newest kept; a job whose every consumer left is dropped before it starts.

const CACHE_SIZE = 6;
const AT_ONCE = 2;

interface Job {
  key: string;
  ticketId: string;
  imageId: string;
  generation: number;
  consumers: Set<Consumer>;
  started: boolean;
}

interface Consumer {
  resolve: (url: string) => void;
  reject: (error: Error) => void;
}

const unreadable = () => new Error("无法读取这张图片");

export class FeedbackImageLoader {
  private generation = 0;
  private readonly cache = new Map<string, string>();
  private readonly queue: Job[] = [];
  private readonly jobs = new Map<string, Job>();
  private running = 0;

  constructor(private readonly service: Pick<FeedbackService, "getAttachment">) {}

  load(ticketId: string, imageId: string, signal?: AbortSignal): Promise<string> {
    if (signal?.aborted) return Promise.reject(new Error("aborted"));
    const key = `${ticketId}:${imageId}`;
    const cached = this.cache.get(key);
    if (cached !== undefined) {
      this.cache.delete(key);
      this.cache.set(key, cached);
      return Promise.resolve(cached);
    }
    return new Promise<string>((resolve, reject) => {
      let job = this.jobs.get(key);
      if (!job || job.generation !== this.generation) {
        job = { key, ticketId, imageId, generation: this.generation, consumers: new Set(), started: false };
        this.jobs.set(key, job);
        this.queue.push(job);
      }
      const consumer: Consumer = { resolve, reject };
      job.consumers.add(consumer);
      const owner = job;
      signal?.addEventListener(
        "abort",
        () => {
          if (!owner.consumers.delete(consumer)) return;
          reject(new Error("aborted"));
          if (!owner.started && owner.consumers.size === 0) {
            const at = this.queue.indexOf(owner);
            if (at >= 0) this.queue.splice(at, 1);
            if (this.jobs.get(owner.key) === owner) this.jobs.delete(owner.key);
          }
        },
        { once: true },
      );
      this.pump();
    });
  }

  private pump() {
    while (this.running < AT_ONCE && this.queue.length > 0) {
      const job = this.queue.shift()!;
      if (job.consumers.size === 0 || job.generation !== this.generation) {
        if (this.jobs.get(job.key) === job) this.jobs.delete(job.key);
        continue;
      }
      job.started = true;
      this.running += 1;
      void this.run(job);
    }
  }

  private async run(job: Job) {
    let url: string | null = null;
    try {
      const answer = await this.service.getAttachment(job.ticketId, job.imageId);
      url = answer && answer.mimeType === "image/png" ? pngDataUrl(answer.dataBase64) : null;
    } catch {
      url = null;
    }
    this.running -= 1;
    if (this.jobs.get(job.key) === job) this.jobs.delete(job.key);
    if (job.generation === this.generation) {
      if (url !== null) {
        this.cache.set(job.key, url);
        while (this.cache.size > CACHE_SIZE) this.cache.delete(this.cache.keys().next().value as string);
      }
      for (const consumer of job.consumers)
        url !== null ? consumer.resolve(url) : consumer.reject(unreadable());
    }
    job.consumers.clear();
    this.pump();
  }

  invalidate(ticketId: string, imageId: string) {
    this.cache.delete(`${ticketId}:${imageId}`);
  }

  reset() {
    this.generation += 1;
    this.cache.clear();
    for (const job of [...this.queue, ...this.jobs.values()]) {
      for (const consumer of job.consumers) consumer.reject(new Error("reset"));
      job.consumers.clear();
    }
    this.queue.length = 0;
    this.jobs.clear();
  }
}
