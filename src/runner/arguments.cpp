/*
 * Turns the words of the run command into an Options value, writes such a value as JSON, and
 * supplies the help text. Parsing is one pass from left to right that stops at the first mistake
 * and returns a message for it, so callers get either complete options or an error. The helpers
 * for numbers and reporter names check values before they are stored, and options that are not
 * given keep the defaults of Options. The names and limits accepted here are repeated in the help
 * text, so the two have to change together.
 */
#include <charconv>
#include <nlohmann/json.hpp>

#include "runner/runner.h"

namespace vantory::runner {
namespace {

// Accepts a decimal number only if it fills the whole text: "10x" stops early, "" and " 5" do not
// parse, "+5" is not taken by from_chars, and a value too large for 64 bits sets the error code.
// "-5" parses but falls below the minimum. All of them share one message.
std::expected<std::int64_t, std::string> number(const std::string& option, const std::string& text, std::int64_t min) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min) {
    return std::unexpected("option " + option + " needs a whole number of at least " + std::to_string(min) +
                           ", not \"" + text + "\"");
  }
  return value;
}

std::expected<std::vector<std::string>, std::string> reporterList(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The bound includes text.size() so that an empty last item is still seen: "cli," yields "cli"
  // and then "", which is rejected as unknown, as is an empty list.
  while (start <= text.size()) {
    auto comma = text.find(',', start);
    std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (name != "cli" && name != "json" && name != "junit") {
      return std::unexpected("unknown reporter \"" + name + "\": choose from cli, json, junit");
    }
    // Repeats are dropped and the first position counts: "json,cli,json" gives json, cli.
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace

// The list must start after the program and command names, since a bare word is taken for the
// file. A repeated option overwrites its earlier value, while a second file is an error.
std::expected<Options, std::string> parseArguments(const std::vector<std::string>& args) {
  Options options;
  // A separate flag, because an empty argument is accepted as a file name and could not be told
  // from no file at all.
  bool haveFile = false;
  bool onlyFiles = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" counts as a file name, and after "--" so does everything else, which allows names
    // that begin with a dash.
    if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
      if (haveFile)
        return std::unexpected("more than one collection file: \"" + options.file + "\" and \"" + arg + "\"");
      options.file = arg;
      haveFile = true;
      continue;
    }
    if (arg == "--") {
      onlyFiles = true;
      continue;
    }
    // Parsing goes on after this, so a wrong option later in the list is still reported as an
    // error.
    if (arg == "-h" || arg == "--help") {
      options.help = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> inlineValue;
    // Splits at the first "=", so "--env=a=b" has the value "a=b". "--env=" gives an empty value,
    // which is not the same as none: it is refused below instead of taking the next argument.
    if (auto eq = arg.find('='); eq != std::string::npos && arg.starts_with("--")) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    auto flag = [&](bool& target) -> std::expected<void, std::string> {
      if (inlineValue) return std::unexpected("option " + name + " takes no value");
      target = true;
      return {};
    };
    // Call it at most once per option: without an inline value it advances the outer loop's index
    // past the word it takes. That word may start with a dash, so "--delay -5" reaches the range
    // check instead of being read as an option.
    auto value = [&]() -> std::expected<std::string, std::string> {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size()) return std::unexpected("option " + name + " needs a value");
      return args[++i];
    };
    // Starts out as success; just the two flags assign it, and the other branches return their
    // errors directly.
    std::expected<void, std::string> ok;
    if (name == "--bail") {
      ok = flag(options.bail);
    } else if (name == "--insecure") {
      ok = flag(options.insecure);
    } else if (name == "--folder" || name == "--env" || name == "--globals" || name == "--data" || name == "--out") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      if (v->empty()) return std::unexpected("option " + name + " needs a value");
      if (name == "--folder") options.folder = *v;
      if (name == "--env") options.env = *v;
      if (name == "--globals") options.globals = *v;
      if (name == "--data") options.data = *v;
      if (name == "--out") options.out = *v;
    } else if (name == "--iterations" || name == "--delay" || name == "--timeout") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      // A delay of 0 means no wait, whereas iterations and the timeout must be at least 1.
      auto n = number(name, *v, name == "--delay" ? 0 : 1);
      if (!n) return std::unexpected(n.error());
      if (name == "--iterations") options.iterations = *n;
      if (name == "--delay") options.delayMs = *n;
      if (name == "--timeout") options.timeoutMs = *n;
    } else if (name == "--reporters") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      auto list = reporterList(*v);
      if (!list) return std::unexpected(list.error());
      options.reporters = *list;
    } else {
      return std::unexpected("unknown option: " + arg);
    }
    if (!ok) return std::unexpected(ok.error());
  }
  // Checked after the loop because the file may stand anywhere among the options; asking for help
  // needs none.
  if (!haveFile && !options.help) return std::unexpected("name the collection or workspace file to run");
  return options;
}

std::string optionsJson(const Options& options) {
  // The return type is spelled out because the two returns differ in type. An option that was not
  // given appears as null, so its key is present either way.
  auto optional = [](const auto& value) -> nlohmann::json {
    if (value) return *value;
    return nullptr;
  };
  nlohmann::json json = {
      {"file", options.file},
      {"folder", optional(options.folder)},
      {"env", optional(options.env)},
      {"globals", optional(options.globals)},
      {"iterations", optional(options.iterations)},
      {"data", optional(options.data)},
      {"delayMs", options.delayMs},
      {"reporters", options.reporters},
      {"out", options.out},
      {"bail", options.bail},
      {"insecure", options.insecure},
      {"timeoutMs", options.timeoutMs},
  };
  // Writes one compact line. Arguments may hold bytes that are not valid UTF-8, for which dump
  // would throw by default; here they become the replacement character.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A raw string, so quotes and braces stand as written; the text must not contain a closing
// parenthesis directly followed by a double quote, which would end it.
std::string usage() {
  return R"(Usage: vantory run FILE [options]

Runs every request of a collection, with its pre-request and test scripts, and
reports the results. No window opens; nothing else needs to be installed.

FILE is a Postman collection (format v2.0 or v2.1) or a Vantory workspace file
(workspace.json in the data directory). A workspace runs all its collections,
with its active environment unless --env names another.

Options:
  --folder NAME        run only this collection or folder (name or id; the first
                       match, collections before folders, depth first)
  --env FILE           environment: a Postman environment file, a Vantory
                       environment, or the name of an environment of the workspace
  --globals FILE       global variables: a Postman globals or environment file
  --iterations N       run the collection N times (default: one per data row, else 1)
  --data FILE          data file, CSV with a header row or a JSON array of objects;
                       each iteration reads one row as pm.iterationData and as
                       {{column}} variables (more iterations than rows repeat the last)
  --delay MS           wait MS milliseconds between requests (default 0)
  --reporters LIST     comma-separated: cli, json, junit (default cli)
  --out DIR            where the json and junit reporters write vantory-report.json
                       and vantory-junit.xml (default vantory-reports)
  --bail               stop at the first failed test or request error
  --insecure           do not verify TLS certificates
  --timeout MS         time limit of each request (default 30000)
  -h, --help           show this text

Variables resolve from the request's own (pm.variables), the data row, the
environment, the collection's variables, then the globals. Scripts run in the
same sandbox as in the app, with a limit of 10 s each.

On a terminal a progress line shows the request under way; otherwise only plain
lines are written. Set NO_COLOR to print without colour.

Exit status: 0 when every request was sent and every test passed, 1 when a test
failed or a request errored, 2 when the arguments or the input files cannot be
used, 130 when interrupted (Ctrl+C; the reports are still written).
)";
}

}  // namespace vantory::runner
