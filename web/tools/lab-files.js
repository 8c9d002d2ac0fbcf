// SPDX-License-Identifier: MIT
// What the site serves for the laboratory, for tools/site.js to copy and
// hash. The compiler's files go under lab/compiler/, each `from` relative
// to the build's node_modules: @yowasp/clang's bundle finds its modules
// and its sysroot beside itself (by import.meta.url), so they keep its
// names; binaryen.js is binaryen's whole library in one module.
export const COMPILER_FILES = Object.freeze([
    { name: "bundle.js", from: "@yowasp/clang/gen/bundle.js" },
    { name: "llvm.core.wasm", from: "@yowasp/clang/gen/llvm.core.wasm" },
    { name: "llvm.core2.wasm", from: "@yowasp/clang/gen/llvm.core2.wasm" },
    { name: "llvm.core3.wasm", from: "@yowasp/clang/gen/llvm.core3.wasm" },
    { name: "llvm.core4.wasm", from: "@yowasp/clang/gen/llvm.core4.wasm" },
    { name: "llvm-resources.tar", from: "@yowasp/clang/gen/llvm-resources.tar" },
    { name: "binaryen.js", from: "binaryen/index.js" },
]);

// The licence texts that the packages above carry, to serve beside them.
// @yowasp/clang's package holds none: its text (LLVM's, and its sysroot's)
// has to come from elsewhere.
export const COMPILER_LICENCES = Object.freeze([{ name: "binaryen-LICENSE.txt", from: "binaryen/LICENSE" }]);

// The lab's own scripts that run as workers, and what they import, relative
// to web/lab/: each is served under lab/ as it is, never bundled, since a
// worker loads its script, and that script its imports, by URL.
export const LAB_WORKER_FILES = Object.freeze(["compiler-worker.js", "program-worker.js", "mark-statements.js"]);
