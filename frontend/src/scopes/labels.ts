// Texts the views show about scopes.

import type { Collection } from "../tree/tree";
import { scopeAuth } from "./model";
import { authSource, scopeChain } from "./resolve";

const AUTH_NAMES: Record<string, string> = {
  none: "No Auth",
  bearer: "Bearer Token",
  basic: "Basic Auth",
  apikey: "API Key",
};

/**
 * Where an inherited authorization of the node comes from, such as
 * `folder "Users" (Bearer Token)`; null when nothing above sets one.
 */
export function authSourceLabel(collections: readonly Collection[], id: string | null): string | null {
  const chain = scopeChain(collections, id);
  const node = chain.length > 0 && chain[chain.length - 1].id === id ? chain.slice(0, -1) : chain;
  const source = authSource(node);
  if (source === null) return null;
  const type = scopeAuth(source).type;
  return `${source.kind} "${source.name}" (${AUTH_NAMES[type] ?? type})`;
}
