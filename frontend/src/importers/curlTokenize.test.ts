import { describe, expect, test } from "vitest";
import { tokenizeCommand } from "./curlTokenize";

describe("tokenizeCommand", () => {
  test.each<[string, string, string[]]>([
    ["plain words", "curl  -X\tPOST  http://a", ["curl", "-X", "POST", "http://a"]],
    ["line continuations", "curl \\\n  -H 'A: 1' \\\r\n  http://a", ["curl", "-H", "A: 1", "http://a"]],
    ["empty single quotes make a word", "curl '' x", ["curl", "", "x"]],
    ["single quotes keep backslashes", "curl 'a\\nb\\'", ["curl", "a\\nb\\"]],
    ["double quotes do not expand", 'curl "$HOME" "`id`"', ["curl", "$HOME", "`id`"]],
    ["double-quote escapes", 'curl "a\\"b\\\\c\\$d\\`e\\x"', ["curl", 'a"b\\c$d`e\\x']],
    ["touching pieces form one word", `curl a'b'"c"$'d'\\ e`, ["curl", "abcd e"]],
    ["backslash outside quotes", "curl a\\'b \\\\", ["curl", "a'b", "\\"]],
    ["trailing backslash stays", "curl a\\", ["curl", "a\\"]],
    ["ANSI-C tab", "curl $'a\\tb'", ["curl", "a\tb"]],
    [
      "ANSI-C simple escapes",
      "curl $'\\n\\r\\\\\\'\\\"\\a\\b\\e\\f\\v\\0'",
      ["curl", "\n\r\\'\"\u0007\u0008\u001b\f\v\0"],
    ],
    ["ANSI-C hex", "curl $'\\x41\\x4g\\x'", ["curl", "A\u0004g\0"]],
    ["ANSI-C unicode", "curl $'\\u00e9\\U0001F600\\u'", ["curl", "é😀\0"]],
    ["ANSI-C code point beyond Unicode", "curl $'\\UFFFFFFFF'", ["curl", "\uFFFD"]],
    ["ANSI-C unknown escape kept", "curl $'\\q\\%'", ["curl", "\\q\\%"]],
    ["ANSI-C escaped quote does not close", "curl $'it\\'s'", ["curl", "it's"]],
    ["dollar without quote is literal", "curl $x", ["curl", "$x"]],
    ["nothing", "   ", []],
  ])("%s", (_name, input, words) => {
    expect(tokenizeCommand(input)).toEqual(words);
  });

  test.each([
    ["curl 'open", "Unterminated single quote in cURL command"],
    ["curl $'open\\'", "Unterminated $'…' string in cURL command"],
    ['curl "open\\"', "Unterminated double quote in cURL command"],
  ])("%s fails", (input, message) => {
    expect(() => tokenizeCommand(input)).toThrow(message);
  });
});
