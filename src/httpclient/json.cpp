#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "common/json_escape.h"
#include "common/json_fields.h"
#include "common/large_buffer.h"
#include "httpclient/httpclient.h"

namespace vantory::httpclient {

namespace {

using nlohmann::json;

// A list that yields null gives no rows and no error. An element that is not a record fails the
// whole request, with a message naming the list.
Result<std::vector<KeyValue>> rows(const JsonFields& request, const char* key) {
  std::vector<KeyValue> out;
  VANTORY_TRY(const json* list, request.list(key));
  if (!list) return out;
  for (const auto& row : *list) {
    auto fields = JsonFields::of(row, JsonFields::Wording::kMustBe, request.memberName(key) + "[]");
    if (!fields) return std::unexpected(request.memberName(key) + " must hold key/value records");
    KeyValue kv;
    VANTORY_TRY_VOID(fields->read("key", kv.key));
    VANTORY_TRY_VOID(fields->read("value", kv.value));
    out.push_back(std::move(kv));
  }
  return out;
}

// Each inner brace pair starts with a string, so the JSON library reads the row as an object with
// the members key and value.
json kvList(const std::vector<KeyValue>& list) {
  if (list.empty()) return nullptr;
  json out = json::array();
  for (const auto& kv : list) out.push_back({{"key", kv.key}, {"value", kv.value}});
  return out;
}

// Without an auth object the result is a default RequestAuth, whose empty type means none.
Result<RequestAuth> authFromJson(const JsonFields& request) {
  RequestAuth auth;
  VANTORY_TRY(const json* value, request.object("auth"));
  if (!value) return auth;
  VANTORY_TRY(JsonFields fields, JsonFields::of(*value, JsonFields::Wording::kMustBe, request.memberName("auth")));
  // The first entry fixes the pair type for the list, so the others can be plain braces. Each
  // pointer aims at the member that read fills.
  for (auto [key, target] : {std::pair{"type", &auth.type},
                             {"username", &auth.username},
                             {"password", &auth.password},
                             {"accessKey", &auth.accessKey},
                             {"secretKey", &auth.secretKey},
                             {"region", &auth.region},
                             {"service", &auth.service},
                             {"sessionToken", &auth.sessionToken}})
    VANTORY_TRY_VOID(fields.read(key, *target));
  VANTORY_TRY(const json* oauth2, fields.object("oauth2"));
  // Kept as raw JSON; its members are not checked here.
  if (oauth2) auth.oauth2 = *oauth2;
  return auth;
}

}  // namespace

Result<Request> requestFromJson(const json& v) {
  VANTORY_TRY(JsonFields fields, JsonFields::of(v, JsonFields::Wording::kMustBe, "request"));
  Request r;
  VANTORY_TRY_VOID(fields.read("id", r.id));
  VANTORY_TRY_VOID(fields.read("method", r.method));
  VANTORY_TRY_VOID(fields.read("url", r.url));
  VANTORY_TRY_VOID(fields.read("body", r.body));
  VANTORY_TRY(r.headers, rows(fields, "headers"));
  VANTORY_TRY(r.formFields, rows(fields, "formFields"));
  if (const json* t = fields.find("timeoutMs")) {
    if (!t->is_number()) return std::unexpected(fields.mismatch("timeoutMs", JsonKind::kNumber, *t));
    // The unsigned test must come first, as is_number_integer is true for unsigned numbers too and
    // 2^64-1 would turn into -1. Compared as unsigned, it becomes 86400000.
    if (t->is_number_unsigned()) {
      r.timeoutMs = static_cast<std::int64_t>(std::min<std::uint64_t>(t->get<std::uint64_t>(), kMaxTimeoutMs));
    } else if (t->is_number_integer()) {
      // Negative values pass unchanged; they count as the default later.
      r.timeoutMs = std::min<std::int64_t>(t->get<std::int64_t>(), kMaxTimeoutMs);
    } else {
      // A double converts to an integer only within range; 1e300 must not reach the cast.
      double ms = t->get<double>();
      // The negated test also catches NaN. Rounding up matters for small values: 0.2 becomes 1,
      // while cutting it to 0 would select the 30 second default.
      r.timeoutMs = !(ms > 0)                                  ? 0
                    : ms >= static_cast<double>(kMaxTimeoutMs) ? kMaxTimeoutMs
                                                               : static_cast<std::int64_t>(std::ceil(ms));
    }
  }
  VANTORY_TRY_VOID(fields.read("followRedirects", r.followRedirects));
  VANTORY_TRY_VOID(fields.read("verifySsl", r.verifySsl));
  if (const json* m = fields.find("maxRedirects")) {
    if (!m->is_number()) return std::unexpected(fields.mismatch("maxRedirects", JsonKind::kNumber, *m));
    // Read without overflow (2^64-1, 1e300); send clamps it to what it follows.
    if (m->is_number_unsigned()) {
      r.maxRedirects = static_cast<std::int64_t>(std::min<std::uint64_t>(m->get<std::uint64_t>(), INT64_MAX));
    } else if (m->is_number_integer()) {
      r.maxRedirects = m->get<std::int64_t>();
    } else {
      double wanted = m->get<double>();
      // Negative numbers and NaN become -1, the default. Fractions are cut, so 2.7 gives 2 and 0.5
      // gives 0, and 1e300 becomes 1000 before the cast.
      r.maxRedirects = !(wanted >= 0) ? -1 : static_cast<std::int64_t>(std::min(wanted, double(kMaxMaxRedirects)));
    }
  }
  VANTORY_TRY_VOID(fields.read("httpVersion", r.httpVersion));
  VANTORY_TRY_VOID(fields.read("bodyFile", r.bodyFile));
  VANTORY_TRY(r.formFiles, rows(fields, "formFiles"));
  VANTORY_TRY(r.auth, authFromJson(fields));
  return r;
}

json toJson(const Response& r) {
  json cookies = nullptr;
  if (!r.cookies.empty()) {
    cookies = json::array();
    for (const auto& c : r.cookies)
      cookies.push_back({{"name", c.name},
                         {"value", c.value},
                         {"domain", c.domain},
                         {"path", c.path},
                         {"expires", c.expires},
                         {"httpOnly", c.httpOnly},
                         {"secure", c.secure}});
  }
  // Stays null when the response carries no timings, so the member is present either way.
  json timings = nullptr;
  if (r.timings) {
    const Timings& t = *r.timings;
    timings = {
        {"redirectUs", t.redirectUs},   {"dnsUs", t.dnsUs},           {"connectUs", t.connectUs}, {"tlsUs", t.tlsUs},
        {"firstByteUs", t.firstByteUs}, {"downloadUs", t.downloadUs}, {"totalUs", t.totalUs}};
  }
  // The library's default object type sorts its keys, so "body" comes out first, ahead of
  // "bodyEncoding". The text writers depend on this order to match the dump.
  return json{{"status", r.status},
              {"statusText", r.statusText},
              {"headers", kvList(r.headers)},
              {"cookies", cookies},
              {"body", r.body},
              {"bodyEncoding", r.bodyEncoding},
              {"contentType", r.contentType},
              {"timeMs", r.timeMs},
              {"sizeBytes", r.sizeBytes},
              {"truncated", r.truncated},
              {"httpVersion", r.httpVersion},
              {"timings", timings}};
}

namespace {

// The members after the body, as JSON text without its opening brace: everything
// but the body goes through the JSON library (header values may hold any bytes).
std::string membersAfterBody(const Response& r) {
  // The body is left out on purpose, which saves a copy of up to 50 MiB; toJson then writes it as
  // an empty string.
  json meta = toJson(Response{.status = r.status,
                              .statusText = r.statusText,
                              .headers = r.headers,
                              .cookies = r.cookies,
                              .bodyEncoding = r.bodyEncoding,
                              .contentType = r.contentType,
                              .timeMs = r.timeMs,
                              .sizeBytes = r.sizeBytes,
                              .truncated = r.truncated,
                              .httpVersion = r.httpVersion,
                              .timings = r.timings});
  meta.erase("body");
  // Bytes that are not valid UTF-8 become the replacement character, where a plain dump would
  // throw. Dropping the first character removes the opening brace; the closing one stays and ends
  // the whole answer.
  return meta.dump(-1, ' ', false, json::error_handler_t::replace).substr(1);
}

}  // namespace

std::string toJsonText(const Response& r) {
  std::string rest = membersAfterBody(r);
  std::string out;
  // One sixteenth on top of the body leaves room for escapes, and the 16 bytes cover the opening
  // text, two quotes and the comma. A body with more escapes makes the string grow.
  reserveLarge(out, r.body.size() + r.body.size() / 16 + rest.size() + 16);
  out += "{\"body\":";
  // The body is valid UTF-8 by construction (otherwise it is Base64).
  appendJsonString(out, r.body);
  out.push_back(',');
  out += rest;
  return out;
}

std::string jsonTextAfterBody(const Response& r) { return "," + membersAfterBody(r); }

std::string toJsonText(Response&& r) {
  // The body, which can be 50 MiB, becomes the answer in its own buffer; the
  // transport left room there for the escapes and the other members.
  std::string rest = membersAfterBody(r);
  // The move takes over the buffer with its spare capacity, so the caller must not read r.body
  // afterwards.
  std::string out = std::move(r.body);
  // The suffix ends with the closing brace kept by membersAfterBody, so the result is a complete
  // object.
  wrapJsonStringInPlace(out, "{\"body\":", "," + rest);
  return out;
}

}  // namespace vantory::httpclient
