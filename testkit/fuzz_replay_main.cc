// The main of the fuzz targets outside fuzzing builds, which link every target into this one
// program: feeds every file of the corpus directories (or single files) named on the command line
// once to the target named first, so that every input the corpus keeps (seeds and past findings
// alike) runs in each ordinary test run, with whatever sanitizers the build has. Fails when an
// input fails, when a directory holds no input at all, or when no target has the name.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "testkit/fuzz_target.h"

namespace {

std::vector<std::filesystem::path> inputs_in(const std::filesystem::path& path) {
  if (!std::filesystem::is_directory(path)) {
    return {path};
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    if (entry.is_regular_file()) {
      files.push_back(entry.path());
    }
  }
  // A fixed order, so that a failure reads the same in every run.
  std::sort(files.begin(), files.end());
  return files;
}

std::string contents_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot open " + path.string());
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s TARGET CORPUS_DIR_OR_FILE...\n", argv[0]);
    return 2;
  }
  const testkit::fuzz::Target* target = testkit::fuzz::target_named(argv[1]);
  if (target == nullptr) {
    return 2;
  }
  try {
    for (int i = 2; i < argc; ++i) {
      const std::vector<std::filesystem::path> files = inputs_in(argv[i]);
      if (files.empty()) {
        std::fprintf(stderr, "%s: no inputs in %s\n", argv[0], argv[i]);
        return 1;
      }
      for (const std::filesystem::path& file : files) {
        // Named before it runs: a failed property aborts the process.
        const std::u8string name = file.u8string();
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): UTF-8 bytes as chars
        std::fprintf(stderr, "replaying %s\n", reinterpret_cast<const char*>(name.c_str()));
        const std::string bytes = contents_of(file);
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): chars passed as bytes
        target->entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      }
      std::printf("%s: %zu inputs replayed\n", argv[i], files.size());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
