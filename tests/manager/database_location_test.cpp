#include "manager/store/database.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Every form in which a connection string can carry a secret: shown or
// logged, none of them keeps it; what locates the store stays.
TEST(DatabaseLocationTest, ShownWithoutAnySecretItHolds) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/home/ada/.local/share/QuillmarkLite/data/quillmark-lite.db",
       "/home/ada/.local/share/QuillmarkLite/data/quillmark-lite.db"},
      {"postgres://db.example/ql", "postgres://db.example/ql"},
      {"postgresql://team@db.example:5433/ql", "postgresql://team@db.example:5433/ql"},
      {"postgresql://team:s3cret@db.example:5433/ql", "postgresql://team@db.example:5433/ql"},
      {"postgresql://team:s3cret@db.example/ql?sslmode=verify-full",
       "postgresql://team@db.example/ql?sslmode=verify-full"},
      {"postgresql://team@db.example/ql?password=s3cret", "postgresql://team@db.example/ql"},
      {"postgresql://db.example/ql?user=team&password=s3cret&sslmode=require",
       "postgresql://db.example/ql?user=team&sslmode=require"},
      {"postgresql://db.example/ql?PassWord=s3cret", "postgresql://db.example/ql"},
      {"postgresql://db.example/ql?sslmode=verify-full&sslkey=/k.pem&sslpassword=s3cret",
       "postgresql://db.example/ql?sslmode=verify-full&sslkey=/k.pem"},
      {"postgresql://db.example/ql?passfile=/home/ada/.pgpass-team", "postgresql://db.example/ql"},
      {"postgresql://db.example/ql?password", "postgresql://db.example/ql"},
      {"postgresql://team:pa/ss@w0rd@db.example/ql", "postgresql://team@db.example/ql"},
      {"postgresql://team:s3cret@/ql?host=/run/postgresql",
       "postgresql://team@/ql?host=/run/postgresql"},
  };
  for (const auto& [location, shown] : cases) {
    const std::string displayed = manager::store::Database::displayed(location);
    EXPECT_EQ(displayed, shown) << location;
    EXPECT_EQ(displayed.find("s3cret"), std::string::npos) << location;
    EXPECT_EQ(displayed.find("w0rd"), std::string::npos) << location;
  }
}

} // namespace
