/*
 * Runs AdminToken::loadOrCreate on real files in temporary folders and checks its file rules. A
 * new token is 64 lowercase hex characters written with a trailing newline and mode 0600; a valid
 * file is reused, unusable content replaced and loose permissions tightened. A folder that cannot
 * hold the file, or a token file of another user, makes it throw TokenError. The last test covers
 * acceptsAuthorization, which compares a whole Bearer header against the token.
 */
#include "manager/security/admin_token.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using manager_test::readFile;

using manager::security::AdminToken;

// stat's result is not checked; a failed call leaves the zeroed struct and yields 0, and the mask
// keeps only the permission bits.
unsigned modeOf(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

TEST(AdminTokenTest, CreatesAnOwnerOnlyRandomTokenAndReusesIt) {
  const manager_test::TempDir dir;
  const AdminToken first = AdminToken::loadOrCreate(dir.path());
  const std::string path = AdminToken::filePath(dir.path());
  EXPECT_EQ(first.secret().size(), 64u);
  EXPECT_EQ(first.secret().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(readFile(path), first.secret() + "\n");
  EXPECT_EQ(modeOf(path), 0600u);

  EXPECT_EQ(AdminToken::loadOrCreate(dir.path()).secret(), first.secret());

  // A second folder gets a different value, so the token is generated rather than fixed.
  const manager_test::TempDir other;
  EXPECT_NE(AdminToken::loadOrCreate(other.path()).secret(), first.secret());
}

TEST(AdminTokenTest, ReplacesAnUnusableFileAndTightensALooseOne) {
  const manager_test::TempDir dir;
  const std::string path = AdminToken::filePath(dir.path());
  // Empty, blank, non-hex and too-short contents are each replaced by a fresh 64-character token
  // written with mode 0600.
  for (const char* content : {"", "   \n", "not-a-token", "abc123"}) {
    std::ofstream(path) << content;
    const AdminToken token = AdminToken::loadOrCreate(dir.path());
    EXPECT_EQ(token.secret().size(), 64u) << '"' << content << '"';
    EXPECT_EQ(readFile(path), token.secret() + "\n");
    EXPECT_EQ(modeOf(path), 0600u);
  }
  const std::string kept = AdminToken::loadOrCreate(dir.path()).secret();
  // Loosening the mode to 0644 keeps the token, but the next load sets 0600 again.
  chmod(path.c_str(), 0644);
  EXPECT_EQ(AdminToken::loadOrCreate(dir.path()).secret(), kept);
  EXPECT_EQ(modeOf(path), 0600u);
  // Surrounding white space, as an editor might leave it, is not part of the token.
  std::ofstream(path) << "  " << kept << "\n\n";
  EXPECT_EQ(AdminToken::loadOrCreate(dir.path()).secret(), kept);
}

TEST(AdminTokenTest, FailsClearlyWhenNoFileCanBeWrittenThere) {
  const manager_test::TempDir dir;
  // A "folder" that is a plain file: no token file can be created inside it,
  // whoever runs the test.
  const std::string notAFolder = dir.path() + "/plain";
  std::ofstream(notAFolder) << "x";
  EXPECT_THROW((void)AdminToken::loadOrCreate(notAFolder), manager::security::TokenError);
  // A missing folder is not created; it fails the same way.
  EXPECT_THROW((void)AdminToken::loadOrCreate(dir.path() + "/missing"),
               manager::security::TokenError);
}

// A token file that is, or links to, another user's file would give that user
// the token (or let them choose it): refused, never read or replaced.
TEST(AdminTokenTest, RefusesATokenFileOfAnotherUser) {
  const manager_test::TempDir dir;
  const std::string foreign = dir.path() + "/theirs";
  std::ofstream(foreign) << std::string(64, 'a') << "\n";
  // Giving the file to another uid needs privileges, so the test skips when chown fails.
  if (::chown(foreign.c_str(), 65534, 65534) != 0) {
    GTEST_SKIP() << "giving a file to another user needs privileges this run does not have";
  }
  const std::string data = dir.path() + "/data";
  std::filesystem::create_directories(data);
  // The token path is a symlink to the other user's file; loading must throw and leave that file's
  // content as it was.
  std::filesystem::create_symlink(foreign, AdminToken::filePath(data));
  EXPECT_THROW((void)AdminToken::loadOrCreate(data), manager::security::TokenError);
  EXPECT_EQ(readFile(foreign), std::string(64, 'a') + "\n");

  std::filesystem::remove(AdminToken::filePath(data));
  // A regular copy owned by another user is refused too, not just a link.
  std::filesystem::copy_file(foreign, AdminToken::filePath(data));
  ASSERT_EQ(::chown(AdminToken::filePath(data).c_str(), 65534, 65534), 0);
  EXPECT_THROW((void)AdminToken::loadOrCreate(data), manager::security::TokenError);
}

TEST(AdminTokenTest, AcceptsOnlyTheExactBearerToken) {
  const manager_test::TempDir dir;
  const AdminToken token = AdminToken::loadOrCreate(dir.path());
  const std::string& t = token.secret();
  std::string lastWrong = t;
  // Setting the character to 0, or to 1 when it already is 0, makes sure it differs from the
  // token.
  lastWrong.back() = lastWrong.back() == '0' ? '1' : '0';
  std::string firstWrong = t;
  firstWrong.front() = firstWrong.front() == '0' ? '1' : '0';
  // Only the scheme's case may vary; a second space, a shortened token, another scheme or no
  // scheme is refused.
  const std::vector<std::pair<std::string, bool>> cases{
      {"Bearer " + t, true},
      {"BEARER " + t, true},
      {"Bearer " + lastWrong, false},
      {"Bearer " + firstWrong, false},
      {"Bearer " + t.substr(1), false},
      {"Bearer  " + t, false},
      {"Basic " + t, false},
      {t, false},
      {"", false},
  };
  for (const auto& [header, accepted] : cases) {
    EXPECT_EQ(token.acceptsAuthorization(header), accepted) << header;
  }
}

} // namespace
