/*
 * Describes C++ structs at compile time as tuples that pair a JSON key with a pointer to member.
 * Generic code takes a type T, checks IsRecord<T>, then walks RecordOf<T>::fields and follows each
 * pointer to the member's type, which may itself be a record or hold some. Nothing here converts
 * data, so a change to a struct or to its JSON conversion needs the matching change in its
 * description.
 */
#pragma once
// The records that cross the bridge, described field by field: the JSON key
// and the member each key stands for. The packages own the records and their
// JSON conversion; these descriptions only say what that conversion writes and
// reads, so that the contract can be printed and compared with the UI's. A test
// holds each description to the package's real encoder or decoder.

#include <string_view>
#include <tuple>

#include "app/account_state.h"
#include "app/file_info.h"
#include "auth/oauth2.h"
#include "cloud/event_stream.h"
#include "cloud/records.h"
#include "httpclient/httpclient.h"
#include "importfile/importfile.h"
#include "openapi/openapi.h"

namespace vantory::app {

// One key of a record. Class and Member let generic code recover the struct and the member's type
// from the Field alone, without an object at hand.
template <typename C, typename M>
struct Field {
  using Class = C;
  using Member = M;
  // A view, not a copy: the text must outlive the description, as the string literals used below
  // do.
  std::string_view key;
  M C::*member;
  // A list the encoder writes as null when it holds nothing.
  bool nullWhenEmpty = false;
};

// Deduces both types from the pointer: field("key", &httpclient::KeyValue::key) gives a Field
// whose Class is KeyValue. Nothing ties the key's text to the member's name, so a misspelt member
// fails to compile while a misspelt key does not.
template <typename C, typename M>
constexpr Field<C, M> field(std::string_view key, M C::*member) {
  return {key, member, false};
}

// As field(), but with nullWhenEmpty set. It is for a list whose encoder writes null rather than
// [] when there are no elements.
template <typename C, typename M>
constexpr Field<C, M> listOrNull(std::string_view key, M C::*member) {
  return {key, member, true};
}

// Specialised for every record: `name` and `fields` (a tuple of Field).
template <typename T>
struct RecordOf;

// False for a type without a specialisation: RecordOf is only declared there, so naming a member
// of it fails and the constraint is not met. httpclient::Request satisfies it, std::string does
// not.
template <typename T>
concept IsRecord = requires {
  RecordOf<T>::name;
  RecordOf<T>::fields;
};

// The alias T lets the field list say &T::member whatever the struct is called. The list is
// variadic because its commas would otherwise split it into separate macro arguments, and
// std::tuple deduces one Field type per entry. It specialises RecordOf, so it has to be used
// inside this namespace; it is undefined at the end so that including files do not see it.
#define VANTORY_RECORD(Type, Name, ...)                     \
  template <>                                               \
  struct RecordOf<Type> {                                   \
    using T = Type;                                         \
    static constexpr std::string_view name = Name;          \
    static constexpr auto fields = std::tuple{__VA_ARGS__}; \
  }

// The smallest case shows the result: name is "KeyValue" and fields holds {"key", &KeyValue::key,
// false} and {"value", &KeyValue::value, false}.
VANTORY_RECORD(httpclient::KeyValue, "KeyValue", field("key", &T::key), field("value", &T::value));
VANTORY_RECORD(auth::OAuth2Config, "OAuth2Config", field("id", &T::id), field("grantType", &T::grantType),
               field("authUrl", &T::authUrl), field("tokenUrl", &T::tokenUrl), field("clientId", &T::clientId),
               field("clientSecret", &T::clientSecret), field("scope", &T::scope), field("username", &T::username),
               field("password", &T::password), field("usePkce", &T::usePkce),
               field("clientAuthentication", &T::clientAuthentication), field("addTo", &T::addTo),
               field("headerPrefix", &T::headerPrefix), field("queryName", &T::queryName));
// The contract name differs from the struct's: TokenDetails is published as OAuth2TokenDetails.
VANTORY_RECORD(auth::TokenDetails, "OAuth2TokenDetails", field("present", &T::present),
               field("tokenType", &T::tokenType), field("scope", &T::scope), field("expiresAt", &T::expiresAt),
               field("obtainedAt", &T::obtainedAt), field("refreshable", &T::refreshable),
               field("expired", &T::expired));
// `type` selects which of the other fields matter; "oauth2" makes the send apply the stored token.
// The nested oauth2 member has its own description above.
VANTORY_RECORD(httpclient::RequestAuth, "RequestAuth", field("type", &T::type), field("username", &T::username),
               field("password", &T::password), field("accessKey", &T::accessKey), field("secretKey", &T::secretKey),
               field("region", &T::region), field("service", &T::service), field("sessionToken", &T::sessionToken),
               field("oauth2", &T::oauth2));
// `id` is what a later cancel call passes to find this send; with an empty id the send cannot be
// cancelled that way. An empty headers list is not marked as null here, unlike in Response.
VANTORY_RECORD(httpclient::Request, "Request", field("id", &T::id), field("method", &T::method), field("url", &T::url),
               field("headers", &T::headers), field("body", &T::body), field("formFields", &T::formFields),
               field("timeoutMs", &T::timeoutMs), field("followRedirects", &T::followRedirects),
               field("verifySsl", &T::verifySsl), field("maxRedirects", &T::maxRedirects),
               field("httpVersion", &T::httpVersion), field("bodyFile", &T::bodyFile),
               field("formFiles", &T::formFiles), field("auth", &T::auth));
VANTORY_RECORD(httpclient::Timings, "Timings", field("redirectUs", &T::redirectUs), field("dnsUs", &T::dnsUs),
               field("connectUs", &T::connectUs), field("tlsUs", &T::tlsUs), field("firstByteUs", &T::firstByteUs),
               field("downloadUs", &T::downloadUs), field("totalUs", &T::totalUs));
VANTORY_RECORD(httpclient::Cookie, "Cookie", field("name", &T::name), field("value", &T::value),
               field("domain", &T::domain), field("path", &T::path), field("expires", &T::expires),
               field("httpOnly", &T::httpOnly), field("secure", &T::secure));
// headers and cookies are the two lists marked null when empty, so a reader of a response has to
// accept null as well as an array for them.
VANTORY_RECORD(httpclient::Response, "Response", field("status", &T::status), field("statusText", &T::statusText),
               listOrNull("headers", &T::headers), listOrNull("cookies", &T::cookies), field("body", &T::body),
               field("bodyEncoding", &T::bodyEncoding), field("contentType", &T::contentType),
               field("timeMs", &T::timeMs), field("sizeBytes", &T::sizeBytes), field("truncated", &T::truncated),
               field("httpVersion", &T::httpVersion), field("timings", &T::timings));

// Two keys differ from their members because default and enum are C++ keywords: they map to
// defaultValue and enumValues.
VANTORY_RECORD(openapi::ServerVariable, "ServerVariable", field("name", &T::name), field("default", &T::defaultValue),
               field("enum", &T::enumValues), field("description", &T::description));
VANTORY_RECORD(openapi::Server, "Server", field("url", &T::url), field("description", &T::description),
               field("variables", &T::variables));
// Published as ResponseExample, not under the struct's own name.
VANTORY_RECORD(openapi::Example, "ResponseExample", field("name", &T::name), field("status", &T::status),
               field("contentType", &T::contentType), field("body", &T::body));
VANTORY_RECORD(openapi::Param, "Param", field("name", &T::name), field("value", &T::value),
               field("description", &T::description), field("required", &T::required));
VANTORY_RECORD(openapi::Body, "Body", field("mode", &T::mode), field("text", &T::text), field("fields", &T::fields));
VANTORY_RECORD(openapi::Auth, "Auth", field("type", &T::type), field("name", &T::name), field("in", &T::in));
VANTORY_RECORD(openapi::Operation, "Operation", field("key", &T::key), field("method", &T::method),
               field("path", &T::path), field("name", &T::name), field("tag", &T::tag),
               field("description", &T::description), field("deprecated", &T::deprecated), field("query", &T::query),
               field("headers", &T::headers), field("pathParams", &T::pathParams), field("body", &T::body),
               field("auth", &T::auth), field("webhook", &T::webhook), field("examples", &T::examples));
VANTORY_RECORD(openapi::Spec, "Spec", field("title", &T::title), field("version", &T::version),
               field("specVersion", &T::specVersion), field("sourcePath", &T::sourcePath),
               field("servers", &T::servers), field("tags", &T::tags), field("operations", &T::operations));
// Published as ImportResult, the value the import methods answer with.
VANTORY_RECORD(importfile::ImportedFile, "ImportResult", field("kind", &T::kind), field("path", &T::path),
               field("content", &T::content), field("openapi", &T::openapi));

VANTORY_RECORD(cloud::User, "User", field("id", &T::id), field("email", &T::email), field("name", &T::name),
               field("avatarUrl", &T::avatarUrl), field("emailVerified", &T::emailVerified));
VANTORY_RECORD(cloud::Workspace, "Workspace", field("id", &T::id), field("name", &T::name),
               field("personal", &T::personal), field("role", &T::role), field("version", &T::version),
               field("updatedAt", &T::updatedAt));
VANTORY_RECORD(cloud::Invitation, "Invitation", field("id", &T::id), field("workspaceId", &T::workspaceId),
               field("workspaceName", &T::workspaceName), field("email", &T::email), field("role", &T::role),
               field("invitedBy", &T::invitedBy), field("createdAt", &T::createdAt));
VANTORY_RECORD(cloud::Member, "Member", field("userId", &T::userId), field("email", &T::email), field("name", &T::name),
               field("avatarUrl", &T::avatarUrl), field("role", &T::role));
VANTORY_RECORD(cloud::Members, "Members", field("members", &T::members), field("invitations", &T::invitations));
// `version` is the number a client passes back as the base of its next push.
VANTORY_RECORD(cloud::WorkspaceData, "WorkspaceData", field("version", &T::version), field("data", &T::data),
               field("updatedAt", &T::updatedAt));
// After an accepted push `remote` is null. On a conflict it carries the document the service
// holds, so the caller can merge without another pull.
VANTORY_RECORD(cloud::PushResult, "PushResult", field("version", &T::version), field("updatedAt", &T::updatedAt),
               field("conflict", &T::conflict), field("remote", &T::remote));
VANTORY_RECORD(cloud::Version, "Version", field("version", &T::version), field("createdAt", &T::createdAt),
               field("authorId", &T::authorId), field("authorEmail", &T::authorEmail),
               field("authorName", &T::authorName));
// A single field still gives a tuple, of one element, so generic code needs no special case.
VANTORY_RECORD(cloud::Versions, "Versions", field("versions", &T::versions));
VANTORY_RECORD(cloud::LiveEvent, "LiveEvent", field("seq", &T::seq), field("kind", &T::kind),
               field("workspaceId", &T::workspaceId), field("version", &T::version), field("by", &T::by),
               field("change", &T::change));
// `next` is the position to pass to the following wait, so that events already delivered are not
// asked for again.
VANTORY_RECORD(cloud::LiveEvents, "LiveEvents", field("events", &T::events), field("next", &T::next),
               field("live", &T::live));
// With no stored session, user, workspaces and invitations are null in the JSON while the
// configuration fields still carry values.
VANTORY_RECORD(AccountState, "AccountState", field("configured", &T::configured),
               field("googleConfigured", &T::googleConfigured), field("signedIn", &T::signedIn),
               field("apiUrl", &T::apiUrl), field("user", &T::user), field("workspaces", &T::workspaces),
               field("invitations", &T::invitations));
VANTORY_RECORD(CrashReports, "CrashReports", field("folder", &T::folder), field("reports", &T::reports));
VANTORY_RECORD(FileInfo, "FileInfo", field("path", &T::path), field("name", &T::name), field("size", &T::size));

#undef VANTORY_RECORD

}  // namespace vantory::app
