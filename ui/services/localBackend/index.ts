// Local backend: the interface every local operation goes through, its three
// adapters and the router that picks one per call.
export type * from "./types";
