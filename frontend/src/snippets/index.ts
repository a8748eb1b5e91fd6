export * from "./format";
export * from "./json";
export * from "./languages";
export * from "./quote";
export * from "./request";
export * from "./shell";
export * from "./style";
export * from "./targets";
