// Walking the perch directories that exist under a home after a run.
#ifndef TESTS_SUPPORT_PERCH_SWEEP_H_
#define TESTS_SUPPORT_PERCH_SWEEP_H_

#include <filesystem>
#include <string>
#include <vector>

namespace support {

// The directories under <home>/tovinery, in the order the file system lists them. Nothing when the
// directory cannot be listed; entries that cannot be read or do not lead to a directory are
// skipped.
std::vector<std::filesystem::path> swept_perch_dirs(const std::filesystem::path& home);

// The last component of a perch directory as text (U+FFFD for what is not UTF-8).
std::string perch_name_of(const std::filesystem::path& perch_dir);

}  // namespace support

#endif  // TESTS_SUPPORT_PERCH_SWEEP_H_
