-- A database made by the service before schema versions existed (schema 1):
-- ann@example.com and bob@example.com, password "correct horse"; a team workspace "Team" (id 3)
-- at version 2 shared with Bob as editor; a pending invitation for carol@example.com.
-- Session tokens: ann OE4Dt2kg0qJqj2iUAjhhKbSgaGe-xndG-pafb07zaCM, bob YEV8Rpjfv0pemPqPkNkYLl6GzSDRSbzKrsWNRLG6gRg
PRAGMA foreign_keys=OFF;
BEGIN TRANSACTION;
CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  name TEXT NOT NULL DEFAULT '',
  avatar_url TEXT NOT NULL DEFAULT '',
  password_hash TEXT,
  google_sub TEXT UNIQUE,
  created_at TEXT NOT NULL
);
INSERT INTO users VALUES(1,'ann@example.com','Ann','','$argon2id$v=19$m=65536,t=2,p=1$ZG17kQCcO/a6I5eHCX1Y7Q$6qubhfxpAxGApYKRVezKZ19qZ7/II25an+kOqrBZnSY',NULL,'2026-12-16T00:09:49.421Z');
INSERT INTO users VALUES(2,'bob@example.com','Bob','','$argon2id$v=19$m=65536,t=2,p=1$yE/xgZBuErxQLuU4Aynryg$Q/lHo4sXELCjBM99IzDb6SQTZmUvOXI5TXeoBM8z50w',NULL,'2026-12-16T00:09:50.305Z');
CREATE TABLE sessions (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  device TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  last_used_at TEXT NOT NULL
);
INSERT INTO sessions VALUES('f3d8a646fb8a73a3c81fc6cb30ade48dbd8f45e1ad828ac6092404819bddfc70',1,'fixture','2026-12-16T00:09:49.421Z','2026-12-16T00:09:51.668Z');
INSERT INTO sessions VALUES('6747f2f513a60a1328181576c8b26e5afea6da063a49d718795a9944f1a1768d',2,'fixture','2026-12-16T00:09:50.306Z','2026-12-16T00:09:51.591Z');
CREATE TABLE workspaces (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  personal INTEGER NOT NULL DEFAULT 0,
  version INTEGER NOT NULL DEFAULT 0,
  data TEXT NOT NULL DEFAULT 'null',
  updated_at TEXT NOT NULL
);
INSERT INTO workspaces VALUES(1,'Personal',1,1,'{"personal":"ann","schema":1}','2026-12-16T00:09:51.669Z');
INSERT INTO workspaces VALUES(2,'Personal',1,0,'null','2026-12-16T00:09:50.305Z');
INSERT INTO workspaces VALUES(3,'Team',0,2,'{"by":"bob","schema":1}','2026-12-16T00:09:51.595Z');
CREATE TABLE members (
  workspace_id INTEGER NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  role TEXT NOT NULL CHECK (role IN ('owner', 'editor', 'viewer')),
  PRIMARY KEY (workspace_id, user_id)
);
INSERT INTO members VALUES(1,1,'owner');
INSERT INTO members VALUES(2,2,'owner');
INSERT INTO members VALUES(3,1,'owner');
INSERT INTO members VALUES(3,2,'editor');
CREATE TABLE invitations (
  id INTEGER PRIMARY KEY,
  workspace_id INTEGER NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  email TEXT NOT NULL COLLATE NOCASE,
  role TEXT NOT NULL CHECK (role IN ('owner', 'editor', 'viewer')),
  invited_by INTEGER REFERENCES users(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL,
  UNIQUE (workspace_id, email)
);
INSERT INTO invitations VALUES(1,3,'carol@example.com','viewer',1,'2026-12-16T00:09:51.488Z');
COMMIT;
