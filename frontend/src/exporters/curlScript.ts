// A folder (or a whole collection) as a shell script of cURL commands, one
// per request in tree order, each after a comment naming it. Variables are
// filled in from the values given; references without a value stay as written.

import { buildSnippetRequest } from "../snippets/request";
import { curlSnippet } from "../snippets/shell";
import type { VariableLike } from "../request/prepare";
import type { Collection, FolderNode, TreeNode } from "../tree/tree";

function walk(nodes: readonly TreeNode[], trail: string[], out: string[], variables: readonly VariableLike[]): void {
  for (const node of nodes) {
    if (node.kind === "folder") {
      walk(node.children, [...trail, node.name], out, variables);
      continue;
    }
    // A comment line cannot be broken by a name holding a line break.
    const title = [...trail, node.name].join(" / ").replace(/[\r\n]+/g, " ");
    out.push("", `# ${title}`, curlSnippet(buildSnippetRequest(node, variables)));
  }
}

/** The script: "#!/bin/sh", "set -e" and the commands. */
export function exportCurlScript(container: Collection | FolderNode, variables: readonly VariableLike[]): string {
  const out = ["#!/bin/sh", `# ${container.name.replace(/[\r\n]+/g, " ")}`, "set -e"];
  walk(container.children, [], out, variables);
  return `${out.join("\n")}\n`;
}
