// SPDX-License-Identifier: GPL-3.0-or-later
#include "ComicInfo.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "Image.h"
#include "PageNames.h"
#include "log/Log.h"
#include "support/DurableFile.h"

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The start of the next element named `name` at or after `from`, or npos.
std::size_t findElement(const std::string& xml, const std::string& name, std::size_t from, std::size_t end)
{
    const std::string open = "<" + name;
    for (std::size_t at = xml.find(open, from); at != std::string::npos && at < end; at = xml.find(open, at + 1)) {
        const std::size_t next = at + open.size();
        if (next < xml.size() && (isSpace(xml[next]) || xml[next] == '/' || xml[next] == '>'))
            return at;
    }
    return std::string::npos;
}

// The position just past the '>' that closes the tag starting at `at`; quoted values may hold '>'.
std::size_t tagEnd(const std::string& xml, std::size_t at)
{
    char quote = 0;
    for (std::size_t i = at; i < xml.size(); ++i) {
        if (quote != 0) {
            if (xml[i] == quote)
                quote = 0;
        } else if (xml[i] == '"' || xml[i] == '\'') {
            quote = xml[i];
        } else if (xml[i] == '>') {
            return i + 1;
        }
    }
    return std::string::npos;
}

struct Attribute {
    std::size_t valueStart = 0;
    std::size_t valueEnd = 0;
};

// The attribute `name` of the tag text `tag`, located by its value.
std::optional<Attribute> findAttribute(const std::string& tag, const std::string& name)
{
    char quote = 0;
    for (std::size_t i = 1; i < tag.size(); ++i) {
        if (quote != 0) {
            if (tag[i] == quote)
                quote = 0;
            continue;
        }
        if (tag[i] == '"' || tag[i] == '\'') {
            quote = tag[i];
            continue;
        }
        if (!isSpace(tag[i - 1]) || tag.compare(i, name.size(), name) != 0)
            continue;
        std::size_t j = i + name.size();
        while (j < tag.size() && isSpace(tag[j]))
            ++j;
        if (j >= tag.size() || tag[j] != '=')
            continue;
        ++j;
        while (j < tag.size() && isSpace(tag[j]))
            ++j;
        if (j >= tag.size() || (tag[j] != '"' && tag[j] != '\''))
            continue;
        const std::size_t close = tag.find(tag[j], j + 1);
        if (close == std::string::npos)
            return std::nullopt;
        return Attribute{j + 1, close};
    }
    return std::nullopt;
}

std::optional<int> parseIndex(const std::string& text)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoi(text);
}

std::string updatedTag(std::string tag, const PageFacts& page)
{
    const std::pair<const char*, long long> values[] = {
        {"ImageWidth", page.width}, {"ImageHeight", page.height}, {"ImageSize", page.bytes}};
    for (const auto& [name, value] : values) {
        if (value < 0)
            continue;
        const std::string text = std::to_string(value);
        if (const auto attribute = findAttribute(tag, name))
            tag.replace(attribute->valueStart, attribute->valueEnd - attribute->valueStart, text);
    }
    return tag;
}

}  // namespace

std::string updatedComicInfo(const std::string& xml, const std::function<bool(int index, PageFacts& page)>& page)
{
    const std::size_t pages = findElement(xml, "Pages", 0, xml.size());
    if (pages == std::string::npos)
        return xml;
    const std::size_t listStart = tagEnd(xml, pages);
    const std::size_t listEnd = xml.find("</Pages>", listStart == std::string::npos ? xml.size() : listStart);
    if (listStart == std::string::npos || listEnd == std::string::npos || xml[listStart - 2] == '/')
        return xml;

    std::string result = xml.substr(0, listStart);
    std::size_t copied = listStart;
    for (std::size_t at = findElement(xml, "Page", listStart, listEnd); at != std::string::npos;
         at = findElement(xml, "Page", at + 1, listEnd)) {
        const std::size_t end = tagEnd(xml, at);
        if (end == std::string::npos || end > listEnd)
            break;
        const std::string tag = xml.substr(at, end - at);
        const auto image = findAttribute(tag, "Image");
        const auto index = image ? parseIndex(tag.substr(image->valueStart, image->valueEnd - image->valueStart))
                                 : std::nullopt;
        PageFacts facts;
        if (!index || !page(*index, facts))
            continue;
        result += xml.substr(copied, at - copied);
        result += updatedTag(tag, facts);
        copied = end;
    }
    result += xml.substr(copied);
    return result;
}

void updateComicInfoPages(const JobPaths& paths, const std::string& dir)
{
    namespace fs = std::filesystem;
    std::error_code error;
    std::vector<std::string> infos;
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::none, error), end; !error && it != end;
         it.increment(error))
        if (it->symlink_status(error).type() == fs::file_type::regular &&
            ::strcasecmp(it->path().filename().c_str(), "ComicInfo.xml") == 0)
            infos.push_back(it->path().string());
    if (infos.empty())
        return;

    const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    std::optional<std::vector<std::string>> pictures;
    std::map<int, PageFacts> measured;
    const auto page = [&](int index, PageFacts& facts) {
        if (!pictures)
            pictures = picturesInReadingOrder(base);
        if (index < 0 || static_cast<std::size_t>(index) >= pictures->size())
            return false;
        auto known = measured.find(index);
        if (known == measured.end()) {
            PageFacts fresh;
            const std::string path = base + (*pictures)[static_cast<std::size_t>(index)];
            if (GetImageDimensions(paths, path, fresh.width, fresh.height) != 0)
                fresh.width = fresh.height = -1;
            struct stat status {};
            if (::stat(path.c_str(), &status) == 0)
                fresh.bytes = status.st_size;
            known = measured.emplace(index, fresh).first;
        }
        facts = known->second;
        return true;
    };

    for (const std::string& path : infos) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        const std::string xml = content.str();
        const std::string updated = updatedComicInfo(xml, page);
        if (updated != xml && replaceFileDurably(path, updated) != 0)
            CSingleton<CLog>::Instance()->Print("Could not update %s", path.c_str());
    }
}
