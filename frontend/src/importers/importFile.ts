// What one imported file adds to the workspace. The backend reads and
// classifies the file; this turns its answer into the next store values and
// the message to show, so the import command can apply it in one update.

import type { ApiDefinition, Environment, SidebarView, ToastTone } from "../store/types";
import type { Collection } from "../tree/tree";
import { convertBruno } from "./bruno";
import { collectionImportNotice, type CollectionImport } from "./common";
import { convertHar } from "./har";
import { convertInsomnia } from "./insomnia";
import { convertOpenApi, findResyncTarget, type ImportResult } from "./openapi";
import {
  convertPostmanCollection,
  convertPostmanEnvironment,
  postmanCollectionNotice,
  postmanEnvironmentNotice,
} from "./postman";

/** The slices of the store an import reads. */
export interface ImportState {
  collections: Collection[];
  environments: Environment[];
  activeEnvironmentId: string | null;
  apis: ApiDefinition[];
  expanded: Record<string, boolean>;
}

/** The store keys an import replaces. */
export interface ImportUpdate {
  collections?: Collection[];
  environments: Environment[];
  activeEnvironmentId: string | null;
  apis?: ApiDefinition[];
  expanded?: Record<string, boolean>;
  sidebarView: SidebarView;
  revealNodeId?: string;
}

export type ImportPlan =
  /** The file is an API definition already in the workspace: re-sync that entry instead. */
  { kind: "resync"; entryId: string } | { kind: "add"; update: ImportUpdate; message: string; tone: ToastTone };

/** "Imported \"Pets\" · 3 requests"; the singular only for exactly one. */
export function openApiImportedMessage(name: string, count: number): string {
  return `Imported "${name}" \u00b7 ${count} request${count === 1 ? "" : "s"}`;
}

function contentOf(result: ImportResult): string {
  return typeof result.content === "string" ? result.content : "";
}

/**
 * Plans the additions of one import result. Throws, with a message for the
 * user, on a result it cannot use (unknown kind, Postman text that is not JSON).
 */
export function planImport(state: ImportState, result: ImportResult, now: number): ImportPlan {
  const collectionNames = state.collections.map((collection) => collection.name);
  const environmentNames = state.environments.map((environment) => environment.name);

  switch (result.kind) {
    case "postman-environment": {
      const environment = convertPostmanEnvironment(contentOf(result), environmentNames);
      const notice = postmanEnvironmentNotice(environment);
      return {
        kind: "add",
        update: {
          environments: [...state.environments, environment],
          activeEnvironmentId: environment.id,
          sidebarView: "environments",
        },
        ...notice,
      };
    }

    case "postman-collection": {
      const converted = convertPostmanCollection(contentOf(result), collectionNames, environmentNames);
      const { collection, environment } = converted;
      const notice = postmanCollectionNotice(converted);
      return {
        kind: "add",
        update: {
          collections: [...state.collections, collection],
          environments: environment ? [...state.environments, environment] : state.environments,
          activeEnvironmentId: environment ? environment.id : state.activeEnvironmentId,
          expanded: { ...state.expanded, [collection.id]: true },
          sidebarView: "collections",
          revealNodeId: collection.id,
        },
        ...notice,
      };
    }

    case "openapi": {
      const spec = result.openapi;
      if (!spec || typeof spec !== "object") throw new Error("The import returned no API definition");
      const sourcePath = typeof spec.sourcePath === "string" ? spec.sourcePath : "";
      const existing = sourcePath === "" ? undefined : findResyncTarget(state.apis, state.collections, sourcePath);
      if (existing) return { kind: "resync", entryId: existing.id };

      const { collection, environments, api } = convertOpenApi(spec, collectionNames, now);
      return {
        kind: "add",
        update: {
          collections: [...state.collections, collection],
          environments: environments.length > 0 ? [...state.environments, ...environments] : state.environments,
          activeEnvironmentId: environments.length > 0 ? environments[0].id : state.activeEnvironmentId,
          apis: [...state.apis, api],
          expanded: { ...state.expanded, [collection.id]: true },
          sidebarView: "collections",
          revealNodeId: collection.id,
        },
        message: openApiImportedMessage(collection.name, api.endpoints),
        tone: "success",
      };
    }

    case "insomnia":
    case "har":
    case "bruno": {
      const converted: CollectionImport =
        result.kind === "insomnia"
          ? convertInsomnia(contentOf(result), collectionNames, environmentNames)
          : result.kind === "har"
            ? convertHar(contentOf(result), typeof result.path === "string" ? result.path : "", collectionNames)
            : convertBruno(contentOf(result), collectionNames, environmentNames);
      const { collection, environments } = converted;
      return {
        kind: "add",
        update: {
          collections: [...state.collections, collection],
          environments: environments.length > 0 ? [...state.environments, ...environments] : state.environments,
          activeEnvironmentId: environments.length > 0 ? environments[0].id : state.activeEnvironmentId,
          expanded: { ...state.expanded, [collection.id]: true },
          sidebarView: "collections",
          revealNodeId: collection.id,
        },
        ...collectionImportNotice(converted),
      };
    }

    default:
      throw new Error(`Unsupported import kind "${String(result.kind)}"`);
  }
}
