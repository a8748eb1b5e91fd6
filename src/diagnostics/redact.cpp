#include "diagnostics/redact.h"

#include <cctype>
#include <regex>

namespace vantory::diagnostics {

namespace {

struct Rule {
  std::regex pattern;
  const char* replacement;
};

const std::vector<Rule>& rules() {
  constexpr auto kFlags = std::regex::ECMAScript | std::regex::icase | std::regex::optimize;
  static const std::vector<Rule> kRules = {
      // JSON web tokens: three Base64url parts, the first a JSON object.
      {std::regex(R"(eyJ[A-Za-z0-9_\-]{2,}\.[A-Za-z0-9_\-]{2,}\.[A-Za-z0-9_\-]*)", kFlags), "[redacted]"},
      // Authorization schemes followed by their credential.
      {std::regex(R"(\b(bearer|basic|digest|negotiate)(\s+)[A-Za-z0-9._~+/=\-]{8,})", kFlags), "$1$2[redacted]"},
      // user:password@ in a URL.
      {std::regex(R"(([a-z][a-z0-9+.\-]*://)[^/\s@?#]+@)", kFlags), "$1[redacted]@"},
      // Every query and fragment value: API keys and OAuth codes travel there.
      {std::regex(R"(([?&#][^=\s&#?]{1,64}=)[^&#\s"'<>]+)", kFlags), "$1[redacted]"},
      // key=value, key: value and "key":"value" for keys that name a secret.
      {std::regex(R"(([A-Za-z0-9_\-]*(pass(word|wd|phrase)?|secret|token|api[_\-]?key|auth(orization)?|)"
                  R"(session|cookie|signature|credentials?|private[_\-]?key)[A-Za-z0-9_\-]*"?)(\s*[=:]\s*"?))"
                  R"([^\s&,;"'}]+)",
                  kFlags),
       "$1$5[redacted]"},
  };
  return kRules;
}

bool tokenChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '-' || c == '+' || c == '='; }

// Runs of 32 or more token characters holding both letters and digits look like
// keys; words, paths and numbers do not.
std::string maskOpaqueRuns(const std::string& text) {
  constexpr std::size_t kMinRun = 32;
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (!tokenChar(static_cast<unsigned char>(text[i]))) {
      out.push_back(text[i++]);
      continue;
    }
    std::size_t end = i;
    bool letter = false, digit = false;
    while (end < text.size() && tokenChar(static_cast<unsigned char>(text[end]))) {
      letter |= std::isalpha(static_cast<unsigned char>(text[end])) != 0;
      digit |= std::isdigit(static_cast<unsigned char>(text[end])) != 0;
      ++end;
    }
    if (end - i >= kMinRun && letter && digit)
      out += kRedacted;
    else
      out.append(text, i, end - i);
    i = end;
  }
  return out;
}

}  // namespace

std::string redact(std::string_view text) {
  std::string out(text);
  for (const auto& rule : rules()) out = std::regex_replace(out, rule.pattern, rule.replacement);
  return maskOpaqueRuns(out);
}

std::string logSafe(std::string_view text, std::size_t maxBytes) {
  // Cut first: the rules then never see more than a bounded line.
  std::string_view head = text.substr(0, maxBytes * 2);
  std::string redacted = redact(head);
  std::string out;
  out.reserve(redacted.size());
  static const char kHex[] = "0123456789abcdef";
  for (unsigned char c : redacted) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else
      out.push_back(static_cast<char>(c));
  }
  if (out.size() > maxBytes || text.size() > head.size()) {
    std::size_t cut = std::min(out.size(), maxBytes);
    // Back up to the start of a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    out += "…";
  }
  return out;
}

}  // namespace vantory::diagnostics
