// SPDX-License-Identifier: MIT
// A stand-in that marks nothing: the program runs unmarked, and the code
// panel shows no running line for it. The real marker replaces this file.
export const AST_ARGUMENTS = [];
export const MARK_IMPORT = Object.freeze({ module: "vetores", name: "line" });

export class MarkError extends Error {}

export function markStatements(source) {
    return { source, lines: [] };
}
