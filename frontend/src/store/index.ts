export * from "./types";
export * from "./records";
export * from "./preferences";
export * from "./sendAborts";
export * from "./selectors";
export * from "./store";
