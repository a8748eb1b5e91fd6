// Sending: the store slice and the pure helpers of the pipeline.
export * from "./records";
export * from "./execute";
export { createSendSlice, defaultSendDeps, REQUEST_CANCELLED, TEST_SCRIPT_ERROR } from "./pipeline";
export type { SendActions, SendDeps } from "./pipeline";
