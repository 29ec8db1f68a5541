// The search of PATH for the programs started by yqtbc and the dialog (POSIX).
#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_folder.h"
#include "system/posix/program_search.h"

namespace {

// The folders: here/abs and here/second with an executable "prog" each,
// here/plain with a "prog" that is not executable, here/dir with a folder
// "prog", here itself (the working folder) and here/rel with one too.
TEST(ProgramSearch, OnlyAbsoluteFoldersOfPathAreSearched) {
  t_temp_folder folder("yqtb-search");
  const std::string here = folder.path();
  for (const char* dir : {"abs", "second", "plain", "dir", "rel"}) std::filesystem::create_directory(here + "/" + dir);
  for (const char* name : {"abs/prog", "second/prog", "plain/prog", "rel/prog", "prog"}) {
    folder.write(name, "#!/bin/sh\n");
    chmod((here + "/" + name).c_str(), std::string(name) == "plain/prog" ? 0644 : 0755);
  }
  std::filesystem::create_directory(here + "/dir/prog");
  struct {
    std::string path;  // PATH
    std::string found;  // empty: none
  } const cases[] = {
      {here + "/abs", here + "/abs/prog"},
      {here + "/plain:" + here + "/dir:" + here + "/second", here + "/second/prog"},
      {"", ""},
      {":", ""},               // empty entries are the working folder: never
      {".", ""},
      {"rel", ""},
      {":rel:.:" + here + "/second", here + "/second/prog"},
      {here + "/none", ""},
  };
  char* kept_path = std::getenv("PATH");
  const std::string old_path = kept_path ? kept_path : "";
  char* kept_folder = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(here.c_str()), 0);
  for (const auto& c : cases) {
    setenv("PATH", c.path.c_str(), 1);
    n_character::t_string found;
    bool any = n_system::n_posix::found_on_path(found, "prog");
    EXPECT_EQ(any ? std::string(found.text()) : std::string(), c.found) << c.path;
  }
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(chdir(kept_folder), 0);
  std::free(kept_folder);
}

}  // namespace
#endif
