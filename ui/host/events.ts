// Events of the desktop host. The host raises an event by dispatching a
// "vornix:host-event" CustomEvent on window with detail { event, payload }.

export type Unlisten = () => void;

export const HOST_EVENT_NAME = "vornix:host-event";

interface HostEventDetail {
  event: string;
  payload?: unknown;
}

function hostEventDetail(event: Event): HostEventDetail | undefined {
  const detail = (event as CustomEvent<unknown>).detail;
  if (typeof detail !== "object" || detail === null) return undefined;
  const name = (detail as { event?: unknown }).event;
  return typeof name === "string" ? (detail as HostEventDetail) : undefined;
}

/**
 * Calls handler with the payload of every host event of that name, until the
 * returned function is called. Every listener of a name receives each event.
 */
export function listen<T = unknown>(name: string, handler: (payload: T) => void): Unlisten {
  const onHostEvent = (event: Event): void => {
    const detail = hostEventDetail(event);
    if (detail !== undefined && detail.event === name) handler((detail.payload ?? null) as T);
  };
  window.addEventListener(HOST_EVENT_NAME, onHostEvent);
  let listening = true;
  return () => {
    if (!listening) return;
    listening = false;
    window.removeEventListener(HOST_EVENT_NAME, onHostEvent);
  };
}
