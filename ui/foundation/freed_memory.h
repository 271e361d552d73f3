// What the process freed stays resident: the C library keeps free pages of
// its heaps for the next allocation. After the start's transient work (the
// decodes, the font scan) they are given back once.
#pragma once

namespace ostrel::ui {

// Gives the free pages of every heap back to the system.
void returnFreedMemory();

}  // namespace ostrel::ui
