// "quick_parse": the quick-entry box's proposal for one line of text.
// Matches the text against the user's whole address book (kept prepared
// between calls while no contact changes), then parses under the Database
// lock, taken once the book read at start is ready.  A line asked before
// then is matched against only the contacts it could name, read for it
// alone (the same proposal, without the wait).  Nothing is written.
//
// It runs as a side task on the worker pool, started as soon as it comes:
// the page's other commands are answered one after another, and a proposal
// would otherwise wait behind whatever page load is queued (a contact list
// at start takes a few hundred milliseconds on a busy machine), and they
// behind it while it waits for the book.  It writes nothing, and the page
// keeps only the answer to its latest line, so the order of answers does
// not matter.
//
// "contact_names" is optional: the page leaves it out.  A caller that
// passes an empty list says the user has no contacts, and no contact is
// matched; any other list means the whole address book (its texts are not
// used).
#include "quick/quick.hpp"
#include "commands/dispatch.hpp"
#include "quick/candidates.hpp"

namespace commands::quick {

namespace {

Result<::quick::QuickItem> quick_parse(db::Database& database, const std::string& user_id, const std::string& text,
                                       const std::optional<std::vector<std::string>>& contact_names) {
    if (contact_names && contact_names->empty()) return ::quick::parse(text, {}, timeutil::now());
    // Soon after the start, the line need not wait for the whole book: the
    // few contacts it could name are read for it alone.
    if (::quick::book_read_at_start_pending()) {
        auto locked = database.lock();
        if (auto few = ::quick::book_for_line(locked.conn(), user_id, text))
            return ::quick::parse_with(text, *few, timeutil::now());
    }
    ::quick::await_book_read_at_start();
    auto locked = database.lock();
    return ::quick::parse_with(text, *::quick::address_book(locked.conn(), user_id), timeutil::now());
}

const dispatch::Registrar kRows{
    dispatch::side_task("quick_parse", quick_parse, "user_id", "text", "contact_names"),
};
}  // namespace

}  // namespace commands::quick
