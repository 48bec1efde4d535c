// The headless driver tandrel-invoke: the program's whole start-up and
// setup step without window, tray or shortcut, then a line protocol on
// standard input and output.
//
//   in:  NAME [ONE SPACE RAW-JSON-ARGUMENTS]      one command per line
//        @files PATH                              the "files" handler
//        @sleep MS                                wait
//   out: {"ok":RESULT} | {"err":"TEXT"}           one line per input line
//        {"event":"NAME","payload":JSON}          whenever one is emitted
//        {"notification":{"title":"…","body":"…"}}
//
// Dialogs answer cancelled; with "--automation" the environment answers
// them as it does the program's (automation_dialogs.hpp).
// One line at a time: a task command's answer is written when it ends,
// before the next line is read.  At end of input it waits for running
// command tasks and exits 0.  Never listens on a socket; logs no argument
// values.
#pragma once

#include <functional>
#include <string>

namespace driver {

int main(int argc, char** argv);

// The "files" scheme handler used by "@files"; set by the module that
// serves the scheme.  Answers status, content type and body.
struct FilesResponse {
    int status = 404;
    std::string content_type;
    std::string body;
};
using FilesHandler = std::function<FilesResponse(const std::string& path)>;
void set_files_handler(FilesHandler handler);

}  // namespace driver
