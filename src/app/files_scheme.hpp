// The "files" URI scheme: the page reads files of the data folder, contact
// avatars above all, as files://localhost/files/<path below the data folder>.
//
// serve_files_protocol() answers one request: 200 with the whole file and a
// Content-Type from its extension, 403 for anything outside the data folder
// or for the program's private files, 404 when the file cannot be read.
// It never lists folders and never writes.  The GTK shell adapts it to the
// web view; the headless driver's "@files" directive calls it directly.
//
// Threading: takes no lock of the program and touches no database; any
// thread may call it at any time.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace files_scheme {

struct Response {
    int status = 404;
    std::string content_type;  // set only with 200
    std::string body;
};

// The path part of a request: an absolute URI ("files://localhost/a?b")
// loses its scheme and authority; the query and fragment are dropped; an
// empty path reads as "/".  Percent-escapes are kept as they are.
std::string request_path(std::string_view uri_or_path);

// Answers a request for the path (or whole URI) below the data folder.
Response serve_files_protocol(std::string_view uri_or_path);
// The same with an explicit base folder (tests).
Response serve_from(const std::filesystem::path& base, std::string_view uri_or_path);

}  // namespace files_scheme
