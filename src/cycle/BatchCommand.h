#pragma once
// What a batch text of the job settings runs. The text is a command line as the
// shell reads it: its first word is the command, the rest its arguments. A bare
// name that is a file of the program's folder is that file (the shell never looks
// in the current folder); another bare name is looked up on PATH, as the shell
// would; a name with a folder is taken from the program's folder, where the batch
// runs. A text that is as a whole the name of an existing file is that file, blanks
// and all, as earlier versions ran it. Pure: the file system is asked through the
// predicate only.

#include <functional>
#include <string>
#include <string_view>

namespace morvane {

struct BatchCommand {
    // The command's file: where it is, or where the run would look for it. Empty
    // when only the shell can tell (an expansion in the first word): the command
    // line then runs as written, and a root run refuses it, unable to check it.
    std::string file;
    bool exists{false};
    // What the shell runs: the file as one word, then the arguments as written.
    std::string commandLine;
};

// isFile: a regular file is at that path (links followed). path: the PATH text.
BatchCommand ResolveBatchCommand(std::string_view text, std::string_view programFolder, std::string_view path,
                                 const std::function<bool(const std::string&)>& isFile);

// The same on this machine's files and PATH.
BatchCommand ResolveBatchCommand(std::string_view text, std::string_view programFolder);

} // namespace morvane
