import { describe, expect, it } from "vitest";
import { MARKUP_START, MarkupStates, markupSpans, type MarkupFlavour } from "./markupRows";
import { RawRowPass } from "./textRows";

/** Each row's spans, `kind(text)` for coloured ones, the state carried from row to row. */
function coloured(lines: string[], flavour: MarkupFlavour = "xml"): string[] {
  let state = MARKUP_START;
  return lines.map((line) => {
    const { spans, end } = markupSpans(line, state, flavour);
    state = end;
    return spans.map((span) => (span.kind === "plain" ? span.text : `${span.kind}(${span.text})`)).join("");
  });
}

describe("markup colours", () => {
  it.each([
    [
      "a tag with an attribute, text and an entity",
      ['<a href="x">t &amp; u</a>'],
      ['punct(<)tag(a) attr(href)punct(=)value("x")punct(>)t entity(&amp;) upunct(</)tag(a)punct(>)'],
    ],
    ["a self-closing tag, unquoted value", ["<br class=x/>"], ["punct(<)tag(br) attr(class)punct(=)value(x)punct(/>)"]],
    ["comment", ["<!-- c --> x"], ["comment(<!-- c -->) x"]],
    ["declaration and instruction", ['<?xml version="1.0"?><!DOCTYPE a>'], ['meta(<?xml version="1.0"?><!DOCTYPE a>)']],
    ["CDATA", ["<![CDATA[a<b]]>"], ["meta(<![CDATA[)a<bmeta(]]>)"]],
    ["text that only looks like markup", ["a < b && c &#x41; &bogus"], ["a < b && c entity(&#x41;) &bogus"]],
    [
      "a value over two rows",
      ['<a title="one', "two\" id='i'>x"],
      ['punct(<)tag(a) attr(title)punct(=)value("one)', "value(two\") attr(id)punct(=)value('i')punct(>)x"],
    ],
    [
      "a comment over two rows",
      ["<!-- open", "still --> <b>"],
      ["comment(<!-- open)", "comment(still -->) punct(<)tag(b)punct(>)"],
    ],
    ["a tag over two rows", ["<a", '  b="1">t'], ["punct(<)tag(a)", '  attr(b)punct(=)value("1")punct(>)t']],
  ])("%s", (_name, lines, expected) => {
    expect(coloured(lines)).toEqual(expected);
  });

  it("keeps an HTML script's text plain up to its closing tag, where XML reads tags", () => {
    const lines = ["<script>if (a<b) {", "}</script><i>"];
    expect(coloured(lines, "html")).toEqual([
      "punct(<)tag(script)punct(>)if (a<b) {",
      "}punct(</)tag(script)punct(><)tag(i)punct(>)",
    ]);
    expect(coloured(lines, "xml")[0]).toContain("if (apunct(<)tag(b)");
  });

  it("learns each row's starting state in order, as the rows carry it", () => {
    const text = ["<root>", "<!-- a", "b -->", '<x y="1', '2"/>', "</root>"].join("\n");
    const pass = new RawRowPass(text);
    pass.advance(Infinity);
    const states = new MarkupStates(text, pass.index, "xml");
    let state = MARKUP_START;
    text.split("\n").forEach((line, row) => {
      expect(states.at(row)).toBe(state);
      state = markupSpans(line, state, "xml").end;
    });
  });
});
