// Project1 finds the servo library beside itself (or in ../lib once installed) through a
// RUNPATH, which LD_LIBRARY_PATH overrides, and never in the working folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

std::string dynamic_section(const char *program) {
  const std::string command = std::string("readelf -d '") + program + "'";
  std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  char buffer[512];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get()) != nullptr) output += buffer;
  return output;
}

TEST(Project1RunPath, IsARunPathOfItsOwnFolderAndTheInstallLibraryFolder) {
  const std::string section = dynamic_section(PROJECT1_PATH);
  ASSERT_NE(section.find("(NEEDED)"), std::string::npos) << "readelf failed:\n" << section;
  EXPECT_EQ(section.find("(RPATH)"), std::string::npos) << section;
  const std::string run_path =
      std::string("Library runpath: [$ORIGIN:$ORIGIN/../") + INSTALL_LIBDIR + "]";
  EXPECT_NE(section.find(run_path), std::string::npos) << section;
}

}  // namespace
