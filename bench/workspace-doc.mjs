// The benchmarks' large workspace: 10 collections of 20 folders of 50
// requests (as in tree.bench.ts), every request with a parameter and a header.
// With `expanded` every container is open; otherwise only the first collection.
const row = (key, value) => ({
  id: `kv-${key}-${Math.random().toString(36).slice(2, 10)}`,
  key,
  value,
  description: "",
  enabled: true,
});

export function workspaceDocument({ expanded: allOpen = false } = {}) {
  const collections = [];
  let n = 0;
  for (let c = 0; c < 10; c++) {
    const folders = [];
    for (let f = 0; f < 20; f++) {
      const children = [];
      for (let r = 0; r < 50; r++) {
        n++;
        children.push({
          kind: "request",
          id: `req-${n}`,
          name: `Request ${n}`,
          method: r % 3 === 0 ? "POST" : "GET",
          url: `{{baseUrl}}/service-${c}/resource-${f}/items/${n}`,
          params: [row("page", "1")],
          headers: [row("Accept", "application/json")],
          auth: {
            type: "none",
            bearerToken: "",
            basicUsername: "",
            basicPassword: "",
            apiKeyName: "X-API-Key",
            apiKeyValue: "",
            apiKeyLocation: "header",
          },
          body: {
            type: r % 3 === 0 ? "json" : "none",
            json: `{\n  "n": ${n}\n}`,
            raw: "",
            formData: [],
            urlencoded: [],
          },
          preRequestScript: "",
          tests: "",
        });
      }
      folders.push({
        kind: "folder",
        id: `fld-${c}-${f}`,
        name: `Folder ${c}.${f}`,
        children,
      });
    }
    collections.push({
      id: `col-${c}`,
      name: `Service ${c}`,
      children: folders,
    });
  }
  const expanded = { "col-0": true };
  if (allOpen)
    for (const col of collections) {
      expanded[col.id] = true;
      for (const folder of col.children) expanded[folder.id] = true;
    }
  return {
    version: 2,
    collections,
    environments: [],
    activeEnvironmentId: null,
    history: [],
    apis: [],
    expanded,
  };
}
