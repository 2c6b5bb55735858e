// The one command-line string a Windows program is started with, built from its arguments so that
// the C runtime's parser in the child (CommandLineToArgvW's rules) hands back exactly those
// arguments. Plain text work, built and tested on every platform.
#ifndef TESTKIT_WINDOWS_COMMAND_LINE_H_
#define TESTKIT_WINDOWS_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace testkit {

// `argv` joined by spaces. An argument that is empty or holds a space, tab, line feed, vertical
// tab or double quote is put in double quotes; inside them a double quote is escaped with a
// backslash, and the backslashes before it (or before the closing quote) are doubled. Other
// backslashes stay as they are, so "C:\dir\x" needs no escaping. argv[0] follows the same rules;
// a program path holds no double quote on Windows.
std::string windows_command_line(const std::vector<std::string>& argv);

}  // namespace testkit

#endif  // TESTKIT_WINDOWS_COMMAND_LINE_H_
