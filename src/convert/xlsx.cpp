// Excel (.xlsx) to Markdown: one "## sheet" section per sheet in workbook
// order, a pipe table over the used range; shared and inline strings,
// booleans, errors, formulas by their cached value, dates from number
// formats (1900 and 1904 systems), numbers as a spreadsheet shows them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "convert/document.hpp"
#include "convert/internal.hpp"
#include "convert/ooxml.hpp"

namespace convert {

namespace {

using namespace ooxml;

// ---------------------------------------------------------------- numbers

std::string trim_zeros(std::string s) {
    // Only a string with a decimal point loses trailing zeros, so "1200" stays whole, while
    // "1.500" becomes "1.5" and "2.000" drops its point to become "2".
    if (s.find('.') == std::string::npos) return s;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// What a spreadsheet shows for a number in General format: up to eleven
// characters, switching to scientific notation for very large or small
// magnitudes.
std::string general_number(double v) {
    // NaN and infinities have no number form here, so they show the #NUM! error text, keeping the
    // sign of negative infinity.
    if (std::isnan(v)) return "#NUM!";
    if (std::isinf(v)) return v > 0 ? "#NUM!" : "-#NUM!";
    if (v == 0) return "0";
    double a = std::fabs(v);
    char buf[64];
    // Magnitudes of 1e11 and up, or below 1e-9, take six significant digits in E notation. For
    // example, 123456789012 prints "1.23457E+11". Trailing zeros of the mantissa are dropped, so
    // 1e-10 gives "1E-10", and the exponent keeps at least two digits.
    if (a >= 1e11 || a < 1e-9) {
        std::snprintf(buf, sizeof buf, "%.5E", v);
        std::string s = buf;
        size_t e = s.find('E');
        std::string mant = trim_zeros(s.substr(0, e));
        std::string exp = s.substr(e + 1);  // "+11" / "-10"
        char sign = exp[0];
        std::string digits = exp.substr(1);
        while (digits.size() > 2 && digits[0] == '0') digits.erase(0, 1);
        return mant + "E" + sign + digits;
    }
    // Fixed notation spends ten digits, split by the count of integer digits. For 1234.5678 that
    // count is four (floor of log10 is 3), so six decimals print "1234.567800", trimmed to
    // "1234.5678". Below 1 the count is one, so 0.000123456789 prints nine decimals,
    // "0.000123457".
    int int_digits = a >= 1 ? static_cast<int>(std::floor(std::log10(a))) + 1 : 1;
    int decimals = std::max(0, 10 - int_digits);
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = trim_zeros(buf);
    if (s == "-0") s = "0";
    return s;
}

// Expects bare digits with no sign or point. A comma follows each digit that has a multiple of
// three digits after it, except the last digit, so "1234567" becomes "1,234,567" and "123" is
// unchanged.
std::string group_thousands(const std::string& digits) {
    std::string out;
    int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
        out += digits[i];
        if ((n - i - 1) % 3 == 0 && i != n - 1) out += ',';
    }
    return out;
}

// The result of analyse for one cell style. A default one is General, which is also what a cell
// gets when its style index has no entry. prefix and suffix hold literal text found before and
// after the first digit placeholder, and decimals counts the placeholders after the point.
struct NumberFormat {
    bool general = true;
    bool date = false, time = false, seconds = false;
    bool percent = false, scientific = false, thousands = false;
    int decimals = 0;
    // Elapsed time ("[h]:mm:ss", "[mm]:ss", "[ss]"): the leading unit counts
    // the whole duration instead of wrapping at a day, hour or minute.
    char elapsed = 0;  // 'h', 'm', 's' or 0
    int elapsed_width = 1;
    std::string prefix, suffix;
};

// Codes for built-in format ids that carry no code in the styles part. Date and time ids never
// reach this table, because analyse classes them first. Any other id yields null, which leaves the
// format General.
const char* builtin_code(int id) {
    switch (id) {
        case 1:
            return "0";
        case 2:
            return "0.00";
        case 3:
            return "#,##0";
        case 4:
            return "#,##0.00";
        case 9:
            return "0%";
        case 10:
            return "0.00%";
        case 11:
            return "0.00E+00";
        case 37:
        case 38:
            return "#,##0";
        case 39:
        case 40:
            return "#,##0.00";
        case 48:
            return "##0.0E+0";
        default:
            return nullptr;
    }
}

NumberFormat analyse(int id, const std::string& custom) {
    NumberFormat f;
    // Built-in date, date-time and time ids are classed by number alone, before any custom code is
    // read. A numFmt that redefines one of these ids therefore still formats as a date or time.
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || id == 36 ||
        (id >= 50 && id <= 58 && id != 55 && id != 56)) {
        f.general = false;
        f.date = true;
        return f;
    }
    if (id == 22) {
        f.general = false;
        f.date = f.time = true;
        return f;
    }
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || (id >= 45 && id <= 47) || id == 55 || id == 56) {
        f.general = false;
        f.time = true;
        // Among the built-in time ids, only these show seconds; 46 is also the one built-in
        // elapsed-hours format.
        f.seconds = id == 19 || id == 21 || id == 33 || id == 35 || id == 45 || id == 46 || id == 47 || id == 56;
        if (id == 46) f.elapsed = 'h';  // [h]:mm:ss
        return f;
    }
    // For all other ids, a custom code from the styles part wins over the built-in table; an id
    // with neither stays General.
    std::string code = custom;
    if (code.empty()) {
        const char* b = builtin_code(id);
        if (!b) return f;
        code = b;
    }
    // Only the first section (positive numbers) is looked at.
    std::string section, literal_before, literal_after;
    // seen_placeholder decides whether literal text lands in the prefix or the suffix.
    // after_number is set by the first point that follows a placeholder, and makes each later
    // placeholder count as a decimal.
    bool in_quote = false, seen_placeholder = false, after_number = false;
    bool has_y = false, has_d = false, has_h = false, has_s = false, has_m = false;
    for (size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        if (in_quote) {
            if (c == '"')
                in_quote = false;
            else
                (seen_placeholder ? literal_after : literal_before) += c;
            continue;
        }
        if (c == '"') {
            in_quote = true;
            continue;
        }
        if (c == ';') break;
        if (c == '[') {
            size_t e = code.find(']', i);
            if (e == std::string::npos) break;
            std::string inner = code.substr(i + 1, e - i - 1);
            // [$¥-804]: a currency symbol.
            if (!inner.empty() && inner[0] == '$') {
                std::string sym =
                    inner.substr(1, inner.find('-') == std::string::npos ? std::string::npos : inner.find('-') - 1);
                (seen_placeholder ? literal_after : literal_before) += sym;
            }
            std::string lower = md::lower_ascii(inner);
            // A tag of one repeated h, m or s, at most two characters long, marks elapsed time,
            // and only the first such tag counts. "[mm]" sets has_h rather than has_m, so the code
            // is classed as a time and not read as a month.
            if (!lower.empty() && lower.size() <= 2 && lower.find_first_not_of(lower[0]) == std::string::npos &&
                (lower[0] == 'h' || lower[0] == 'm' || lower[0] == 's') && !f.elapsed) {
                f.elapsed = lower[0];
                f.elapsed_width = static_cast<int>(lower.size());
                if (lower[0] == 's')
                    has_s = true;
                else
                    has_h = true;
            }
            i = e;
            continue;
        }
        if (c == '\\' && i + 1 < code.size()) {
            (seen_placeholder ? literal_after : literal_before) += code[++i];
            continue;
        }
        // An underscore or asterisk takes the next character as padding or fill, which has no
        // place in plain text, so both characters are skipped.
        if (c == '_' || c == '*') {
            ++i;
            continue;
        }
        char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (l == 'y') has_y = true;
        if (l == 'd') has_d = true;
        if (l == 'h') has_h = true;
        if (l == 's') has_s = true;
        if (l == 'm') has_m = true;
        if (c == '0' || c == '#' || c == '?') {
            seen_placeholder = true;
            // In "#,##0.00" the comma comes after a placeholder and before the point, which sets
            // thousands; the two zeros after the point give decimals of 2.
            if (after_number) f.decimals += 1;
        } else if (c == '.' && seen_placeholder) {
            after_number = true;
        } else if (c == ',' && seen_placeholder && !after_number) {
            f.thousands = true;
        } else if (c == '%') {
            f.percent = true;
        } else if ((c == 'E' || c == 'e') && i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-')) {
            f.scientific = true;
            ++i;
            while (i + 1 < code.size() && (code[i + 1] == '0' || code[i + 1] == '#')) ++i;
        } else if (!seen_placeholder || !std::isalpha(static_cast<unsigned char>(c))) {
            if (c != '@' && !std::isalpha(static_cast<unsigned char>(c)))
                (seen_placeholder ? literal_after : literal_before) += c;
        }
    }
    // A code made only of date letters is a date when it has y or d, or an m with no h or s beside
    // it, since m next to hours or seconds means minutes. So "mm:ss" is a time with seconds, and
    // "yyyy-mm-dd" is a date.
    if (!seen_placeholder && (has_y || has_d || has_h || has_s || has_m)) {
        f.general = false;
        f.date = has_y || has_d || (has_m && !has_h && !has_s);
        f.time = has_h || has_s;
        f.seconds = has_s;
        return f;
    }
    // A code with neither a placeholder nor date letters, such as "@", stays General.
    if (!seen_placeholder) return f;
    f.general = false;
    f.prefix = literal_before;
    f.suffix = literal_after;
    return f;
}

// Turns a day count into a proleptic Gregorian date, with 1970-01-01 as day 0
// (days_from_civil(1970, 1, 1) traces to 0). Years are taken from March, so each one ends with
// February and its leap day, and they are grouped into 400-year cycles of 146097 days.
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

std::string format_date(double serial, const NumberFormat& f, bool date1904) {
    // Serials below zero, above 2958466, or NaN are not treated as dates and show as General
    // numbers.
    if (serial < 0 || serial > 2958466 || std::isnan(serial)) return general_number(serial);
    int64_t days = static_cast<int64_t>(std::floor(serial));
    // Only the day's fraction becomes seconds, rounded to the nearest second. A fraction that
    // rounds up to a full day, such as 0.999999999, moves to the next day at 00:00 instead of
    // showing 24:00.
    int64_t secs = std::llround((serial - static_cast<double>(days)) * 86400.0);
    if (secs >= 86400) {
        days += 1;
        secs -= 86400;
    }
    char buf[64];
    if (f.elapsed && !f.date) {
        // The whole duration in the leading unit: 1.5 days is 36:00:00.
        long long total = std::llround(serial * 86400.0);
        int w = f.elapsed_width;
        if (f.elapsed == 's')
            std::snprintf(buf, sizeof buf, "%0*lld", w, total);
        else if (f.elapsed == 'm' && f.seconds)
            std::snprintf(buf, sizeof buf, "%0*lld:%02lld", w, total / 60, total % 60);
        else if (f.elapsed == 'm')
            std::snprintf(buf, sizeof buf, "%0*lld", w, total / 60);
        else if (f.seconds)
            std::snprintf(buf, sizeof buf, "%0*lld:%02lld:%02lld", w, total / 3600, total / 60 % 60, total % 60);
        else
            std::snprintf(buf, sizeof buf, "%0*lld:%02lld", w, total / 3600, total / 60 % 60);
        return buf;
    }
    std::string date;
    if (f.date) {
        if (!date1904 && days == 60) {
            date = "1900-02-29";  // the 1900 system's phantom leap day
        } else if (!date1904 && days == 0) {
            date = "1900-01-00";
        } else {
            // Serials before 60 count from 1899-12-31, so 1 is 1900-01-01. Later serials count
            // from one day earlier, so 61 lands on 1900-03-01, past the phantom day. In the 1904
            // system, serial 0 is 1904-01-01.
            int64_t base = date1904    ? days_from_civil(1904, 1, 1)
                           : days < 60 ? days_from_civil(1899, 12, 31)
                                       : days_from_civil(1899, 12, 30);
            int64_t y;
            unsigned m, d;
            civil_from_days(base + days, y, m, d);
            std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
            date = buf;
        }
    }
    std::string time;
    // Hours come from the day's fraction only, so they wrap at 24: a serial of 1.75 shows 18:00.
    if (f.time) {
        if (f.seconds)
            std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(secs / 3600),
                          static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
        else
            std::snprintf(buf, sizeof buf, "%02lld:%02lld", static_cast<long long>(secs / 3600),
                          static_cast<long long>(secs / 60 % 60));
        time = buf;
    }
    if (!date.empty() && !time.empty()) return date + " " + time;
    return date.empty() ? time : date;
}

std::string format_number(double v, const NumberFormat& f, bool date1904) {
    if (f.general) return general_number(v);
    if (f.date || f.time) return format_date(v, f, date1904);
    // A percent format shows a hundred times the value, so 0.125 under "0.0%" prints "12.5%".
    double x = f.percent ? v * 100 : v;
    char buf[400];
    std::string body;
    // Magnitudes of 1e100 or more use E notation even under a fixed format, and decimals are
    // capped at 15 in both branches.
    if (f.scientific || std::fabs(x) >= 1e100) {
        std::snprintf(buf, sizeof buf, "%.*E", std::min(f.decimals, 15), x);
        body = buf;
    } else {
        // The fixed branch prints the magnitude, groups its integer digits, and puts the sign back
        // only when some digit is not zero. Under "#,##0.00", -1234.567 gives "-1,234.57", while
        // -0.001 gives "0.00".
        std::snprintf(buf, sizeof buf, "%.*f", std::min(f.decimals, 15), std::fabs(x));
        std::string s = buf;
        size_t dot = s.find('.');
        std::string int_part = s.substr(0, dot);
        std::string frac = dot == std::string::npos ? "" : s.substr(dot);
        if (f.thousands) int_part = group_thousands(int_part);
        body = int_part + frac;
        bool zero = body.find_first_not_of("0.,") == std::string::npos;
        if (x < 0 && !zero) body = "-" + body;
    }
    // The percent sign sits between the digits and the suffix; "$#,##0" applied to 1500 gives
    // "$1,500".
    return f.prefix + body + (f.percent ? "%" : "") + f.suffix;
}

// ---------------------------------------------------------------- cells

bool parse_ref(const char* ref, int& row, int& col) {
    // Reads an A1-style reference, skipping "$" marks; letters count in base 26 with A as 1, so
    // "AB12" is column 28, row 12. A column past 16384, a row past 1048576, a missing part or
    // trailing text all fail, and on failure row and col keep their previous values.
    int c = 0, r = 0;
    const char* p = ref;
    while (*p == '$') ++p;
    while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')) {
        c = c * 26 + (std::toupper(static_cast<unsigned char>(*p)) - 'A' + 1);
        if (c > 16384) return false;
        ++p;
    }
    while (*p == '$') ++p;
    while (*p >= '0' && *p <= '9') {
        r = r * 10 + (*p - '0');
        if (r > 1048576) return false;
        ++p;
    }
    if (c == 0 || r == 0 || *p != '\0') return false;
    row = r;
    col = c;
    return true;
}

std::string rich_text(const pugi::xml_node& si) {
    // Plain <t>, or runs <r><t>; phonetic guides (rPh) are left out.
    std::string out;
    for (pugi::xml_node n = si.first_child(); n; n = n.next_sibling()) {
        std::string_view name = lname(n);
        if (name == "t")
            out += n.child_value();
        else if (name == "r")
            out += child(n, "t").child_value();
    }
    return out;
}

// run loads the shared strings and styles before any sheet, because cell_value reads strings_,
// formats_ and date1904_ for each cell. It then writes each listed sheet as a heading followed by
// its table.
class XlsxReader {
public:
    explicit XlsxReader(Package& pkg) : pkg_(pkg) {}

    DocumentOutcome run() {
        MainPart found = find_main_part(pkg_, DocumentKind::sheet);
        // A missing or foreign workbook part gives none rather than a failure.
        if (!found.present || found.foreign) return DocumentOutcome::none();
        const std::string& wb_part = found.path;
        pugi::xml_document wb;
        std::string why;
        if (!load_xml(pkg_, wb_part, wb, &why)) return DocumentOutcome::fail(why);
        auto rels = read_relationships(pkg_, wb_part);
        pugi::xml_node root = wb.document_element();
        if (auto pr = child(root, "workbookPr")) {
            // The 1904 system applies when date1904 is "1" or "true" in any letter case.
            std::string v = md::lower_ascii(attr(pr, "date1904"));
            date1904_ = v == "1" || v == "true";
        }
        for (auto& [id, rel] : rels) {
            // A shared-strings part that fails to load fails the whole workbook. A styles part
            // that fails is skipped, and all numbers then show as General.
            if (has_type(rel, "sharedStrings"))
                if (!load_shared_strings(rel.target, &why)) return DocumentOutcome::fail(why);
            if (has_type(rel, "/styles")) load_styles(rel.target);
        }
        md::Blocks blocks;
        for (pugi::xml_node s = child(child(root, "sheets"), "sheet"); s; s = s.next_sibling()) {
            if (lname(s) != "sheet") continue;
            md::Inline title;
            title.text(attr(s, "name"));
            // The heading is written before the sheet's part is looked up, so a sheet with a
            // missing or external relationship still appears as a bare heading.
            blocks.heading(2, title.render());
            auto it = rels.find(rel_attr(s, "id"));
            if (it == rels.end() || it->second.external) continue;
            if (!sheet(it->second.target, blocks, &why)) return DocumentOutcome::fail(why);
        }
        return DocumentOutcome::ok(md::finish_document(blocks.finish()));
    }

private:
    // Each si element's position is the index that shared-string cells hold; other children are
    // skipped so they do not shift those indices.
    bool load_shared_strings(const std::string& part, std::string* why) {
        pugi::xml_document doc;
        if (!load_xml(pkg_, part, doc, why)) return false;
        for (pugi::xml_node si = doc.document_element().first_child(); si; si = si.next_sibling())
            if (lname(si) == "si") strings_.push_back(rich_text(si));
        return true;
    }

    // The xf entries in cellXfs, taken in order, become the formats at the indexes that cells give
    // in their s attribute. A missing numFmtId reads as 0, which analyse leaves General.
    void load_styles(const std::string& part) {
        pugi::xml_document doc;
        if (!load_xml(pkg_, part, doc, nullptr)) return;
        pugi::xml_node root = doc.document_element();
        std::map<int, std::string> codes;
        for (pugi::xml_node n = child(child(root, "numFmts"), "numFmt"); n; n = n.next_sibling())
            codes[std::atoi(attr(n, "numFmtId"))] = attr(n, "formatCode");
        for (pugi::xml_node xf = child(child(root, "cellXfs"), "xf"); xf; xf = xf.next_sibling()) {
            int id = std::atoi(attr(xf, "numFmtId"));
            auto it = codes.find(id);
            formats_.push_back(analyse(id, it == codes.end() ? "" : it->second));
        }
    }

    std::string cell_value(const pugi::xml_node& c) {
        std::string t = attr(c, "t");
        pugi::xml_node v = child(c, "v");
        const char* text = v.child_value();
        if (t == "s") {
            char* end = nullptr;
            long idx = std::strtol(text, &end, 10);
            // A bad or out-of-range index gives empty text, which sheet then drops like any blank
            // cell.
            if (end == text || idx < 0 || static_cast<size_t>(idx) >= strings_.size()) return {};
            return strings_[static_cast<size_t>(idx)];
        }
        if (t == "inlineStr") return rich_text(child(c, "is"));
        // Only "1" or "true" shows TRUE; any other value, empty included, shows FALSE.
        if (t == "b") return std::strcmp(text, "1") == 0 || std::strcmp(text, "true") == 0 ? "TRUE" : "FALSE";
        if (t == "e" || t == "str" || t == "d") return text;
        // A cell with no value shows its formula after "=", or nothing if it has no formula.
        if (!v) {
            pugi::xml_node f = child(c, "f");
            std::string formula = f.child_value();
            return formula.empty() ? "" : "=" + formula;
        }
        char* end = nullptr;
        double num = std::strtod(text, &end);
        // Text that does not parse as a number is kept as it is. Otherwise style 0 is the default,
        // and an index past the loaded styles falls back to General.
        if (end == text) return text;
        const char* s = attr(c, "s");
        size_t style = *s ? static_cast<size_t>(std::strtoul(s, nullptr, 10)) : 0;
        NumberFormat fmt;
        if (style < formats_.size()) fmt = formats_[style];
        return format_number(num, fmt, date1904_);
    }

    // Gathers non-blank cells into a sparse map sorted by row and then column, applies merges, and
    // emits one table. A sheet with no content emits no table.
    bool sheet(const std::string& part, md::Blocks& blocks, std::string* why) {
        pugi::xml_document doc;
        if (!load_xml(pkg_, part, doc, why)) return false;
        std::map<int, std::map<int, std::string>> cells;
        int next_row = 1;
        for (pugi::xml_node row = child(child(doc.document_element(), "sheetData"), "row"); row;
             row = row.next_sibling()) {
            if (lname(row) != "row") continue;
            int r = next_row;
            // A row without an r attribute follows the previous row. The value of r is clamped to
            // 1..1048576, so r="0" is read as row 1.
            if (const char* ra = attr(row, "r"); *ra) r = std::clamp(std::atoi(ra), 1, 1048576);
            next_row = r + 1;
            int next_col = 1;
            for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) {
                if (lname(c) != "c") continue;
                int rr = r, cc = next_col;
                // A cell without a usable reference takes its row's number and the column after
                // the previous cell, because parse_ref leaves rr and cc unchanged when it fails.
                if (const char* ref = attr(c, "r"); *ref) parse_ref(ref, rr, cc);
                next_col = cc + 1;
                std::string value = cell_value(c);
                // Empty or whitespace-only values are not stored, so they neither show nor widen
                // the used range.
                if (!md::trim(value).empty()) cells[rr][cc] = std::move(value);
            }
        }
        // A merged range shows only its top-left cell.
        for (pugi::xml_node m = child(child(doc.document_element(), "mergeCells"), "mergeCell"); m;
             m = m.next_sibling()) {
            std::string ref = attr(m, "ref");
            size_t colon = ref.find(':');
            int r0, c0, r1, c1;
            if (colon == std::string::npos || !parse_ref(ref.substr(0, colon).c_str(), r0, c0) ||
                !parse_ref(ref.substr(colon + 1).c_str(), r1, c1))
                continue;
            // Each stored cell in a merged range except the top-left one is erased: for A1:B2 with
            // text in A1, B1 and A2, only A1 is kept.
            for (auto it = cells.lower_bound(r0); it != cells.end() && it->first <= r1; ++it) {
                auto& row = it->second;
                for (auto jt = row.lower_bound(c0); jt != row.end() && jt->first <= c1;) {
                    if (it->first == r0 && jt->first == c0)
                        ++jt;
                    else
                        jt = row.erase(jt);
                }
            }
        }
        // Rows emptied by merges are dropped, so each remaining row has a first and a last column
        // for the bounds below.
        for (auto it = cells.begin(); it != cells.end();) it = it->second.empty() ? cells.erase(it) : std::next(it);
        if (cells.empty()) return true;
        int min_row = cells.begin()->first, max_row = cells.rbegin()->first;
        int min_col = INT32_MAX, max_col = 0;
        for (auto& [r, row] : cells) {
            min_col = std::min(min_col, row.begin()->first);
            max_col = std::max(max_col, row.rbegin()->first);
        }
        // The used range, unless it is mostly air: then only the rows and
        // columns that hold something.
        std::vector<int> row_ids, col_ids;
        // Cells only at A1 and at column 16384 of row 1048576 span about 1.7e10 cells, which is
        // past 2e6, so only occupied rows and columns are listed. Cells only at B2 and D5 give the
        // full 4-by-3 grid, blanks included.
        double area = double(max_row - min_row + 1) * double(max_col - min_col + 1);
        bool compact = area > 2e6;
        if (compact) {
            std::map<int, bool> used_cols;
            for (auto& [r, row] : cells) {
                row_ids.push_back(r);
                for (auto& [c, v] : row) used_cols[c] = true;
            }
            for (auto& [c, b] : used_cols) col_ids.push_back(c);
        } else {
            for (int r = min_row; r <= max_row; ++r) row_ids.push_back(r);
            for (int c = min_col; c <= max_col; ++c) col_ids.push_back(c);
        }
        std::vector<std::vector<std::string>> rows;
        rows.reserve(row_ids.size());
        for (int r : row_ids) {
            std::vector<std::string> out;
            out.reserve(col_ids.size());
            auto it = cells.find(r);
            for (int c : col_ids) {
                std::string v;
                if (it != cells.end()) {
                    auto jt = it->second.find(c);
                    if (jt != it->second.end()) {
                        md::Inline cell;
                        cell.text(jt->second);
                        v = cell.render(true);
                    }
                }
                out.push_back(std::move(v));
            }
            rows.push_back(std::move(out));
        }
        blocks.table(std::move(rows));
        return true;
    }

    // The package is held by reference and must outlive the reader.
    Package& pkg_;
    bool date1904_ = false;
    std::vector<std::string> strings_;
    std::vector<NumberFormat> formats_;
};

}  // namespace

DocumentOutcome xlsx_to_markdown(std::string_view bytes) {
    // Bytes that do not open as a package give none, the same as a package without a workbook.
    auto pkg = Package::open(bytes, nullptr);
    if (!pkg) return DocumentOutcome::none();
    XlsxReader reader(*pkg);
    return reader.run();
}

}  // namespace convert
