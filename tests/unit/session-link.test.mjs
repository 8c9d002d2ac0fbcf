// SPDX-License-Identifier: MIT
// A run as a link: what goes into the fragment comes out the same, and a
// fragment that is not one of these links gives a plain message.
import assert from "node:assert/strict";
import { test } from "node:test";

import { decodeLink, encodeLink } from "../../web/session-link.js";

const PROGRAMS = ["quadstat", "initlist", "clearlist"];

test("a run's hand-overs come back from its link", () => {
    for (const [program, keys] of [
        ["quadstat", ["1\n", "2 3\n", "12\x04", "\x04"]],
        ["quadstat", ["dois\n", "9 % & = # +\n", "ação ✓\n", "1\n2\n3\n", "4\t5\x03"]],
        ["quadstat", ["1\n", "2"]],
        ["initlist", []],
    ]) {
        const fragment = encodeLink(program, keys);
        assert.match(fragment, /^#[\x21-\x7e]*$/, "only printable ASCII in an address");
        assert.deepEqual(decodeLink(fragment, PROGRAMS), { program, keys });
        assert.deepEqual(decodeLink(fragment.slice(1), PROGRAMS), { program, keys });
    }
});

test("no fragment is no link", () => {
    assert.equal(decodeLink("", PROGRAMS), null);
    assert.equal(decodeLink("#", PROGRAMS), null);
});

test("a malformed fragment gives a plain message", () => {
    for (const fragment of [
        "#programa=ls",
        "#entrada=1%0A",
        "#programa=quadstat&programa=initlist",
        "#programa=quadstat&entrada=%E0%A4%A",
        "#programa=quadstat&entrada=%ZZ",
        "#programa=quadstat&senha=1",
        "#programa=quadstat&entrada=",
        "#programa=quadstat&entrada=1%1B%5B2J%0A",
        "#programa=quadstat&entrada=1%03&entrada=2%0A",
        "#programa=quadstat&entrada=1&entrada=2%0A",
        "#programa=quadstat&entrada=1%04%04",
        "#programa=quadstat" + "&entrada=1%0A".repeat(600),
        "#" + "x".repeat(200000),
    ]) {
        const result = decodeLink(fragment, PROGRAMS);
        assert.ok(result && typeof result.error === "string" && result.error.length < 200, fragment.slice(0, 60));
        assert.ok(!("program" in result), fragment.slice(0, 60));
    }
});
