#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "common/large_buffer.h"
#include "httpclient/httpclient.h"

namespace vantory::httpclient {

namespace {

using nlohmann::json;

std::expected<std::vector<KeyValue>, std::string> rows(const json& obj, const char* key) {
  std::vector<KeyValue> out;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return out;
  if (!it->is_array()) return std::unexpected(std::string("request.") + key + " must be a list");
  for (const auto& row : *it) {
    if (!row.is_object()) return std::unexpected(std::string("request.") + key + " must hold key/value records");
    KeyValue kv;
    for (auto [field, target] : {std::pair{"key", &kv.key}, std::pair{"value", &kv.value}}) {
      auto f = row.find(field);
      if (f == row.end() || f->is_null()) continue;
      if (!f->is_string())
        return std::unexpected(std::string("request.") + key + "[]." + field + " must be a string");
      *target = f->get<std::string>();
    }
    out.push_back(std::move(kv));
  }
  return out;
}

json kvList(const std::vector<KeyValue>& list) {
  if (list.empty()) return nullptr;
  json out = json::array();
  for (const auto& kv : list) out.push_back({{"key", kv.key}, {"value", kv.value}});
  return out;
}

}  // namespace

std::expected<Request, std::string> requestFromJson(const json& v) {
  if (!v.is_object()) return std::unexpected("request must be an object");
  Request r;
  for (auto [field, target] : {std::pair{"id", &r.id}, std::pair{"method", &r.method}, std::pair{"url", &r.url},
                               std::pair{"body", &r.body}}) {
    auto it = v.find(field);
    if (it == v.end() || it->is_null()) continue;
    if (!it->is_string()) return std::unexpected(std::string("request.") + field + " must be a string");
    *target = it->get<std::string>();
  }
  auto headers = rows(v, "headers");
  if (!headers) return std::unexpected(headers.error());
  r.headers = std::move(*headers);
  auto form = rows(v, "formFields");
  if (!form) return std::unexpected(form.error());
  r.formFields = std::move(*form);
  if (auto it = v.find("timeoutMs"); it != v.end() && !it->is_null()) {
    if (!it->is_number()) return std::unexpected("request.timeoutMs must be a number");
    r.timeoutMs = it->is_number_float() ? static_cast<std::int64_t>(it->get<double>()) : it->get<std::int64_t>();
  }
  for (auto [field, target] : {std::pair{"followRedirects", &r.followRedirects}, std::pair{"verifySsl", &r.verifySsl}}) {
    auto it = v.find(field);
    if (it == v.end() || it->is_null()) continue;
    if (!it->is_boolean()) return std::unexpected(std::string("request.") + field + " must be true or false");
    *target = it->get<bool>();
  }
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
  return json{{"status", r.status},     {"statusText", r.statusText},   {"headers", kvList(r.headers)},
              {"cookies", cookies},     {"body", r.body},               {"bodyEncoding", r.bodyEncoding},
              {"contentType", r.contentType}, {"timeMs", r.timeMs},     {"sizeBytes", r.sizeBytes},
              {"truncated", r.truncated}};
}

namespace {

// Appends `text` as a JSON string. The body is valid UTF-8 by construction
// (otherwise it is Base64), so only quotes, backslashes and control characters
// need escaping; runs of plain bytes are copied in one go.
// First byte at or after p that a JSON string must escape (a control
// character, '"' or '\\'), or end. Eight bytes per step: bodies run to 50 MiB.
const char* skipPlainJsonBytes(const char* p, const char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const auto hasZeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  while (end - p >= 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    // Word-wide yes/no tests (any byte below 0x20, any '"', any '\\'); on a
    // yes the byte loop below finds which one.
    const std::uint64_t control = (v - kOnes * 0x20) & ~v & kHigh;
    if (control | hasZeroByte(v ^ (kOnes * '"')) | hasZeroByte(v ^ (kOnes * '\\'))) break;
    p += 8;
  }
  while (p < end && static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\') ++p;
  return p;
}

void appendJsonString(std::string& out, const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* run = p;
    p = skipPlainJsonBytes(p, end);
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end) break;
    unsigned char c = static_cast<unsigned char>(*p++);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.push_back('"');
}

}  // namespace

std::string toJsonText(const Response& r) {
  // Everything but the body goes through the JSON library (header values may
  // hold any bytes); the body, which can be 50 MiB, is escaped directly.
  json meta = toJson(Response{.status = r.status,
                              .statusText = r.statusText,
                              .headers = r.headers,
                              .cookies = r.cookies,
                              .bodyEncoding = r.bodyEncoding,
                              .contentType = r.contentType,
                              .timeMs = r.timeMs,
                              .sizeBytes = r.sizeBytes,
                              .truncated = r.truncated});
  meta.erase("body");
  std::string rest = meta.dump(-1, ' ', false, json::error_handler_t::replace);
  std::string out;
  reserveLarge(out, r.body.size() + r.body.size() / 16 + rest.size() + 16);
  out += "{\"body\":";
  appendJsonString(out, r.body);
  out.push_back(',');
  out.append(rest, 1, std::string::npos);
  return out;
}

}  // namespace vantory::httpclient
