// Environment variables, search lists and finding a file along them.
#pragma once

#include <string>
#include <string_view>

namespace qor::support {

// The variable's value; empty when it is not set.
std::string GetEnvVar(const std::string& name);
// Takes the item before the first ";" out of `list` (with that ";"); without ";" the whole list.
void CutListItem(std::string& list, std::string& item);
// The first of: the name made absolute against the current folder, the name in the running program's
// folder, the name in each folder of PATH (":"-separated). Backslashes in the name are read as "/".
// False, and `fullName` untouched, when none exists.
bool FindFile(const std::string& fileName, std::string& fullName);
// The registered in-process server file of a class identifier (braced text): true when the class has
// one and that file exists; `fileName` gets the registered name whenever there is one.
bool GetInprocServerPath(const std::string& classId, std::string& fileName);
// The registered in-process server file of a class when that file exists, else empty: the file a
// control's about box describes (empty: the module the about frame lives in).
std::string RegisteredLibrary(const std::string& classId);
// The folder of the running executable, without a trailing "/".
std::string ProgramFolder();

}  // namespace qor::support
