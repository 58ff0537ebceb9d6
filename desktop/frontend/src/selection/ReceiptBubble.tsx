import { useEffect, useRef } from "react";
import { MessageBar } from "../controls/MessageBar";
import type { SelectionService } from "../services/selectionService";
import { afterFrames, frameClock, type SelectionHost } from "./selectionHost";

// The short word after a save or an append, in the toolbar window. The back end shows the window
// once the bar has been measured; the bar's own timer or its close button takes it away.
export function ReceiptBubble({
  receipt,
  service,
  host,
}: {
  receipt: { id: number; text: string };
  service: SelectionService;
  host: SelectionHost;
}) {
  const container = useRef<HTMLDivElement>(null);
  const { id } = receipt;

  useEffect(() => {
    const wait = afterFrames(frameClock(host), 2);
    void wait.done.then(() => {
      const bar = container.current?.querySelector(".feedback-bar")?.getBoundingClientRect();
      if (bar) service.receiptPresent(id, bar.width + 48, bar.height + 36).catch(() => undefined);
    });
    return wait.cancel;
  }, [id, host, service]);

  return (
    <div ref={container} className="larkwell-portal sc-receipt">
      <MessageBar
        message={{ tone: "success", text: receipt.text }}
        onDismiss={() => void service.receiptDismiss(id).catch(() => undefined)}
      />
    </div>
  );
}
