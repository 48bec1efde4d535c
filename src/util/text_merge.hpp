// A three-way merge of texts by lines (a note's body changed on two
// devices since the copy both last shared).  Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace textmerge {

struct Merged {
    std::string text;
    // Some place was changed on both sides differently: both sides' lines
    // stand there, `first`'s before `second`'s.
    bool kept_both = false;
};

// Merges the changes `first` and `second` each made to `base`.  Changes to
// different places both hold; where both changed one place differently,
// nothing is dropped: `first`'s lines come, then `second`'s.  The result
// depends on which side is first, never on which is this device's, so
// every device merging the same two copies in the same order gets the same
// text.  Empty when the merge could not run (out of memory).
std::optional<Merged> merge_lines(std::string_view base, std::string_view first, std::string_view second);

}  // namespace textmerge
