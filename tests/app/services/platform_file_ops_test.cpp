// Deleting the manager's database files: only the three names, only inside
// the data directory, never through a link that leads out of it.

#include "services/error_text.h"
#include "services/platform_file_ops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using services::deleteSqliteDatabaseFiles;

// The real path keeps a link inside the temporary folder's own path from making every file look
// outside the data folder. root is passed as the folder a relative data path is resolved against.
class PlatformFileOpsTest : public ::testing::Test {
protected:
  // The temporary folder by its real path: the data directory is compared as written.
  PlatformFileOpsTest()
      : root(QFileInfo(dir.path()).canonicalFilePath()), data(root + "/data"),
        outside(root + "/outside") {
    QDir().mkpath(data);
    QDir().mkpath(outside);
  }

  static void write(const QString& path, const QByteArray& content = "x") {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
  }

  // exists() follows links, so a link to something outside or missing is caught by isSymLink.
  static bool present(const QString& path) {
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
  }

  // Runs the deletion and gives its failure's text form, or "" on success.
  QString run(const QString& dataDir) {
    // Returns the error text, so expectations compare whole messages, prefix included.
    try {
      deleteSqliteDatabaseFiles(dataDir, root);
      return {};
    } catch (...) {
      return services::errorText(std::current_exception());
    }
  }

  QTemporaryDir dir;
  QString root;
  QString data;
  QString outside;
};

TEST_F(PlatformFileOpsTest, DeletesTheThreeDatabaseFilesAndNothingElse) {
  for (const char* name : {"quillmark-lite.db", "quillmark-lite.db-shm", "quillmark-lite.db-wal",
                           "admin-token", "quillmark-lite.db.bak", "notes.txt"}) {
    write(data + "/" + name);
  }
  EXPECT_EQ(run(data), "");
  for (const char* gone : {"quillmark-lite.db", "quillmark-lite.db-shm", "quillmark-lite.db-wal"}) {
    EXPECT_FALSE(present(data + "/" + gone)) << gone;
  }
  for (const char* kept : {"admin-token", "quillmark-lite.db.bak", "notes.txt"}) {
    EXPECT_TRUE(present(data + "/" + kept)) << kept;
  }
}

// "data" resolves against root. A folder named like the database is neither deleted nor an error,
// and a second run with nothing left succeeds.
TEST_F(PlatformFileOpsTest, MissingFilesAreSkippedAndARelativeDirectoryIsTheCurrentOnes) {
  write(data + "/quillmark-lite.db-wal");
  QDir().mkpath(data + "/quillmark-lite.db"); // a folder of that name is no database file
  EXPECT_EQ(run("data"), "") << "resolved against the current folder";
  EXPECT_FALSE(present(data + "/quillmark-lite.db-wal"));
  EXPECT_TRUE(QFileInfo(data + "/quillmark-lite.db").isDir());
  EXPECT_EQ(run(data), "") << "nothing left to delete is no failure";
}

// The order is db, shm, wal. The first two are already deleted when the wal link, pointing
// outside, raises the error; the link and its target stay.
TEST_F(PlatformFileOpsTest, ALinkLeadingOutOfTheDirectoryStopsTheDeletionsThere) {
  write(data + "/quillmark-lite.db");
  write(data + "/quillmark-lite.db-shm");
  write(outside + "/precious");
  ASSERT_TRUE(QFile::link(outside + "/precious", data + "/quillmark-lite.db-wal"));

  EXPECT_EQ(run(data), "Bad state: File outside data directory: " + outside + "/precious");
  EXPECT_FALSE(present(data + "/quillmark-lite.db"));
  EXPECT_FALSE(present(data + "/quillmark-lite.db-shm"));
  EXPECT_TRUE(QFileInfo(data + "/quillmark-lite.db-wal").isSymLink()) << "the link stays";
  EXPECT_TRUE(present(outside + "/precious")) << "and so does what it leads to";
}

// With the link first, the error comes before any deletion, so the wal file survives.
TEST_F(PlatformFileOpsTest, ALinkFirstInTheOrderLeavesTheOtherFilesAlone) {
  write(outside + "/precious");
  ASSERT_TRUE(QFile::link(outside + "/precious", data + "/quillmark-lite.db"));
  write(data + "/quillmark-lite.db-wal");
  EXPECT_EQ(run(data), "Bad state: File outside data directory: " + outside + "/precious");
  EXPECT_TRUE(present(data + "/quillmark-lite.db-wal")) << "the remaining names are not handled";
  EXPECT_TRUE(present(outside + "/precious"));
}

// The linked folder resolves to data, so every file lands outside the path as written and the
// error names the resolved file.
TEST_F(PlatformFileOpsTest, ADataDirectoryReachedThroughALinkDeletesNothing) {
  write(data + "/quillmark-lite.db");
  ASSERT_TRUE(QFile::link(data, root + "/linked"));
  EXPECT_EQ(run(root + "/linked"),
            "Bad state: File outside data directory: " + data + "/quillmark-lite.db");
  EXPECT_TRUE(present(data + "/quillmark-lite.db"));
}

// A link whose target stays inside is removed as a link; its target is kept.
TEST_F(PlatformFileOpsTest, ALinkToAFileInsideTheDirectoryIsDeletedAsALink) {
  write(data + "/quillmark-lite.db");
  write(data + "/kept-target");
  ASSERT_TRUE(QFile::link(data + "/kept-target", data + "/quillmark-lite.db-wal"));
  EXPECT_EQ(run(data), "");
  EXPECT_FALSE(present(data + "/quillmark-lite.db-wal"));
  EXPECT_TRUE(present(data + "/kept-target")) << "only the link itself goes";
}

// A path with ".." or only spaces is refused before any file is looked at.
TEST_F(PlatformFileOpsTest, UnsafeDirectoriesAreRefusedBeforeAnythingIsTouched) {
  write(data + "/quillmark-lite.db");
  EXPECT_EQ(run(data + "/../data"),
            "Invalid argument(s): Invalid data directory path: " + data + "/../data");
  EXPECT_EQ(run("   "), "Invalid argument(s): Data directory path is empty");
  EXPECT_TRUE(present(data + "/quillmark-lite.db"));
}

} // namespace
