// Keeps only the newest answer of one kind of request: each request takes a number, and an answer
// is applied only while its number is still the newest and the view is still there.
export function createRequestSequence() {
  let newest = 0;
  let live = true;
  return {
    next(): number {
      newest += 1;
      return newest;
    },
    isCurrent(ticket: number): boolean {
      return live && ticket === newest;
    },
    // Makes every outstanding answer stale, as when the view goes away.
    dispose(): void {
      live = false;
    },
  };
}
