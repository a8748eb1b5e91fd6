// The bound methods of the desktop backend, declared once for the UI: every
// method's arguments and result, and the records they carry. The TypeScript
// types of the whole bridge are inferred from these descriptors, and
// `contract.test.ts` compares them with the backend's own declaration
// (`vantory-call --describe`), so a renamed method, a changed argument or a
// record field that drifts on either side fails the test suite.

/** A type as the backend describes it: see `describeContract`. */
export type TypeDescription = string | { list: TypeDescription } | { nullable: TypeDescription };

/** A descriptor of values of type T. `T` exists only for the compiler. */
export interface Descriptor<T> {
  readonly description: TypeDescription;
  /** The records this type reaches, by name. */
  readonly records: ReadonlyMap<string, RecordFields>;
  readonly __value?: T;
}

type RecordFields = Readonly<Record<string, Descriptor<unknown>>>;

export type ValueOf<D> = D extends Descriptor<infer T> ? T : never;

function scalar<T>(description: string): Descriptor<T> {
  return { description, records: new Map() };
}

const string = scalar<string>("string");
const integer = scalar<number>("integer");
const boolean = scalar<boolean>("boolean");
const json = scalar<unknown>("json");
const nothing = scalar<void>("void");

/** A string the UI narrows to these values; the backend sees a string. */
function oneOf<const V extends readonly string[]>(..._values: V): Descriptor<V[number]> {
  return scalar<V[number]>("string");
}

function list<T>(item: Descriptor<T>): Descriptor<T[]> {
  return { description: { list: item.description }, records: item.records };
}

function nullable<T>(item: Descriptor<T>): Descriptor<T | null> {
  return { description: { nullable: item.description }, records: item.records };
}

/**
 * A field the UI may leave out and the backend may not know yet: the backend
 * reads a missing key as its default. Described like the field itself.
 */
interface OptionalDescriptor<T> extends Descriptor<T> {
  readonly optional: true;
}

function optional<T>(item: Descriptor<T>): OptionalDescriptor<T> {
  return { ...item, optional: true };
}

type OptionalKeys<F> = { [K in keyof F]: F[K] extends OptionalDescriptor<unknown> ? K : never }[keyof F];
type RecordValue<F> = { -readonly [K in Exclude<keyof F, OptionalKeys<F>>]: ValueOf<F[K]> } & {
  -readonly [K in OptionalKeys<F>]?: ValueOf<F[K]>;
};

function record<const F extends RecordFields>(name: string, fields: F): Descriptor<RecordValue<F>> {
  const records = new Map<string, RecordFields>([[name, fields]]);
  for (const field of Object.values(fields)) for (const [n, f] of field.records) records.set(n, f);
  return { description: name, records };
}

// ---------------------------------------------------------------------------
// Records

const keyValue = record("KeyValue", { key: string, value: string });

const requestAuth = record("RequestAuth", {
  type: string,
  username: string,
  password: string,
  accessKey: string,
  secretKey: string,
  region: string,
  service: string,
  sessionToken: string,
  oauth2: json,
});

const oauth2Config = record("OAuth2Config", {
  id: string,
  grantType: oneOf("authorization_code", "client_credentials", "password"),
  authUrl: string,
  tokenUrl: string,
  clientId: string,
  clientSecret: string,
  scope: string,
  username: string,
  password: string,
  usePkce: boolean,
  clientAuthentication: oneOf("header", "body"),
  addTo: oneOf("header", "query"),
  headerPrefix: string,
  queryName: string,
});

const oauth2TokenDetails = record("OAuth2TokenDetails", {
  present: boolean,
  tokenType: string,
  scope: string,
  expiresAt: integer,
  obtainedAt: integer,
  refreshable: boolean,
  expired: boolean,
});

const httpRequest = record("Request", {
  id: string,
  method: string,
  url: string,
  headers: list(keyValue),
  body: string,
  formFields: list(keyValue),
  timeoutMs: integer,
  followRedirects: boolean,
  verifySsl: boolean,
  auth: optional(requestAuth),
  maxRedirects: optional(integer),
  httpVersion: optional(oneOf("", "1.1", "2")),
  bodyFile: optional(string),
  formFiles: optional(list(keyValue)),
});

const cookie = record("Cookie", {
  name: string,
  value: string,
  domain: string,
  path: string,
  expires: string,
  httpOnly: boolean,
  secure: boolean,
});

const timings = record("Timings", {
  redirectUs: integer,
  dnsUs: integer,
  connectUs: integer,
  tlsUs: integer,
  firstByteUs: integer,
  downloadUs: integer,
  totalUs: integer,
});

const httpResponse = record("Response", {
  status: integer,
  statusText: string,
  headers: nullable(list(keyValue)),
  cookies: nullable(list(cookie)),
  body: string,
  bodyEncoding: oneOf("text", "base64"),
  contentType: string,
  timeMs: integer,
  sizeBytes: integer,
  truncated: boolean,
  httpVersion: optional(string),
  timings: optional(nullable(timings)),
});

const fileInfo = record("FileInfo", { path: string, name: string, size: integer });

const serverVariable = record("ServerVariable", {
  name: string,
  default: string,
  enum: list(string),
  description: string,
});
const server = record("Server", { url: string, description: string, variables: list(serverVariable) });
const responseExample = record("ResponseExample", { name: string, status: integer, contentType: string, body: string });
const param = record("Param", { name: string, value: string, description: string, required: boolean });
const body = record("Body", {
  mode: oneOf("json", "urlencoded", "form-data", "raw"),
  text: string,
  fields: list(param),
});
const auth = record("Auth", { type: oneOf("bearer", "basic", "apikey"), name: string, in: string });

const operation = record("Operation", {
  key: string,
  method: string,
  path: string,
  name: string,
  tag: string,
  description: string,
  deprecated: boolean,
  query: list(param),
  headers: list(param),
  pathParams: list(param),
  body: nullable(body),
  auth: nullable(auth),
  webhook: boolean,
  examples: list(responseExample),
});

const spec = record("Spec", {
  title: string,
  version: string,
  specVersion: string,
  sourcePath: string,
  servers: list(server),
  tags: list(string),
  operations: list(operation),
});

const importResult = record("ImportResult", {
  kind: oneOf("openapi", "postman-collection", "postman-environment", "insomnia", "har", "bruno"),
  path: string,
  content: string,
  openapi: nullable(spec),
});

const role = oneOf("owner", "editor", "viewer");

const user = record("User", { id: integer, email: string, name: string, avatarUrl: string, emailVerified: boolean });

const workspace = record("Workspace", {
  id: integer,
  name: string,
  personal: boolean,
  role,
  version: integer,
  updatedAt: string,
});

const invitation = record("Invitation", {
  id: integer,
  workspaceId: integer,
  workspaceName: string,
  email: string,
  role,
  invitedBy: string,
  createdAt: string,
});

const member = record("Member", { userId: integer, email: string, name: string, avatarUrl: string, role });

const members = record("Members", { members: nullable(list(member)), invitations: nullable(list(invitation)) });

const workspaceData = record("WorkspaceData", { version: integer, data: json, updatedAt: string });

const pushResult = record("PushResult", {
  version: integer,
  updatedAt: string,
  conflict: boolean,
  remote: nullable(workspaceData),
});

const version = record("Version", {
  version: integer,
  createdAt: string,
  authorId: integer,
  authorEmail: string,
  authorName: string,
});

const versions = record("Versions", { versions: list(version) });

const liveEvent = record("LiveEvent", {
  seq: integer,
  kind: string,
  workspaceId: integer,
  version: integer,
  by: integer,
  change: string,
});

const liveEvents = record("LiveEvents", { events: list(liveEvent), next: integer, live: boolean });

const accountState = record("AccountState", {
  configured: boolean,
  googleConfigured: boolean,
  signedIn: boolean,
  apiUrl: string,
  user: nullable(user),
  workspaces: nullable(list(workspace)),
  invitations: nullable(list(invitation)),
});

const crashReports = record("CrashReports", { folder: string, reports: list(string) });

export type KeyValue = ValueOf<typeof keyValue>;
/** What the UI asks the backend to send. */
export type HttpRequest = ValueOf<typeof httpRequest>;
export type OAuth2Config = ValueOf<typeof oauth2Config>;
export type OAuth2TokenDetails = ValueOf<typeof oauth2TokenDetails>;
export type Cookie = ValueOf<typeof cookie>;
/** Where the time of one exchange went, phase by phase, in microseconds. */
export type Timings = ValueOf<typeof timings>;
/** A file chosen through the file dialog. */
export type FileInfo = ValueOf<typeof fileInfo>;
/** What the backend answers for a sent request; lists may arrive as null. */
export type HttpResponse = ValueOf<typeof httpResponse>;
export type ImportServer = ValueOf<typeof server>;
export type ImportParam = ValueOf<typeof param>;
export type ImportBody = ValueOf<typeof body>;
export type ImportAuth = ValueOf<typeof auth>;
export type ImportOperation = ValueOf<typeof operation>;
export type ImportSpec = ValueOf<typeof spec>;
/** What `ImportFile` and `ImportFileAt` answer. */
export type ImportResult = ValueOf<typeof importResult>;
export type CloudUser = ValueOf<typeof user>;
export type CloudWorkspace = ValueOf<typeof workspace>;
export type CloudInvitation = ValueOf<typeof invitation>;
export type CloudMember = ValueOf<typeof member>;
export type CloudMembers = ValueOf<typeof members>;
export type WorkspaceData = ValueOf<typeof workspaceData>;
export type PushResult = ValueOf<typeof pushResult>;
export type AccountState = ValueOf<typeof accountState>;
/** One kept version of a workspace document, newest first in `Versions`. */
export type WorkspaceVersion = ValueOf<typeof version>;
export type WorkspaceVersions = ValueOf<typeof versions>;
/** A live update: "workspace" (a new version), "account" (refresh the account), "connected" (catch up). */
export type LiveEvent = ValueOf<typeof liveEvent>;
export type LiveEvents = ValueOf<typeof liveEvents>;
/** Crash reports written since the previous start, newest first, and their folder. */
export type CrashReports = ValueOf<typeof crashReports>;

// ---------------------------------------------------------------------------
// Methods

/** Who answers when the desktop backend is absent (an ordinary browser). */
export type MethodGroup = "http" | "workspace" | "import" | "cloud" | "diagnostics";

interface MethodDescriptor<A extends readonly Descriptor<unknown>[], R> {
  readonly group: MethodGroup;
  readonly args: A;
  readonly result: Descriptor<R>;
}

function method<const A extends readonly Descriptor<unknown>[], R>(
  group: MethodGroup,
  args: A,
  result: Descriptor<R>,
): MethodDescriptor<A, R> {
  return { group, args, result };
}

const id = integer;

/** Every bound method, in the backend's order. */
export const METHODS = {
  SendHttpRequest: method("http", [httpRequest], httpResponse),
  CancelHttpRequest: method("http", [string], nothing),
  LoadWorkspace: method("workspace", [], string),
  SaveWorkspace: method("workspace", [string], nothing),
  LoadWorkspaceFile: method("workspace", [string], string),
  SaveWorkspaceFile: method("workspace", [string, string], nothing),
  DeleteWorkspaceFile: method("workspace", [string], nothing),
  ImportFile: method("import", [], nullable(importResult)),
  ImportFolder: method("import", [], nullable(importResult)),
  ImportFileAt: method("import", [string], importResult),
  ImportOpenedFile: method("import", [], nullable(importResult)),
  GetAccount: method("cloud", [], accountState),
  SignInWithGoogle: method("cloud", [], accountState),
  SignInWithPassword: method("cloud", [string, string], accountState),
  RegisterWithPassword: method("cloud", [string, string, string], accountState),
  CancelSignIn: method("cloud", [], nothing),
  SignOut: method("cloud", [], nothing),
  PullWorkspace: method("cloud", [id], workspaceData),
  PushWorkspace: method("cloud", [id, id, string], pushResult),
  CreateWorkspace: method("cloud", [string], workspace),
  RenameWorkspace: method("cloud", [id, string], nothing),
  DeleteWorkspace: method("cloud", [id], nothing),
  WorkspaceMembers: method("cloud", [id], members),
  SetMemberRole: method("cloud", [id, id, string], nothing),
  RemoveMember: method("cloud", [id, id], nothing),
  InviteMember: method("cloud", [id, string, string], invitation),
  CancelInvitation: method("cloud", [id, id], nothing),
  AcceptInvitation: method("cloud", [id], workspace),
  DeclineInvitation: method("cloud", [id], nothing),
  PullWorkspaceIfChanged: method("cloud", [id, id], nullable(workspaceData)),
  VerifyEmail: method("cloud", [string], accountState),
  ResendVerification: method("cloud", [], nothing),
  WorkspaceVersions: method("cloud", [id], versions),
  RestoreWorkspaceVersion: method("cloud", [id, id], workspaceData),
  WaitCloudEvents: method("cloud", [id], liveEvents),
  GetCrashReports: method("diagnostics", [], crashReports),
  OpenCrashReportFolder: method("diagnostics", [], nothing),
  OpenLogFolder: method("diagnostics", [], nothing),
  ChooseFile: method("workspace", [string], nullable(fileInfo)),
  SaveResponseToFile: method("workspace", [string, string, string, string], nullable(string)),
  GetNewOAuth2Token: method("http", [oauth2Config], oauth2TokenDetails),
  RefreshOAuth2Token: method("http", [oauth2Config], oauth2TokenDetails),
  GetOAuth2TokenDetails: method("http", [oauth2Config], oauth2TokenDetails),
  DeleteOAuth2Token: method("http", [oauth2Config], nothing),
} as const;

export type MethodName = keyof typeof METHODS;
export const METHOD_NAMES = Object.keys(METHODS) as MethodName[];

type ArgValues<A> = { -readonly [I in keyof A]: ValueOf<A[I]> };
export type ArgsOf<K extends MethodName> = ArgValues<(typeof METHODS)[K]["args"]>;
export type ResultOf<K extends MethodName> = ValueOf<(typeof METHODS)[K]["result"]>;

/** The bound object the shell publishes: one promise-returning function per method. */
export type BoundObject = { [K in MethodName]: (...args: ArgsOf<K>) => Promise<ResultOf<K>> };

/**
 * The contract as the backend prints it:
 * `{ methods: [{ name, args: [type…], result: type }], records: { Name: { field: type } } }`.
 */
export function describeContract(): {
  methods: { name: string; args: TypeDescription[]; result: TypeDescription }[];
  records: Record<string, Record<string, TypeDescription>>;
} {
  const records: Record<string, Record<string, TypeDescription>> = {};
  const collect = (descriptor: Descriptor<unknown>) => {
    for (const [name, fields] of descriptor.records) {
      records[name] = Object.fromEntries(Object.entries(fields).map(([key, field]) => [key, field.description]));
    }
  };
  const methods = METHOD_NAMES.map((name) => {
    const { args, result } = METHODS[name] as MethodDescriptor<readonly Descriptor<unknown>[], unknown>;
    for (const arg of args) collect(arg);
    collect(result);
    return { name, args: args.map((arg) => arg.description), result: result.description };
  });
  return { methods, records };
}
