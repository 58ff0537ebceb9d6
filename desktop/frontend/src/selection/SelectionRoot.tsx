import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { subscribe } from "../services/commandClient";
import { EVENTS } from "../services/events";
import { createSelectionService, type SelectionSnapshot } from "../services/selectionService";
import { toUserError } from "../services/userError";
import { applySelectionTheme, systemScheme } from "../styles/theme";
import { ReadAloudControl } from "./ReadAloudControl";
import { ReceiptBubble } from "./ReceiptBubble";
import { SelectionCard } from "./SelectionCard";
import type { SelectionHost } from "./selectionHost";
import { browserPlayerDeps, SpeechPlayer } from "./speechPlayer";
import { ToolbarView } from "./ToolbarView";
import "./selection.css";

// The root of both selection windows: it keeps the back end's selection snapshot and draws what
// the snapshot asks of this window. The toolbar window also plays the read-aloud audio, whatever
// it draws.

const CARD_MODES = new Set(["generate", "append", "translate"]);

export function SelectionRoot({
  kind,
  host,
}: {
  kind: "selection-toolbar" | "selection-card";
  host: SelectionHost;
}) {
  const toolbar = kind === "selection-toolbar";
  const service = useMemo(() => createSelectionService(host.invoke), [host.invoke]);
  const [snapshot, setSnapshot] = useState<SelectionSnapshot | null>(null);
  const [error, setError] = useState("");
  const systemDark = useSyncExternalStore(systemScheme.subscribe, systemScheme.getSnapshot, () => false);

  useEffect(() => {
    let live = true;
    // An event is always newer than the snapshot fetched once the listener is in place.
    let eventSeen = false;
    const failed = (e: unknown) => live && setError(toUserError(e).message);
    const release = subscribe<SelectionSnapshot>(
      host.listen,
      EVENTS.selectionState,
      (payload) => {
        eventSeen = true;
        setSnapshot(payload);
      },
      failed,
      () => {
        service.snapshot().then((fetched) => {
          if (live && !eventSeen) setSnapshot(fetched);
        }, failed);
      },
    );
    return () => {
      live = false;
      release();
    };
  }, [host, service]);

  const theme = snapshot?.theme;
  useEffect(() => {
    applySelectionTheme(document.documentElement, theme, systemDark);
  }, [theme, systemDark]);

  const player = useRef<SpeechPlayer | null>(null);
  useEffect(() => {
    if (!toolbar) return;
    const deps = browserPlayerDeps({ speech: service.speech, status: service.speechStatus });
    player.current = new SpeechPlayer(host.createAudio ? { ...deps, createAudio: host.createAudio } : deps);
    return () => {
      player.current?.stop();
      player.current = null;
    };
  }, [toolbar, service, host]);
  const speech = snapshot?.speech ?? null;
  useEffect(() => {
    player.current?.follow(speech);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the player follows a new reading, a pause or a new text, not every new snapshot
  }, [speech?.id, speech?.paused, speech?.text]);

  const alert = error ? (
    <p className="sc-alert" role="alert">
      {error}
    </p>
  ) : null;
  if (!snapshot) return alert;
  const { capture, mode } = snapshot;
  if (toolbar && snapshot.receipt) {
    return (
      <ReceiptBubble
        key={`receipt-${snapshot.receipt.id}`}
        receipt={snapshot.receipt}
        service={service}
        host={host}
      />
    );
  }
  if (toolbar && !capture && snapshot.speech) {
    return (
      <ReadAloudControl
        key={`speech-${snapshot.speech.id}`}
        speech={snapshot.speech}
        service={service}
        host={host}
      />
    );
  }
  if (!capture || (toolbar && mode !== "toolbar") || (!toolbar && !CARD_MODES.has(mode))) return alert;
  if (toolbar)
    return (
      <ToolbarView
        key={`${snapshot.epoch}/${capture.id}`}
        snapshot={snapshot}
        service={service}
        host={host}
      />
    );
  return (
    <SelectionCard
      key={`${snapshot.epoch}/${capture.id}/${mode}`}
      snapshot={snapshot}
      service={service}
      host={host}
    />
  );
}
