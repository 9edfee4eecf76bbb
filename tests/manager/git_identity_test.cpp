/*
 * Checks that GitIdentity::emailIn takes the email from a plain [user] section of git config text,
 * matching section and key in any case and dropping quotes, with the last such section winning,
 * and gives nothing for commented lines, other sections, named subsections, empty values, control
 * characters or empty text.
 */
#include "manager/collectors/git_identity.h"

#include <gtest/gtest.h>

namespace {

using manager::collectors::GitIdentity;

TEST(GitIdentityTest, ReadsTheUserSectionsEmail) {
  const struct {
    const char* config;
    std::optional<std::string> email;
  } cases[] = {
      {"[user]\n\tname = Ada\n\temail = ada@example.com\n", "ada@example.com"},
      {"[User]\nEmail=\"ada@example.com\"\n", "ada@example.com"},
      {"# [user]\n; email = no@example.com\n", std::nullopt},
      {"[core]\n\temail = core@example.com\n", std::nullopt},
      {"[user \"work\"]\n\temail = work@example.com\n", std::nullopt},
      {"[user]\n\temail = a@example.com\n[user]\n\temail = b@example.com\n", "b@example.com"},
      {"[user]\n\temail = \n", std::nullopt},
      {"[user]\n\temail = a\x01@example.com\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GitIdentity::emailIn(c.config), c.email) << c.config;
  }
}

} // namespace
