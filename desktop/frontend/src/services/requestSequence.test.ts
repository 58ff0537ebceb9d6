import { describe, expect, it } from "vitest";
import { createRequestSequence } from "./requestSequence";

describe("request sequence", () => {
  it("drops answers to older requests and to a view that went away", () => {
    const sequence = createRequestSequence();
    const first = sequence.next();
    const second = sequence.next();
    expect(sequence.isCurrent(first)).toBe(false);
    expect(sequence.isCurrent(second)).toBe(true);
    sequence.dispose();
    expect(sequence.isCurrent(second)).toBe(false);
  });
});
