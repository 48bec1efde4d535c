// PDF files built from object bodies, for the conversion tests and
// benchmarks.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

// A PDF with correct cross-reference offsets; object n + 1 is objects[n].
inline std::string pdf_file(const std::vector<std::string>& objects) {
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", off);
        out += buf;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

inline const char* report_pdf_line() {
    return "The relationship manager keeps contacts, interactions and notes together so nothing";
}

inline constexpr int kReportPdfLines = 48;

// The long PDF of the conversion benchmark, whose Markdown a test holds
// fixed: every page a 20-point "Chapter N" heading over a paragraph of 48
// lines of 11-point text, each line the same sentence.
inline std::string report_pdf(int pages) {
    std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (int page = 0; page < pages; ++page) {
        std::string content =
            "BT /F1 20 Tf 72 780 Td (Chapter " + std::to_string(page + 1) + ") Tj ET\nBT /F1 11 Tf 72 750 Td ";
        for (int i = 0; i < kReportPdfLines; ++i)
            content += std::string(i ? "0 -14 Td " : "") + "(" + report_pdf_line() + ") Tj ";
        content += "ET\n";
        int page_obj = static_cast<int>(objs.size()) + 1;
        kids += std::to_string(page_obj) + " 0 R ";
        objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 " +
                       std::to_string(page_obj + 1) + " 0 R >> >> /Contents " + std::to_string(page_obj + 2) +
                       " 0 R >>");
        objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        objs.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    return pdf_file(objs);
}

}  // namespace testsupport
