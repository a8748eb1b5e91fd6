/*
 * Turns calls for accounts, workspaces, members, invitations and versions into JSON requests to
 * the service and its replies into typed results. The public methods build a path and a body and
 * pass them through call, callNoResult or signInCall, or straight to send, where every request
 * ends up. There the headers are set, the status is judged, and the body is either decoded into
 * the caller's object or mined for an error message. A CallResult carries both a status and an
 * optional error, and callers look at the error first. The methods are const and change neither
 * the token nor the base URL.
 */
#include "cloud/client.h"

#include <sstream>

#include "cloud/http_call.h"

namespace vantory::cloud {

namespace {

std::string trimSlashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

// nlohmann prefixes its messages with "[json.exception.<kind>.<n>] "; users need only the rest.
std::string decoderMessage(const Json::exception& e) {
  std::string_view msg = e.what();
  if (msg.starts_with("[json.exception.")) {
    // For "[json.exception.parse_error.101] parse error", the cut falls after "] " and leaves
    // "parse error". Without that mark the message stays whole.
    auto end = msg.find("] ");
    if (end != std::string_view::npos) msg.remove_prefix(end + 2);
  }
  return std::string(msg);
}

// Reads the first JSON value of the body; what follows it is ignored.
Result<Json> parseFirstValue(const std::string& body) {
  // Read through a stream because operator>> stops after one value, whereas Json::parse would
  // reject trailing text. An empty body is an error.
  std::istringstream in(body);
  Json j;
  try {
    in >> j;
  } catch (const Json::exception& e) {
    return std::unexpected(decoderMessage(e));
  }
  return j;
}

// Calls nest through the suffix: idPath("/v1/workspaces/", 7, idPath("/members/", 3)) gives
// "/v1/workspaces/7/members/3".
std::string idPath(std::string_view prefix, std::int64_t id, std::string_view suffix = {}) {
  return std::string(prefix) + std::to_string(id) + std::string(suffix);
}

}  // namespace

Client::Client(std::string_view baseUrl, std::string token, std::chrono::milliseconds timeout)
    : baseUrl_(trimSlashes(baseUrl)), token_(std::move(token)), timeout_(timeout) {}

// Encodes the body, if there is one, and hands over to send with default options. Status 0 marks a
// call that got no reply, here because the body could not be encoded and nothing was sent.
CallResult Client::doRequest(const Context::Ptr& ctx, std::string_view method, const std::string& path,
                             const std::optional<Json>& body, const Decoder& decode,
                             std::initializer_list<int> acceptedStatuses) const {
  std::optional<std::string> encoded;
  if (body) {
    try {
      encoded = body->dump();
    } catch (const Json::exception& e) {  // text that is not UTF-8
      return {0, decoderMessage(e)};
    }
  }
  return send(ctx, method, path, std::move(encoded), decode, acceptedStatuses);
}

// Takes the body already encoded, so a caller can send text that must not be parsed and written
// again. On success the decoder fills the caller's object before this returns.
CallResult Client::send(const Context::Ptr& ctx, std::string_view method, const std::string& path,
                        std::optional<std::string> encodedBody, const Decoder& decode,
                        std::initializer_list<int> acceptedStatuses, const SendOptions& options) const {
  detail::HttpCall call;
  call.method = std::string(method);
  call.url = baseUrl_ + path;
  call.timeout = timeout_;
  call.body = std::move(encodedBody);
  call.headers.push_back({"Content-Type", "application/json"});
  // Without a token the header is left out altogether, rather than sent with an empty Bearer
  // value.
  if (!token_.empty()) call.headers.push_back({"Authorization", "Bearer " + token_});
  if (!options.ifNoneMatch.empty()) call.headers.push_back({"If-None-Match", options.ifNoneMatch});

  auto reply = detail::perform(ctx, call);
  // Whatever stopped the call, the user sees this one message; the cause held in reply is dropped.
  if (!reply) return {0, "Vantory server is not reachable at " + baseUrl_};
  int status = static_cast<int>(reply->status);

  // A status listed in acceptedStatuses counts as success and its body is decoded, as with the 409
  // of a save.
  bool accepted = status < 300;
  for (int s : acceptedStatuses) accepted = accepted || s == status;
  if (accepted) {
    // 204 and 304 carry no body, and parsing an empty one would turn a success into an error.
    if (decode && status != 204 && status != 304) {
      // Wrapped in a lambda so that a parse failure and a decoder failure both arrive as one
      // Result<void>, while send itself returns a CallResult.
      auto decoded = [&]() -> Result<void> {
        VANTORY_TRY(Json j, parseFirstValue(reply->body));
        return decode(j);
      }();
      // The status stays as received, so a 200 with an unreadable body is {200, error}: the status
      // alone does not prove success.
      if (!decoded) return {status, withContext("unexpected server response", decoded.error())};
    }
    return {status, std::nullopt};
  }
  // A sign-in or a registration has no session to find expired: its 401 carries
  // the service's own reason (a wrong password), read below like any other.
  if (status == 401 && !options.signIn) return {status, kErrSessionExpired};

  // An error envelope carries the service's message; otherwise the status line speaks.
  std::string message;
  // A body that is not JSON, is not an object or has no string under "error" leaves the message
  // empty, and so does an empty string there.
  if (auto envelope = parseFirstValue(reply->body); envelope && envelope->is_object()) {
    auto it = envelope->find("error");
    if (it != envelope->end() && it->is_string()) message = it->get<std::string>();
  }
  if (message.empty()) message = "server error: " + reply->statusLine;
  return {status, message};
}

template <typename T>
Result<T> Client::call(const Context::Ptr& ctx, std::string_view method, const std::string& path,
                       const std::optional<Json>& body) const {
  // The decoder writes into out by reference while doRequest runs. A reply without a body, such as
  // 204, returns T with its initial values.
  T out{};
  auto r = doRequest(ctx, method, path, body, [&](const Json& j) { return fromJson(j, out); });
  if (r.error) return std::unexpected(*r.error);
  return out;
}

Result<void> Client::callNoResult(const Context::Ptr& ctx, std::string_view method, const std::string& path,
                                  const std::optional<Json>& body) const {
  // A null decoder means the body of a successful reply is never parsed, whatever it holds.
  auto r = doRequest(ctx, method, path, body, nullptr);
  if (r.error) return std::unexpected(*r.error);
  return {};
}

// Encodes the body itself and goes straight to send, because doRequest has no way to pass the
// signIn option. That option lets a 401 reach the user as the service's own reason instead of an
// expired session.
Result<SignInResult> Client::signInCall(const Context::Ptr& ctx, const std::string& path, const Json& body) const {
  std::string encoded;
  try {
    encoded = body.dump();
  } catch (const Json::exception& e) {  // text that is not UTF-8
    return std::unexpected(decoderMessage(e));
  }
  SignInResult out{};
  auto r = send(
      ctx, "POST", path, std::move(encoded), [&](const Json& j) { return fromJson(j, out); }, {},
      SendOptions{.signIn = true});
  if (r.error) return std::unexpected(*r.error);
  return out;
}

Result<SignInResult> Client::signIn(const Context::Ptr& ctx, const std::string& idToken,
                                    const std::string& device) const {
  return signInCall(ctx, "/v1/auth/google", Json{{"idToken", idToken}, {"device", device}});
}

Result<SignInResult> Client::registerWithPassword(const Context::Ptr& ctx, const std::string& email,
                                                  const std::string& password, const std::string& name,
                                                  const std::string& device) const {
  return signInCall(ctx, "/v1/auth/register",
                    Json{{"email", email}, {"password", password}, {"name", name}, {"device", device}});
}

Result<SignInResult> Client::logInWithPassword(const Context::Ptr& ctx, const std::string& email,
                                               const std::string& password, const std::string& device) const {
  return signInCall(ctx, "/v1/auth/login", Json{{"email", email}, {"password", password}, {"device", device}});
}

Result<Account> Client::me(const Context::Ptr& ctx) const { return call<Account>(ctx, "GET", "/v1/me", std::nullopt); }

Result<void> Client::logout(const Context::Ptr& ctx) const {
  // Ends the session on the server only; token_ stays in this object, so later calls would still
  // send it.
  return callNoResult(ctx, "POST", "/v1/auth/logout", std::nullopt);
}

Result<Workspace> Client::createWorkspace(const Context::Ptr& ctx, const std::string& name) const {
  return call<Workspace>(ctx, "POST", "/v1/workspaces", Json{{"name", name}});
}

Result<void> Client::renameWorkspace(const Context::Ptr& ctx, std::int64_t workspaceId, const std::string& name) const {
  return callNoResult(ctx, "PATCH", idPath("/v1/workspaces/", workspaceId), Json{{"name", name}});
}

Result<void> Client::deleteWorkspace(const Context::Ptr& ctx, std::int64_t workspaceId) const {
  return callNoResult(ctx, "DELETE", idPath("/v1/workspaces/", workspaceId), std::nullopt);
}

Result<Members> Client::members(const Context::Ptr& ctx, std::int64_t workspaceId) const {
  return call<Members>(ctx, "GET", idPath("/v1/workspaces/", workspaceId, "/members"), std::nullopt);
}

Result<void> Client::setMemberRole(const Context::Ptr& ctx, std::int64_t workspaceId, std::int64_t userId,
                                   const std::string& role) const {
  return callNoResult(ctx, "PATCH", idPath("/v1/workspaces/", workspaceId, idPath("/members/", userId)),
                      Json{{"role", role}});
}

Result<void> Client::removeMember(const Context::Ptr& ctx, std::int64_t workspaceId, std::int64_t userId) const {
  return callNoResult(ctx, "DELETE", idPath("/v1/workspaces/", workspaceId, idPath("/members/", userId)), std::nullopt);
}

Result<Invitation> Client::invite(const Context::Ptr& ctx, std::int64_t workspaceId, const std::string& email,
                                  const std::string& role) const {
  return call<Invitation>(ctx, "POST", idPath("/v1/workspaces/", workspaceId, "/invitations"),
                          Json{{"email", email}, {"role", role}});
}

Result<void> Client::cancelInvitation(const Context::Ptr& ctx, std::int64_t workspaceId,
                                      std::int64_t invitationId) const {
  return callNoResult(ctx, "DELETE", idPath("/v1/workspaces/", workspaceId, idPath("/invitations/", invitationId)),
                      std::nullopt);
}

Result<Workspace> Client::acceptInvitation(const Context::Ptr& ctx, std::int64_t invitationId) const {
  return call<Workspace>(ctx, "POST", idPath("/v1/invitations/", invitationId, "/accept"), std::nullopt);
}

Result<void> Client::declineInvitation(const Context::Ptr& ctx, std::int64_t invitationId) const {
  return callNoResult(ctx, "POST", idPath("/v1/invitations/", invitationId, "/decline"), std::nullopt);
}

Result<WorkspaceData> Client::workspaceData(const Context::Ptr& ctx, std::int64_t workspaceId) const {
  return call<WorkspaceData>(ctx, "GET", idPath("/v1/workspaces/", workspaceId, "/data"), std::nullopt);
}

// Asks for the document only if it differs from knownVersion. The version travels as a quoted
// entity tag, so 7 is sent as "7" with its quotes, and an empty optional means the caller's copy
// is current.
Result<std::optional<WorkspaceData>> Client::workspaceDataIfChanged(const Context::Ptr& ctx, std::int64_t workspaceId,
                                                                    std::int64_t knownVersion) const {
  WorkspaceData answer;
  // 304 has to be listed as accepted; otherwise it would be reported as a server error.
  auto r = send(
      ctx, "GET", idPath("/v1/workspaces/", workspaceId, "/data"), std::nullopt,
      [&](const Json& j) { return fromJson(j, answer); }, {304},
      SendOptions{.ifNoneMatch = "\"" + std::to_string(knownVersion) + "\""});
  if (r.error) return std::unexpected(*r.error);
  // Checked before answer is returned, since a 304 skips decoding and leaves answer unfilled.
  if (r.status == 304) return std::nullopt;
  return answer;
}

Result<Account> Client::verifyEmail(const Context::Ptr& ctx, const std::string& code) const {
  return call<Account>(ctx, "POST", "/v1/auth/verify", Json{{"code", code}});
}

Result<void> Client::resendVerification(const Context::Ptr& ctx) const {
  return callNoResult(ctx, "POST", "/v1/auth/verify/resend", std::nullopt);
}

Result<Versions> Client::versions(const Context::Ptr& ctx, std::int64_t workspaceId) const {
  return call<Versions>(ctx, "GET", idPath("/v1/workspaces/", workspaceId, "/versions"), std::nullopt);
}

Result<WorkspaceData> Client::restoreVersion(const Context::Ptr& ctx, std::int64_t workspaceId,
                                             std::int64_t version) const {
  // The inner call adds the tail, so workspace 7 and version 4 give
  // "/v1/workspaces/7/versions/4/restore".
  return call<WorkspaceData>(
      ctx, "POST", idPath("/v1/workspaces/", workspaceId, idPath("/versions/", version, "/restore")), std::nullopt);
}

// Saves on top of baseVersion. If the server answers 409, the call still succeeds, with conflict
// set and the document from the reply in remote, so callers must check conflict before using
// version.
Result<PushResult> Client::saveWorkspaceData(const Context::Ptr& ctx, std::int64_t workspaceId,
                                             std::int64_t baseVersion, const std::string& data) const {
  // The document travels exactly as given, as a JSON value rather than a string;
  // re-encoding it could change numbers the UI wrote.
  if (!Json::accept(data)) return std::unexpected("workspace data is not valid JSON");
  // Joined as text: baseVersion 5 and data {"a":1.0} give {"baseVersion":5,"data":{"a":1.0}}, with
  // 1.0 kept as written. The check above matters, as a fragment of JSON would break or alter the
  // surrounding object.
  std::string body = "{\"baseVersion\":" + std::to_string(baseVersion) + ",\"data\":" + data + "}";
  WorkspaceData answer;
  // A 409 body is decoded as WorkspaceData just like a success, so one decoder fills answer for
  // both outcomes.
  auto r = send(ctx, "PUT", idPath("/v1/workspaces/", workspaceId, "/data"), std::move(body),
                [&](const Json& j) { return fromJson(j, answer); }, {409});
  if (r.error) return std::unexpected(*r.error);
  PushResult out;
  // Only one side is filled: a conflict leaves version and updatedAt untouched, and a save leaves
  // remote untouched.
  if (r.status == 409) {
    out.conflict = true;
    out.remote = std::move(answer);
  } else {
    out.version = answer.version;
    out.updatedAt = answer.updatedAt;
  }
  return out;
}

}  // namespace vantory::cloud
