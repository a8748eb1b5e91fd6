#include "cloud/records.h"

#include <regex>
#include <stdexcept>

namespace vantory::cloud {

namespace {

[[noreturn]] void badField(const char* key, const char* want, const Json& got) {
  throw std::runtime_error(std::string("cannot read ") + got.type_name() + " into field \"" + key + "\" of type " +
                           want);
}

const Json* field(const Json& j, const char* key) {
  if (!j.is_object()) throw std::runtime_error(std::string("expected an object, got ") + j.type_name());
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return nullptr;
  return &*it;
}

void read(const Json& j, const char* key, std::int64_t& out) {
  const Json* v = field(j, key);
  if (!v) return;
  if (v->is_number_integer()) {
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      badField(key, "int64", *v);
    out = v->get<std::int64_t>();
    return;
  }
  badField(key, "int64", *v);
}

void read(const Json& j, const char* key, std::string& out) {
  const Json* v = field(j, key);
  if (!v) return;
  if (!v->is_string()) badField(key, "string", *v);
  out = v->get<std::string>();
}

void readTime(const Json& j, const char* key, std::string& out) {
  const Json* v = field(j, key);
  if (!v) return;
  if (!v->is_string()) badField(key, "time", *v);
  auto text = v->get<std::string>();
  if (!isRFC3339(text)) throw std::runtime_error("field \"" + std::string(key) + "\" is not an RFC 3339 time: " + text);
  out = std::move(text);
}

void read(const Json& j, const char* key, bool& out) {
  const Json* v = field(j, key);
  if (!v) return;
  if (!v->is_boolean()) badField(key, "bool", *v);
  out = v->get<bool>();
}

template <typename T>
void read(const Json& j, const char* key, std::optional<T>& out) {
  const Json* v = field(j, key);
  if (!v) return;
  T value;
  from_json(*v, value);
  out = std::move(value);
}

template <typename T>
void read(const Json& j, const char* key, std::optional<std::vector<T>>& out) {
  const Json* v = field(j, key);
  if (!v) return;
  if (!v->is_array()) badField(key, "list", *v);
  std::vector<T> list;
  list.reserve(v->size());
  for (const auto& item : *v) {
    T value;
    from_json(item, value);
    list.push_back(std::move(value));
  }
  out = std::move(list);
}

template <typename T>
Json orNull(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

}  // namespace

bool isRFC3339(const std::string& text) {
  static const std::regex re(R"(^\d{4}-\d{2}-\d{2}[Tt]\d{2}:\d{2}:\d{2}(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$)");
  return std::regex_match(text, re);
}

void from_json(const Json& j, User& v) {
  read(j, "id", v.id);
  read(j, "email", v.email);
  read(j, "name", v.name);
  read(j, "avatarUrl", v.avatarUrl);
}

void from_json(const Json& j, Workspace& v) {
  read(j, "id", v.id);
  read(j, "name", v.name);
  read(j, "personal", v.personal);
  read(j, "role", v.role);
  read(j, "version", v.version);
  readTime(j, "updatedAt", v.updatedAt);
}

void from_json(const Json& j, Invitation& v) {
  read(j, "id", v.id);
  read(j, "workspaceId", v.workspaceId);
  read(j, "workspaceName", v.workspaceName);
  read(j, "email", v.email);
  read(j, "role", v.role);
  read(j, "invitedBy", v.invitedBy);
  readTime(j, "createdAt", v.createdAt);
}

void from_json(const Json& j, Member& v) {
  read(j, "userId", v.userId);
  read(j, "email", v.email);
  read(j, "name", v.name);
  read(j, "avatarUrl", v.avatarUrl);
  read(j, "role", v.role);
}

void from_json(const Json& j, Members& v) {
  read(j, "members", v.members);
  read(j, "invitations", v.invitations);
}

void from_json(const Json& j, Account& v) {
  read(j, "user", v.user);
  read(j, "workspaces", v.workspaces);
  read(j, "invitations", v.invitations);
}

void from_json(const Json& j, SignInResult& v) {
  read(j, "token", v.token);
  from_json(j, v.account);
}

void from_json(const Json& j, WorkspaceData& v) {
  read(j, "version", v.version);
  if (const Json* d = field(j, "data")) v.data = *d;
  readTime(j, "updatedAt", v.updatedAt);
}

void to_json(Json& j, const User& v) {
  j = Json{{"id", v.id}, {"email", v.email}, {"name", v.name}, {"avatarUrl", v.avatarUrl}};
}

void to_json(Json& j, const Workspace& v) {
  j = Json{{"id", v.id},           {"name", v.name},       {"personal", v.personal},
           {"role", v.role},       {"version", v.version}, {"updatedAt", v.updatedAt}};
}

void to_json(Json& j, const Invitation& v) {
  j = Json{{"id", v.id},       {"workspaceId", v.workspaceId}, {"workspaceName", v.workspaceName},
           {"email", v.email}, {"role", v.role},               {"invitedBy", v.invitedBy},
           {"createdAt", v.createdAt}};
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
  to_json(j, v.account);
  j["token"] = v.token;
}

void to_json(Json& j, const WorkspaceData& v) {
  j = Json{{"version", v.version}, {"data", v.data}, {"updatedAt", v.updatedAt}};
}

void to_json(Json& j, const PushResult& v) {
  j = Json{{"version", v.version},
           {"updatedAt", v.updatedAt},
           {"conflict", v.conflict},
           {"remote", orNull(v.remote)}};
}

}  // namespace vantory::cloud
