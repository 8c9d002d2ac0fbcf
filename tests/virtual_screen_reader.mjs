// SPDX-License-Identifier: MIT
// npm's @guidepup/virtual-screen-reader, bundled for the page's tests
// (web/CMakeLists.txt): a screen reader that walks the page's
// accessibility tree in the browser itself, and logs what it would say.
import { virtual } from "@guidepup/virtual-screen-reader";

window.vetoresVirtual = virtual;
