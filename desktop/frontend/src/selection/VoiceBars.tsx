// The four bars that stand for a running read-aloud.
export function VoiceBars() {
  return (
    <span className="sc-voice-bars" aria-hidden="true">
      <i />
      <i />
      <i />
      <i />
    </span>
  );
}
