/*
 * Converts the cloud service's records between JSON and structs. Each decoder wraps the value in a
 * field reader, reads its keys in turn and returns at the first failure, so a failed decode can
 * leave the record partly filled. Nested records and lists go through templates that pick the
 * element's own fromJson by overload and store the outcome only once all of it has decoded. The
 * encoders carry the name the JSON library looks for, which is how one record's encoder reaches
 * another's.
 */
#include "cloud/records.h"

#include <regex>

#include "common/json_fields.h"

namespace vantory::cloud {

namespace {

using Fields = JsonFields;

Result<Fields> fieldsOf(const Json& j) { return Fields::of(j, Fields::Wording::kCannotRead); }

// Reads into a local first, so out changes only after the text has passed the check. A value such
// as "yesterday" fails with the key named, and out keeps what it held, kZeroTime in a fresh
// record.
Result<void> readTime(const Fields& f, const char* key, std::string& out) {
  std::string text;
  VANTORY_TRY_VOID(f.read(key, text));
  // Without this return an absent key would leave text empty and fail the check below.
  if (!f.find(key)) return {};
  if (!isRfc3339(text)) return std::unexpected("field \"" + std::string(key) + "\" is not an RFC 3339 time: " + text);
  out = std::move(text);
  return {};
}

// Decodes into a local and moves it in on success, so out is either untouched or complete.
template <typename T>
Result<void> readRecord(const Fields& f, const char* key, std::optional<T>& out) {
  const Json* v = f.find(key);
  if (!v) return {};
  T value;
  VANTORY_TRY_VOID(fromJson(*v, value));
  out = std::move(value);
  return {};
}

// An absent list leaves out as it was, while [] sets an empty vector; the encoders keep the two
// apart as null and []. One bad element fails the whole list.
template <typename T>
Result<void> readList(const Fields& f, const char* key, std::optional<std::vector<T>>& out) {
  VANTORY_TRY(const Json* v, f.list(key));
  if (!v) return {};
  std::vector<T> list;
  list.reserve(v->size());
  for (const auto& item : *v) {
    T value;
    VANTORY_TRY_VOID(fromJson(item, value));
    list.push_back(std::move(value));
  }
  out = std::move(list);
  return {};
}

// Both branches are made Json to give the conditional one type. Json(*v) reaches the to_json of
// the record, or of each element of a list.
template <typename T>
Json orNull(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

}  // namespace

// The pattern tests form: 2024-05-01t12:00:00z passes, 2024-05-01T12:00:00 fails for want of an
// offset.
bool isRfc3339(const std::string& text) {
  // Built once, on the first call, because compiling a regex is costly and every time field passes
  // through here.
  static const std::regex re(R"(^\d{4}-\d{2}-\d{2}[Tt]\d{2}:\d{2}:\d{2}(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$)");
  return std::regex_match(text, re);
}

// The order of the reads decides which of several bad keys is reported: the first one met.
Result<void> fromJson(const Json& j, User& v) {
  VANTORY_TRY(Fields f, fieldsOf(j));
  VANTORY_TRY_VOID(f.read("id", v.id));
  VANTORY_TRY_VOID(f.read("email", v.email));
  VANTORY_TRY_VOID(f.read("name", v.name));
  VANTORY_TRY_VOID(f.read("avatarUrl", v.avatarUrl));
  VANTORY_TRY_VOID(f.read("emailVerified", v.emailVerified));
  return {};
}

Result<void> fromJson(const Json& j, Workspace& v) {
  VANTORY_TRY(Fields f, fieldsOf(j));
  VANTORY_TRY_VOID(f.read("id", v.id));
  VANTORY_TRY_VOID(f.read("name", v.name));
  VANTORY_TRY_VOID(f.read("personal", v.personal));
  VANTORY_TRY_VOID(f.read("role", v.role));
  VANTORY_TRY_VOID(f.read("version", v.version));
  VANTORY_TRY_VOID(readTime(f, "updatedAt", v.updatedAt));
  return {};
}

Result<void> fromJson(const Json& j, Invitation& v) {
  VANTORY_TRY(Fields f, fieldsOf(j));
  VANTORY_TRY_VOID(f.read("id", v.id));
  VANTORY_TRY_VOID(f.read("workspaceId", v.workspaceId));
  VANTORY_TRY_VOID(f.read("workspaceName", v.workspaceName));
  VANTORY_TRY_VOID(f.read("email", v.email));
  VANTORY_TRY_VOID(f.read("role", v.role));
  VANTORY_TRY_VOID(f.read("invitedBy", v.invitedBy));
  VANTORY_TRY_VOID(readTime(f, "createdAt", v.createdAt));
  return {};
}

Result<void> fromJson(const Json& j, Member& v) {
  VANTORY_TRY(Fields f, fieldsOf(j));
  VANTORY_TRY_VOID(f.read("userId", v.userId));
  VANTORY_TRY_VOID(f.read("email", v.email));
  VANTORY_TRY_VOID(f.read("name", v.name));
  VANTORY_TRY_VOID(f.read("avatarUrl", v.avatarUrl));
  VANTORY_TRY_VOID(f.read("role", v.role));
  return {};
}

// When invitations fails, members has already been assigned, so v must not be used after an error.
Result<void> fromJson(const Json& j, Members& v) {
  VANTORY_TRY(Fields f, fieldsOf(j));
  VANTORY_TRY_VOID(readList(f, "members", v.members));
  VANTORY_TRY_VOID(readList(f, "invitations", v.invitations));
  return {};
}

Result<void> fromJson(const Json& j, Account& v) {
  VANTORY_TRY(Fields f, fieldsOf(j));
  VANTORY_TRY_VOID(readRecord(f, "user", v.user));
  VANTORY_TRY_VOID(readList(f, "workspaces", v.workspaces));
  VANTORY_TRY_VOID(readList(f, "invitations", v.invitations));
  return {};
}

Result<void> fromJson(const Json& j, SignInResult& v) {
  VANTORY_TRY(Fields f, fieldsOf(j));
  VANTORY_TRY_VOID(f.read("token", v.token));
  // The account is decoded from j itself, not from a child value; each of the two decoders passes
  // over the other's keys as unknown.
  return fromJson(j, v.account);
}

Result<void> fromJson(const Json& j, WorkspaceData& v) {
  VANTORY_TRY(Fields f, fieldsOf(j));
  VANTORY_TRY_VOID(f.read("version", v.version));
  // Copied whatever its JSON type, so v owns the document independently of j.
  if (const Json* d = f.find("data")) v.data = *d;
  VANTORY_TRY_VOID(readTime(f, "updatedAt", v.updatedAt));
  return {};
}

Result<void> fromJson(const Json& j, Version& v) {
  VANTORY_TRY(Fields f, fieldsOf(j));
  VANTORY_TRY_VOID(f.read("version", v.version));
  VANTORY_TRY_VOID(readTime(f, "createdAt", v.createdAt));
  VANTORY_TRY_VOID(f.read("authorId", v.authorId));
  VANTORY_TRY_VOID(f.read("authorEmail", v.authorEmail));
  VANTORY_TRY_VOID(f.read("authorName", v.authorName));
  return {};
}

Result<void> fromJson(const Json& j, Versions& v) {
  VANTORY_TRY(Fields f, fieldsOf(j));
  std::optional<std::vector<Version>> list;
  VANTORY_TRY_VOID(readList(f, "versions", list));
  // Unlike the optional lists, an absent list becomes an empty one here, replacing what v held, so
  // the encoder writes [] and not null.
  v.versions = list ? std::move(*list) : std::vector<Version>{};
  return {};
}

void to_json(Json& j, const User& v) {
  // Each inner pair starts with a string, which makes the library build an object rather than an
  // array.
  j = Json{{"id", v.id},
           {"email", v.email},
           {"name", v.name},
           {"avatarUrl", v.avatarUrl},
           {"emailVerified", v.emailVerified}};
}

void to_json(Json& j, const Workspace& v) {
  j = Json{{"id", v.id},     {"name", v.name},       {"personal", v.personal},
           {"role", v.role}, {"version", v.version}, {"updatedAt", v.updatedAt}};
}

void to_json(Json& j, const Invitation& v) {
  j = Json{{"id", v.id},     {"workspaceId", v.workspaceId}, {"workspaceName", v.workspaceName}, {"email", v.email},
           {"role", v.role}, {"invitedBy", v.invitedBy},     {"createdAt", v.createdAt}};
}

void to_json(Json& j, const Member& v) {
  j = Json{{"userId", v.userId}, {"email", v.email}, {"name", v.name}, {"avatarUrl", v.avatarUrl}, {"role", v.role}};
}

void to_json(Json& j, const Members& v) {
  j = Json{{"members", orNull(v.members)}, {"invitations", orNull(v.invitations)}};
}

void to_json(Json& j, const Account& v) {
  j = Json{{"user", orNull(v.user)}, {"workspaces", orNull(v.workspaces)}, {"invitations", orNull(v.invitations)}};
}

void to_json(Json& j, const SignInResult& v) {
  // This must come first: the account encoder assigns the whole of j, so a token set earlier would
  // be lost.
  to_json(j, v.account);
  j["token"] = v.token;
}

void to_json(Json& j, const WorkspaceData& v) {
  j = Json{{"version", v.version}, {"data", v.data}, {"updatedAt", v.updatedAt}};
}

void to_json(Json& j, const PushResult& v) {
  // An unset remote is written as null, a set one as a nested WorkspaceData object.
  j = Json{{"version", v.version}, {"updatedAt", v.updatedAt}, {"conflict", v.conflict}, {"remote", orNull(v.remote)}};
}

void to_json(Json& j, const Version& v) {
  j = Json{{"version", v.version},
           {"createdAt", v.createdAt},
           {"authorId", v.authorId},
           {"authorEmail", v.authorEmail},
           {"authorName", v.authorName}};
}

// The double braces matter: with a single pair the library would build a two-element array instead
// of an object.
void to_json(Json& j, const Versions& v) { j = Json{{"versions", v.versions}}; }

}  // namespace vantory::cloud
