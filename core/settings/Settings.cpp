// SPDX-License-Identifier: GPL-3.0-or-later
#include "Settings.h"

// Narrow text only: the record keeps the bytes the file holds.
#define SI_NO_CONVERSION
#include <SimpleIni.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "settings/SettingsKeys.h"
#include "support/DurableFile.h"
#include "support/UniqueFd.h"

namespace {

enum class FileRead { Loaded, Missing, Failed };

struct FileContent {
    std::string data;
    mode_t mode = 0;
};

// A path that names nothing is the normal first start; anything else that cannot be read
// as a regular file (a directory, no permission, an I/O error) is a failure.
FileRead readWholeFile(const std::string& path, FileContent& content)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return (errno == ENOENT || errno == ENOTDIR) ? FileRead::Missing : FileRead::Failed;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return FileRead::Failed;
    content.mode = st.st_mode & 07777;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FileRead::Failed;
        if (n == 0)
            break;
        content.data.append(buffer, static_cast<size_t>(n));
    }
    return FileRead::Loaded;
}

bool isCommentOrBlank(std::string_view line)
{
    const auto first = line.find_first_not_of(" \t\r\n");
    return first == std::string_view::npos || line[first] == ';' || line[first] == '#';
}

// The parser's own writer puts two blank lines before every section; this one keeps one,
// as a file edited by hand usually has. Blank lines inside a comment are written apart from
// their newline, so they are never taken for a section break.
class CompactWriter : public CSimpleIniA::OutputWriter {
public:
    explicit CompactWriter(std::string& out) : out_(out) {}
    void Write(const char* text) override
    {
        const bool bareNewline = std::strcmp(text, "\n") == 0;
        if (bareNewline && newlines_ == 2)
            return;
        newlines_ = bareNewline ? newlines_ + 1 : 0;
        out_ += text;
    }

private:
    std::string& out_;
    int newlines_ = 0;
};

// The INI file in memory. The parser keeps a comment only when a section or key follows it,
// so the comment lines after the last entry are kept aside and written back after it.
struct IniDocument {
    CSimpleIniA ini{false, true, false};
    std::string trailingComments;
    bool onlyComments = false;

    IniDocument() { ini.SetSpaces(false); }

    bool load(const std::string& text)
    {
        // A NUL byte never occurs in INI text: such a file is something else, and its content
        // is neither taken for settings nor replaced.
        if (text.find('\0') != std::string::npos)
            return false;
        size_t bodyEnd = 0;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            end = end == std::string::npos ? text.size() : end + 1;
            if (!isCommentOrBlank(std::string_view(text).substr(pos, end - pos)))
                bodyEnd = end;
            pos = end;
        }
        const auto firstComment = text.find_first_not_of(" \t\r\n", bodyEnd);
        if (firstComment != std::string::npos) {
            const auto newline = text.rfind('\n', firstComment);
            trailingComments = text.substr(newline == std::string::npos ? 0 : newline + 1);
            if (trailingComments.back() != '\n')
                trailingComments += '\n';
        }
        onlyComments = bodyEnd == 0 && !trailingComments.empty();
        return ini.LoadData(text.data(), bodyEnd) >= 0;
    }

    bool save(std::string& text) const
    {
        std::string body;
        CompactWriter writer(body);
        if (ini.Save(writer, ini.IsUnicode()) < 0)
            return false;
        if (onlyComments) {
            text = trailingComments + (body.empty() ? "" : "\n") + body;
        } else {
            text = body + (body.empty() || trailingComments.empty() ? "" : "\n") + trailingComments;
        }
        return true;
    }
};

std::string unquote(std::string value)
{
    if (value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\'')) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

// An integer is an optional sign followed by decimal digits and nothing else, within 32 bits.
std::optional<int> parseInteger(std::string_view text)
{
    const bool plus = !text.empty() && text.front() == '+';
    if (plus)
        text.remove_prefix(1);
    const std::string_view digits = !plus && !text.empty() && text.front() == '-' ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The number the file holds for each priority: the priority classes of the platform the
// settings file was first written on.
constexpr std::pair<Priority, int> priorityNumbers[] = {
    {Priority::Idle, 64}, {Priority::BelowNormal, 16384}, {Priority::Normal, 32}, {Priority::AboveNormal, 32768}};

int priorityNumber(Priority priority)
{
    for (const auto& [known, number] : priorityNumbers)
        if (known == priority)
            return number;
    return 16384;
}

// Reads values the way the profile functions hand them out: trimmed (by the parser), one
// pair of surrounding quotes removed, a missing key giving the default.
class IniReader {
public:
    explicit IniReader(const CSimpleIniA& ini) : ini_(ini) {}

    std::string read(const char* section, const char* key, const std::string& def) const
    {
        const char* raw = ini_.GetValue(section, key, nullptr);
        return raw ? unquote(raw) : def;
    }
    std::optional<std::string> read(const char* section, const char* key) const
    {
        const char* raw = ini_.GetValue(section, key, nullptr);
        if (!raw)
            return std::nullopt;
        return unquote(raw);
    }
    int read(const char* section, const char* key, int def) const
    {
        const char* raw = ini_.GetValue(section, key, nullptr);
        if (!raw)
            return def;
        return parseInteger(unquote(raw)).value_or(def);
    }
    bool read(const char* section, const char* key, bool def) const { return read(section, key, def ? 1 : 0) != 0; }
    // A number that names no priority gives the default.
    Priority read(const char* section, const char* key, Priority def) const
    {
        const int number = read(section, key, priorityNumber(def));
        for (const auto& [priority, known] : priorityNumbers)
            if (known == number)
                return priority;
        return def;
    }

private:
    const CSimpleIniA& ini_;
};

// A value whose outer spaces or outer quotes would be lost on reading is written quoted, so
// that it reads back as it was. A value is one line: a line break would start a new entry.
std::string encodeText(std::string value)
{
    for (char& c : value) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    const bool outerSpace = !value.empty() &&
        (value.front() == ' ' || value.front() == '\t' || value.back() == ' ' || value.back() == '\t');
    if (outerSpace || unquote(value).size() != value.size())
        return '"' + value + '"';
    return value;
}

class IniWriter {
public:
    explicit IniWriter(CSimpleIniA& ini) : ini_(ini) {}

    void write(const char* section, const char* key, const std::string& value)
    {
        // Replacing every entry of the key keeps the first one's place and comment.
        if (ini_.SetValue(section, key, encodeText(value).c_str(), nullptr, true) < 0)
            ok_ = false;
    }
    void write(const char* section, const char* key, int value) { write(section, key, std::to_string(value)); }
    void write(const char* section, const char* key, Priority value) { write(section, key, priorityNumber(value)); }
    void write(const char* section, const char* key, bool value)
    {
        write(section, key, std::string(value ? "1" : "0"));
    }
    bool ok() const { return ok_; }

private:
    CSimpleIniA& ini_;
    bool ok_ = true;
};

// Every key of the table read into its field: a missing key gives the default (or keeps the
// field), then the key's correction applies.
void readKeys(const IniReader& in, Settings& s, ScreenSize screen)
{
    for (const SettingsKey& key : settingsKeys()) {
        std::visit(
            [&](const auto& k) {
                auto& value = k.field(s);
                value = in.read(key.section.c_str(), key.name.c_str(), k.missingKeepsField ? value : k.defaultValue);
                if (k.correct)
                    value = k.correct(value, s, screen);
            },
            key.value);
    }
}

// The Ghostscript defaults of earlier versions. A file that still holds them (or leaves them
// out) moves to the present pair; a text the user chose is kept, and a missing half of a pair
// the user changed is the former default it was chosen against.
void migrateGhostscriptDefaults(const IniReader& in, Settings& s)
{
    constexpr const char* formerGsParams = "-sDEVICE=png16m -r300x300";
    constexpr const char* formerGsFilePattern = "%03d.png";
    const std::optional<std::string> params = in.read("PdfImport", "GsParams");
    const std::optional<std::string> pattern = in.read("PdfImport", "GsFilePattern");
    const bool formerParams = !params || *params == formerGsParams;
    const bool formerPattern = !pattern || *pattern == formerGsFilePattern;
    if (formerParams && formerPattern) {
        s.pdfImport.gsParams = settingsDefaults().pdfImport.gsParams;
        s.pdfImport.gsFilePattern = settingsDefaults().pdfImport.gsFilePattern;
    } else {
        s.pdfImport.gsParams = params.value_or(formerGsParams);
        s.pdfImport.gsFilePattern = pattern.value_or(formerGsFilePattern);
    }
}

void writeKeys(IniWriter& out, Settings& s)
{
    for (const SettingsKey& key : settingsKeys()) {
        std::visit(
            [&](const auto& k) {
                auto& value = k.field(s);
                if (k.correct && k.correctOnWrite)
                    value = k.correct(value, s, ScreenSize{});
                out.write(key.section.c_str(), key.name.c_str(), value);
            },
            key.value);
    }
}

}  // namespace

std::string DirectoryTypeName(int value)
{
    switch (value) {
    case DirectoryTypeDefault: return "default (relative subdirectory)";
    case DirectoryTypeCustom: return "custom";
    default: return "???";
    }
}

std::string resolvedDirectory(int type, const std::string& custom, const std::string& defaultDir)
{
    switch (type) {
    case DirectoryTypeDefault: return defaultDir;
    case DirectoryTypeCustom:
        if (custom.empty())
            return {};
        return custom.back() == '/' ? custom : custom + '/';
    default: return {};
    }
}

bool Settings::Read(const std::string& path, ScreenSize screen)
{
    // A file that exists but cannot be read still leaves every field at its default; only
    // the result tells the caller that the file's content was not seen.
    FileContent content;
    bool ok = true;
    IniDocument doc;
    switch (readWholeFile(path, content)) {
    case FileRead::Loaded: ok = doc.load(content.data); break;
    case FileRead::Missing: break;
    case FileRead::Failed: ok = false; break;
    }
    IniDocument empty;
    const IniReader in(ok ? doc.ini : empty.ini);
    readKeys(in, *this, screen);
    migrateGhostscriptDefaults(in, *this);
    return ok;
}

bool Settings::Write(const std::string& path)
{
    // The file is read again first so that whatever else it holds stays. A file that exists
    // but cannot be read is never replaced: that would lose its content.
    FileContent content;
    IniDocument doc;
    std::optional<mode_t> mode;
    switch (readWholeFile(path, content)) {
    case FileRead::Loaded:
        if (!doc.load(content.data))
            return false;
        mode = content.mode;
        break;
    case FileRead::Missing: break;
    case FileRead::Failed: return false;
    }

    IniWriter out(doc.ini);
    writeKeys(out, *this);

    std::string text;
    return out.ok() && doc.save(text) && replaceFileDurably(path, text, mode) == 0;
}

int defaultResizePct(const std::array<Settings::DefaultResizeEntry, 10>& table, int width)
{
    if (width <= 0)
        return 100;
    for (const Settings::DefaultResizeEntry& entry : table)
        if (entry.width == width)
            return entry.pct;
    return 100;
}

std::vector<int> numberList(const std::string& text)
{
    std::vector<int> numbers;
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string_view entry = rest.substr(0, comma);
        while (!entry.empty() && entry.front() == ' ')
            entry.remove_prefix(1);
        while (!entry.empty() && entry.back() == ' ')
            entry.remove_suffix(1);
        const std::optional<int> number = parseInteger(entry);
        if (!number)
            return {};
        numbers.push_back(*number);
        // A list ending in a comma has an empty last entry, which is no number.
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
        if (rest.empty())
            return {};
    }
    return numbers;
}
