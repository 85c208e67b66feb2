// Loopback HTTP servers for tests: listening on a free port of 127.0.0.1,
// closing again, and an origin where nothing listens.

import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";

/** Starts the server on a free loopback port; resolves with its origin, "http://127.0.0.1:<port>". */
export async function listenOnLoopback(server: Server): Promise<string> {
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  return `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
}

export function closeServer(server: Server): Promise<void> {
  return new Promise<void>((resolve) => server.close(() => resolve()));
}

/** The origin of a port that was just free and is closed again: nothing listens there. */
export async function closedLoopbackOrigin(): Promise<string> {
  const probe = createServer();
  const origin = await listenOnLoopback(probe);
  await closeServer(probe);
  return origin;
}
