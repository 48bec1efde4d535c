// A three-way merge of texts by lines: a note's body changed on two sides
// (two devices, or a save and the text stored meanwhile) since the copy
// both last shared.  Pure; any thread.  The page merges with the same rules
// in apps/web-spa/src/features/notes/noteMerge.ts; both pass the case table
// in tests/data/text-merge/cases.json.
//
// The rules (the same words head noteMerge.ts):
//
// - Lines.  A text is cut into lines after each line feed; a line's words
//   are what stands before its break ("\r\n" or "\n", the "\r" belongs to
//   the break).  Lines are compared by their words only: a line whose break
//   went from CRLF to LF is not a changed line.  A last line without a
//   break merges as if it had one: adding a line after it, or a break, is
//   no change of that line, so there is no false conflict and no doubled
//   last line.  Any bytes are words, NULs included: every text merges.
// - Changes.  Each side's changes against the base are found line by line
//   (the fewest lines taken out and put in; past 2,000 such lines, or a
//   bounded amount of work, all that differs between the common start and
//   end counts as one change).  A change replaces a run of base lines
//   (perhaps none: lines put in between two).
// - One place.  Changes of the two sides are at one place when their base
//   lines overlap, or when both put lines in at the same point (or one puts
//   them in strictly inside the lines the other replaced).  Neighbouring
//   lines are different places: a line changed on one side and the next one
//   on the other both hold; lines put in just before or after lines the
//   other side changed hold beside them, in base order.
// - A place only one side changed takes that side's lines; a place both
//   changed alike takes them once.
// - Both kept.  A place both changed differently keeps both: `first`'s
//   version of the place, then `second`'s, each whole; only lines some side
//   changed are in a place, so no unchanged neighbour stands twice.  When
//   the two versions are paragraphs of their own (the line before the place
//   is blank, the line after it is blank or there is none, and neither
//   version ends or starts, where they meet, with a blank line), one blank
//   line sets them apart.
// - Whose first.  `first` is the caller's choice and the only thing that
//   decides the order, never which side is this device's: every device
//   merging the same two copies in the same order gets the same text.  A
//   save puts the text stored meanwhile first and the typed text after; the
//   note page puts its typed draft first and the text a pass brought after;
//   a sync pass puts the earlier change first.  An
//   emptied side is a change like any other: it stands where the other side
//   did not change the lines, and against a changed place the other side's
//   version is what remains.
// - Breaks.  A line that stands in all three keeps the break a side changed
//   it to (`first`'s when both did); a line taken from a side keeps that
//   side's break; a line that is not the last gets "\n" when it had none.
//   A moved line is a line taken out at one point and put in at another:
//   each holds as any change does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace textmerge {

struct Merged {
    std::string text;
    // Some place was changed on both sides differently: both sides' lines
    // stand there, `first`'s before `second`'s.
    bool kept_both = false;
    // How many such places.
    size_t kept_places = 0;
};

// Merges the changes `first` and `second` each made to `base` by the rules
// above.  Always answers: a merge that cannot be worked out line by line
// within its bounds keeps both sides' whole texts at one place.
Merged merge_lines(std::string_view base, std::string_view first, std::string_view second);

}  // namespace textmerge
