#include "cycle/BatchCommand.h"

#include "global/Global_File.h"
#include "platform/DurableFile.h"

#include <cstdlib>
#include <optional>

namespace morvane {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Characters that end a word for the shell when they stand outside quotes.
bool EndsWord(char c) { return IsBlank(c) || c == ';' || c == '&' || c == '|' || c == '<' || c == '>' || c == '(' || c == ')' || c == '\n'; }

struct FirstWord {
    std::string word;      // with its quotes taken off
    std::size_t end{0};    // where the rest of the command line starts
};

// The first word as the shell reads it, quotes and backslashes taken off. Nothing
// when the shell would work it out itself (an expansion, a quote left open): the
// command line then runs as written, its command the shell's to find.
std::optional<FirstWord> ReadFirstWord(std::string_view text)
{
    FirstWord first;
    std::size_t i = 0;
    while (i < text.size() && !EndsWord(text[i])) {
        const char c = text[i];
        if (c == '$' || c == '`' || c == '*' || c == '?' || c == '[' || c == '~' || c == '{')
            return std::nullopt;
        if (c == '\\') {
            if (i + 1 >= text.size())
                return std::nullopt;
            first.word += text[i + 1];
            i += 2;
        } else if (c == '\'') {
            const std::size_t closing = text.find('\'', i + 1);
            if (closing == std::string_view::npos)
                return std::nullopt;
            first.word.append(text.substr(i + 1, closing - i - 1));
            i = closing + 1;
        } else if (c == '"') {
            ++i;
            for (;;) {
                if (i >= text.size())
                    return std::nullopt;
                const char d = text[i];
                if (d == '"')
                    break;
                if (d == '$' || d == '`')
                    return std::nullopt;
                if (d == '\\' && i + 1 < text.size() &&
                    (text[i + 1] == '"' || text[i + 1] == '\\' || text[i + 1] == '$' || text[i + 1] == '`')) {
                    first.word += text[i + 1];
                    i += 2;
                    continue;
                }
                first.word += d;
                ++i;
            }
            ++i;
        } else {
            first.word += c;
            ++i;
        }
    }
    if (first.word.empty())
        return std::nullopt;
    first.end = i;
    return first;
}

std::string InFolder(std::string_view folder, std::string_view name)
{
    std::string path(folder);
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + std::string(name);
}

// The first file named name in the folders of path, as the shell searches them.
std::optional<std::string> LookUpOnPath(const std::string& name, std::string_view path,
                                        const std::function<bool(const std::string&)>& isFile)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = path.find(':', start);
        const std::string_view folder = path.substr(start, colon == std::string_view::npos ? path.npos : colon - start);
        // An empty entry is the current folder: not looked in, as the program's own
        // rule says it is never searched.
        if (!folder.empty() && folder.front() == '/' && isFile(InFolder(folder, name)))
            return InFolder(folder, name);
        if (colon == std::string_view::npos)
            return std::nullopt;
        start = colon + 1;
    }
}

} // namespace

BatchCommand ResolveBatchCommand(std::string_view text, std::string_view programFolder, std::string_view path,
                                 const std::function<bool(const std::string&)>& isFile)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    const std::string_view line = text.substr(begin, end - begin);
    const auto placed = [&](std::string_view name) {
        while (name.starts_with("./"))
            name.remove_prefix(2);
        return name.starts_with('/') ? std::string(name) : InFolder(programFolder, name);
    };

    // A file named by the whole text, blanks and all.
    if (const std::string whole = placed(line); !line.empty() && isFile(whole))
        return {whole, true, QuoteShellArgument(whole)};

    const std::optional<FirstWord> first = ReadFirstWord(line);
    if (!first)
        return {std::string(), true, std::string(line)};
    const std::string arguments(line.substr(first->end));
    std::string file = placed(first->word);
    bool exists = isFile(file);
    if (!exists && first->word.find('/') == std::string::npos) {
        if (const std::optional<std::string> found = LookUpOnPath(first->word, path, isFile)) {
            file = *found;
            exists = true;
        }
    }
    return {file, exists, QuoteShellArgument(file) + arguments};
}

BatchCommand ResolveBatchCommand(std::string_view text, std::string_view programFolder)
{
    const char* path = std::getenv("PATH");
    return ResolveBatchCommand(text, programFolder, path == nullptr ? "/usr/bin:/bin" : path,
                               [](const std::string& file) { return platform::IsRegularFile(file); });
}

} // namespace morvane
