// Monaco's find widget ships without a declaration file; the find box fix
// needs only its class, which patchFindWidget checks at run time.
declare module "monaco-editor/esm/vs/editor/contrib/find/browser/findWidget.js" {
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  export const FindWidget: { prototype: any };
}
