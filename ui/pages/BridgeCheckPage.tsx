import { useEffect, useState } from "react";
import { useLocation } from "react-router";
import { Cable, CircleAlert, Globe } from "lucide-react";
import { config } from "../config";
import { invoke, isHost, listen } from "../services/bridge";
import "./BridgeCheckPage.css";

type Answer = { state: "waiting" } | { state: "answered"; text: string } | { state: "failed"; message: string };

function describe(value: unknown): string {
  return typeof value === "string" ? value : JSON.stringify(value);
}

/** Shows whether the desktop host answers commands and delivers its sync-now event. */
function HostBridgePanel() {
  const [answer, setAnswer] = useState<Answer>({ state: "waiting" });
  const [syncNowCount, setSyncNowCount] = useState(0);

  useEffect(() => {
    let current = true;
    invoke<unknown>("sync_entry", {}).then(
      (result) => current && setAnswer({ state: "answered", text: describe(result) }),
      (error: unknown) =>
        current && setAnswer({ state: "failed", message: error instanceof Error ? error.message : String(error) }),
    );
    // Each sync-now event is acknowledged with a command, so the host can see the round trip.
    const unlisten = listen("vornix://sync-now", () => {
      setSyncNowCount((count) => count + 1);
      void invoke("sync_entry", {}).catch(() => undefined);
    });
    return () => {
      current = false;
      unlisten();
    };
  }, []);

  return (
    <dl className="bridge-check__facts">
      <dt>sync_entry</dt>
      <dd>
        {answer.state === "waiting" && <span className="bridge-check__muted">Waiting for the host…</span>}
        {answer.state === "answered" && (
          <code id="bridge-answer" className="bridge-check__answer">
            {answer.text}
          </code>
        )}
        {answer.state === "failed" && (
          <span id="bridge-error" className="bridge-check__error selectable" role="alert">
            <CircleAlert size={14} aria-hidden="true" /> {answer.message}
          </span>
        )}
      </dd>
      <dt>vornix://sync-now</dt>
      <dd>
        <span id="sync-now-count" className="mono">
          {syncNowCount}
        </span>
      </dd>
    </dl>
  );
}

/** Temporary start page: product, version and a check of the host bridge. */
export function BridgeCheckPage() {
  const location = useLocation();
  const inHost = isHost();
  return (
    <main className="bridge-check">
      <section className="bridge-check__card" aria-labelledby="bridge-check-title">
        <header className="bridge-check__header">
          <h1 id="bridge-check-title">{config.productName}</h1>
          <span className="bridge-check__version mono">v{config.appVersion}</span>
        </header>
        <p className="bridge-check__path">
          Route <code>{location.pathname}</code>
        </p>
        <h2 className="bridge-check__panel-title">
          {inHost ? <Cable size={16} aria-hidden="true" /> : <Globe size={16} aria-hidden="true" />} Host bridge
        </h2>
        {inHost ? (
          <HostBridgePanel />
        ) : (
          <p id="bridge-mode" className="bridge-check__badge">
            Running in the browser (demo)
          </p>
        )}
      </section>
    </main>
  );
}
