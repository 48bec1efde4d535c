// Document conversion speed, beside the usual command-line tools on the
// same files: pandoc for DOCX and HTML, pdftotext for PDF.  Every document
// is 60 pages.  "Engine" is the in-process reader; the others are the whole
// command road (start a conversion child, read its JSON back):
//   Child          the headless driver as the child;
//   ProgramChild   the child the desktop program starts (tandrel-convert
//                  from the program's folder);
//   ProgramItself  the desktop executable itself as the child, the road
//                  before tandrel-convert existed (skipped when the
//                  desktop program was not built).
// The outside tools are skipped when not installed.  Build optimised for
// figures (e.g. cmake -DCMAKE_BUILD_TYPE=Release in a separate folder).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <benchmark/benchmark.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "convert/convert.hpp"
#include "support/pdf_file.hpp"

extern char** environ;

namespace {

constexpr int kPages = 60;
const char* kSentence =
    "The relationship manager keeps contacts, interactions and notes together so that nothing falls through "
    "the cracks. 联系人管理系统记录每一次沟通和后续行动。";

std::string pack(const std::vector<std::pair<std::string, std::string>>& entries) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
    zip_source_keep(src);
    zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &err);
    for (const auto& [name, data] : entries)
        zip_file_add(z, name.c_str(), zip_source_buffer(z, data.data(), data.size(), 0), ZIP_FL_OVERWRITE);
    zip_close(z);
    std::string out;
    zip_source_open(src);
    char buf[65536];
    zip_int64_t n;
    while ((n = zip_source_read(src, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    zip_source_close(src);
    zip_source_free(src);
    return out;
}

std::string make_docx() {
    std::string body;
    auto run = [](const std::string& t, const char* rpr = "") {
        return std::string("<w:r><w:rPr>") + rpr + "</w:rPr><w:t xml:space=\"preserve\">" + t + "</w:t></w:r>";
    };
    for (int page = 0; page < kPages; ++page) {
        body += "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>" + run("Chapter " + std::to_string(page + 1)) +
                "</w:p>";
        for (int i = 0; i < 8; ++i)
            body += "<w:p>" + run(kSentence) + run("bold part ", "<w:b/>") + run(kSentence) + "</w:p>";
        for (int i = 0; i < 4; ++i)
            body += "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"" + std::to_string(i % 2) +
                    "\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>" + run("List item with some words") + "</w:p>";
        body += "<w:tbl>";
        for (int r = 0; r < 4; ++r) {
            body += "<w:tr>";
            for (int c = 0; c < 3; ++c)
                body += "<w:tc><w:p>" + run("cell " + std::to_string(r * 3 + c)) + "</w:p></w:tc>";
            body += "</w:tr>";
        }
        body += "</w:tbl><w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
    }
    const char* ns = R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";
    std::string doc = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document ") + ns + "><w:body>" + body +
                      "</w:body></w:document>";
    std::string styles =
        std::string("<w:styles ") + ns +
        R"(><w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/></w:style></w:styles>)";
    std::string numbering =
        std::string("<w:numbering ") + ns +
        R"(><w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/></w:lvl><w:lvl w:ilvl="1"><w:numFmt w:val="decimal"/></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>)";
    const char* rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::string types =
        R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/><Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/><Override PartName="/word/numbering.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"/></Types>)";
    return pack(
        {{"[Content_Types].xml", types},
         {"_rels/.rels",
          std::string(
              R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type=")") +
              rel + R"(officeDocument" Target="word/document.xml"/></Relationships>)"},
         {"word/document.xml", doc},
         {"word/styles.xml", styles},
         {"word/numbering.xml", numbering},
         {"word/_rels/document.xml.rels",
          std::string(
              R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type=")") +
              rel + R"(styles" Target="styles.xml"/><Relationship Id="rId2" Type=")" + rel +
              R"(numbering" Target="numbering.xml"/></Relationships>)"}});
}

std::string make_html() {
    std::string h = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>t</title></head><body>";
    for (int page = 0; page < kPages; ++page) {
        h += "<h1>Chapter " + std::to_string(page + 1) + "</h1>";
        for (int i = 0; i < 8; ++i)
            h += std::string("<p>") + kSentence + " <b>bold part</b> <a href=\"https://example.com/" +
                 std::to_string(i) + "\">link</a> " + kSentence + "</p>";
        h += "<ul><li>List item<ul><li>Nested item</li></ul></li><li>Another item</li></ul>";
        h += "<table><tr><th>a</th><th>b</th><th>c</th></tr>";
        for (int r = 0; r < 3; ++r) h += "<tr><td>1</td><td>2</td><td>3</td></tr>";
        h += "</table><pre><code class=\"language-cpp\">int main() { return 0; }</code></pre>";
    }
    return h + "</body></html>";
}

struct Fixture {
    std::filesystem::path dir;
    std::string docx, html, pdf;
    std::string docx_path, html_path, pdf_path;
    std::string driver, program;
    Fixture() {
        dir = std::filesystem::temp_directory_path() / ("tandrel-convert-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        docx = make_docx();
        html = make_html();
        pdf = testsupport::report_pdf(kPages);
        auto put = [&](const char* name, const std::string& bytes) {
            std::string p = (dir / name).string();
            std::ofstream(p, std::ios::binary) << bytes;
            return p;
        };
        docx_path = put("bench.docx", docx);
        html_path = put("bench.html", html);
        pdf_path = put("bench.pdf", pdf);
        char buf[PATH_MAX + 1];
        ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
        std::filesystem::path self(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0));
        driver = (self.parent_path().parent_path() / "tandrel-invoke").string();
        program = (self.parent_path().parent_path() / "tandrel").string();
    }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Fixture& fx() {
    static Fixture f;
    return f;
}

// Runs a program to its end with output thrown away; false when it cannot start or fails.
bool run_tool(std::vector<std::string> argv) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

void engine(benchmark::State& state, const std::string& bytes, const char* hint) {
    for (auto _ : state) {
        auto out = convert::convert_document(bytes, hint);
        if (out.kind != convert::DocumentOutcome::converted) state.SkipWithError(out.text.c_str());
        benchmark::DoNotOptimize(out.text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// CPU time of the waited-for child processes, in milliseconds.  On a
// busy machine the wall time mostly measures the wait for a free core;
// this counter ("child_cpu_ms", per conversion) does not.
double children_cpu_ms() {
    struct rusage ru;
    ::getrusage(RUSAGE_CHILDREN, &ru);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(ru.ru_utime) + ms(ru.ru_stime);
}

void report_children_cpu(benchmark::State& state, double before) {
    state.counters["child_cpu_ms"] = benchmark::Counter(children_cpu_ms() - before, benchmark::Counter::kAvgIterations);
}

void child(benchmark::State& state, const std::string& path, const std::string& executable) {
    if (::access(executable.c_str(), X_OK) != 0) {
        state.SkipWithError((executable + " is not built").c_str());
        return;
    }
    convert::SidecarOptions o;
    o.executable = executable;
    double before = children_cpu_ms();
    for (auto _ : state) {
        auto r = convert::convert_external_file_via_sidecar(path, o);
        if (!r.ok()) state.SkipWithError(r.error().to_text().c_str());
    }
    report_children_cpu(state, before);
}

void tool(benchmark::State& state, std::vector<std::string> argv) {
    double before = children_cpu_ms();
    for (auto _ : state)
        if (!run_tool(argv)) {
            state.SkipWithError((argv[0] + " is not installed or failed").c_str());
            break;
        }
    report_children_cpu(state, before);
}

void BM_Docx_Engine(benchmark::State& s) { engine(s, fx().docx, ".docx"); }
void BM_Docx_Child(benchmark::State& s) { child(s, fx().docx_path, fx().driver); }
void BM_Docx_ProgramChild(benchmark::State& s) { child(s, fx().docx_path, convert::child_program(fx().program)); }
void BM_Docx_ProgramItself(benchmark::State& s) { child(s, fx().docx_path, fx().program); }
void BM_Docx_Pandoc(benchmark::State& s) {
    tool(s, {"pandoc", "-f", "docx", "-t", "gfm", fx().docx_path, "-o", "/dev/null"});
}
void BM_Html_Engine(benchmark::State& s) { engine(s, fx().html, ".html"); }
void BM_Html_Child(benchmark::State& s) { child(s, fx().html_path, fx().driver); }
void BM_Html_ProgramChild(benchmark::State& s) { child(s, fx().html_path, convert::child_program(fx().program)); }
void BM_Html_ProgramItself(benchmark::State& s) { child(s, fx().html_path, fx().program); }
void BM_Html_Pandoc(benchmark::State& s) {
    tool(s, {"pandoc", "-f", "html", "-t", "gfm", fx().html_path, "-o", "/dev/null"});
}
void BM_Pdf_Engine(benchmark::State& s) { engine(s, fx().pdf, ".pdf"); }
void BM_Pdf_Child(benchmark::State& s) { child(s, fx().pdf_path, fx().driver); }
void BM_Pdf_ProgramChild(benchmark::State& s) { child(s, fx().pdf_path, convert::child_program(fx().program)); }
void BM_Pdf_ProgramItself(benchmark::State& s) { child(s, fx().pdf_path, fx().program); }
void BM_Pdf_Pdftotext(benchmark::State& s) { tool(s, {"pdftotext", fx().pdf_path, "/dev/null"}); }

BENCHMARK(BM_Docx_Engine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Docx_Child)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Docx_ProgramChild)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Docx_ProgramItself)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Docx_Pandoc)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Html_Engine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Html_Child)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Html_ProgramChild)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Html_ProgramItself)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Html_Pandoc)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pdf_Engine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pdf_Child)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pdf_ProgramChild)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pdf_ProgramItself)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pdf_Pdftotext)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
