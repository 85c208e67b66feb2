import { useEffect, useState } from "react";

/**
 * The current time, refreshed every `intervalMs` while the component is
 * shown, so relative times ("12s ago") keep moving.
 */
export function useNow(intervalMs = 15_000): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), intervalMs);
    return () => clearInterval(timer);
  }, [intervalMs]);
  return now;
}
